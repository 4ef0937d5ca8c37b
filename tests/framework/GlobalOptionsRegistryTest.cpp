/*
 * Exercises the registry-backed options store against a registry kept in files under a temporary
 * folder. The fixture redirects the registry root for the life of each test, WriteValues prepares
 * keys directly through TRegistry, and Store opens an options store for reading only or for
 * writing. Looking at the same keys from both sides shows which form each kind of value takes and
 * how the store answers keys and values it cannot use.
 */
#include "support/CapturingEventLogSink.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.GlobalOptions.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString OptionsKey = QStringLiteral("Software\\Qev Software\\RegistryTest");

class RegistryOptionsTest : public ::testing::Test
{
protected:
    RegistryOptionsTest() { RegistryStore::SetRootFolder(m_folder.path()); }
    // The folder member still exists while this body runs, so the redirection ends before the
    // folder is deleted.
    ~RegistryOptionsTest() override { RegistryStore::SetRootFolder({}); }

    // The leading backslash makes the key path start at the root key. If the key cannot be opened,
    // the assertion returns from the helper and the callback is not run.
    static void WriteValues(const QString& key, const std::function<void(TRegistry&)>& write)
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(u'\\' + key, true));
        write(registry);
    }

    static std::unique_ptr<TRegistryOptionsReaderWriter> Store(bool readOnly, const QString& path = OptionsKey)
    {
        auto store = std::make_unique<TRegistryOptionsReaderWriter>(readOnly);
        store->SetRegPath(path);
        return store;
    }

    QTemporaryDir m_folder;
    EventLogCapture m_eventLog;
};

} // namespace

TEST_F(RegistryOptionsTest, FindsAKeyThatExistsOnlyBelowWow6432Node)
{
    WriteValues("Software\\Wow6432Node\\Qev Software\\RegistryTest",
                [](TRegistry& registry) { registry.WriteString("Count", "5"); });
    auto store = Store(true);
    EXPECT_EQ(store->ReadInteger("Count", 0), 5);
    // RegPath reports the key that was actually found, not the one that was set.
    EXPECT_EQ(store->RegPath(), "Software\\Wow6432Node\\Qev Software\\RegistryTest");
}

TEST_F(RegistryOptionsTest, ReadOnlyOnAMissingKeyReadsDefaultsAndCreatesNothing)
{
    auto store = Store(true);
    EXPECT_EQ(store->ReadInteger("Count", 3), 3);
    EXPECT_EQ(store->ReadString("Name", "d"), "d");
    EXPECT_EQ(store->ReadFloat("Zoom", false, 1.5), 1.5);
    EXPECT_FALSE(store->OpenSection("Sub", false));
    // No registry file has appeared, so neither the reads nor the refused section left anything
    // behind.
    EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(RegistryOptionsTest, ValuesComeBackInTheirRegistryForms)
{
    auto store = Store(false);
    store->WriteInteger("Count", -7);
    store->WriteBool("Flag", true);
    store->WriteInt64("Big", 9007199254740993LL);
    store->WriteFloat("Zoom", false, 0.25);
    ASSERT_TRUE(store->OpenSection("Sub", true));
    store->WriteString("Text", "  x  ");
    store->WriteClassName("TSub");
    store->CloseSection();

    // Opened while the writing store is still alive, so the values must be visible without closing
    // it first. Integers and booleans are held as strings, the float as a float value.
    TRegistry registry(KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly(u'\\' + OptionsKey));
    EXPECT_EQ(registry.ReadString("Count"), "-7");
    EXPECT_EQ(registry.ReadString("Flag"), "1");
    EXPECT_EQ(registry.ReadFloat("Zoom"), 0.25);

    auto reader = Store(true);
    EXPECT_EQ(reader->ReadInteger("Count", 0), -7);
    EXPECT_TRUE(reader->ReadBool("Flag", false));
    EXPECT_EQ(reader->ReadInt64("Big", 0), 9007199254740993LL);
    EXPECT_EQ(reader->ReadFloat("Zoom", false, 0), 0.25);
    ASSERT_TRUE(reader->OpenSection("Sub", false));
    EXPECT_EQ(reader->ReadString("Text", {}), "  x  ");
    EXPECT_EQ(reader->ReadClassName(), "TSub");
    reader->CloseSection();
    // Back in the outer key, where no class name was written, the store returns its placeholder
    // instead of the section's TSub.
    EXPECT_EQ(reader->ReadClassName(), "noClassname");
}

TEST_F(RegistryOptionsTest, AnUnconvertibleIntegerReachesOnErrorAndGivesTheDefault)
{
    WriteValues(OptionsKey, [](TRegistry& registry) {
        registry.WriteString("Count", "abc");
        registry.WriteInteger("Dword", 12);
    });
    auto store = Store(true);
    EXPECT_EQ(store->ReadInteger("Dword", 0), 12) << "a DWORD is read as it is";
    EXPECT_EQ(store->ReadInteger("Count", 4), 4);
    // Exactly one entry: the DWORD read reported nothing, and the failed conversion of "abc" was
    // logged once while the default 4 was returned.
    ASSERT_EQ(m_eventLog.Texts().size(), 1);
    EXPECT_TRUE(m_eventLog.Texts()[0].startsWith("Error while reading settings form registry.\n"));
    EXPECT_TRUE(m_eventLog.Texts()[0].endsWith("\nProperty name: Count"));

    QStringList reported;
    store->SetOnError([&](IOptionsReaderWriter&, const QString& name, const Exception&) { reported << name; });
    EXPECT_EQ(store->ReadInt64("Count", 8), 8);
    EXPECT_EQ(reported, QStringList{"Count"});
}

TEST_F(RegistryOptionsTest, StringListsAreValueNamesInEnumerationOrder)
{
    auto store = Store(false);
    ASSERT_TRUE(store->OpenSection("List", true));
    TStringList written;
    // The names are deliberately out of alphabetical order, so a list that came back sorted would
    // fail.
    written.Strings() = {"b", "a", "c"};
    store->WriteStrings(written);
    TStringList read;
    store->ReadStrings(read);
    EXPECT_EQ(read.Strings(), written.Strings());
}

TEST_F(RegistryOptionsTest, RefusesAnEmptyPathAndSectionNamesWithBackslashes)
{
    // Setting an empty path is accepted; the exception comes at the first read, which is why only
    // that call is inside the try block.
    auto empty = Store(true, {});
    try {
        empty->ReadInteger("Count", 0);
        FAIL() << "no exception";
    } catch (const EInvalidOperation& error) {
        EXPECT_EQ(error.Message(), "TQvGlobalOptions.RegPath may not be empty.");
    }
    try {
        Store(false)->OpenSection("a\\b", true);
        FAIL() << "no exception";
    } catch (const EInvalidArgumentValue& error) {
        EXPECT_EQ(error.Message(), "The parameter pSectionName was invalid: a\\b     "
                                   "(The vlaue may not include a back slash \"\\\".)");
    }
}
