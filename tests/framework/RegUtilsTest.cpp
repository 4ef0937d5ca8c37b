/*
 * Checks reading and writing registry values through TRegUtils and TQevRegIniFile. SetUp points
 * RegistryStore at a folder named after the test and fills one key with values of several types,
 * which the tests then read by full path or by key and name. Many of the cases turn on what a
 * caller gets when a key or value is missing or of another type: the default, an empty result or
 * an exception, depending on the method.
 */
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.RegUtils.h"
#include "platform/registry/RegistryStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class RegUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = TestEnvironment::Root() + "/regutils/" + info->name();
        // The root has to be set before the fixture is written, or the values would land in
        // another store. The test's name in the path keeps the tests' writes apart.
        RegistryStore::SetRootFolder(m_folder);
        RegistryStore::Of(HKEY_CURRENT_USER).Batch([] { WriteFixture(); });
    }
    void TearDown() override { RegistryStore::SetRootFolder(QString()); }

    // ReadValueNamesListsInCreationOrder expects the names in the order of these calls, so adding
    // or moving a value here changes that test.
    static void WriteFixture()
    {
        TRegistry registry;
        registry.OpenKey("\\Software\\Qev Software\\Test", true);
        registry.WriteString("Text42", "42");
        registry.WriteString("TextAbc", "abc");
        registry.WriteString("TextEmpty", "");
        registry.WriteInteger("Dword7", 7);
        registry.WriteInteger("Dword2", 2);
        registry.WriteInteger("Dword1", 1);
        // The length is passed because the bytes contain zeros, at which a plain C string would
        // end. In little-endian order 2A 01 00 00 is 0x2A + 0x01 * 256 = 0x12A, and the two bytes
        // below give 0x105.
        registry.WriteBinaryData("Binary4", QByteArray("\x2A\x01\x00\x00", 4));
        registry.WriteBinaryData("Binary2", QByteArray("\x05\x01", 2));
        registry.CreateKey("Sub");
    }

    QString m_folder;
};

struct IntegerCase
{
    const char* why;
    const char* path;
    int expected;
};

TEST_F(RegUtilsTest, ReadIntegerConvertsWhatIsStored)
{
    // A default other than 0 keeps two outcomes apart: text that is no number and a missing value
    // give 0, while empty text and a missing key give the default.
    const int defaultValue = -5;
    const IntegerCase cases[] = {
        {"text of a number", "Software\\Qev Software\\Test\\Text42", 42},
        {"text that is no number", "Software\\Qev Software\\Test\\TextAbc", 0},
        {"empty text gives the default", "Software\\Qev Software\\Test\\TextEmpty", defaultValue},
        {"DWORD as it is", "\\Software\\Qev Software\\Test\\Dword7", 7},
        {"binary as little-endian number", "Software\\Qev Software\\Test\\Binary4", 0x12A},
        {"short binary padded with zeros", "Software\\Qev Software\\Test\\Binary2", 0x105},
        {"missing value in an existing key", "Software\\Qev Software\\Test\\Missing", 0},
        {"missing key gives the default", "Software\\Qev Software\\Nowhere\\Dword7", defaultValue},
    };
    for (const IntegerCase& c : cases)
        EXPECT_EQ(TRegUtils::ReadInteger(c.path, defaultValue), c.expected) << c.why;
}

TEST_F(RegUtilsTest, ReadBoolCountsOnlyOne)
{
    EXPECT_TRUE(TRegUtils::ReadBool("Software\\Qev Software\\Test\\Dword1"));
    // 2 is a DWORD like 1 and still reads as false, so the rule is "equal to 1", not "other than
    // 0".
    EXPECT_FALSE(TRegUtils::ReadBool("Software\\Qev Software\\Test\\Dword2"));
    EXPECT_FALSE(TRegUtils::ReadBool("Software\\Qev Software\\Test\\Missing"));
}

