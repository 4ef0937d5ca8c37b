/*
 * Checks the folder browser on a real temporary folder and the mapping from file types to icon
 * indexes. A browser is first given a folder, then either walked with `Next` or pointed at one
 * object by name, and its name, path and attribute queries answer for the current object. Failures
 * arrive as `EBrivelError`. The special folder cache is shared between tests, so the fixture
 * resets it before and after each one.
 */
#include "framework/shell/Brivel.h"
#include "framework/shell/EnvironmentOverride.h"
#include "framework/shell/Qev.SystemImageList.h"
#include "platform/rtl/ErrorCodes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

class ShellBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetSpecialFolderCache();
        // Together with `sub` this makes four entries, the number expected from an unfiltered
        // walk.
        for (const char* name : {"a.txt", "b.csv", ".hidden"})
            Touch(m_dir.path() + "/" + name);
        QDir().mkdir(m_dir.path() + "/sub");
    }
    void TearDown() override { ResetSpecialFolderCache(); }

    static void Touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Walks to the end and collects the names in the order delivered. Callers sort the result
    // where the order on disk must not matter.
    static QStringList Names(TBrivel& brivel)
    {
        QStringList names;
        while (brivel.Next())
            names << brivel.GetShellObjectName(true);
        return names;
    }

    QTemporaryDir m_dir;
};

TEST_F(ShellBrowserTest, AMissingFolderRaisesAndKeepsThePreviousOne)
{
    TBrivel brivel;
    brivel.SetFolder(m_dir.path());
    const QString missing = m_dir.path() + "/missing";
    try {
        brivel.SetFolder(missing);
        FAIL() << "no error";
    } catch (const EBrivelError& error) {
        // The message has two lines, the system's error text and the path that failed.
        EXPECT_EQ(error.Message(), SysErrorMessage(ERROR_PATH_NOT_FOUND) + "\r\n" + missing);
    }
    // The failed call must not disturb the folder set before. It is returned with a closing slash
    // although it was set without one.
    EXPECT_EQ(brivel.Folder(), m_dir.path() + "/");
}

TEST_F(ShellBrowserTest, WalksAFolderWithHiddenEntriesAndAFilter)
{
    TBrivel brivel;
    brivel.SetFolder(m_dir.path());
    QStringList all = Names(brivel);
    all.sort();
    EXPECT_EQ(all, (QStringList{".hidden", "a.txt", "b.csv", "sub"}));

    // The walk above ran to its end, so setting a filter must also start it again.
    brivel.SetFilter("*.txt;*.csv");
    EXPECT_EQ(brivel.Filter(), "*.txt;*.csv");
    QStringList filtered = Names(brivel);
    filtered.sort();
    // The filter applies to files: `sub` matches neither mask and stays, while `.hidden` drops
    // out.
    EXPECT_EQ(filtered, (QStringList{"a.txt", "b.csv", "sub"}));
    brivel.SetFilter("*");
    EXPECT_EQ(brivel.Filter(), "*");
    EXPECT_EQ(Names(brivel).size(), 4);
}

TEST_F(ShellBrowserTest, TheRootHoldsTheVirtualItemsAndTheDesktop)
{
    const QString desktop = SpecialFolderLocation(TQevShellFolder::SF_DESKTOP);
    // The desktop folder may not exist yet in the test's home folder.
    ASSERT_TRUE(QDir().mkpath(desktop));
    Touch(desktop + "/notiz.txt");
    TBrivel brivel;
    brivel.SetSpecialFolder(TQevShellFolder::SF_DESKTOP);
    // Not sorted on purpose, as the order is part of the check: virtual items first, then the
    // desktop's files.
    EXPECT_EQ(Names(brivel), (QStringList{"Computer", "Netzwerk", "Papierkorb", "notiz.txt"}));
    brivel.SetFileSystemOnly(true);
    brivel.SetSpecialFolder(TQevShellFolder::SF_DESKTOP);
    // Restricting to the file system removes the network and the bin but keeps the computer.
    EXPECT_EQ(Names(brivel), (QStringList{"Computer", "notiz.txt"}));

    brivel.SetSpecialFolder(TQevShellFolder::SF_DRIVES);
    ASSERT_TRUE(brivel.Next());
    EXPECT_EQ(brivel.FullPath(), "/");
    EXPECT_TRUE(brivel.IsDrive());
    EXPECT_FALSE(brivel.Next());
    // The desktop lies outside the temporary folder, so this file has to be removed by hand or
    // later tests would find it.
    QFile::remove(desktop + "/notiz.txt");
}

