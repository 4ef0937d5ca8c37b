#pragma once
// Big buffers on large pages: on the machines Velmo runs on the first touch of each small
// page can cost more than filling it.

#include <QByteArray>

#include <cstddef>
#include <memory>

/// The size of a large page, and the alignment of room that wants to be backed by them.
constexpr std::size_t kLargePageSize = std::size_t(2) * 1024 * 1024;

/// Asks the kernel to back the whole large pages inside Size bytes at Data with large
/// pages; only advice, without them the room is used as it is.
void AdviseLargePages(const void* data, std::size_t size);
/// The same for an array's room (its capacity).
void BackWithLargePages(const QByteArray& buffer);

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
    struct Free
    {
        void operator()(char* data) const;
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_size = 0;
};