TEST_F(RegUtilsTest, ValueExistsForValuesAndSubkeysOnly)
{
    const struct
    {
        const char* why;
        const char* path;
        bool expected;
    } cases[] = {
        {"a value", "Software\\Qev Software\\Test\\Dword7", true},
        {"a subkey of that name", "Software\\Qev Software\\Test\\Sub", true},
        {"the key itself by its trailing backslash", "\\Software\\Qev Software\\Test\\", true},
        {"a missing value", "Software\\Qev Software\\Test\\Missing", false},
        {"a missing value by an absolute path", "\\Software\\Qev Software\\Test\\Missing", false},
        {"a missing key", "Software\\Nowhere\\Dword7", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRegUtils::ValueExists(c.path), c.expected) << c.why;
}

TEST_F(RegUtilsTest, ReadStringGivesDefaultsForMissingKeysAndRemoteComputers)
{
    QString value;
    TRegUtils::ReadString("Software\\Qev Software\\Test", "Text42", value, {}, HKEY_CURRENT_USER, "def");
    EXPECT_EQ(value, "42");
    // The key exists but the value doesn't: the result is empty, not the default, and replaces the
    // 42 left by the call before.
    TRegUtils::ReadString("Software\\Qev Software\\Test", "Missing", value, {}, HKEY_CURRENT_USER, "def");
    EXPECT_EQ(value, "");
    TRegUtils::ReadString("Software\\Nowhere", "Text42", value, {}, HKEY_CURRENT_USER, "def");
    EXPECT_EQ(value, "def");
    TRegUtils::ReadString("Software\\Qev Software\\Test", "Text42", value, "\\\\server", HKEY_CURRENT_USER, "def");
    EXPECT_EQ(value, "def");
    // A DWORD is not turned into text here; it gives the default.
    TRegUtils::ReadString("Software\\Qev Software\\Test", "Dword7", value, {}, HKEY_CURRENT_USER, "def");
    EXPECT_EQ(value, "def");
    TRegUtils::ReadString("Software\\Qev Software\\Test\\TextAbc", HKEY_CURRENT_USER, value);
    EXPECT_EQ(value, "abc");
}

TEST_F(RegUtilsTest, WriteStringCreatesTheWholeKeyPath)
{
    TRegUtils::WriteString("Software\\New\\Deep\\Deeper\\Value", "written");
    QString value;
    TRegUtils::ReadString("\\Software\\New\\Deep\\Deeper\\Value", HKEY_CURRENT_USER, value);
    EXPECT_EQ(value, "written");
    TRegUtils::WriteString("Software\\Other", "Name", HKEY_CURRENT_USER, "x");
    EXPECT_TRUE(TRegUtils::ValueExists("Software\\Other\\Name"));
}

TEST_F(RegUtilsTest, WriteStringToAReadOnlyRootRaises)
{
    EXPECT_THROW(TRegUtils::WriteString("SYSTEM\\Source\\EventMessageFile", "velmo", HKEY_LOCAL_MACHINE),
                 ERegistryException);
}

TEST_F(RegUtilsTest, OperationOutsideTheEnumerationRaises)
{
    try {
        TRegUtils::OperationAccess(static_cast<TRegKeyOperation>(9));
        FAIL() << "no exception";
    } catch (const EUnknownEnumException& e) {
        EXPECT_EQ(e.Message(), "Unexpected enumerator of type TRegKeyOperation: 9");
    }
}

TEST_F(RegUtilsTest, ReadFloatOfAMissingValueGivesTheDefaultAndKeepsTheCurrentKey)
{
    TQevRegIniFile ini("Software\\Qev Software\\Test");
    const QString path = ini.CurrentPath();
    EXPECT_EQ(ini.ReadFloat("Sub", "Missing", 1.25), 1.25);
    EXPECT_EQ(ini.CurrentPath(), path);
    EXPECT_EQ(ini.ReadFloat("NoSuchKey", "Missing", 2.5), 2.5);
    // Reading a DWORD as a float raises, and the check after it shows that the current key is kept
    // on this way out too.
    EXPECT_THROW(ini.ReadFloat("", "Dword7", 0), ERegistryException);
    EXPECT_EQ(ini.CurrentPath(), path);
}

TEST_F(RegUtilsTest, FloatsComeBackAsWritten)
{
    TQevRegIniFile ini("Software\\Qev Software\\Test");
    ini.WriteFloat("Update", "LastAutoCheck", 46037.75);
    // The same root is set once more between write and read, so the value has to outlast that call
    // and the open ini object has to go on working.
    RegistryStore::SetRootFolder(m_folder);
    EXPECT_EQ(ini.ReadFloat("Update", "LastAutoCheck", 0), 46037.75);
    EXPECT_EQ(ini.CurrentPath(), "Software\\Qev Software\\Test");
}

TEST_F(RegUtilsTest, ReadValueNamesListsInCreationOrder)
{
    TQevRegIniFile ini("Software\\Qev Software");
    // The made-up entry tells the outcomes apart: a missing key leaves the list as it was, an
    // existing one replaces its content. Sub is not among the names, being a key and not a value.
    QStringList names{"stale"};
    EXPECT_FALSE(ini.ReadValueNames("Missing", names));
    EXPECT_EQ(names, QStringList{"stale"});
    ASSERT_TRUE(ini.ReadValueNames("Test", names));
    EXPECT_EQ(names, QStringList({"Text42", "TextAbc", "TextEmpty", "Dword7", "Dword2", "Dword1",
                                  "Binary4", "Binary2"}));
}

}
