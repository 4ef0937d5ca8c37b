#include "platform/rtl/LargePages.h"

#include <cstdint>

#include <sys/mman.h>

void AdviseLargePages(const void* data, std::size_t size)
{
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (first + kLargePageSize - 1) & ~(kLargePageSize - 1);
    const std::uintptr_t end = (first + size) & ~(kLargePageSize - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void BackWithLargePages(const QByteArray& buffer)
{
    AdviseLargePages(buffer.constData(), std::size_t(buffer.capacity()));
}
