/*
 * Tests the options store that keeps settings as XML, and the DOM helpers beside it. Most store
 * tests save through SaveStore and then read with a new store from OpenStore, so a value has to
 * survive the trip through the file. Others place hand-written XML on disk to see how unusual,
 * unconvertible or malformed input is read. Sections act as a cursor that reads and writes are
 * relative to, and errors go either to a handler or to the captured event log.
 */
#include "OptionsFixture.h"
#include "support/CapturingEventLogSink.h"

#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.XMLUtils.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion only leaves this helper; the calling test runs on.
void WriteAll(const QString& fileName, const QByteArray& data)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

class XMLUtilsTest : public ::testing::Test
{
protected:
    QString FileName() const { return m_folder.filePath("Velmo.config"); }

    // Each call builds a new store from the file, so nothing held in memory by an earlier store
    // can satisfy a read.
    std::unique_ptr<TXMLOptionsReaderWriter> OpenStore()
    {
        return std::make_unique<TXMLOptionsReaderWriter>(FileName(), QStringLiteral("GlobalOptions"));
    }

    // The store loads an existing file first, so a second save changes the earlier content instead
    // of starting from nothing.
    void SaveStore(const std::function<void(TXMLOptionsReaderWriter&)>& write)
    {
        auto store = OpenStore();
        write(*store);
        store->Flush(false);
    }

    QTemporaryDir m_folder;
    EventLogCapture m_eventLog;
};

} // namespace

TEST_F(XMLUtilsTest, FloatsAreWrittenWithAPointAndReadWithPointOrComma)
{
    // With a point as the local separator, the test could not tell a locale-independent writer
    // from a dependent one.
    ASSERT_EQ(FormatSettings().DecimalSeparator, u',');
    SaveStore([](TXMLOptionsReaderWriter& store) {
        // The flag chooses the place of the value: false makes a child element, true an attribute
        // of the section.
        store.WriteFloat("Ratio", false, 0.5);
        store.WriteFloat("Version", true, 2.5);
    });
    const QByteArray text = ReadAll(FileName());
    EXPECT_TRUE(text.contains("<Ratio>0.5</Ratio>")) << text.constData();
    EXPECT_TRUE(text.contains("Version=\"2.5\"")) << text.constData();

    // The same two values with a comma, as element and as attribute, must read as the same
    // numbers.
    WriteAll(FileName(), "<GlobalOptions Version=\"2,5\"><Ratio>0,5</Ratio></GlobalOptions>");
    auto store = OpenStore();
    EXPECT_EQ(store->ReadFloat("Ratio", false, 0), 0.5);
    EXPECT_EQ(store->ReadFloat("Version", true, 0), 2.5);
}

TEST_F(XMLUtilsTest, StringListsUpTo1000EntriesAreElementsAndLongerOnesDelimitedText)
{
    // The two counts lie on either side of the switch between the formats.
    for (const int count : {1000, 1001}) {
        TStringList written;
        for (int i = 0; i < count; ++i)
            written.Add(QString::number(i));
        // A delimiter, quotes, outer blanks and an empty entry are what delimited text could
        // split, trim or lose; both formats have to return them unchanged.
        written.Strings()[0] = "a;b";
        written.Strings()[1] = "say \"hi\"";
        written.Strings()[2] = "  blanks  ";
        written.Strings()[3] = "";
        SaveStore([&](TXMLOptionsReaderWriter& store) {
            store.OpenSection("List", true);
            store.WriteStrings(written);
        });
        const QByteArray text = ReadAll(FileName());
        EXPECT_EQ(text.contains("<String999>"), count == 1000) << count;
        // Either numbering is accepted, 0 to 999 or 1 to 1000, since both contain String999. With
        // 1001 entries none of these elements may appear.
        EXPECT_EQ(text.contains("<String1000>") || text.contains("<String0>"), count == 1000) << count;
        EXPECT_EQ(text.count("<DelimitedText>"), count == 1000 ? 0 : 1) << count;
        EXPECT_TRUE(text.contains("Type=\"TStringList\""));

        TStringList read;
        auto store = OpenStore();
        ASSERT_TRUE(store->OpenSection("List", false));
        store->ReadStrings(read);
        EXPECT_EQ(read.Strings(), written.Strings()) << count;
    }
}

