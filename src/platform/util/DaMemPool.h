// Memory pools of the utility library.
//
// DaMemPool<T, Lock>: a typed pool that hands out elements from chunks of
// (chunk size + 1) cells. Each cell holds one element and a free-list link;
// the first cell of a chunk links the chunks. All operations are guarded by
// a lock named "DaMemPool lock".
//
// DaUntypedMemPool: fixed-size raw elements in blocks (64 elements by
// default), taken one at a time and released all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>

namespace Xo {

template <typename T, typename Lock> class DaMemPool {
public:
    explicit DaMemPool(std::size_t chunkSize = 32, bool growable = true)
        : _lock("DaMemPool lock"), _chunkSize(chunkSize ? chunkSize : 1), _growable(growable) {}
    DaMemPool(const DaMemPool&) = delete;
    DaMemPool& operator=(const DaMemPool&) = delete;

    // Destroys the live elements and frees every chunk.
    virtual ~DaMemPool() { freeAll(); }

    // Adds a chunk of n + 1 cells whose n element cells join the free list.
    // Throws std::bad_alloc when memory is exhausted.
    virtual void grow(std::size_t n) {
        Guard g(_lock);
        growLocked(n);
    }
    // Growth not allowed and no free element.
    virtual bool exhausted() const {
        Guard g(_lock);
        return !_growable && !_free;
    }
    virtual void setGrowable(bool growable) {
        Guard g(_lock);
        _growable = growable;
    }
    virtual bool isGrowable() const {
        Guard g(_lock);
        return _growable;
    }
    // Size of the chunks made by automatic growth (at least 1).
    virtual void setChunkSize(std::size_t chunkSize) {
        Guard g(_lock);
        _chunkSize = chunkSize ? chunkSize : 1;
    }
    virtual std::size_t getChunkSize() const {
        Guard g(_lock);
        return _chunkSize;
    }

    // A default-constructed element, or null when the pool is exhausted or
    // growing it runs out of memory.
    T* alloc() {
        Guard g(_lock);
        if (!_free) {
            if (!_growable) return nullptr;
            try {
                growLocked(_chunkSize);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        Cell* c = _free;
        new (c->storage) T();
        _free = c->next;
        c->next = liveMark();
        ++_nbLive;
        return std::launder(reinterpret_cast<T*>(c->storage));
    }

    // Destroys one element taken from this pool and puts its cell back; a
    // second release of the same element is ignored.
    void release(T* element) {
        if (!element) return;
        Guard g(_lock);
        Cell* c = reinterpret_cast<Cell*>(reinterpret_cast<unsigned char*>(element) - offsetof(Cell, storage));
        if (c->next != liveMark()) return; // not live: ignore a double release
        element->~T();
        c->next = _free;
        _free = c;
        --_nbLive;
    }

    // Destroys every live element and frees every chunk.
    void releaseAll() {
        Guard g(_lock);
        freeAll();
    }

    std::size_t getNbLive() const {
        Guard g(_lock);
        return _nbLive;
    }
    std::size_t getNbChunks() const {
        Guard g(_lock);
        return _nbChunks;
    }

private:
    struct Guard {
        explicit Guard(Lock& l) : _l(l) { _l.lock(); }
        ~Guard() { _l.unlock(); }
        Lock& _l;
    };

    struct Cell {
        alignas(T) unsigned char storage[sizeof(T)];
        Cell* next; // free list; liveMark() while the element is live
    };
    // Each chunk starts with a header (in place of its first cell) that
    // links the chunks, followed by its element cells.
    struct Chunk {
        Chunk* nextChunk;
        std::size_t nbCells;
    };
    static constexpr std::size_t kChunkAlign = alignof(Cell) > alignof(Chunk) ? alignof(Cell) : alignof(Chunk);
    static constexpr std::size_t kCellsOffset = (sizeof(Chunk) + alignof(Cell) - 1) / alignof(Cell) * alignof(Cell);

    // Marks a live cell; never a valid cell address.
    static Cell* liveMark() { return reinterpret_cast<Cell*>(std::uintptr_t(1)); }
    static Cell* cellsOf(Chunk* h) {
        return reinterpret_cast<Cell*>(reinterpret_cast<unsigned char*>(h) + kCellsOffset);
    }

    void growLocked(std::size_t n) {
        if (n == 0) return;
        if (n > (std::size_t(-1) - kCellsOffset) / sizeof(Cell)) throw std::bad_alloc();
        void* mem = ::operator new(kCellsOffset + n * sizeof(Cell), std::align_val_t(kChunkAlign));
        Chunk* h = new (mem) Chunk{_chunks, n};
        _chunks = h;
        ++_nbChunks;
        Cell* cells = cellsOf(h);
        for (std::size_t i = n; i-- > 0;) {
            Cell* c = new (&cells[i]) Cell;
            c->next = _free;
            _free = c;
        }
    }

    void freeAll() {
        while (_chunks) {
            Chunk* h = _chunks;
            Cell* cells = cellsOf(h);
            for (std::size_t i = 0; i < h->nbCells; ++i)
                if (cells[i].next == liveMark()) std::launder(reinterpret_cast<T*>(cells[i].storage))->~T();
            _chunks = h->nextChunk;
            ::operator delete(static_cast<void*>(h), std::align_val_t(kChunkAlign));
        }
        _free = nullptr;
        _nbLive = 0;
        _nbChunks = 0;
    }

    mutable Lock _lock;
    std::size_t _chunkSize;
    bool _growable;
    Chunk* _chunks = nullptr;
    Cell* _free = nullptr;
    std::size_t _nbLive = 0;
    std::size_t _nbChunks = 0;
};

class DaUntypedMemPool {
public:
    static constexpr std::size_t kDefaultElementsPerBlock = 64;

    DaUntypedMemPool() = default;
    DaUntypedMemPool(const DaUntypedMemPool&) = delete;
    DaUntypedMemPool& operator=(const DaUntypedMemPool&) = delete;
    ~DaUntypedMemPool() { releaseAll(); }

    // Element size in bytes (rounded up to the strictest alignment) and
    // elements per block. Releases what the pool held before.
    void initialize(std::size_t elementSize, std::size_t elementsPerBlock = kDefaultElementsPerBlock);

    // One element's storage (uninitialised, zero-filled), or null when no
    // memory is left or the pool's element limit is reached.
    void* take();

    // Frees every element at once; the pool can be used again.
    void releaseAll();

    std::size_t getElementSize() const { return _elementSize; }
    std::size_t getElementsPerBlock() const { return _elementsPerBlock; }
    std::size_t getNbTaken() const { return _nbTaken; }
    std::size_t getNbBlocks() const { return _nbBlocks; }

    // Caps the elements this pool hands out (0: no cap), so that running out
    // of memory can be provoked.
    void setElementLimit(std::size_t limit) { _limit = limit; }
    // Test hook: the cap that pools initialised from now on start with.
    static void setDefaultElementLimitForTesting(std::size_t limit);

private:
    struct Block {
        Block* next;
    };
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static std::size_t headerSize() { return (sizeof(Block) + kAlign - 1) / kAlign * kAlign; }

    std::size_t _elementSize = 0;
    std::size_t _elementsPerBlock = kDefaultElementsPerBlock;
    std::size_t _limit = 0;
    Block* _blocks = nullptr;
    std::size_t _usedInBlock = 0; // elements taken from the newest block
    std::size_t _nbTaken = 0;
    std::size_t _nbBlocks = 0;
};

} // namespace Xo
