/*
 * Maps anonymous memory aligned to large pages by mapping too much and trimming both ends.
 * Unmapping rounds the size the same way, so callers keep only the size they asked for.
 */
#include "platform/rtl/LargePages.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace {

std::uintptr_t RoundUp(std::uintptr_t value)
{
    // With pages of 2 MiB, 1 byte becomes 2 MiB, while 0 and exact multiples stay as they are.
    return (value + kLargePageSize - 1) & ~std::uintptr_t(kLargePageSize - 1);
}

}

void* MapLargePages(std::size_t size)
{
    const std::size_t room = RoundUp(size);
    // The kernel aligns a mapping to small pages only: a large page more is mapped, and what
    // lies outside the aligned room given back at once.
    const std::size_t mapped = room + kLargePageSize;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto first = reinterpret_cast<std::uintptr_t>(raw);
    // For room of 2 MiB mapped at 3 MiB, the mapping ends at 7: start is 4, end is 6, and 1 MiB
    // goes back on either side.
    const std::uintptr_t start = RoundUp(first);
    if (start > first)
        munmap(raw, start - first);
    const std::uintptr_t end = start + room;
    if (first + mapped > end)
        munmap(reinterpret_cast<void*>(end), first + mapped - end);
    madvise(reinterpret_cast<void*>(start), room, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void UnmapLargePages(void* room, std::size_t size)
{
    if (room)
        munmap(room, RoundUp(size));
}

LargePageBuffer::LargePageBuffer(std::size_t size) : m_size(size)
{
    if (size > 0)
        m_data = std::unique_ptr<char, Unmap>(static_cast<char*>(MapLargePages(size)), Unmap{size});
}

void LargePageBuffer::Unmap::operator()(char* data) const
{
    UnmapLargePages(data, size);
}