TEST_F(ShellBrowserTest, SelectsObjectsByName)
{
    TBrivel brivel;
    brivel.SetFolder(m_dir.path());
    brivel.SetObjectName("b.csv");
    EXPECT_EQ(brivel.ObjectName(), "b.csv");
    EXPECT_EQ(brivel.FullPath(), m_dir.path() + "/b.csv");
    // The id list holds the name relative to the folder, not the full path.
    EXPECT_EQ(brivel.ItemIdList()->Items(), QStringList{"b.csv"});
    EXPECT_FALSE(brivel.IsFolder());
    // The answer is limited to the bits asked for: a file keeps the file system bit and loses the
    // folder bit.
    EXPECT_EQ(brivel.GetAttributes(SFGAO_FILESYSTEM | SFGAO_FOLDER), SFGAO_FILESYSTEM);
    try {
        brivel.SetObjectName("nichts.txt");
        FAIL() << "no error";
    } catch (const EBrivelError& error) {
        EXPECT_EQ(error.Message(), "Error: Cannot find Object \"nichts.txt\" in Folder \"" + m_dir.path() + "/\"");
    }

    // A full path is split: its parent becomes the folder and `sub` the object, whatever the
    // closing slash suggests.
    brivel.SetObjectName(m_dir.path() + "/sub/");
    EXPECT_EQ(brivel.Folder(), m_dir.path() + "/");
    EXPECT_TRUE(brivel.IsFolder());
    EXPECT_EQ(brivel.GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSANCESTOR), SFGAO_FOLDER | SFGAO_FILESYSANCESTOR);

    // Without a folder there is nothing to look a bare name up in, so this raises an error.
    TBrivel empty;
    EXPECT_THROW(empty.SetObjectName("a.txt"), EBrivelError);
}

TEST_F(ShellBrowserTest, ZipFoldersAreNoFoldersToTheFileSystemOnlyWalk)
{
    // On disk this is a real directory; just its name looks like an archive.
    ASSERT_TRUE(QDir().mkdir(m_dir.path() + "/archiv.zip"));
    TBrivel brivel;
    brivel.SetObjectName(m_dir.path() + "/archiv.zip");
    EXPECT_TRUE(brivel.IsFolder());
    // The switch takes effect on the object already selected, without setting it again.
    brivel.SetFileSystemOnly(true);
    EXPECT_FALSE(brivel.IsFolder());
}

TEST(SystemImageListTest, IndexesStandForIconNames)
{
    // The system's mime database (read only) names the icons of file types.
    EnvironmentOverride environment;
    environment.Set("XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS") + ":/usr/share");
    // The dot before the extension is optional, so both spellings must share one index.
    EXPECT_EQ(TQevSystemImageList::GetIndexFromExtension(".pdf", TQevImageListSize::si_small, false),
              TQevSystemImageList::GetIndexFromExtension("pdf", TQevImageListSize::si_small, false));
    EXPECT_NE(TQevSystemImageList::GetIndexFromExtension(".pdf", TQevImageListSize::si_small, false),
              TQevSystemImageList::GetIndexFromExtension(".txt", TQevImageListSize::si_small, false));
    EXPECT_EQ(TQevSystemImageList::GetIndexFromPathByExt("/srv/data/", TQevImageListSize::si_small, false),
              TQevSystemImageList::GetFolderIconNumber(false));
    EXPECT_EQ(TQevSystemImageList::IconName(TQevSystemImageList::GetFolderIconNumber(false)), "folder");
    EXPECT_EQ(TQevSystemImageList::PixelSize(TQevImageListSize::si_jumbo), 256);
}

// Each kind keeps its own index, whichever is asked for first.
TEST(SystemImageListTest, OpenedAndClosedFolderIconsDiffer)
{
    const int closed = TQevSystemImageList::GetFolderIconNumber(false);
    const int opened = TQevSystemImageList::GetFolderIconNumber(true);
    EXPECT_NE(closed, opened);
    EXPECT_EQ(TQevSystemImageList::IconName(opened), "folder-open");
    // Asking again in the opposite order must give the same numbers, so neither kind may overwrite
    // the other's stored index.
    EXPECT_EQ(TQevSystemImageList::GetFolderIconNumber(true), opened);
    EXPECT_EQ(TQevSystemImageList::GetFolderIconNumber(false), closed);
}

} // namespace
