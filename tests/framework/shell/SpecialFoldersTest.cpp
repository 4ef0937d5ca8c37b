/*
 * Checks how special folder identifiers turn into paths and how placeholders in a path are
 * expanded. Folder paths follow the XDG variables, `HOME` and the optional `user-dirs.dirs` file,
 * and a resolved path is kept until the cache is reset. A test must therefore set up variables and
 * files before its first lookup, or reset the cache afterwards. Placeholder tests run against a
 * fixed clock, so dates and times can be compared as text.
 */
#include "framework/shell/Brivel.h"
#include "framework/shell/QevItemIdList.h"
#include "platform/clock/Clock.h"
#include "support/TestEnvironment.h"
#include "framework/shell/EnvironmentOverride.h"

#include <QDir>
#include <QFile>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using SF = TQevShellFolder;

// Expected values are read from the running environment, so the tables hold no fixed home folder.
// An unset variable gives an empty text.
QString Env(const char* name)
{
    return qEnvironmentVariable(name);
}

class SpecialFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetSpecialFolderCache(); }
    void TearDown() override
    {
        // Some tests put a `user-dirs.dirs` file into the shared configuration folder. It is
        // removed before the cache is reset, so the next test starts from the defaults; where no
        // file exists the call merely returns false.
        QFile::remove(UserDirsFile());
        ResetSpecialFolderCache();
    }

    static QString UserDirsFile() { return Env("XDG_CONFIG_HOME") + "/user-dirs.dirs"; }
};

TEST_F(SpecialFolderTest, FollowsTheXdgFoldersOfTheUser)
{
    const QString home = Env("HOME");
    // An empty expected path means that the identifier has no folder here, which is a regular
    // answer and not an error.
    const struct
    {
        TQevShellFolder folder;
        QString expected;
    } cases[] = {
        {SF::SF_APPDATA, Env("XDG_CONFIG_HOME")},
        {SF::SF_LOCAL_APPDATA, Env("XDG_DATA_HOME")},
        {SF::SF_COMMON_DOCUMENTS, Env("XDG_DATA_HOME")},
        {SF::SF_INTERNET_CACHE, Env("XDG_CACHE_HOME")},
        {SF::SF_COMMON_APPDATA, "/var/lib"},
        {SF::SF_PROFILE, home},
        {SF::SF_FONTS, Env("XDG_DATA_HOME") + "/fonts"},
        {SF::SF_PROGRAMS, Env("XDG_DATA_HOME") + "/applications"},
        {SF::SF_STARTUP, Env("XDG_CONFIG_HOME") + "/autostart"},
        {SF::SF_PROGRAM_FILES, "/opt"},
        {SF::SF_PROGRAM_FILESX86, "/opt"},  // the 32-bit folder falls back to the plain one
        // Without user-dirs.dirs the freedesktop.org defaults apply.
        {SF::SF_DESKTOP, home + "/Desktop"},
        {SF::SF_DESKTOPDIRECTORY, home + "/Desktop"},
        {SF::SF_PERSONAL, home + "/Documents"},
        {SF::SF_LIBRARY_DOCUMENTS, home + "/Documents"},
        {SF::SF_MYPICTURES, home + "/Pictures"},
        {SF::SF_MY_MUSIC, home + "/Music"},
        {SF::SF_MY_VIDEOS, home + "/Videos"},
        {SF::SF_TEMPLATES, home + "/Templates"},
        // Windows-only folders have no row.
        {SF::SF_WINDOWS, ""},
        {SF::SF_BITBUCKET, ""},
        {SF::SF_INVALID, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSpecialFolderPath(c.folder), c.expected) << ShellFolderName(c.folder).toStdString();
}

TEST_F(SpecialFolderTest, ReadsTheUserDirsFile)
{
    // `QFile::copy` does not overwrite an existing file, so this relies on the previous test
    // having removed its copy.
    ASSERT_TRUE(QFile::copy(FixturePath("framework/user-dirs.dirs"), UserDirsFile()));
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_DESKTOP), Env("HOME") + "/Schreibtisch");
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_PERSONAL), Env("HOME") + "/Dokumente");
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_TEMPLATES), Env("HOME") + "/Vorlagen");
    // The placeholder goes by the same configured folder as `SF_PERSONAL`, not by the default
    // `Documents`.
    EXPECT_EQ(ExpandPathPlaceholders("%MYDOCUMENTS%/x.xml"), Env("HOME") + "/Dokumente/x.xml");
}

TEST_F(SpecialFolderTest, IsResolvedOnceUntilReset)
{
    // This lookup fills the cache, so the file copied next goes unnoticed until the reset.
    const QString before = GetSpecialFolderPath(SF::SF_DESKTOP);
    ASSERT_TRUE(QFile::copy(FixturePath("framework/user-dirs.dirs"), UserDirsFile()));
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_DESKTOP), before);
    ResetSpecialFolderCache();
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_DESKTOP), Env("HOME") + "/Schreibtisch");
}

TEST_F(SpecialFolderTest, SystemFoldersAreTheFirstExistingOfTheSearchPath)
{
    const QString root = TestEnvironment::Root();
    EnvironmentOverride environment;
    // The first folder of the search path does not exist and has to be passed over in favour of
    // `share`.
    environment.Set("XDG_DATA_DIRS", QFile::encodeName(root + "/none:" + root + "/share"));
    environment.Set("XDG_CONFIG_DIRS", QFile::encodeName(root + "/none"));
    // Must come before the first lookup, because the result depends on which folders exist at that
    // moment.
    ASSERT_TRUE(QDir().mkpath(root + "/share/applications"));
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_COMMON_PROGRAMS), root + "/share/applications");
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_COMMON_STARTMENU), root + "/share/applications");
    // The configuration search path contains just the missing folder, so the answer is empty
    // rather than a path that does not exist.
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_COMMON_STARTUP), "");
}

