#include "platform/rtl/LargePages.h"

#include <cstdint>
#include <cstdlib>
#include <new>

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

LargePageBuffer::LargePageBuffer(std::size_t size) : m_size(size)
{
    if (size == 0)
        return;
    const std::size_t room = (size + kLargePageSize - 1) & ~(kLargePageSize - 1);
    m_data.reset(static_cast<char*>(std::aligned_alloc(kLargePageSize, room)));
    if (!m_data)
        throw std::bad_alloc();
    AdviseLargePages(m_data.get(), room);
}

void LargePageBuffer::Free::operator()(char* data) const
{
    std::free(data);
}
