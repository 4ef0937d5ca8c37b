#pragma once
// Big buffers on large pages: on the machines Velmo runs on the first touch of each small
// page can cost more than filling it. The kernel is asked for large pages only for room the
// program maps itself: advice given to room from malloc would outlive the buffer and go to
// whatever the heap hands out there next.

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

/// The size of a large page, and the alignment of room that wants to be backed by them.
constexpr std::size_t kLargePageSize = std::size_t(2) * 1024 * 1024;

/// Room of its own for Size bytes, mapped from the kernel in whole large pages, aligned to
/// one and advised to be backed by them (only advice: without them it is used as it is).
/// Raises std::bad_alloc.
void* MapLargePages(std::size_t size);
/// Gives room of MapLargePages back, with its advice; Size as it was asked for.
void UnmapLargePages(void* room, std::size_t size);

/// Room for long lists: a large page and more is mapped on large pages, less comes from the
/// heap as usual.
template <class T>
struct LargePageAllocator
{
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        if (count * sizeof(T) < kLargePageSize)
            return std::allocator<T>().allocate(count);
        return static_cast<T*>(MapLargePages(count * sizeof(T)));
    }
    void deallocate(T* room, std::size_t count) noexcept
    {
        if (count * sizeof(T) < kLargePageSize)
            std::allocator<T>().deallocate(room, count);
        else
            UnmapLargePages(room, count * sizeof(T));
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }
};

/// A list whose long room lies on large pages.
template <class T>
using LargePageList = std::vector<T, LargePageAllocator<T>>;

/// Room of its own on large pages for bytes filled once, such as a file read whole.
class LargePageBuffer
{
public:
    LargePageBuffer() = default;
    explicit LargePageBuffer(std::size_t size);

    char* data() { return m_data.get(); }
    std::size_t size() const { return m_size; }
    /// The bytes without a copy, valid while this lives.
    QByteArray bytes() const { return QByteArray::fromRawData(m_data.get(), qsizetype(m_size)); }

private:
    struct Unmap
    {
        std::size_t size;
        void operator()(char* data) const;
    };
    std::unique_ptr<char, Unmap> m_data;
    std::size_t m_size = 0;
};
