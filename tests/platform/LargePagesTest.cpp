// The large-page advice goes only to room the program maps itself, and leaves with it: room
// from the heap would keep the advice after it is freed and hand it on to whatever the heap
// puts there next.

#include "platform/db/RowArena.h"
#include "platform/rtl/LargePages.h"

#include "support/CaseName.h"

#include <QFile>
#include <QList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include <malloc.h>

namespace {

/// Whether the mapping that holds Address carries the large-page advice ("hg" among its
/// VmFlags in /proc/self/smaps); false when nothing is mapped there.
bool AdvisedAt(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return false;
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int blank = line.indexOf(' ');
        if (dash > 0 && blank > dash && !line.startsWith("VmFlags")) {
            bool ok = false;
            const auto start = line.left(dash).toULongLong(&ok, 16);
            const auto end = line.mid(dash + 1, blank - dash - 1).toULongLong(&ok, 16);
            inside = ok && at >= start && at < end;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.split(' ').contains("hg");
        }
    }
    return false;
}

/// Makes room of one kind, fills it and gives its start; the room lives as long as the
/// returned holder.
using RoomMaker = std::function<std::shared_ptr<void>(char*& start)>;

struct RoomCase
{
    const char* why;
    RoomMaker make;
};

const RoomCase kRooms[] = {
    {"a file read whole", [](char*& start) {
         auto buffer = std::make_shared<LargePageBuffer>(std::size_t(8) * 1024 * 1024);
         start = buffer->data();
         std::memset(start, 'x', buffer->size());
         return std::shared_ptr<void>(buffer);
     }},
    {"a long list", [](char*& start) {
         auto list = std::make_shared<LargePageList<qint64>>(std::size_t(1) << 20, 7);
         start = reinterpret_cast<char*>(list->data());
         return std::shared_ptr<void>(list);
     }},
    {"the rows of a dataset", [](char*& start) {
         auto arena = std::make_shared<RowArena>();
         // Blocks double up to a large page: by then one is on large pages.
         for (int i = 0; i < 8; ++i)
             start = static_cast<char*>(arena->Allocate(std::size_t(1) << 20, 64));
         std::memset(start, 'r', std::size_t(1) << 20);
         return std::shared_ptr<void>(arena);
     }},
};

class LargePagesTest : public ::testing::TestWithParam<RoomCase>
{
protected:
    LargePagesTest()
    {
        // As the heap serves big room once such room was freed before: from its own pages,
        // which it keeps after a free.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    }
};

TEST_P(LargePagesTest, TheAdviceLeavesWithTheRoom)
{
    char* start = nullptr;
    std::shared_ptr<void> room = GetParam().make(start);
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(AdvisedAt(start)) << "the room is on large pages while it lives";

    room.reset();

    EXPECT_FALSE(AdvisedAt(start)) << "nothing mapped there now keeps the advice";
    auto next = std::make_unique<char[]>(std::size_t(16) * 1024 * 1024);
    EXPECT_FALSE(AdvisedAt(next.get())) << "room from the heap is never advised";
}

INSTANTIATE_TEST_SUITE_P(Rooms, LargePagesTest, ::testing::ValuesIn(kRooms), NamedByWhy());

} // namespace
