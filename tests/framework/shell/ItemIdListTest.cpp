/*
 * Checks item lists that name a shell folder by its parts, from virtual items such as "::Computer"
 * down to path components. Lists are made from a path, from a special folder or from the items
 * directly, and are then compared by their items, path, depth and special folder. The special
 * folder lists come from a cache shared by the process, which the fixture resets around each test.
 * The last test covers the file filter patterns.
 */
#include "framework/shell/QevItemIdList.h"
#include "framework/shell/Shell_Win32.h"
#include "platform/rtl/ErrorCodes.h"

#include <QDir>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using SF = TQevShellFolder;

class ItemIdListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A list cached by an earlier test would otherwise be handed out here again.
        ResetSpecialFolderCache();
        // The folders are made because a path that does not exist gives an invalid list.
        QDir().mkpath(SpecialFolderLocation(SF::SF_DESKTOP));
        QDir().mkpath(SpecialFolderLocation(SF::SF_PERSONAL));
    }
    void TearDown() override { ResetSpecialFolderCache(); }

    static IItemIdListPtr Cached(SF folder) { return TQevItemIdList::CreateForSpecialFolder(folder, true); }
};

TEST_F(ItemIdListTest, TheCacheGivesTheSameListEveryTime)
{
    // Compares the pointers: the cache must hand out the very same object.
    EXPECT_EQ(Cached(SF::SF_PERSONAL), Cached(SF::SF_PERSONAL));
    const IItemIdListPtr fresh = TQevItemIdList::CreateForSpecialFolder(SF::SF_PERSONAL, false);
    // Without the cache each call makes a new object; Equals below then compares the content.
    EXPECT_NE(fresh, TQevItemIdList::CreateForSpecialFolder(SF::SF_PERSONAL, false));
    EXPECT_TRUE(fresh->Equals(Cached(SF::SF_PERSONAL)));
}

TEST_F(ItemIdListTest, PresetSlotsAndFoldersWithoutCounterpart)
{
    EXPECT_TRUE(Cached(SF::SF_FILESYSTEMFOLDER)->IsInvalid());
    EXPECT_EQ(Cached(SF::SF_FILESYSTEMFOLDER)->Path(), "");
    const IItemIdListPtr desktop = Cached(SF::SF_DESKTOP);
    EXPECT_FALSE(desktop->IsInvalid());
    // The desktop is the root of the tree: it has no items but is still a valid list, unlike the
    // invalid ones around it.
    EXPECT_EQ(desktop->Depth(), 0);
    EXPECT_EQ(desktop->Path(), SpecialFolderLocation(SF::SF_DESKTOP));
    EXPECT_EQ(desktop->DisplayName(), "Desktop");
    EXPECT_EQ(Cached(SF::SF_DRIVES)->Items(), QStringList{"::Computer"});
    EXPECT_EQ(Cached(SF::SF_NETWORK)->DisplayName(), "Netzwerk");
    EXPECT_EQ(Cached(SF::SF_BITBUCKET)->DisplayName(), "Papierkorb");
    EXPECT_TRUE(Cached(SF::SF_LIBRARIES)->IsInvalid());
    EXPECT_TRUE(Cached(SF::SF_PRINTERS)->IsInvalid());
}

TEST_F(ItemIdListTest, APathIsItsComponentsBelowTheComputer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/a/b"));
    const QString path = dir.path() + "/a/b";
    const IItemIdListPtr list = TQevItemIdList::Create(path);
    // A path /tmp/x/a/b is expected as "::Computer", "/", "tmp", "x", "a", "b".
    QStringList expected{"::Computer", "/"};
    expected += path.split('/', Qt::SkipEmptyParts);
    EXPECT_EQ(list->Items(), expected);
    EXPECT_EQ(list->Path(), path);
    EXPECT_EQ(list->SpecialFolder(), SF::SF_FILESYSTEMFOLDER);
    EXPECT_EQ(list->DisplayName(), "b");

    // A list built from the items alone finds the path by itself.
    EXPECT_EQ(TQevItemIdList(expected).Path(), path);
    EXPECT_EQ(TQevItemIdList(QStringList{"::Computer", "/"}).Path(), "/");
    EXPECT_EQ(TQevItemIdList(QStringList{"::Computer", "/"}).DisplayName(), "Dateisystem");
}

TEST_F(ItemIdListTest, UserFoldersAreKnownAsTheirSpecialFolders)
{
    // Made from its path, the desktop is known as the directory, not as the virtual root that
    // SF_DESKTOP stands for.
    EXPECT_EQ(TQevItemIdList::Create(SpecialFolderLocation(SF::SF_DESKTOP))->SpecialFolder(),
              SF::SF_DESKTOPDIRECTORY);
    // The documents folder is also the documents library; the lower value wins.
    EXPECT_EQ(TQevItemIdList::Create(SpecialFolderLocation(SF::SF_PERSONAL))->SpecialFolder(), SF::SF_PERSONAL);
    EXPECT_TRUE(TQevItemIdList::Create(SpecialFolderLocation(SF::SF_PERSONAL))->IsSpecialFolder(SF::SF_PERSONAL));
}

