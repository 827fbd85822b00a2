#pragma once

#include <cstdint>

// Scalar types of the host's chunk streams. Widths are fixed: chunk ids are
// 16 bits, transfer counts 32 bits, chunk lengths 64 bits.
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using ULONGLONG = std::uint64_t;

// Result codes of the host's chunk-stream operations (ISave / ILoad).
//   IO_OK    success; a transfer moved the byte count it reports
//   IO_END   no chunk is left at this level (OpenChunk); otherwise accepted as success
//   IO_ERROR failure
// Any other value a stream may answer is treated as a failure by callers.
using IOResult = int;

inline constexpr IOResult IO_OK = 0;
inline constexpr IOResult IO_END = 1;
inline constexpr IOResult IO_ERROR = 2;