TEST_F(XMLUtilsTest, UnconvertibleValuesReachOnErrorAndGiveTheDefault)
{
    WriteAll(FileName(), "<GlobalOptions><Count/><Flag>maybe</Flag><Ratio>x</Ratio></GlobalOptions>");
    auto store = OpenStore();
    QStringList reported;
    // The handler returns without throwing, so each read carries on and gives its default.
    store->SetOnError([&](IOptionsReaderWriter&, const QString& name, const Exception&) { reported << name; });
    EXPECT_EQ(store->ReadInteger("Count", 7), 7);
    EXPECT_EQ(store->ReadBool("Flag", true), true);
    EXPECT_EQ(store->ReadFloat("Ratio", false, 1.5), 1.5);
    EXPECT_EQ(store->ReadString("Count", "x"), "") << "an empty element is an empty text";
    // Count appears once although it was read twice: as an integer the empty element can't be
    // converted, as a string it is valid.
    EXPECT_EQ(reported, QStringList({"Count", "Flag", "Ratio"}));
}

TEST_F(XMLUtilsTest, DefaultOnErrorWritesTheFileAndValueToTheEventLog)
{
    WriteAll(FileName(), "<GlobalOptions><Count>abc</Count></GlobalOptions>");
    // No handler is set here, so the built-in one has to report the value.
    OpenStore()->ReadInteger("Count", 1);
    ASSERT_EQ(m_eventLog.Events().size(), 1u);
    EXPECT_EQ(m_eventLog.Events()[0].eventType, EVENTLOG_ERROR_TYPE);
    EXPECT_TRUE(m_eventLog.Texts()[0].startsWith(
        "Error while reading settings form configuration file \"" + FileName() + "\".\n"));
    EXPECT_TRUE(m_eventLog.Texts()[0].endsWith("\nProperty name: Count"));
}

TEST_F(XMLUtilsTest, OpeningTheRootsOwnNameEntersTheRoot)
{
    SaveStore([](TXMLOptionsReaderWriter& store) {
        // The name is compared without regard to case, and the call succeeds without permission to
        // create because the root itself is meant.
        ASSERT_TRUE(store.OpenSection("globaloptions", false));
        store.WriteInteger("Count", 1);
        store.CloseSection();
        store.WriteInteger("Other", 2);
    });
    EXPECT_FALSE(ReadAll(FileName()).contains("<globaloptions"));
    auto store = OpenStore();
    // Count is found without opening a section, so it was written directly below the root and not
    // into a nested element.
    EXPECT_EQ(store->ReadInteger("Count", 0), 1);
}

TEST_F(XMLUtilsTest, AFailedPathOpenLeavesThePreviousSectionCurrent)
{
    auto store = OpenStore();
    // The backslash separates the levels of a path; with true, both missing sections are created.
    ASSERT_TRUE(store->OpenSection("A\\B", true));
    store->ResetSection();
    ASSERT_TRUE(store->OpenSection("A", false));
    // B exists and Missing does not, so the path fails at its second step. The store must then
    // return to A and not stay in B.
    EXPECT_FALSE(store->OpenSection("B\\Missing", false));
    store->WriteInteger("Here", 1);
    EXPECT_TRUE(store->SectionExists("Here")) << "still in A";
    // Had the failed call left B current, this would look for a B inside B and find none.
    EXPECT_TRUE(store->OpenSection("B", false)) << "B is a child of A";
}

