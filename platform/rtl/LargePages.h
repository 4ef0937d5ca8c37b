#pragma once
// On this kind of machine the first touch of each small memory page costs more than
// writing the page: room that fills tens of megabytes is better backed by large pages.

#include <cstddef>

/// Asks the kernel to back the whole large pages inside Size bytes at Data with large
/// pages. Only advice: without them the room is used as it is.
void AdviseLargePages(const void* data, std::size_t size);

/// The size of a large page, and the alignment room wants to be backed by them.
constexpr std::size_t kLargePageSize = std::size_t(2) * 1024 * 1024;
