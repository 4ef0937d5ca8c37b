#pragma once
// Big buffers on large pages: on the machines Velmo runs on the first touch of each small
// page can cost more than filling it.

#include <QByteArray>

/// Asks the kernel to back the array's room (its capacity) with large pages; only advice,
/// without them the room is used as it is.
void BackWithLargePages(const QByteArray& buffer);
