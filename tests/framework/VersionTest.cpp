/*
 * Checks how version texts are parsed, compared and turned back into text or numbers, how version
 * data is read for a file, and how a cache empties itself by age. Parsing and comparing run from
 * tables, while the file data is compared with VELMO_ macros so that the expectations follow the
 * build. The cache test moves a manual clock instead of waiting.
 */
#include "framework/Qev.Version.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"

#include "VelmoVersion.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase
{
    const char* text;
    int major, minor, release, build;
    const char* suffix;
};

class VersionParseTest : public ::testing::TestWithParam<ParseCase> {};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

TEST_P(VersionParseTest, ReadsUpToFourNumbersAndASuffix)
{
    const ParseCase& c = GetParam();
    const TVersion version(QString::fromUtf8(c.text));
    EXPECT_EQ(version.Major, c.major);
    EXPECT_EQ(version.Minor, c.minor);
    EXPECT_EQ(version.Release, c.release);
    EXPECT_EQ(version.Build, c.build);
    EXPECT_EQ(version.Suffix, QString::fromUtf8(c.suffix));
}

// The suffix starts after the blank behind the numbers and keeps its own blanks and digits, as in
// "rc 1.5". A fifth number is dropped and does not become a suffix, and text without a leading
// number gives zeros and no suffix.
INSTANTIATE_TEST_SUITE_P(Table, VersionParseTest, ::testing::Values(
    ParseCase{"2.8", 2, 8, 0, 0, ""},
    ParseCase{"1.2 rc1", 1, 2, 0, 0, "rc1"},
    ParseCase{"1.2 rc 1.5", 1, 2, 0, 0, "rc 1.5"},
    ParseCase{"", 0, 0, 0, 0, ""},
    ParseCase{"1.2.3.4.5", 1, 2, 3, 4, ""},
    ParseCase{"a.b", 0, 0, 0, 0, ""},
    ParseCase{" 3 ", 3, 0, 0, 0, ""}), NamedByPrint());

struct CompareCase
{
    const char* a;
    const char* b;
    int sign;
    const char* why;
};

void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.why;
}

class VersionCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompareTest, ComparesNumbersThenSuffix)
{
    const CompareCase& c = GetParam();
    const TVersion a(QString::fromUtf8(c.a));
    const TVersion b(QString::fromUtf8(c.b));
    const int result = a.CompareTo(&b);
    // Reduces the result to -1, 0 or 1, because only its sign is compared with the table and not
    // its size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    EXPECT_EQ(a.Equal(&b), c.sign == 0);
    EXPECT_EQ(a.GreaterEqual(&b), c.sign >= 0);
    EXPECT_EQ(a.Lesser(&b), c.sign < 0);
}

// "1.0 beta" counts as higher than "1.0", the reverse of the common rule for pre-releases. Parts
// are compared as whole numbers and not as decimals.
INSTANTIATE_TEST_SUITE_P(Table, VersionCompareTest, ::testing::Values(
    CompareCase{"1.0 beta", "1.0", 1, "a suffix sorts after none"},
    CompareCase{"1.0 Beta", "1.0 beta", 0, "suffix case ignored"},
    CompareCase{"2.81", "2.8", 1, "81 > 8"},
    CompareCase{"2.10", "2.9", 1, "10 > 9"},
    CompareCase{"1.2.3.4", "1.2.3.5", -1, "build decides last"},
    CompareCase{"3.0", "3.0.0.0", 0, "missing parts are 0"}), NamedByWhy());

TEST(VersionTest, CompareToNilIsOne)
{
    // Null ranks below a version, which is why Lesser also answers false for it.
    EXPECT_EQ(TVersion("1.0").CompareTo(nullptr), 1);
    EXPECT_FALSE(TVersion("1.0").Lesser(nullptr));
}

