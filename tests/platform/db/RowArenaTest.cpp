// Room handed out by the arena is aligned, and no piece overwrites another, across blocks
// small and large and pieces larger than a block.

#include "platform/db/RowArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Takes pieces of very different sizes from a RowArena, fills each with a byte of its own and
// reads them back once all are written, so that an overlap shows as a wrong byte.
struct Piece
{
    unsigned char* At;
    std::size_t Size;
    unsigned char Fill;
};

TEST(RowArena, PiecesAreAlignedAndKeepTheirBytesAcrossBlocks)
{
    RowArena arena;
    const std::size_t sizes[] = {1, 7, 80, 4096, 300000, std::size_t(5) * 1024 * 1024, 3};
    const std::size_t aligns[] = {1, 8, 16, 64};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Piece> pieces;
        for (int round = 0; round < 40; ++round) {
            for (std::size_t size : sizes) {
                // Seven sizes and four alignments share no divisor, so within 28 pieces every size
                // meets every alignment.
                const std::size_t align = aligns[pieces.size() % std::size(aligns)];
                auto* at = static_cast<unsigned char*>(arena.Allocate(size, align));
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % align, 0u) << size;
                const auto fill = static_cast<unsigned char>(pieces.size());
                std::memset(at, fill, size);
                pieces.push_back({at, size, fill});
            }
        }
        // The zero byte inside shows that Copy goes by the given size.
        const std::vector<unsigned char> text{'M', 0, 0xff, 'z'};
        const char* copy = arena.Copy(reinterpret_cast<const char*>(text.data()), text.size());
        for (const Piece& piece : pieces)
            for (std::size_t at = 0; at < piece.Size; at += 997)
                ASSERT_EQ(piece.At[at], piece.Fill) << piece.Size;
        EXPECT_EQ(std::memcmp(copy, text.data(), text.size()), 0);
        // The second pass checks that a cleared arena can be used again. The list of pieces ends
        // with its pass, so no old pointer is read.
        arena.Clear();
    }
}

} // namespace
