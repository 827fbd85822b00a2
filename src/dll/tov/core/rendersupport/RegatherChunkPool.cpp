/*
 * Hands out memory by moving a cursor through the newest block of a linked list, and frees the
 * whole list at once.
 */
#include "dll/tov/core/rendersupport/RegatherChunkPool.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace Xo {

namespace {
// Samples hold a pointer, so the pool aligns to pointers rather than to 4.
constexpr std::size_t kAlign = alignof(void*);
// The block's two fields rounded up to pointer alignment: 16 bytes where both are 8.
constexpr std::size_t kHeader = (sizeof(void*) + sizeof(std::size_t) + kAlign - 1) / kAlign * kAlign;

char* alignUp(char* p) {
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + kAlign - 1) & ~std::uintptr_t(kAlign - 1));
}
} // namespace

void* RegatherChunkPool::Allocate(std::size_t n) {
    if (n == 0) n = 1;
    if (_cursor && std::size_t(_end - _cursor) >= n) {
        char* p = _cursor;
        _cursor = alignUp(_cursor + n);
        // Rounding up may pass the block's end; unclamped, _end - _cursor would go negative and
        // read as a huge size in the test above.
        if (_cursor > _end) _cursor = _end;
        return p;
    }
    // A request for 20000 bytes gets a block of 20000; whatever was left of the previous block is
    // not used again.
    const std::size_t size = n > BlockSize ? n : BlockSize;
    // Keeps the sum passed to malloc from wrapping round to a small size.
    if (size > std::size_t(-1) - kHeader - kAlign) throw std::bad_alloc();
    void* raw = std::malloc(kHeader + size + kAlign);
    if (!raw) throw std::bad_alloc();
    Block* block = static_cast<Block*>(raw);
    block->next = _blocks;
    block->size = size;
    _blocks = block;
    char* data = alignUp(static_cast<char*>(raw) + kHeader);
    _end = data + size;
    _cursor = alignUp(data + n);
    if (_cursor > _end) _cursor = _end;
    return data;
}

void RegatherChunkPool::Release() {
    while (_blocks) {
        Block* next = _blocks->next;
        std::free(_blocks);
        _blocks = next;
    }
    _cursor = _end = nullptr;
}

std::size_t RegatherChunkPool::GetNbBlocks() const {
    std::size_t n = 0;
    for (const Block* b = _blocks; b; b = b->next) ++n;
    return n;
}

} // namespace Xo
