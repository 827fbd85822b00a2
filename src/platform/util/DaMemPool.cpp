/*
 * Hands out zero-filled, equal-sized elements by stepping through the newest block, and puts a new
 * block at the head of the list when that one is full. Elements are not returned one by one:
 * releaseAll frees the whole list. initialize must come before take, and it also picks up the
 * shared default limit.
 */
#include "platform/util/DaMemPool.h"

#include <atomic>
#include <cstring>

namespace Xo {

namespace {
std::atomic<std::size_t> gDefaultElementLimit{0};
} // namespace

void DaUntypedMemPool::setDefaultElementLimitForTesting(std::size_t limit) {
    gDefaultElementLimit.store(limit);
}

void DaUntypedMemPool::initialize(std::size_t elementSize, std::size_t elementsPerBlock) {
    releaseAll();
    if (elementSize == 0) elementSize = 1;
    // Rounding up keeps neighbouring elements aligned: with kAlign at 16, 20 bytes become 32.
    _elementSize = (elementSize + kAlign - 1) / kAlign * kAlign;
    _elementsPerBlock = elementsPerBlock ? elementsPerBlock : kDefaultElementsPerBlock;
    _limit = gDefaultElementLimit.load();
}

void* DaUntypedMemPool::take() {
    if (_elementSize == 0) return nullptr; // not initialised
    if (_limit && _nbTaken >= _limit) return nullptr;
    if (!_blocks || _usedInBlock == _elementsPerBlock) {
        // Refuses a block whose byte count would wrap std::size_t.
        if (_elementsPerBlock > (std::size_t(-1) - headerSize()) / _elementSize) return nullptr;
        const std::size_t bytes = headerSize() + _elementsPerBlock * _elementSize;
        void* mem = ::operator new(bytes, std::align_val_t(kAlign), std::nothrow);
        if (!mem) return nullptr;
        _blocks = new (mem) Block{_blocks};
        _usedInBlock = 0;
        ++_nbBlocks;
    }
    unsigned char* base = reinterpret_cast<unsigned char*>(_blocks) + headerSize();
    void* element = base + _usedInBlock * _elementSize;
    ++_usedInBlock;
    ++_nbTaken;
    std::memset(element, 0, _elementSize);
    return element;
}

void DaUntypedMemPool::releaseAll() {
    while (_blocks) {
        Block* b = _blocks;
        // Read before the delete, since the link lies inside the block.
        _blocks = b->next;
        ::operator delete(static_cast<void*>(b), std::align_val_t(kAlign));
    }
    _usedInBlock = 0;
    _nbTaken = 0;
    _nbBlocks = 0;
}

} // namespace Xo
