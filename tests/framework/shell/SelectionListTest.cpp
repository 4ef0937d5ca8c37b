#include "framework/ThreadPool.h"
#include "framework/shell/QevSelectionList.h"
#include "framework/shell/ShellLink.h"
#include "platform/rtl/FileName.h"
#include "support/MainThreadWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using State = TQevSelectionState;

// Builds a small tree for each test and owns the list under test. `m_list` refers to the object
// held by `m_owner`, so it must not be used once `TearDown` has reset the owner.
class SelectionListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_data = m_dir.path() + "/data";
        ASSERT_TRUE(QDir().mkpath(m_data + "/sub"));
        // The sizes differ so that a total shows which files were counted: 10 + 20 + 40 = 70 for
        // the whole tree, 60 without `x.txt`.
        Write(m_data + "/x.txt", 10);
        Write(m_data + "/y.txt", 20);
        Write(m_data + "/sub/z.txt", 40);
        // A sibling, so that a wholly ticked data folder stays the highest entry.
        Write(m_dir.path() + "/other", 1);
    }

    // The pool this test made must not outlive the test program's own objects.
    void TearDown() override
    {
        // The list goes first, while the pool that runs its measuring still exists.
        m_owner.reset();
        FreeProcessThreadPool();
    }

    static void Write(const QString& path, int size)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }

    QStringList Sorted() const
    {
        QStringList paths = m_list.Paths();
        paths.sort();
        return paths;
    }

    void WaitForMeasuring()
    {
        // The wait has to run main thread calls itself, because the test occupies the main thread.
        // A failure here ends this helper, not the calling test.
        ASSERT_TRUE(RunMainThreadCallsUntil([] { return !ProcessThreadPool().WorkActive(); }));
        // The completion runs on the main thread after the item left the pool.
        for (int i = 0; i < 20; ++i)
            CheckSynchronize();
    }

    QTemporaryDir m_dir;
    QString m_data;
    std::unique_ptr<TQevSelectionList> m_owner = std::make_unique<TQevSelectionList>();
    TQevSelectionList& m_list = *m_owner;
};

TEST_F(SelectionListTest, AFolderIsStoredWholeAndMeasured)
{
    m_list.AddPathToSelection(m_data + "/");
    EXPECT_EQ(m_list.Paths(), QStringList{m_data + "/*"});
    WaitForMeasuring();
    EXPECT_EQ(m_list.Size(), 70);
    EXPECT_EQ(m_list.FileCount(), 3);
    // The ticked folder counts itself: `data` and `sub` make two.
    EXPECT_EQ(m_list.FolderCount(), 2);

    // The file is already covered by the folder entry, so adding it changes nothing and its state
    // is reported as coming from the parent.
    m_list.AddPathToSelection(m_data + "/x.txt");
    EXPECT_EQ(m_list.Paths(), QStringList{m_data + "/*"});
    bool viaParent = false;
    EXPECT_EQ(m_list.GetSelectionState(m_data + "/x.txt", viaParent), State::ssChecked);
    EXPECT_TRUE(viaParent);
}

TEST_F(SelectionListTest, RemovingAChildExpandsTheFolderAndAddingItBackCollapsesIt)
{
    m_list.AddPathToSelection(m_data);
    WaitForMeasuring();
    m_list.RemovePathFromSelection(m_data + "/x.txt");
    EXPECT_EQ(Sorted(), (QStringList{m_data + "/sub/*", m_data + "/y.txt"}));
    WaitForMeasuring();
    EXPECT_EQ(m_list.Size(), 60);
    EXPECT_EQ(m_list.FileCount(), 2);
    EXPECT_EQ(m_list.IsPathSelected(m_data), State::ssGrayed);
    EXPECT_EQ(m_list.IsPathSelected(m_data + "/x.txt"), State::ssUnChecked);

    // Now `sub`, `x.txt` and `y.txt` are all ticked again, so they fold back into one entry.
    m_list.AddPathToSelection(m_data + "/x.txt");
    EXPECT_EQ(m_list.Paths(), QStringList{m_data + "/*"});
    WaitForMeasuring();
    EXPECT_EQ(m_list.Size(), 70);
}

// A one-letter file lies in its own folder, not in the folder above.
TEST_F(SelectionListTest, ShortNamesAreTickedThroughTheirOwnFolder)
{
    Write(m_data + "/a", 1);
    Write(m_data + "/ab", 1);
    m_list.SetCalculateSelectedFiles(false);
    m_list.AddPathToSelection(m_data + "/*");
    EXPECT_EQ(m_list.IsPathSelected(m_data + "/a"), State::ssChecked);
    EXPECT_EQ(m_list.IsPathSelected(m_data + "/ab"), State::ssChecked);
    // The temporary folder is grey because `other` beside `data` is not ticked.
    EXPECT_EQ(m_list.IsPathSelected(m_dir.path()), State::ssGrayed);
}

