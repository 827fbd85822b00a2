#pragma once

#include <cstddef>

namespace Xo {

// The grid's own allocator. Memory for large tables read at random: 64-byte
// aligned and zeroed, and for large tables taken from large pages where the
// system offers them, so that incoherent rays do not pay a page-table walk
// for most accesses.
class LargePageBuffer {
public:
    LargePageBuffer() = default;
    // Throws std::bad_alloc when the memory is not available; data() is
    // null only for 0 bytes.
    explicit LargePageBuffer(std::size_t bytes);
    LargePageBuffer(LargePageBuffer&& other) noexcept;
    LargePageBuffer& operator=(LargePageBuffer&& other) noexcept;
    LargePageBuffer(const LargePageBuffer&) = delete;
    LargePageBuffer& operator=(const LargePageBuffer&) = delete;
    ~LargePageBuffer();

    std::byte* data() const { return _data; }

private:
    void release();

    std::byte* _data = nullptr;
    void* _mapping = nullptr;      // the mapped region, when mapped
    std::size_t _mappedBytes = 0;
};

} // namespace Xo
