/*
 * Hands out memory by moving a pointer through the newest block. Allocate rounds the pointer up,
 * and when the rest of the block is too small, AddBlock starts another and that rest stays unused.
 * The blocks are owned by a vector whose deleter knows how each was obtained.
 */
#include "platform/db/RowArena.h"

#include "platform/rtl/LargePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kFirstBlockSize = 16 * 1024;

std::size_t RoundUp(std::size_t value, std::size_t multiple)
{
    // For example 100 rounded to 64 is 163 / 64 * 64 = 128; a multiple stays as it is.
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

void RowArena::FreeBlock::operator()(char* block) const
{
    if (mapped > 0)
        UnmapLargePages(block, mapped);
    else
        std::free(block);
}

void* RowArena::Allocate(std::size_t size, std::size_t align)
{
    auto at = reinterpret_cast<std::uintptr_t>(m_free);
    std::uintptr_t aligned = RoundUp(at, align);
    if (!m_free || aligned + size > reinterpret_cast<std::uintptr_t>(m_end)) {
        // The extra align bytes cover what rounding up the new block's start may take.
        AddBlock(size + align);
        aligned = RoundUp(reinterpret_cast<std::uintptr_t>(m_free), align);
    }
    m_free = reinterpret_cast<char*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
}

const char* RowArena::Copy(const char* data, std::size_t size)
{
    auto* room = static_cast<char*>(Allocate(size, 1));
    if (size > 0)
        std::memcpy(room, data, size);
    return room;
}

void RowArena::Clear()
{
    m_blocks.clear();
    // The next block starts small again.
    m_nextBlockSize = 0;
    m_free = m_end = nullptr;
}

void RowArena::AddBlock(std::size_t atLeast)
{
    m_nextBlockSize = std::clamp(m_nextBlockSize * 2, kFirstBlockSize, kLargePageSize);
    const bool large = m_nextBlockSize == kLargePageSize;
    // aligned_alloc wants a size that is a multiple of its alignment. A request above the current
    // step gets a block of its own size, still from the heap until the steps reach a large page.
    const std::size_t size = RoundUp(std::max(atLeast, m_nextBlockSize), large ? kLargePageSize : 64);
    auto* block = static_cast<char*>(large ? MapLargePages(size) : std::aligned_alloc(64, size));
    if (!block)
        throw std::bad_alloc();
    m_blocks.emplace_back(block, FreeBlock{large ? size : 0});
    m_free = block;
    m_end = block + size;
}
