#pragma once
// A bump allocator for one image row of screen samples: 16 KB blocks (or one
// block the size of a larger request), freed only all together.

#include <cstddef>

namespace Xo {

class RegatherChunkPool {
public:
    static constexpr std::size_t BlockSize = 16384;

    RegatherChunkPool() = default;
    ~RegatherChunkPool() { Release(); }
    RegatherChunkPool(const RegatherChunkPool&) = delete;
    RegatherChunkPool& operator=(const RegatherChunkPool&) = delete;

    // n bytes aligned for any sample field (pointers included); throws
    // std::bad_alloc when no block can be had.
    void* Allocate(std::size_t n);
    // Frees every block.
    void Release();
    std::size_t GetNbBlocks() const;

private:
    struct Block {
        Block* next;
        std::size_t size;
    };
    Block* _blocks = nullptr;
    char* _cursor = nullptr;
    char* _end = nullptr;
};

} // namespace Xo