TEST_F(ItemIdListTest, TheTwoVirtualPathsKeepTheirText)
{
    // The literal is two backslashes; they stand for the network, as the empty path below stands
    // for the computer.
    const IItemIdListPtr network = TQevItemIdList::Create("\\\\");
    EXPECT_EQ(network->Items(), QStringList{"::Network"});
    EXPECT_EQ(network->Path(), "\\\\");
    EXPECT_TRUE(TQevItemIdList::IsNetworkPidl(network));
    const IItemIdListPtr computer = TQevItemIdList::Create("");
    EXPECT_TRUE(computer->Equals(Cached(SF::SF_DRIVES)));
    EXPECT_EQ(computer->Path(), "");
}

TEST_F(ItemIdListTest, AMissingPathGivesANilListAndTheLastError)
{
    QTemporaryDir dir;
    // Cleared so that a code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_TRUE(TQevItemIdList::Create(dir.path() + "/missing")->IsInvalid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The error depends on what is missing: the last part gives ERROR_FILE_NOT_FOUND, a folder
    // above it gives ERROR_PATH_NOT_FOUND.
    EXPECT_TRUE(TQevItemIdList::Create(dir.path() + "/missing/deeper")->IsInvalid());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(TQevItemIdList::Create(dir.path() + "/missing")->SpecialFolder(), SF::SF_INVALID);
}

TEST_F(ItemIdListTest, PartsConcatenationAndRelativePaths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/x/y"));
    const IItemIdListPtr three = std::make_shared<TQevItemIdList>(QStringList{"::Computer", "/", "tmp"});
    // The argument is the number of leading items to keep. 0 gives the empty list, and 9 is cut to
    // the 3 that exist.
    EXPECT_EQ(three->GetStartItemIdList(1)->Items(), QStringList{"::Computer"});
    EXPECT_EQ(three->GetStartItemIdList(0)->Depth(), 0);
    EXPECT_EQ(three->GetStartItemIdList(9)->Depth(), 3);
    EXPECT_EQ(three->GetLastPart()->Items(), QStringList{"tmp"});
    // Nothing to append gives back the same object, not a copy.
    EXPECT_EQ(three->Concat(nullptr), three);
    EXPECT_EQ(three->Concat(three->GetLastPart())->Path(), "/tmp/tmp");

    const IItemIdListPtr folder = TQevItemIdList::Create(dir.path());
    // A list made relative to a folder keeps the relative text as its path. PathToItemIdList below
    // gives the items of the full path.
    EXPECT_EQ(TQevItemIdList::Create("x/y", folder.get())->Path(), "x/y");
    EXPECT_EQ(*PathToItemIdList(folder.get(), "x/y"), *TQevItemIdList::Create(dir.path() + "/x/y")->Items());
}

TEST_F(ItemIdListTest, ComparesCaseSensitivelyAndVirtualItemsFirst)
{
    const auto list = [](QStringList items) { return std::make_shared<TQevItemIdList>(items); };
    EXPECT_NE(list({"::Computer", "/", "tmp", "A"})->CompareTo(list({"::Computer", "/", "tmp", "a"})), 0);
    // Where all common items are equal, the shorter list comes first, as "::Computer" does before
    // "::Computer", "/". A null list is sorted last.
    EXPECT_EQ(list({"::Computer"})->CompareTo(list({"::Network"})), -1);
    EXPECT_EQ(list({"::Trash"})->CompareTo(list({"::Computer", "/"})), 1);
    EXPECT_EQ(list({"::Computer"})->CompareTo(list({"::Computer", "/"})), -1);
    EXPECT_EQ(list({"::Computer"})->CompareTo(nullptr), -1);
    // A list without a value is not the same as a list with no items, which is the desktop.
    EXPECT_FALSE(std::make_shared<TQevItemIdList>(std::nullopt)->Equals(list({})));
}

TEST(MatchesFileFilterTest, StarDotMatchesNamesWithoutADot)
{
    // "*." takes only names without a dot, while "*.*" takes README too. Patterns are separated by
    // semicolons and ignore case, so Daten.CSV fits "*.csv".
    EXPECT_TRUE(MatchesFileFilter("README", "*."));
    EXPECT_FALSE(MatchesFileFilter("a.b", "*."));
    EXPECT_TRUE(MatchesFileFilter("README", "*.*"));
    EXPECT_TRUE(MatchesFileFilter("Daten.CSV", "*.txt;*.csv"));
}

} // namespace