TEST_F(XMLUtilsTest, BlanksInStringsSurviveASaveAndLoad)
{
    // An XML parser turns a plain CR LF into LF and may drop text made of blanks alone, so these
    // values need more than being copied into the file. The last one includes a character that
    // takes two UTF-16 units.
    const QStringList values = {"   ", "  leading", "trailing  ", "line\r\nbreak", "tab\there", "<&>\"'", "Ä€😀"};
    SaveStore([&](TXMLOptionsReaderWriter& store) {
        for (int i = 0; i < values.size(); ++i)
            store.WriteString(QStringLiteral("V%1").arg(i), values[i]);
    });
    auto store = OpenStore();
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(store->ReadString(QStringLiteral("V%1").arg(i), "default"), values[i]) << i;
}

TEST_F(XMLUtilsTest, CharactersXMLCannotCarryAreDroppedSoTheFileStillParses)
{
    // The literal is split because the b would otherwise be read as a further digit of the hex
    // escape. XML 1.0 does not allow the character U+0001.
    SaveStore([](TXMLOptionsReaderWriter& store) { store.WriteString("Odd", QString("a\x01" "b")); });
    auto store = OpenStore();
    EXPECT_TRUE(store->LastParseError().isEmpty());
    EXPECT_EQ(store->ReadString("Odd", {}), "ab");
}

TEST_F(XMLUtilsTest, ElementsKeepTheOrderOfTheirFirstCreation)
{
    SaveStore([](TXMLOptionsReaderWriter& store) {
        store.WriteInteger("B", 1);
        store.WriteInteger("A", 1);
        store.WriteInteger("C", 1);
    });
    // A and B exist and are changed where they stand; D is new and goes to the end, which gives B,
    // A, C, D.
    SaveStore([](TXMLOptionsReaderWriter& store) {
        store.WriteInteger("A", 2);
        store.WriteInteger("D", 2);
        store.WriteInteger("B", 2);
    });
    const QByteArray text = ReadAll(FileName());
    const auto at = [&](const char* name) { return text.indexOf(QByteArray("<") + name + ">"); };
    EXPECT_LT(at("B"), at("A"));
    EXPECT_LT(at("A"), at("C"));
    EXPECT_LT(at("C"), at("D"));
}

TEST_F(XMLUtilsTest, LoadSaveLoadSaveGivesIdenticalFiles)
{
    TFixtureOptions written;
    written.FillWithValues();
    SaveStore([&](TXMLOptionsReaderWriter& store) { WritePublishedProperties(&written, store); });
    const QByteArray first = ReadAll(FileName());

    TFixtureOptions loaded;
    // Filling a second object from the file and saving it again shows up any property that is lost
    // or altered on the way.
    ReadPublishedProperties(&loaded, *OpenStore());
    SaveStore([&](TXMLOptionsReaderWriter& store) { WritePublishedProperties(&loaded, store); });
    EXPECT_EQ(ReadAll(FileName()), first);
    // A save that writes no value parses and formats the file once more; indentation must not pile
    // up.
    SaveStore([](TXMLOptionsReaderWriter&) {});
    EXPECT_EQ(ReadAll(FileName()), first);
    EXPECT_TRUE(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GlobalOptions Type=\"TFixtureOptions\">\n  <"))
        << first.constData();
}

