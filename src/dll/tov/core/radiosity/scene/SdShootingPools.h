// The pool set of a pooled scene object: four typed pools that hand out the
// object's quadtree nodes and vertices in blocks of 64 elements and free
// everything at once. Elements are never returned one by one and are not
// destroyed (every pooled type is trivially destructible).
//
// Pool kinds by number: 0 leaves, 1 interior nodes, 2 one-sided vertices,
// 3 two-sided vertices (a vertex of kind t comes from pool 2 + t).
//
// A pool set belongs to one object; only the worker that processes the
// object takes elements from it, so the pools are not locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "platform/util/DaMemPool.h"

namespace Xo {

// A pool of T handed out as constructed Element records (Element is T or a
// type derived from it that adds trailing storage).
template <typename T, typename Element = T>
class TypedMemPool {
    static_assert(std::is_base_of_v<T, Element> || std::is_same_v<T, Element>);
    static_assert(std::is_trivially_destructible_v<Element>, "pooled elements are freed without destruction");

public:
    static constexpr std::size_t kElementsPerBlock = 64;

    // Size of one element.
    static constexpr std::size_t elementSize() { return sizeof(Element); }
    // Constructs n elements in place at storage.
    static Element* constructArray(void* storage, std::size_t n) {
        Element* first = static_cast<Element*>(storage);
        for (std::size_t i = 0; i < n; ++i) new (first + i) Element();
        return first;
    }
    // Constructs one element in place.
    static Element* constructOne(void* storage) { return new (storage) Element(); }
    // Nothing to undo for an element.
    static void finish(Element*) {}

    void initialize() { _pool.initialize(elementSize(), kElementsPerBlock); }
    // One constructed element; std::bad_alloc when the pool cannot provide one.
    Element* take() {
        void* storage = _pool.take();
        if (!storage) throw std::bad_alloc();
        return constructOne(storage);
    }
    void releaseAll() { _pool.releaseAll(); }

    DaUntypedMemPool& raw() { return _pool; }
    const DaUntypedMemPool& raw() const { return _pool; }

private:
    DaUntypedMemPool _pool;
};

class SdShootingPools {
public:
    static constexpr int kLeafPool = 0;
    static constexpr int kInteriorPool = 1;
    static constexpr int kVertexPool = 2;
    static constexpr int kTwoSidedVertexPool = 3;

    // ---- fields, in order
    TypedMemPool<SdShootingLeafNode> _leafPool;
    TypedMemPool<SdShootingInteriorNode> _interiorPool;
    TypedMemPool<SdShootingVertex> _vertexPool;                              // record + front sets
    TypedMemPool<SdShootingVertex, SdTwoSidedShootingVertex> _twoSidedVertexPool; // record + front and back sets
    std::uint32_t _nbVertices[2];        // vertices made: [0] one-sided, [1] two-sided
    std::uint32_t _preshootStamp;        // last direct-light pass applied to the object's vertices

    // Initialises the four pools (64 elements per block); counts and stamp 0.
    SdShootingPools();
    // Releases each of the four pools.
    ~SdShootingPools();
    SdShootingPools(const SdShootingPools&) = delete;
    SdShootingPools& operator=(const SdShootingPools&) = delete;

    // Constructed elements; std::bad_alloc when a pool is exhausted.
    SdShootingLeafNode* takeLeaf() { return _leafPool.take(); }
    SdShootingInteriorNode* takeInterior() { return _interiorPool.take(); }
    // A vertex of the given kind, counted in _nbVertices; only its normal is
    // set ((0, 0, 1)) and, two-sided, its TwoSided flag.
    SdShootingVertex* takeVertex(bool twoSided);

    // The raw pool of a kind (0..3); null for any other number.
    DaUntypedMemPool* getRawPool(int kind);
    // Elements taken from the pool of a kind (0 for an unknown kind).
    std::size_t getNbTaken(int kind) const;
};

} // namespace Xo