TEST_F(SpecialFolderTest, NoFolderIsTheRootEvenWithoutAHome)
{
    EnvironmentOverride environment;
    // With `/` as home and the XDG variables unset, the user folders have to be derived from the
    // root, where a careless join could yield `/` itself.
    environment.Set("HOME", "/");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.Unset(name);
    for (int ordinal = 0; ordinal < ShellFolderCount; ++ordinal) {
        const auto folder = static_cast<TQevShellFolder>(ordinal);
        const QString path = GetSpecialFolderPath(folder);
        // The shortest path accepted has four characters, as in `/opt`; anything shorter must be
        // empty.
        EXPECT_TRUE(path.isEmpty() || path.size() >= 4) << path.toStdString();
        EXPECT_NE(path, "/") << ShellFolderName(folder).toStdString();
    }
    // The profile folder would be the root itself, so it is reported as empty.
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_PROFILE), "");
    // Joining the root with the default part must not double the slash.
    EXPECT_EQ(GetSpecialFolderPath(SF::SF_COMMON_DOCUMENTS), "/.local/share");
}

TEST(ShellFolderNameTest, NamesFollowTheOrdinals)
{
    EXPECT_EQ(ShellFolderName(SF::SF_FILESYSTEMFOLDER), "SF_FILESYSTEMFOLDER");
    // The fixed ordinals catch an identifier inserted or moved in the enumeration, which would
    // shift the names after it. 50 is the last one with a name and 51 gives an empty text.
    EXPECT_EQ(ShellFolderName(static_cast<TQevShellFolder>(21)), "SF_APPDATA");
    EXPECT_EQ(ShellFolderName(static_cast<TQevShellFolder>(49)), "SF_PROFILE");
    EXPECT_EQ(ShellFolderName(static_cast<TQevShellFolder>(50)), "SF_INVALID");
    EXPECT_EQ(ShellFolderName(static_cast<TQevShellFolder>(51)), "");
}

TEST(ShellFolderTest, TempAndProfileFoldersEndInADelimiter)
{
    // These two functions add the closing slash, unlike `GetSpecialFolderPath`, which returns the
    // home folder without one.
    EXPECT_EQ(GetTempFolderPath(), Env("TMPDIR") + "/");
    EXPECT_EQ(GetUserProfileFolder(), Env("HOME") + "/");
}

class ExpandPathPlaceholdersTest : public ::testing::Test
{
protected:
    // One millisecond before midnight at the end of a month: the expected 23-59-59 shows that
    // milliseconds are cut off, since rounding up would change both time and date.
    ManualClock clock{QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59, 999))};
    // Declared after `clock`, so it is destroyed first and does not outlast the clock it was
    // given.
    ClockGuard guard{clock};
};

TEST_F(ExpandPathPlaceholdersTest, ExpandsEveryKindOfPlaceholder)
{
    EnvironmentOverride environment;
    environment.Set("VELMO_OUT", "/srv/out");
    // Unknown names and a single percent sign must pass through unchanged. In `%DATE%_%TIME%` the
    // second sign closes the date, so the `_` after it must not be read as a name between two
    // signs.
    const struct
    {
        QString path;
        QString expected;
        const char* why;
    } cases[] = {
        {"/data/DTAUS0.TXT", "/data/DTAUS0.TXT", "nothing to expand"},
        {"%VELMO_OUT%/a.xml", "/srv/out/a.xml", "environment, exact name"},
        {"%velmo_out%/a.xml", "/srv/out/a.xml", "environment, case ignored"},
        {"%temp%/a.xml", Env("TMPDIR") + "/a.xml", "TEMP is the temporary folder"},
        {"%TMP%", Env("TMPDIR"), "TMP as well"},
        {"%USERPROFILE%/a", Env("HOME") + "/a", "USERPROFILE is HOME"},
        {"%APPDATA%|%LOCALAPPDATA%", Env("XDG_CONFIG_HOME") + "|" + Env("XDG_DATA_HOME"), "data folders"},
        {"%MYDOCUMENTS%/a", Env("HOME") + "/Documents/a", "documents folder"},
        {"%FOO%/a", "%FOO%/a", "unknown names stay"},
        {"100%/%date%", "100%/2026-03-31", "a lone sign is no placeholder"},
        {"%DATE%_%TIME%", "2026-03-31_23-59-59", "\"_\" between two placeholders is no name"},
        {"%DATE%_%TIME%.xml", "2026-03-31_23-59-59.xml", "one reading of the clock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPathPlaceholders(c.path), c.expected) << c.why;
}

TEST_F(ExpandPathPlaceholdersTest, AnEnvironmentVariableWinsOverThePlaceholder)
{
    EnvironmentOverride environment;
    // The variable is looked up before the built-in meaning, so `%DATE%` gives `heute`, while
    // `%TIME%` still comes from the clock.
    environment.Set("DATE", "heute");
    EXPECT_EQ(ExpandPathPlaceholders("%DATE%-%TIME%"), "heute-23-59-59");
}

} // namespace