TEST_F(SelectionListTest, MissingPathsAreReportedAndNotAdded)
{
    QStringList reported;
    m_list.OnInvalidPath = [&reported](TQevBaseSelectionList&, const QString& path) { reported << path; };
    m_list.AddPathToSelection(m_data + "/missing");
    EXPECT_EQ(reported, QStringList{m_data + "/missing"});
    EXPECT_EQ(m_list.Count(), 0);
    // An empty path gets the disabled state, not the unchecked one.
    EXPECT_EQ(m_list.IsPathSelected(""), State::ssDisabled);
}

TEST_F(SelectionListTest, LinksToFoldersSelectTheirTarget)
{
    const QString link = m_dir.path() + "/verweis";
    ASSERT_EQ(::symlink(QFile::encodeName(m_data).constData(), QFile::encodeName(link).constData()), 0);
    m_list.SetCalculateSelectedFiles(false);
    m_list.AddPathToSelection(link);
    EXPECT_EQ(m_list.Paths(), QStringList{m_data + "/*"});
    // With link handling off the link is no longer looked up as its target, so it is disabled
    // although `data` is still ticked.
    m_list.SetHandleShellLinks(false);
    EXPECT_EQ(m_list.IsPathSelected(link), State::ssDisabled);
}

// An entry elsewhere that merely contains the text of the path does not make it grey.
TEST_F(SelectionListTest, GreyOnlyForEntriesBelowThePath)
{
    // `m_data` is absolute, so its full text reappears inside this path: for `/t/data` the folder
    // is `/t/old/t/data`. A search for the text anywhere in an entry would wrongly match.
    const QString old = m_dir.path() + "/old" + m_data;
    ASSERT_TRUE(QDir().mkpath(ExtractFileDir(old + "/x")));
    Write(old + "/x", 1);
    m_list.SetCalculateSelectedFiles(false);
    m_list.AddPathToSelection(old + "/x");
    EXPECT_EQ(m_list.IsPathSelected(m_data), State::ssUnChecked);
}

TEST_F(SelectionListTest, ClearingWhileMeasuringStopsTheItemsAndZeroesTheFigures)
{
    m_list.AddPathToSelection(m_data);
    m_list.Clear();
    // Waiting after the clear gives late completions the chance to arrive; one that still added
    // its result would show in the figures below.
    WaitForMeasuring();
    EXPECT_EQ(m_list.Count(), 0);
    EXPECT_EQ(m_list.Size(), 0);
    EXPECT_EQ(m_list.FileCount(), 0);
}

TEST_F(SelectionListTest, RenamedFoldersMoveTheirEntries)
{
    m_list.SetCalculateSelectedFiles(false);
    m_list.AddPathToSelection(m_data + "/sub/z.txt");
    m_list.AddPathToSelection(m_data + "/x.txt");
    // Nothing is renamed on disk; the list only receives the old and new path and rewrites the
    // beginning of its entries.
    m_list.PathWasRenamed(m_data, m_dir.path() + "/daten");
    QStringList expected{m_dir.path() + "/daten/sub/*", m_dir.path() + "/daten/x.txt"};
    EXPECT_EQ(Sorted(), expected);
}

// Records each call as `name:action` in a log shared by the controls, so one list shows both who
// was called and in which order. The log is held by reference and must outlive the control.
class FakeControl final : public IQevShellControl
{
public:
    explicit FakeControl(QStringList& calls, QString name) : m_calls(calls), m_name(std::move(name)) {}
    void SetShellLink(TQevShellLink* link) override { m_calls << m_name + (link ? ":attach" : ":detach"); }
    void Refresh() override { m_calls << m_name + ":refresh"; }

private:
    QStringList& m_calls;
    QString m_name;
};

TEST(ShellLinkTest, RefreshesTheOtherControlsWhileEnabled)
{
    QStringList calls;
    FakeControl a(calls, "a");
    FakeControl b(calls, "b");
    {
        TQevShellLink link;
        link.Controls().Add(&a);
        link.Controls().Add(&b);
        // The control passed in is taken as the origin of the change and is left out of the
        // refresh.
        link.SmartRefresh(&a);
        EXPECT_EQ(calls, QStringList{"b:refresh"});
        calls.clear();
        link.SetEnabled(false);
        link.SmartRefresh();
        EXPECT_TRUE(calls.isEmpty());
        link.SetEnabled(true);
        QTemporaryDir dir;
        link.SelectionList()->AddPathToSelection(dir.path());
        // A change made through the selection names no originating control, so both are refreshed.
        EXPECT_EQ(calls, (QStringList{"a:refresh", "b:refresh"}));
        // Clearing refreshes too, so the log is emptied afterwards; it then holds just what the
        // link's destruction adds.
        link.SelectionList()->Clear();
        calls.clear();
    }
    // The link detaches its controls in reverse order of adding. They are declared outside the
    // block and so are still alive at that point.
    EXPECT_EQ(calls, (QStringList{"b:detach", "a:detach"}));
    FreeProcessThreadPool();
}

} // namespace
