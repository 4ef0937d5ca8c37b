/*
 * Runs option objects through the XML store in both directions: what text a save leaves in the
 * file, and what a fresh object holds after reading it. The tests share one path in a temporary
 * folder: Save writes and flushes the file, WriteFile puts hand-written XML there, and each read
 * opens a new Store on the same name. Values therefore have to pass through the file and cannot
 * come from a writer still in memory. The last two tests do without the file and cover copying
 * between objects and the section name of an object.
 */
#include "OptionsFixture.h"
#include "support/CapturingEventLogSink.h"

#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.XMLUtils.h"
#include "framework/shell/QevItemIdList.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PersistenceTest : public ::testing::Test
{
protected:
    QString FileName() const { return m_folder.filePath("options.xml"); }

    std::unique_ptr<TXMLOptionsReaderWriter> Store()
    {
        return std::make_unique<TXMLOptionsReaderWriter>(FileName(), QStringLiteral("GlobalOptions"));
    }

    // Returns what is on disk after the save, so callers can check the stored text and then read
    // the same file through a new store. A file that cannot be opened gives an empty array.
    QByteArray Save(TFixtureOptions& options)
    {
        auto store = Store();
        WritePublishedProperties(&options, *store);
        // The flush has to come before the file is opened below, because the result is taken from
        // disk and not from the store.
        store->Flush(false);
        QFile file(FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The QFile closes when the helper returns, so the text is complete on disk before a store
    // opens it. A failed ASSERT_TRUE leaves only this helper, not the calling test.
    void WriteFile(const QByteArray& text)
    {
        QFile file(FileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_folder;
    EventLogCapture m_eventLog;
};

// Finds top-level elements by their layout: exactly two spaces, then the opening bracket, at the
// start of any line. Deeper elements have more indentation and closing tags have a slash before
// the name, so neither matches. The character after the name may be a space, a slash or a bracket,
// which covers elements with attributes, empty ones and plain ones.
QStringList TopLevelElements(const QByteArray& text)
{
    QStringList names;
    const QRegularExpression element(QStringLiteral("^  <([A-Za-z0-9]+)[ />]"), QRegularExpression::MultilineOption);
    for (const auto& match : element.globalMatch(QString::fromUtf8(text)))
        names << match.captured(1);
    return names;
}

} // namespace

TEST_F(PersistenceTest, StoresOwnPropertiesFirstTagLastAndNeitherNameNorObjectName)
{
    TFixtureOptions options;
    options.FillWithValues();
    const QStringList names = TopLevelElements(Save(options));
    EXPECT_EQ(names.first(), "Count");
    EXPECT_EQ(names.last(), "Tag");
    EXPECT_FALSE(names.contains("Name"));
    EXPECT_FALSE(names.contains("objectName"));
    EXPECT_FALSE(names.contains("OldOption"));
}

TEST_F(PersistenceTest, EachKindHasItsStoredForm)
{
    TFixtureOptions options;
    options.FillWithValues();
    const QString text = QString::fromUtf8(Save(options));
    // These strings pin the file format. Enabled is stored as True but Switch as 1, nested objects
    // carry their class in a Type attribute, and collection items are numbered from 0. The value
    // of Big is 2^53 + 1, which a double cannot hold, so a detour through floating point would
    // show up as 9007199254740992.
    const QStringList expected = {
        "<Count>-42</Count>",
        "<Number>-16</Number>",
        "<Letter>223</Letter>",
        "<Enabled>True</Enabled>",
        "<Switch>1</Switch>",
        "<Colour>2</Colour>",
        "<Colours>5</Colours>",
        "<Ratio>0.5</Ratio>",
        "<Stamp>45000.25</Stamp>",
        "<Big>9007199254740993</Big>",
        "<Sub Type=\"TFixtureSub\">",
        "<Items Type=\"TCollection\">",
        "<CollectionItem0 Type=\"TFixtureItem\">",
        "<Names Type=\"TStringList\">",
        "<Extra/>",
        "<Tag>7</Tag>",
    };
    for (const QString& element : expected)
        EXPECT_TRUE(text.contains(element)) << element.toStdString() << "\n" << text.toStdString();
}

TEST_F(PersistenceTest, EveryKindComesBackAsWritten)
{
    TFixtureOptions written;
    written.FillWithValues();
    Save(written);
    TFixtureOptions read;
    ReadPublishedProperties(&read, *Store());
    EXPECT_EQ(read.Count, written.Count);
    EXPECT_EQ(read.Number, written.Number);
    EXPECT_EQ(read.Letter, written.Letter);
    EXPECT_EQ(read.Enabled, written.Enabled);
    EXPECT_EQ(read.Switch, written.Switch);
    EXPECT_EQ(read.Colour, written.Colour);
    EXPECT_EQ(read.Colours, written.Colours);
    EXPECT_EQ(read.Ratio, written.Ratio);
    EXPECT_EQ(read.Stamp.Value, written.Stamp.Value);
    EXPECT_EQ(read.Title, written.Title);
    EXPECT_EQ(read.Secret, written.Secret);
    EXPECT_EQ(read.Big, written.Big);
    EXPECT_EQ(read.Tag(), 7);
    EXPECT_EQ(read.Sub()->Label, "sub");
    // Stops the test if fewer than three items came back, because the next line accesses index 2.
    ASSERT_EQ(read.Items()->Count(), 3);
    EXPECT_EQ(static_cast<TFixtureItem*>(read.Items()->Items(2))->Width, 20);
    EXPECT_EQ(read.Names()->Strings(), written.Names()->Strings());
    EXPECT_EQ(read.Extra(), nullptr) << "the empty section records no class";
}

TEST_F(PersistenceTest, ADeprecatedPropertyDisappearsOnSave)
{
    // The element is already in the file and the property also has a value, so the test covers
    // both ways it could survive: left over from the old file or written anew.
    WriteFile("<GlobalOptions><OldOption>x</OldOption><Count>1</Count></GlobalOptions>");
    TFixtureOptions options;
    options.OldOption = "still set";
    const QByteArray text = Save(options);
    EXPECT_FALSE(text.contains("OldOption"));
}

// Items are matched by index. With three stored and five present, items 0 to 2 take the stored
// values while 3 and 4 keep their captions; reading neither clears nor shortens the collection
// here.
TEST_F(PersistenceTest, StoredCollectionItemsUpdateTheFirstItemsAndKeepTheRest)
{
    TFixtureOptions three;
    three.FillWithValues();
    Save(three);
    TFixtureOptions five;
    for (int i = 0; i < 5; ++i)
        static_cast<TFixtureItem*>(five.Items()->Add())->Caption = QStringLiteral("kept %1").arg(i);
    ReadPublishedProperties(&five, *Store());
    ASSERT_EQ(five.Items()->Count(), 5);
    EXPECT_EQ(static_cast<TFixtureItem*>(five.Items()->Items(2))->Caption, "Item 2");
    EXPECT_EQ(static_cast<TFixtureItem*>(five.Items()->Items(3))->Caption, "kept 3");
    EXPECT_EQ(static_cast<TFixtureItem*>(five.Items()->Items(4))->Caption, "kept 4");
}

TEST_F(PersistenceTest, NilClassPropertyGetsARegisteredClassOrStaysNil)
{
    WriteFile("<GlobalOptions><Extra Type=\"TUnknownClass\"><Depth>1</Depth></Extra><Tag>9</Tag></GlobalOptions>");
    TFixtureOptions unknown;
    ReadPublishedProperties(&unknown, *Store());
    EXPECT_EQ(unknown.Extra(), nullptr);
    EXPECT_EQ(unknown.Tag(), 9) << "the section was closed again";

    // The reader can only create an object from the Type name once the class is registered, so
    // this must precede the second read.
    RegisterClass<TFixtureSub>();
    WriteFile("<GlobalOptions><Extra Type=\"TFixtureSub\"><Depth>4</Depth></Extra></GlobalOptions>");
    TFixtureOptions known;
    ReadPublishedProperties(&known, *Store());
    ASSERT_NE(known.Extra(), nullptr);
    EXPECT_EQ(known.Extra()->Depth, 4);
    // The created object becomes a Qt child of the options and is deleted along with them.
    EXPECT_EQ(known.Extra()->parent(), &known);
}

TEST_F(PersistenceTest, APathPropertyFollowsTheHomeFolder)
{
    const QByteArray oldHome = qgetenv("HOME");
    QTemporaryDir firstHome;
    QTemporaryDir secondHome;
    qputenv("HOME", QFile::encodeName(firstHome.path()));
    // The special folders are cached, so the cache is reset after each change of HOME; otherwise
    // paths would still be resolved against the previous home.
    ResetSpecialFolderCache();
    TFixtureOptions written;
    written.DataPath = firstHome.path() + "/data/file.txt";
    const QByteArray text = Save(written);
    EXPECT_FALSE(text.contains(QFile::encodeName(firstHome.path()))) << text.constData();

    qputenv("HOME", QFile::encodeName(secondHome.path()));
    ResetSpecialFolderCache();
    TFixtureOptions read;
    ReadPublishedProperties(&read, *Store());
    // HOME is put back before the last check, so a failing check cannot leave later tests with a
    // deleted folder as their home.
    qputenv("HOME", oldHome);
    ResetSpecialFolderCache();
    EXPECT_EQ(read.DataPath, secondHome.path() + "/data/file.txt");
}

TEST_F(PersistenceTest, ScrambledValuesAreHexDigitsTwoPerByte)
{
    // Six characters give 12 digits, also for the word with ß, so that letter takes one byte here
    // and not the two of UTF-8. An empty value is stored as an empty element; its pattern has no
    // group, and captured(1) then has size 0, which equals the expected digits.
    const struct
    {
        QString value;
        int digits;
    } cases[] = {{"", 0}, {"a", 2}, {"Geheim", 12}, {"Straße", 12}};
    for (const auto& c : cases) {
        TFixtureOptions written;
        written.Secret = c.value;
        const QString text = QString::fromUtf8(Save(written));
        const QRegularExpression stored(c.digits ? QStringLiteral("<Secret>([0-9A-F]*)</Secret>")
                                                 : QStringLiteral("<Secret/>"));
        const auto match = stored.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        EXPECT_EQ(match.captured(1).size(), c.digits);
        TFixtureOptions read;
        // A starting value shows that a stored empty string does overwrite the property. The next
        // test is the counterpart: without any element the old value stays.
        read.Secret = "before";
        ReadPublishedProperties(&read, *Store());
        EXPECT_EQ(read.Secret, c.value);
    }
}

TEST_F(PersistenceTest, NothingStoredKeepsAScrambledPropertysValue)
{
    WriteFile("<GlobalOptions/>");
    TFixtureOptions read;
    read.Secret = "unchanged";
    ReadPublishedProperties(&read, *Store());
    EXPECT_EQ(read.Secret, "unchanged");
}

TEST_F(PersistenceTest, AssignCopiesPropertiesByNameAndRefusesStrangers)
{
    TFixtureOptions source;
    source.FillWithValues();
    TFixtureOptions target;
    AssignPublishedProperties(target, source);
    EXPECT_EQ(target.Colours, source.Colours);
    EXPECT_EQ(target.Sub()->Label, "sub");
    EXPECT_EQ(target.Big, source.Big);
    TList stranger;
    // Caught by hand because the message is compared too; it names the class of the refused
    // source.
    try {
        AssignPublishedProperties(target, stranger);
        FAIL() << "no exception";
    } catch (const EInvalidArgumentValue& error) {
        EXPECT_EQ(error.Message(), "The parameter pSource was invalid: TList     "
                                   "(Passed source did not match any properties of this object.)");
    }
}

TEST(GetObjectSectionNameTest, NamePathOfPersistentObjectsElseClassName)
{
    TFixtureOptions options;
    EXPECT_EQ(GetObjectSectionName(options), "GlobalOptions");
    // An object inside the options is named by its owner's path, a dot and its own part, while the
    // plain list below falls back to its class name.
    EXPECT_EQ(GetObjectSectionName(*options.Sub()), "GlobalOptions.TFixtureSub");
    TList list;
    EXPECT_EQ(GetObjectSectionName(list), "TList");
}
