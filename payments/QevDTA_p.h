#pragma once
// The DTAUS record layout that writing and reading a file share.

inline constexpr int kBlockSize = 128;
// One first line and fifteen extensions: the most a C record can hold.
inline constexpr int kMaxRecordLines = 16;

// A C record's length: its fixed part and 29 bytes per extension (the padding in and
// after its blocks not counted).
inline constexpr int kCRecordFixedBytes = 187;
inline constexpr int kExtensionBytes = 29;
