// Paged array: elements live in blocks of 4096 that are allocated whole and
// never moved, so the address of an element stays valid while the array
// grows. Element i is entry (i & 4095) of block (i >> 12).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/ExBase.h"
#include "resmgt/LkRelaxed.h"

namespace Xo {

template <class T> class BlockArray {
public:
    static constexpr std::uint32_t kShift = 12;
    static constexpr std::uint32_t kBlockSize = 1u << kShift;

    BlockArray() = default;

    BlockArray(const BlockArray& other) {
        reserveBlocks(other._count);
        for (std::uint32_t i = 0; i < other._count; ++i) append(other[i]);
    }

    BlockArray(BlockArray&& other) noexcept
        : _count(std::exchange(other._count, 0)), _blocks(std::move(other._blocks)) {
        other._blocks.clear();
    }

    BlockArray& operator=(BlockArray other) noexcept {
        swap(other);
        return *this;
    }

    ~BlockArray() {
        shrinkTo(0);
    }

    void swap(BlockArray& other) noexcept {
        std::swap(_count, other._count);
        _blocks.swap(other._blocks);
    }

    std::uint32_t size() const { return _count.load(); }
    bool empty() const { return _count.load() == 0; }
    std::size_t getNbBlocks() const { return _blocks.size(); }

    T& operator[](std::uint32_t i) { return _blocks[i >> _shift][i & _mask]; }
    const T& operator[](std::uint32_t i) const { return _blocks[i >> _shift][i & _mask]; }

    // Checked access: an index past the end fails the "i < _count" assertion.
    T& at(std::uint32_t i) {
        XO_ASSERT(i < _count);
        return (*this)[i];
    }
    const T& at(std::uint32_t i) const {
        XO_ASSERT(i < _count);
        return (*this)[i];
    }

    // Growing appends copies of the fill value one by one, allocating a block
    // when the last one is full; shrinking removes elements from the back and
    // frees a block as soon as its first element is gone.
    void resize(std::uint32_t n, const T& fill = T()) {
        if (n > _count) {
            reserveBlocks(n);
            while (_count < n) append(fill);
        } else {
            shrinkTo(n);
        }
    }

    void push_back(const T& value) { append(value); }
    void clear() { shrinkTo(0); }

private:
    void reserveBlocks(std::uint32_t n) {
        // 64-bit so that counts near 2^32 do not wrap.
        _blocks.reserve(static_cast<std::size_t>((std::uint64_t(n) + _mask) >> _shift));
    }

    void append(const T& value) {
        XO_ASSERT(_count < UINT32_MAX);
        const std::uint32_t entry = _count & _mask;
        if (entry == 0) {
            // A block is only kept once its first element exists, so a copy
            // that throws leaves the block count matching the element count.
            _blocks.push_back(allocateBlock());
            try {
                ::new (static_cast<void*>(_blocks.back())) T(value);
            } catch (...) {
                freeBlock(_blocks.back());
                _blocks.pop_back();
                throw;
            }
        } else {
            ::new (static_cast<void*>(_blocks.back() + entry)) T(value);
        }
        ++_count;
    }

    void shrinkTo(std::uint32_t n) {
        while (_count > n) {
            --_count;
            const std::uint32_t entry = _count & _mask;
            std::destroy_at(_blocks.back() + entry);
            if (entry == 0) {
                freeBlock(_blocks.back());
                _blocks.pop_back();
            }
        }
        if (_count == 0) std::vector<T*>().swap(_blocks);
    }

    static T* allocateBlock() { return std::allocator<T>().allocate(kBlockSize); }
    static void freeBlock(T* block) { std::allocator<T>().deallocate(block, kBlockSize); }

    std::uint32_t _shift = kShift;
    std::uint32_t _mask = kBlockSize - 1;
    // Relaxed so that the size may be asked from another thread while the
    // owner fills the array (the elements themselves are the owner's affair).
    LkRelaxed<std::uint32_t> _count = 0;
    std::vector<T*> _blocks;
};

} // namespace Xo