TEST(VersionTest, ToStringDropsZeroTail)
{
    EXPECT_EQ(TVersion("3.0.0.5").ToString(), QStringLiteral("3.0.0.5"));
    EXPECT_EQ(TVersion("3.0.2").ToString(), QStringLiteral("3.0.2"));
    EXPECT_EQ(TVersion("3").ToString(), QStringLiteral("3.0"));
    EXPECT_EQ(TVersion("1.2 rc1").ToString(), QStringLiteral("1.2 rc1"));
    EXPECT_DOUBLE_EQ(TVersion("2.5.3").AsFloat(), 2.53);
}

TEST(VersionTest, FileVersionFloatJoinsMinorAndReleaseDigits)
{
    EXPECT_DOUBLE_EQ(FileVersionToFloat("2.5.3.0"), 2.53);
    // The digits of minor and release are joined as text, "10" and "1" giving 2.101. Version
    // 2.10.1 thus yields a smaller number than 2.5.3, so these values do not sort like versions. A
    // result of -1 means that no version could be read.
    EXPECT_DOUBLE_EQ(FileVersionToFloat("2.10.1.0"), 2.101);
    EXPECT_DOUBLE_EQ(FileVersionToFloat(""), -1);
    EXPECT_DOUBLE_EQ(FileVersionToFloat("2.x.1.0"), -1);
    EXPECT_DOUBLE_EQ(TVersion::GetFileVersionFloat("/etc/hostname"), -1);
}

TEST(FileVersionInfoTest, ProgramHasCompiledInDataOtherFilesNone)
{
    const TFileVersionInfo program = TVersion::CreateFileVersionInfo();
    EXPECT_EQ(program.ProductName, QStringLiteral("Velmo"));
    EXPECT_EQ(program.CompanyName, QStringLiteral("Qev Software"));
    EXPECT_EQ(program.FileVersion, QStringLiteral(VELMO_FILE_VERSION));
    EXPECT_EQ(TVersion::CreateFileVersionInfo(ParamStr(0)).InternalName, QStringLiteral(VELMO_INTERNAL_NAME));

    const TFileVersionInfo other = TVersion::CreateFileVersionInfo("/etc/hostname");
    EXPECT_TRUE(other.FileVersion.isEmpty());
    EXPECT_FALSE(other.DebugBuild);
    // The three blanks and the parentheses stay even when both versions are empty.
    EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiVersionAll, "/etc/hostname"), QStringLiteral("   ()"));
    EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiVersionAll),
              QStringLiteral(VELMO_PRODUCT_VERSION "   (" VELMO_FILE_VERSION ")"));
    EXPECT_EQ(TVersion::GetFileVersion()->ToString(), TVersion(VELMO_FILE_VERSION).ToString());
    EXPECT_TRUE(TVersion::GetFileInfo(TFileInfoKey::fiAll).contains(QStringLiteral("ProductName= Velmo\r\n")));
}

TEST(ThreadSafeCacheTest, EmptiesAfterADayOfTicksNotBefore)
{
    ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(10, 0)), 5000);
    ClockGuard guard(clock);
    TThreadSafeCache<QString, int> cache;
    cache.AddOrSetValue("a", 1);
    // An age of exactly MaxAge is not yet too old, so storing "b" keeps "a". One tick later,
    // storing "c" removes "b" as well, although it is new: the age belongs to the whole cache, and
    // storing "b" did not restart it.
    clock.Advance(qint64(TThreadSafeCache<QString, int>::MaxAge));
    cache.AddOrSetValue("b", 2);
    int value = 0;
    EXPECT_TRUE(cache.TryGetValue("a", value));
    EXPECT_EQ(value, 1);
    clock.Advance(1);
    EXPECT_TRUE(cache.TryGetValue("a", value));   // only a store clears
    cache.AddOrSetValue("c", 3);
    EXPECT_FALSE(cache.TryGetValue("a", value));
    EXPECT_FALSE(cache.TryGetValue("b", value));
    EXPECT_TRUE(cache.TryGetValue("c", value));
}

} // namespace
