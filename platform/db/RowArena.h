#pragma once
// Room for the rows a dataset reads, carved from a few blocks and freed all at once: a
// hundred thousand rows cost a handful of allocations instead of two each. Blocks double
// from small to large pages, so a short lookup list stays small.

#include <cstddef>
#include <memory>
#include <vector>

class RowArena
{
public:
    /// Room for Size bytes aligned to Align; valid until Clear or the arena's end.
    void* Allocate(std::size_t size, std::size_t align);
    /// A copy of Size bytes at Data, valid as long as room is.
    const char* Copy(const char* data, std::size_t size);
    /// Frees every block; whatever lived in them must be gone.
    void Clear();

private:
    struct FreeBlock
    {
        /// The size of a block mapped on large pages; 0 for one from the heap.
        std::size_t mapped;
        void operator()(char* block) const;
    };
    void AddBlock(std::size_t atLeast);

    std::vector<std::unique_ptr<char, FreeBlock>> m_blocks;
    std::size_t m_nextBlockSize = 0;
    char* m_free = nullptr;
    char* m_end = nullptr;
};
