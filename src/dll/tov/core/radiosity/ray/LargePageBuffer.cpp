/*
 * Gives out zeroed memory from one of two sources: on Linux with large-page support, a request of
 * at least 2 MiB gets an anonymous mapping, and anything else the aligned heap. A failed mapping
 * falls through to the heap. _mapping tells the sources apart, and release() chooses munmap or
 * operator delete by it, so moves carry all the fields together.
 */
#include "dll/tov/core/radiosity/ray/LargePageBuffer.h"

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Xo {

LargePageBuffer::LargePageBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    // No system hands out more than half the address space; asking would
    // only overflow the rounding below.
    if (bytes > std::size_t(PTRDIFF_MAX) / 2) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    if (bytes >= kLargePage) {
        // Over-mapped by one large page so that the block starts on one.
        const std::size_t mapped = (bytes + kLargePage - 1) / kLargePage * kLargePage + kLargePage;
        // A request for 3 MiB maps 6: rounded up to 4, plus 2 for alignment. Anonymous pages
        // arrive zeroed, so this path needs no memset.
        void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + kLargePage - 1) / kLargePage * kLargePage;
            // Only a hint, so its result is ignored: small pages work too.
            madvise(reinterpret_cast<void*>(start), mapped - (start - reinterpret_cast<std::uintptr_t>(p)), MADV_HUGEPAGE);
            _mapping = p;
            _mappedBytes = mapped;
            _data = reinterpret_cast<std::byte*>(start);
            return;
        }
    }
#endif
    _data = static_cast<std::byte*>(::operator new(bytes, std::align_val_t(64)));
    std::memset(_data, 0, bytes);
}

LargePageBuffer::LargePageBuffer(LargePageBuffer&& other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _mapping(std::exchange(other._mapping, nullptr)),
      _mappedBytes(std::exchange(other._mappedBytes, 0)) {}

LargePageBuffer& LargePageBuffer::operator=(LargePageBuffer&& other) noexcept {
    if (this != &other) {
        // Without the self check this would free the block about to be taken over.
        release();
        _data = std::exchange(other._data, nullptr);
        _mapping = std::exchange(other._mapping, nullptr);
        _mappedBytes = std::exchange(other._mappedBytes, 0);
    }
    return *this;
}

LargePageBuffer::~LargePageBuffer() { release(); }

void LargePageBuffer::release() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (_mapping) {
        munmap(_mapping, _mappedBytes);
        _mapping = nullptr;
        _data = nullptr;
        return;
    }
#endif
    // The alignment must equal the one given to operator new.
    if (_data) ::operator delete(_data, std::align_val_t(64), std::nothrow);
    _data = nullptr;
}

} // namespace Xo