TEST_F(XMLUtilsTest, TheFileIsReadableByItsOwnerOnly)
{
    SaveStore([](TXMLOptionsReaderWriter& store) { store.WriteString("Secret", "x"); });
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(FileName()).constData(), &status), 0);
    // The mask keeps the nine permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(XMLUtilsTest, AMalformedFileGivesDefaultsAndIsKeptBeforeItIsReplaced)
{
    // The closing tag of the root is left out. Count is still legible, but the file is rejected as
    // a whole and the default 1 is returned instead of 5.
    const QByteArray damaged = "<GlobalOptions><Count>5</Count>";
    WriteAll(FileName(), damaged);
    {
        auto store = OpenStore();
        EXPECT_FALSE(store->LastParseError().isEmpty());
        EXPECT_EQ(store->ReadInteger("Count", 1), 1);
        store->WriteInteger("Count", 2);
        store->Flush(false);
    }
    // The name of the copy has a variable part, so it is found by pattern.
    const QStringList kept = QDir(m_folder.path()).entryList({"Velmo.corrupt-*.config"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadAll(m_folder.filePath(kept[0])), damaged);
    EXPECT_EQ(OpenStore()->ReadInteger("Count", 1), 2);
    // The store opened just above reads the repaired file and adds no second entry.
    ASSERT_EQ(m_eventLog.Events().size(), 1u);
    EXPECT_EQ(m_eventLog.Events()[0].eventType, EVENTLOG_WARNING_TYPE);
    EXPECT_TRUE(m_eventLog.Texts()[0].contains(kept[0]));
}

TEST_F(XMLUtilsTest, AFailedSaveRaisesAndLeavesTheOldFile)
{
    SaveStore([](TXMLOptionsReaderWriter& store) { store.WriteString("Old", "value"); });
    const QByteArray old = ReadAll(FileName());

    // The size limit would hold for the rest of the process, so it is set in a child only.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root ignores permission bits: a file-size limit makes the write fail instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // Sixteen bytes are far fewer than the 4096 characters written below. With the signal
        // ignored, passing the limit makes the write return an error instead of ending the child.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            auto store = OpenStore();
            store->WriteString("New", QString(4096, u'x'));
            store->Flush(false);
        } catch (const EFCreateError&) {
            // _exit skips destructors and exit handlers, so the child neither deletes the
            // temporary folder it shares with the parent nor goes on with the test run. The exit
            // code carries the outcome back.
            _exit(m_eventLog.Events().size() == 1 ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no exception, 2: no event-log entry";
    EXPECT_EQ(ReadAll(FileName()), old);
    // A partly written temporary file would show up in this list.
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files), QStringList({"Velmo.config"}));
}

TEST_F(XMLUtilsTest, DomHelpersFindCreateAndRemoveChildren)
{
    const TXMLDocument document = TQEVXMLDomElement::CreateDocumentFromXML("<r><a>1</a><B/><a>2</a></r>");
    // The node belongs to the document, which has to outlive its use here.
    xmlNode* root = xmlDocGetRootElement(document.get());
    ASSERT_NE(root, nullptr);
    // An empty name stands for the parent itself.
    EXPECT_EQ(TQEVXMLDomElement::FindChildElement("", root, false), root);
    EXPECT_EQ(TQEVXMLDomElement::FindChildElement("b", root, false), nullptr) << "lookup is exact";
    EXPECT_TRUE(TQEVXMLDomElement::ChildExists("b", root)) << "the test ignores case";
    EXPECT_EQ(TQEVXMLDomElement::ReadValue("a", root, "x"), "1");
    // The name matches without regard to case, and of the two a elements the later one, with the
    // value 2, is removed.
    EXPECT_TRUE(TQEVXMLDomElement::RemoveChild(root, "A"));
    EXPECT_EQ(TQEVXMLDomElement::ReadValue("a", root, "x"), "1") << "the last one went";
    EXPECT_NE(TQEVXMLDomElement::FindChildElement("c", root, true), nullptr);
    // A name may not begin with a digit or contain a blank, so creating the element is refused.
    EXPECT_THROW(TQEVXMLDomElement::FindChildElement("1 bad", root, true), EArgumentException);
    EXPECT_EQ(TQEVXMLDomElement::ReadAttribute("Missing", root, "d"), "d");
    TQEVXMLDomElement::RemoveAllChildren(root);
    EXPECT_EQ(root->children, nullptr);
    EXPECT_EQ(xmlDocGetRootElement(TQEVXMLDomElement::CreateDocumentFromXML("<broken").get()), nullptr);
}
