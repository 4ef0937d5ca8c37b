#include "platform/rtl/LargePages.h"

#include <QtGlobal>

#include <sys/mman.h>

void BackWithLargePages(const QByteArray& buffer)
{
    constexpr quintptr kLargePage = quintptr(2) * 1024 * 1024;
    const auto start = (quintptr(buffer.constData()) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (quintptr(buffer.constData()) + quintptr(buffer.capacity())) & ~(kLargePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
