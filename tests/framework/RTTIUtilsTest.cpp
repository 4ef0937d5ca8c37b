/*
 * Checks how properties known to Qt's meta-object system are listed, classified and converted,
 * using a fixture options class. PropertyOf finds one of the fixture's properties by name for the
 * tests that hand a property to TRTTI. The last two tests go both ways: they turn a set or an
 * object into a QVariant, write it through the property and compare what the options object then
 * holds.
 */
#include "OptionsFixture.h"

#include "framework/Qev.RTTIUtils.h"

#include <gtest/gtest.h>

namespace {

QStringList PropertyNames(const QMetaObject& metaClass)
{
    QStringList names;
    for (const QMetaProperty& property : TRTTI::PublishedProperties(metaClass))
        names << QString::fromLatin1(property.name());
    return names;
}

QMetaProperty PropertyOf(const char* name)
{
    // indexOfProperty gives -1 for an unknown name, and property(-1) an invalid QMetaProperty, so
    // a misspelt name shows up in the caller's check and not here.
    const QMetaObject& metaClass = TFixtureOptions::staticMetaObject;
    return metaClass.property(metaClass.indexOfProperty(name));
}

} // namespace

TEST(RTTIUtilsTest, WalksOwnPropertiesFirstAndComponentsLastWithoutObjectName)
{
    const QStringList names = PropertyNames(TFixtureOptions::staticMetaObject);
    EXPECT_EQ(names.first(), "Count");
    EXPECT_EQ(names.mid(names.size() - 3), QStringList({"Extra", "Name", "Tag"}));
    EXPECT_FALSE(names.contains("objectName"));
}

TEST(RTTIUtilsTest, KindFollowsThePropertyType)
{
    const struct
    {
        const char* property;
        TTypeKind kind;
    } cases[] = {
        {"Count", TTypeKind::tkInteger},      {"Number", TTypeKind::tkInteger},
        {"Letter", TTypeKind::tkChar},        {"Enabled", TTypeKind::tkEnumeration},
        {"Switch", TTypeKind::tkEnumeration}, {"Colours", TTypeKind::tkSet},
        {"Ratio", TTypeKind::tkFloat},        {"Stamp", TTypeKind::tkFloat},
        {"Title", TTypeKind::tkString},       {"Big", TTypeKind::tkInt64},
        {"Sub", TTypeKind::tkClass},          {"Items", TTypeKind::tkClass},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRTTI::Kind(PropertyOf(c.property)), c.kind) << c.property;
}

TEST(RTTIUtilsTest, OnlyBoolIsBoolean)
{
    EXPECT_TRUE(TRTTI::PropertyIsBoolen(PropertyOf("Enabled")));
    // Switch has the kind tkEnumeration just as Enabled has, so the kind alone can't tell a bool
    // from another enumeration.
    EXPECT_FALSE(TRTTI::PropertyIsBoolen(PropertyOf("Switch")));
}

TEST(RTTIUtilsTest, NameIsNotStoredAndTagIs)
{
    const QMetaObject& metaClass = TComponent::staticMetaObject;
    EXPECT_FALSE(metaClass.property(metaClass.indexOfProperty("Name")).isStored());
    EXPECT_TRUE(metaClass.property(metaClass.indexOfProperty("Tag")).isStored());
}

TEST(RTTIUtilsTest, AttributesAreReadFromClassInfo)
{
    const TFixtureOptions options;
    EXPECT_TRUE(TRTTI::HasAttribute<TQEVPathAttribute>(options, "DataPath"));
    EXPECT_FALSE(TRTTI::HasAttribute<TQEVPathAttribute>(options, "Title"));
    EXPECT_TRUE(TRTTI::HasAttribute<TQEVDeprecatedAttribute>(options, "OldOption"));
    EXPECT_EQ(TRTTI::GetAttributeValue<TQEVEncryptAttribute>(options, "Secret"), 0x1234)
        << "the seed is the number's low 16 bits";
    // A property without the attribute gives 0, so the value alone can't tell a missing attribute
    // from a seed of 0; HasAttribute can.
    EXPECT_EQ(TRTTI::GetAttributeValue<TQEVEncryptAttribute>(options, "Title"), 0);
    EXPECT_FALSE(TRTTI::HasAttribute<TQEVPathAttribute>(options, "NoSuchProperty"));
}

TEST(RTTIUtilsTest, SetsTravelAsTheirOrdinalBits)
{
    TFixtureOptions options;
    options.Colours = {TFixtureOptions::TColour::Green, TFixtureOptions::TColour::Blue};
    const QMetaProperty property = PropertyOf("Colours");
    // Each element sets the bit of its ordinal: Green and Blue have 1 and 2, so 2 + 4 = 6. Red has
    // 0, hence the 1 written below.
    EXPECT_EQ(TRTTI::SetToBits(property.read(&options)), 6u);
    ASSERT_TRUE(property.write(&options, TRTTI::BitsToSet(property, 1)));
    EXPECT_EQ(options.Colours, EnumSet<TFixtureOptions::TColour>({TFixtureOptions::TColour::Red}));
}

TEST(RTTIUtilsTest, ClassPropertiesTakeOnlyObjectsOfTheirClass)
{
    TFixtureOptions options;
    const QMetaProperty property = PropertyOf("Extra");
    TFixtureSub sub;
    ASSERT_TRUE(property.write(&options, TRTTI::ObjectValue(property, &sub)));
    EXPECT_EQ(options.Extra(), &sub);
    EXPECT_EQ(TRTTI::ObjectOf(property.read(&options)), &sub);
    // An object of another class yields an invalid QVariant, so the mismatch is known before the
    // property is written.
    TStringList other;
    EXPECT_FALSE(TRTTI::ObjectValue(property, &other).isValid());
}
