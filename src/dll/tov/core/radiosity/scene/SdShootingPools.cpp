/*
 * Supplies a scene object's quadtree nodes and vertices from four pools that are set up together
 * and released together. The object's factory methods return null while it has no pool set;
 * otherwise they take an element and raise a count. createShootingPools therefore has to run
 * before the first node or vertex is requested.
 */
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"

#include "dll/tov/core/radiosity/scene/SdObject.h"

namespace Xo {

SdShootingPools::SdShootingPools() : _nbVertices{0, 0}, _preshootStamp(0) {
    _leafPool.initialize();
    _interiorPool.initialize();
    _vertexPool.initialize();
    _twoSidedVertexPool.initialize();
}

SdShootingPools::~SdShootingPools() {
    _leafPool.releaseAll();
    _interiorPool.releaseAll();
    _vertexPool.releaseAll();
    _twoSidedVertexPool.releaseAll();
}

SdShootingVertex* SdShootingPools::takeVertex(bool twoSided) {
    SdShootingVertex* v = twoSided ? static_cast<SdShootingVertex*>(_twoSidedVertexPool.take()) : _vertexPool.take();
    // Reached only when the take succeeded: an exhausted pool throws above, so the count covers
    // vertices really made.
    ++_nbVertices[twoSided ? 1 : 0];
    return v;
}

DaUntypedMemPool* SdShootingPools::getRawPool(int kind) {
    switch (kind) {
    case kLeafPool: return &_leafPool.raw();
    case kInteriorPool: return &_interiorPool.raw();
    case kVertexPool: return &_vertexPool.raw();
    case kTwoSidedVertexPool: return &_twoSidedVertexPool.raw();
    default: return nullptr;
    }
}

std::size_t SdShootingPools::getNbTaken(int kind) const {
    switch (kind) {
    case kLeafPool: return _leafPool.raw().getNbTaken();
    case kInteriorPool: return _interiorPool.raw().getNbTaken();
    case kVertexPool: return _vertexPool.raw().getNbTaken();
    case kTwoSidedVertexPool: return _twoSidedVertexPool.raw().getNbTaken();
    default: return 0;
    }
}

// ---------------------------------------------------------------- SdObject

SdShootingLeafNode* SdObject::newLeafNode() {
    if (!_pools) return nullptr;
    SdShootingLeafNode* leaf = _pools->takeLeaf();
    ++_nbLeaves;
    return leaf;
}

SdShootingInteriorNode* SdObject::newInteriorNode() {
    if (!_pools) return nullptr;
    SdShootingInteriorNode* node = _pools->takeInterior();
    ++_nbInteriors;
    return node;
}

SdShootingVertex* SdObject::newVertex(const GePoint3<float>& position, const GeVector3<float>& normal, bool twoSided) {
    if (!_pools) return nullptr;
    SdShootingVertex* v = _pools->takeVertex(twoSided);
    // The flag has to agree with the pool chosen above, because getBack casts to the larger
    // two-sided record on this bit alone.
    v->_flags = twoSided ? SdShootingVertex::TwoSided : 0;
    v->_hostVertex = 0;
    v->_position = position;
    v->_normal = normal;
    return v;
}

void SdObject::createShootingPools() {
    // The old set is freed before the new one is built, so the two never exist together. Node and
    // vertex pointers taken from the old set dangle from here on.
    _pools.reset();
    _pools = std::make_unique<SdShootingPools>();
    _flags |= ShootingMesh;
}

} // namespace Xo
