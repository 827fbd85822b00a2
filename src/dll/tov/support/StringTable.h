// The module's string table and the one function through which every
// user-visible text is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Text of string id in one shared 256-character buffer (cut at 255 characters
// and terminated), or null when the module instance handle is unset or the
// table has no such id. Every call overwrites the buffer: copy a text before
// the next call. Meant for the module's (user-interface) thread only; a call
// from another thread is reported on the "Resources" trace level.
const char* LoadResourceString(std::uint32_t id);

namespace Xo::StringTable {

struct Entry {
    std::uint32_t id;
    const char* text;
};

inline constexpr std::size_t BUFFER_SIZE = 256;

// All entries, in ascending id order.
std::span<const Entry> entries();

// The text of id, or null.
const char* find(std::uint32_t id);

// Copies text into buffer as the system's string loader does: at most
// size - 1 characters, terminated when size > 0; returns the characters
// copied (0 for a null text or a zero size).
std::size_t copyText(const char* text, char* buffer, std::size_t size);

} // namespace Xo::StringTable
