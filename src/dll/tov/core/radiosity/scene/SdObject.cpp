/*
 * Holds one object's faces, the trees of light elements on them and its own host mesh, and
 * rebuilds those trees when the lighting is reset. A tree is either pooled, with vertices shared
 * between leaves, or flat, with leaves in an array; the ShootingMesh flag tells which, and queries
 * and resets branch on it. Vertex ids tie the two forms together: resetLighting renumbers them
 * from the old trees, creates one root leaf per face and, for pooled trees, has buildRootCorners
 * turn equal ids into one shared vertex. Emission is kept as runs of face indices, built by
 * computeAreaAndEmission and searched by getFaceEmission. Painted light depends on the current
 * vertex ids, so a rebuild drops it.
 */
#include "dll/tov/core/radiosity/scene/SdObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/INode.h"
#include "platform/host/ISave.h"
#include "platform/host/MeshDisplay.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo {

namespace {

// Stands for "no id yet" while renumbering. As the largest 32-bit value it also fails any "id <
// count" test on a 32-bit count, so a corner without a node takes the unknown-id path without a
// test of its own.
constexpr std::uint32_t kNoId = std::numeric_limits<std::uint32_t>::max();
constexpr USHORT kLightPaintChunk = 0x332;

GeVector3<float> toGeVector(const Point3& p) { return GeVector3<float>(p.x, p.y, p.z); }

// Vertex ids of the corners of a leaf, pooled or flat.
std::uint32_t* leafVertexIds(SdShootingNode* leaf) {
    // The two leaf kinds are separate types, each with its own _vertexIds, so the kind has to be
    // tested before the cast. The caller must pass a leaf; this is not checked here.
    if (leaf->isPooled())
        return SdShootingLeafNode::from(leaf)->_vertexIds;
    return SdFlatNode::from(leaf)->_vertexIds;
}

// Fails in two ways: a status other than IO_OK is thrown with its own code, while a write that
// reports success but transfers fewer than n bytes is thrown as code 2.
void writeExact(ISave* save, const void* data, ULONG n) {
    ULONG written = 0;
    const IOResult r = save->Write(data, n, &written);
    if (r != IO_OK)
        throwIOError(std::uint32_t(r));
    if (written != n)
        throwIOError(2);
}

} // namespace

// Needs a mesh with at least one face and three vertices. The mesh is copied, so later changes to
// the caller's mesh do not reach this object. There is one SdFace per host face at this stage, and
// each counts as a triangle; leaf and vertex-id counts start at zero because no tree exists yet.
SdObject::SdObject(const LiString& name, const Mesh& mesh, INode* node, bool useShootingMesh, bool linkFaceEdges)
    : _flags(std::uint16_t((useShootingMesh ? ShootingMesh : 0) | (linkFaceEdges ? LinkFaceEdges : 0))),
      _nbValueSets(2),
      _nbMaterials(0),
      _id(0),
      _nbFaces(std::uint32_t(mesh.getNumFaces())),
      _nbLeaves(0),
      _nbInteriors(0),
      _nbTriangles(std::uint32_t(mesh.getNumFaces())),
      _nbVertexIds(0),
      _nbBackVertexIds(0),
      _nbEmissionRuns(0),
      _maxElementSize(0.0f),
      _minElementSize(0.0f),
      _contrastThreshold(0.0f),
      _area(0.0f),
      _hostFaceRatio(1.0f),
      _name(name),
      _faces(new SdFace[std::size_t(mesh.getNumFaces())]()),
      _lightPaintVertexCount(0),
      _node(node),
      _meshPtr(std::make_unique<Mesh>(mesh)),
      _reserved(0) {
    XO_ASSERT((_meshPtr->getNumFaces() > 0) && (_meshPtr->getNumVerts() >= 3));
    // The evaluators read face and render normals.
    _meshPtr->checkNormals();
}

// Makes an object with no faces and an empty but non-null mesh, so code that dereferences _meshPtr
// works before the object is filled in.
SdObject::SdObject()
    : _flags(0),
      _nbValueSets(2),
      _nbMaterials(0),
      _id(0),
      _nbFaces(0),
      _nbLeaves(0),
      _nbInteriors(0),
      _nbTriangles(0),
      _nbVertexIds(0),
      _nbBackVertexIds(0),
      _nbEmissionRuns(0),
      _maxElementSize(0.0f),
      _minElementSize(0.0f),
      _contrastThreshold(0.0f),
      _area(0.0f),
      _hostFaceRatio(1e15f),
      _lightPaintVertexCount(0),
      _node(nullptr),
      _meshPtr(std::make_unique<Mesh>()),
      _reserved(0) {}

SdObject::~SdObject() {
    _meshPtr.reset();
    freeRepresentation();
}

// Frees the node storage but does not touch the _root and _cornerNodes pointers in the faces.
// Nothing may follow those pointers afterwards until new roots are set.
void SdObject::freeRepresentation() {
    _pools.reset();
    _flatNodes.reset();
    _flatInteriors.reset();
}

SdMaterial* SdObject::getFaceMaterial(const SdFace* face) const {
    // A face whose material index lies beyond the list yields null, so callers must be ready for a
    // face without a material.
    return face->_material < _materials.size() ? _materials[face->_material] : nullptr;
}

// ---------------------------------------------------------------- flags

void SdObject::setPreshootSkipped(bool skipped) {
    if (skipped)
        _flags |= PreshootSkipped;
    else
        _flags &= std::uint16_t(~PreshootSkipped);
}

// The stamp lives in the pools, so it goes away with them. A flat object, or one whose pools are
// not made yet, answers 0xFFFFFFFF, and setPreshootStamp silently ignores the value in the same
// cases.
std::uint32_t SdObject::getPreshootStamp() const {
    return (hasShootingMesh() && _pools) ? _pools->_preshootStamp : 0xFFFFFFFFu;
}

void SdObject::setPreshootStamp(std::uint32_t stamp) {
    if (hasShootingMesh() && _pools)
        _pools->_preshootStamp = stamp;
}

// ---------------------------------------------------------------- host mesh queries

GeVector3<float> SdObject::getHostCornerNormal(std::uint32_t hostFace, int slot) const {
    // Tries three sources in order: normals specified explicitly on the mesh, then the render
    // normal whose smoothing group matches the face, then the plain face normal. The last one also
    // serves a face with smoothing group 0, since its mask matches no render normal.
    const Mesh& mesh = *_meshPtr;
    if (const MeshNormalSpec* spec = mesh.GetSpecifiedNormals(); spec && !spec->IsEmpty())
        return toGeVector(spec->GetNormal(int(hostFace), slot));

    const Face& face = mesh.faces[hostFace];
    const std::uint32_t vertex = face.v[slot];
    if (mesh.normalsBuilt() && vertex < std::uint32_t(mesh.getNumRVerts())) {
        const RVertex& rv = mesh.getRVert(int(vertex));
        const int nbNormals = rv.NumNormals();
        // A render vertex with a single normal keeps it in rn; several normals are reached through
        // GetRNormal. With a count of zero the loop does not run and the face normal is used.
        if (nbNormals == 1) {
            if (rv.rn.getSmGroup() & face.getSmGroup())
                return toGeVector(rv.rn.getNormal());
        } else {
            for (int i = 0; i < nbNormals; ++i) {
                const RNormal& rn = rv.GetRNormal(i);
                if (rn.getSmGroup() & face.getSmGroup())
                    return toGeVector(rn.getNormal());
            }
        }
    }
    return toGeVector(mesh.getFaceNormal(int(hostFace)));
}

SdObject::Spectrum SdObject::getFaceEmission(const SdFace* face) const {
    // Binary search over runs that are sorted, disjoint and inclusive at both ends. With runs 2..5
    // and 9..9, index 7 first meets 9..9 and goes left, then meets 2..5 and goes right, which
    // empties the range; the face is in no run and gets a default spectrum.
    const std::uint32_t index = getFaceIndex(face);
    std::size_t lo = 0, hi = _emissionRuns.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const SdEmissionRun& run = _emissionRuns[mid];
        if (index < run.first)
            hi = mid;
        else if (index > run.last)
            lo = mid + 1;
        else
            return Spectrum(run.r, run.g, run.b);
    }
    return Spectrum();
}

SdFlatNode* SdObject::findLeafByHostFace(std::uint32_t hostFace) const {
    const std::uint32_t nbFaces = getNbFaces();
    if (hasShootingMesh() || nbFaces == 0 || hostFace >= std::uint32_t(_meshPtr->getNumFaces()))
        return nullptr;

    // Equal counts are taken to mean that each face is a single leaf, so the face index can be
    // computed. Triangles come first with one host face each, then quadrilaterals with two. With
    // 10 triangles, host faces 10 and 11 give face 10, and host face 13 gives 10 + 3 / 2 = 11.
    if (_nbFaces == _nbLeaves) {
        const std::uint32_t nbTriangles = getNbTriangles();
        const std::uint32_t index =
            hostFace < nbTriangles ? hostFace : nbTriangles + (hostFace - nbTriangles) / 2;
        if (index >= nbFaces)
            return nullptr;
        SdShootingNode* root = _faces[index]._root;
        return (root && !root->isPooled()) ? SdFlatNode::from(root) : nullptr;
    }

    // Last face whose first host face is not beyond hostFace.
    std::uint32_t lo = 0, hi = nbFaces;
    // Relies on _hostFace ascending over the faces. For first host faces 0, 4, 8 and hostFace 5
    // the search ends with lo = 2, so face lo - 1 = 1 is the one that starts at 4. An lo of 0
    // means that hostFace comes before the first face.
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (_faces[mid]._hostFace <= hostFace)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return nullptr;
    SdShootingNode* node = _faces[lo - 1]._root;
    // At each level the last child starting at or before hostFace is taken, which relies on the
    // children being ordered by first host face. If no child qualifies, next stays null, the walk
    // stops and the method returns null.
    while (node && !node->isPooled() && !node->isLeaf()) {
        SdFlatNode* next = nullptr;
        for (SdFlatNode* child : SdFlatNode::from(node)->_children)
            if (child && child->_hostFace <= hostFace)
                next = child;
        node = next;
    }
    return (node && !node->isPooled()) ? SdFlatNode::from(node) : nullptr;
}

// ---------------------------------------------------------------- building

void SdObject::computeAreaAndEmission(std::uint32_t time) {
    // Recomputes the total area, in which a two-sided face counts twice, and then the emission
    // runs. The faces must already have their own _area.
    const std::uint32_t nbFaces = getNbFaces();
    _area = 0.0f;
    for (std::uint32_t i = 0; i < nbFaces; ++i) {
        SdFace& face = _faces[i];
        _area += face._area;
        if (face._flags & SdFace::TwoSided) {
            _area += face._area;
            _flags |= HasTwoSidedFaces;
        }
    }

    _emissionRuns.clear();
    for (std::uint32_t i = 0; i < nbFaces; ++i) {
        SdFace& face = _faces[i];
        // Evaluated before isEmitting is asked, for each face, because the call is given the face
        // itself and not just its values.
        const Spectrum e = evalFaceEmission(&face, time);
        if (!face.isEmitting())
            continue;
        if (!_emissionRuns.empty()) {
            SdEmissionRun& run = _emissionRuns.back();
            // A run grows only while the face index follows directly and the colour is exactly
            // equal. If faces 3, 4, 5 and 7 emit the same colour and 6 does not emit, the runs are
            // 3..5 and 7..7. Visiting faces in ascending order keeps the runs sorted, as
            // getFaceEmission needs.
            if (run.last + 1 == i && run.r == e.r && run.g == e.g && run.b == e.b) {
                run.last = i;
                continue;
            }
        }
        _emissionRuns.push_back(SdEmissionRun{i, i, e.r, e.g, e.b});
    }
    _nbEmissionRuns = std::uint32_t(_emissionRuns.size());

    detectMapSupport();
}

void SdObject::detectMapSupport() {
    for (int mp = 0; mp < _meshPtr->getNumMaps(); ++mp) {
        if (_meshPtr->mapSupport(mp)) {
            _flags |= HasMapSupport;
            return;
        }
    }
}

const GeAlignedBox3<float>& SdObject::computeBounds() {
    if (!(_flags & NoFaces)) {
        for (const Point3& p : _meshPtr->verts) {
            // One infinite or NaN coordinate could spoil the whole box, so such a vertex is left
            // out entirely, even when its other coordinates are good.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                continue;
            _bounds[0].extend(p.x);
            _bounds[1].extend(p.y);
            _bounds[2].extend(p.z);
        }
    }
    return _bounds;
}

void SdObject::scaleGeometry(float factor) {
    for (Point3& p : _meshPtr->verts)
        p *= factor;
    // The vertices were changed directly, so cached geometry must be dropped first; otherwise
    // checkNormals could take the old normals as still current.
    _meshPtr->InvalidateGeomCache();
    _meshPtr->checkNormals();
    // Areas grow with the square of the length factor: a factor of 2 multiplies them by 4.
    const float f2 = factor * factor;
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        _faces[i]._area *= f2;
        // Flat elements carry their own area, which the engine divides the
        // received flux by: it must follow the geometry, or a scaled scene
        // reports its radiance over the old areas.
        SdShootingNode* root = _faces[i]._root;
        if (root)
            SdShootingNode::visitLeaves(root, [f2](SdShootingNode* n) {
                if (!n->isPooled()) SdFlatNode::from(n)->_area *= f2;
                return 1;
            });
    }
    _area *= f2;
}

// Gives each pooled root leaf its corner vertices, one vertex per id, so that faces with the same
// id share light at that corner. Needs roots with their vertex ids and _face already set; does
// nothing without pools.
void SdObject::buildRootCorners() {
    if (!_pools)
        return;
    _meshPtr->checkNormals();
    std::vector<SdShootingVertex*> vertices(_nbVertexIds, nullptr);
    // Whether a vertex has a back side is fixed when newVertex makes it. A vertex shared by a
    // one-sided and a two-sided face needs one, so the first pass over the faces must finish
    // before any vertex is created.
    std::vector<bool> twoSided(_nbVertexIds, false);

    // Every face is handled, NoFaces or not, so that no root is left without corners.
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        SdShootingNode* root = _faces[i]._root;
        if (!root || !root->isPooled() || !root->isLeaf() || !(root->_flags & SdShootingNode::BackSide))
            continue;
        const std::uint32_t* ids = SdShootingLeafNode::from(root)->_vertexIds;
        for (int k = 0; k < root->getNbCorners(); ++k)
            if (ids[k] < _nbVertexIds)
                twoSided[ids[k]] = true;
    }

    // Walks from the last face to the first; testing before the decrement keeps the unsigned index
    // from wrapping. The first visitor creates the vertex, so a shared vertex takes its position
    // and normal from the highest-numbered face that uses it. Changing the direction would change
    // those normals.
    for (std::uint32_t i = _nbFaces; i-- > 0;) {
        SdFace* face = &_faces[i];
        SdShootingNode* rootNode = face->_root;
        if (!rootNode || !rootNode->isPooled() || !rootNode->isLeaf())
            continue;
        SdShootingLeafNode* root = SdShootingLeafNode::from(rootNode);
        const int n = root->getNbCorners();
        for (int k = 0; k < n; ++k) {
            const std::uint32_t id = root->_vertexIds[k];
            XO_ASSERT(id < _nbVertexIds);
            if (vertices[id]) {
                root->_corners[k] = vertices[id];
                continue;
            }
            std::uint32_t hostFace;
            int slot;
            SdFace::getHostCorner(face, k, hostFace, slot);
            SdShootingVertex* v =
                newVertex(SdFace::getCornerPosition(face, k), getHostCornerNormal(hostFace, slot), twoSided[id]);
            for (int s = 0; s < 2; ++s) {
                v->_front[s] = Spectrum();
                v->writeBack(s, Spectrum());
            }
            vertices[id] = v;
            root->_corners[k] = v;
        }
        // A triangle has no fourth corner, and null in that slot keeps it from holding a stale
        // pointer.
        if (n == 3)
            root->_corners[3] = nullptr;
        // The size is the longest edge, with next() closing the loop from the last corner to the
        // first. A triangle with edges 3, 4 and 5 gets size 5.
        float size = 0.0f;
        for (int k = 0; k < n; ++k) {
            const float d = (root->_corners[SdShootingNode::next(k, n == 3)]->_position - root->_corners[k]->_position)
                                .length();
            size = std::max(size, d);
        }
        root->_size = size;
    }
}

// ---------------------------------------------------------------- lighting lifecycle

void SdObject::resetLighting(SdScene& scene, bool useShootingMesh) {
    // Swapping with an empty vector gives the memory back, which clear() would not do. The light
    // is then either cleared in place, when the representation stays and nothing is subdivided, or
    // the trees are rebuilt in steps whose order matters, as the later ones read what the earlier
    // ones gathered from the old trees.
    std::vector<Spectrum>().swap(_values);
    const bool wasPooled = hasShootingMesh();

    if (wasPooled == useShootingMesh && _nbInteriors == 0) {
        if (!wasPooled) {
            _nbBackVertexIds = 0;
            std::vector<Spectrum>().swap(_directValues);
            std::vector<Spectrum>().swap(_directValues2);
        } else {
            // Every face, NoFaces or not: the flag comes and goes with the
            // engine's validation, and the light must not outlive a reset.
            for (std::uint32_t i = 0; i < _nbFaces; ++i) {
                SdShootingNode* root = _faces[i]._root;
                if (!root || !root->isPooled() || !root->isLeaf())
                    continue;
                SdShootingLeafNode* leaf = SdShootingLeafNode::from(root);
                for (int k = 0; k < leaf->getNbCorners(); ++k) {
                    SdShootingVertex* v = leaf->_corners[k];
                    if (!v)
                        continue;
                    // Vertices are reached through the leaves, so a shared one is cleared several
                    // times, with the same result. The trees, ids and corner positions stay as
                    // they are.
                    v->_flags &= std::uint16_t(~(SdShootingVertex::Shot | SdShootingVertex::Done));
                    for (int s = 0; s < 2; ++s) {
                        v->_front[s] = Spectrum();
                        v->writeBack(s, Spectrum());
                    }
                }
            }
        }
        setPreshootSkipped(false);
        return;
    }

    // (a) Renumber the vertex ids by first appearance over faces and corners.
    // Every face is renumbered and rebuilt, NoFaces or not, so that no face
    // keeps a root in the storage freed below.
    std::vector<std::uint32_t> renumber(_nbVertexIds, kNoId);
    // Four slots per face, indexed i * 4 + k; the fourth slot of a triangle stays 0.
    std::vector<std::uint32_t> newIds(std::size_t(_nbFaces) * 4, 0);
    std::uint32_t nbNewIds = 0;
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        const SdFace& face = _faces[i];
        for (int k = 0; k < face.getNbCorners(); ++k) {
            SdShootingNode* corner = face._cornerNodes[k];
            // The node at corner k holds that face corner as its own corner k, so its k-th id is
            // the right one even when the face is subdivided.
            const std::uint32_t oldId = corner ? leafVertexIds(corner)[k] : kNoId;
            std::uint32_t id;
            if (oldId < renumber.size()) {
                // The first sight of an old id hands out the next number, and later sights reuse
                // it. Corners 7, 3, 9 followed by 3, 9, 12 become 0, 1, 2 and 1, 2, 3, so sharing
                // survives and ids made by subdivision inside a face drop out.
                if (renumber[oldId] == kNoId)
                    renumber[oldId] = nbNewIds++;
                id = renumber[oldId];
            } else {
                id = nbNewIds++; // unknown id: a vertex of its own
            }
            newIds[std::size_t(i) * 4 + std::size_t(k)] = id;
        }
    }

    // A split flat object gets its unsplit host faces back while its old
    // trees still say where every corner went.
    restoreHostMesh(renumber);

    // (e) Corner positions of the unsplit faces, read through the old corner nodes.
    if (!_hostCornerPositions.empty()) {
        // Positions are stored per host face and slot, at hostFace * 3 + slot. The array must
        // cover the mesh and also both host faces of a quadrilateral: one starting at host face 10
        // needs (10 + 2) * 3 = 36 entries and fills 30 to 35.
        std::size_t needed = std::size_t(_meshPtr->getNumFaces()) * 3;
        for (std::uint32_t i = 0; i < _nbFaces; ++i)
            needed = std::max(needed, (std::size_t(_faces[i]._hostFace) + (_faces[i].isTriangle() ? 1 : 2)) * 3);
        std::vector<Point3> positions(needed);
        for (std::uint32_t i = 0; i < _nbFaces; ++i) {
            const SdFace& face = _faces[i];
            Point3 c[4];
            for (int k = 0; k < face.getNbCorners(); ++k) {
                if (!face._cornerNodes[k])
                    continue;
                std::uint32_t hostFace;
                int slot;
                SdFace::getHostCorner(&face, k, hostFace, slot);
                const std::size_t at = std::size_t(hostFace) * 3 + std::size_t(slot);
                if (at < _hostCornerPositions.size())
                    c[k] = _hostCornerPositions[at];
            }
            const std::size_t base = std::size_t(face._hostFace) * 3;
            positions[base] = c[0];
            positions[base + 1] = c[1];
            positions[base + 2] = c[2];
            // A quadrilateral is two host triangles, corners 0, 1, 2 and corners 2, 3, 0, so
            // corners 0 and 2 are stored twice.
            if (!face.isTriangle()) {
                positions[base + 3] = c[2];
                positions[base + 4] = c[3];
                positions[base + 5] = c[0];
            }
        }
        _hostCornerPositions.swap(positions);
    }

    // (b) Set the old representation aside until the new one stands.
    std::unique_ptr<SdShootingPools> oldPools = std::move(_pools);
    // Moved and not freed, because the faces' _root and _cornerNodes still point into this storage
    // and the loop below reads flags through them.
    std::unique_ptr<SdFlatNode[]> oldFlatNodes = std::move(_flatNodes);
    std::unique_ptr<SdFlatNode[]> oldFlatInteriors = std::move(_flatInteriors);
    // A subdivided root keeps only the kind and exclusion bits; its leaves
    // carry the element bits of the face (back side among them), so those
    // are taken from the leaf holding corner 0.
    std::vector<std::uint16_t> oldRootFlags(_nbFaces, 0);
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        const SdShootingNode* root = _faces[i]._root;
        const SdShootingNode* leaf = _faces[i]._cornerNodes[0];
        if (root && !root->isLeaf() && leaf && leaf->isLeaf())
            oldRootFlags[i] = leaf->_flags;
        else
            oldRootFlags[i] = root ? root->_flags : 0;
    }
    _nbLeaves = _nbFaces;
    _nbInteriors = 0;
    // Pairs with the increment in (c): going from pooled to pooled leaves the scene's count
    // unchanged, and a switch either way moves it by one.
    if (wasPooled)
        --scene._nbShootingMeshObjects;

    // (c) The new storage.
    if (useShootingMesh) {
        _nbLeaves = 0;
        _pools = std::make_unique<SdShootingPools>();
        _flags |= ShootingMesh;
        ++scene._nbShootingMeshObjects;
    } else {
        _flatNodes.reset(new SdFlatNode[_nbFaces]);
        _flags &= std::uint16_t(~ShootingMesh);
    }

    // (d) New ids and empty value storage.
    _nbVertexIds = nbNewIds;
    _nbBackVertexIds = 0;
    std::vector<Spectrum>().swap(_directValues);
    std::vector<Spectrum>().swap(_directValues2);
    _meshPtr->setNumVCFaces(_meshPtr->getNumFaces());
    _meshPtr->setNumVertCol(int(_nbVertexIds));

    // (f) One new root leaf per face.
    constexpr std::uint16_t dropped = SdShootingNode::Pooled | SdShootingNode::Leaf | SdShootingNode::SplitEdgeMask;
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        SdFace& face = _faces[i];
        // The new leaf sets its own kind and leaf bits, and its edges are not split, so those bits
        // must not carry over from the old node; the others, such as the back side, do.
        const std::uint16_t kept = std::uint16_t(oldRootFlags[i] & ~dropped);
        SdShootingNode* leaf;
        std::uint32_t* ids;
        if (useShootingMesh) {
            SdShootingLeafNode* pooled = newLeafNode();
            // Combined with the flags newLeafNode has already set. The flat branch assigns the
            // whole value instead, so it has to add the Leaf bit itself.
            pooled->_flags = std::uint16_t(pooled->_flags | kept);
            pooled->_face = &face;
            ids = pooled->_vertexIds;
            leaf = pooled;
        } else {
            SdFlatNode* flat = &_flatNodes[i];
            flat->_flags = std::uint16_t(SdShootingNode::Leaf | kept);
            flat->_face = &face;
            flat->_index = i;
            flat->_area = face._area;
            for (std::uint32_t& m : flat->_midVertexIds)
                m = 0;
            ids = flat->_vertexIds;
            leaf = flat;
        }
        leaf->_hostFace = face._hostFace;
        // The 0 in a triangle's fourth slot is filler, though 0 is also a valid id; readers must
        // stop at getNbCorners().
        for (int k = 0; k < 4; ++k)
            ids[k] = k < face.getNbCorners() ? newIds[std::size_t(i) * 4 + std::size_t(k)] : 0;
        face._root = leaf;
        // With one leaf per face, that leaf holds all the corners. The next reset reads the ids
        // through these pointers, so they must be set even where the face did not change.
        for (SdShootingNode*& c : face._cornerNodes)
            c = leaf;
    }

    // (g) Painted light is keyed by output vertices, which are gone.
    clearLightPaint();
    // Records how many vertex ids the paint map refers to from now on; it must follow the new
    // count set in (d).
    _lightPaintVertexCount = _nbVertexIds;

    // (h) Pooled roots get their corner vertices and neighbour links.
    if (useShootingMesh) {
        buildRootCorners();
        if (_flags & LinkFaceEdges)
            linkFaceEdges();
    }

    // (i) The old storage goes now that nothing points into it.
    oldPools.reset();
    oldFlatNodes.reset();
    oldFlatInteriors.reset();
    setPreshootSkipped(false);
}

// ---------------------------------------------------------------- light paint

bool SdObject::clearLightPaint() {
    // Returns whether there was paint to remove; the swap also releases the map's memory.
    const bool had = !_lightPaint.empty();
    SdLightPaintMap().swap(_lightPaint);
    return had;
}

// Takes the contents over by swapping after its own map has been emptied, so the caller's map is
// empty on return. The keys must refer to the current vertex ids, whose count is noted here.
void SdObject::takeLightPaint(SdLightPaintMap& map) {
    _lightPaint.clear();
    _lightPaintVertexCount = _nbVertexIds;
    _lightPaint.swap(map);
}

void SdObject::saveLightPaint(ISave* save) const {
    for (const auto& entry : _lightPaint) {
        const SdLightPaintRecord& record = entry.second;
        save->BeginChunk(kLightPaintChunk);
        // Ends the chunk on leaving the loop body, also when writeExact throws, so BeginChunk is
        // matched in either case.
        struct ChunkCloser {
            ISave* save;
            ~ChunkCloser() { save->EndChunk(); }
        } closer{save};
        const std::uint32_t header[4] = {record.base, record.end, record.first, record.last};
        writeExact(save, header, sizeof(header));
        // Amounts of the painted keys only; a record whose range does not
        // fit its array writes what the array holds.
        if (record.last > record.first && record.first >= record.base) {
            // first and last bound a half-open range of keys, and values[0] belongs to key base.
            // With base 100, first 104, last 108 and 6 values, from is 4 and count is min(4, 2) =
            // 2; four floats are written, the last two 0, so the data length agrees with the
            // header. An empty range writes the header alone.
            const std::size_t from = record.first - record.base;
            const std::size_t count = std::min<std::size_t>(record.last - record.first,
                                                            record.values.size() > from ? record.values.size() - from : 0);
            std::vector<float> amounts(record.last - record.first, 0.0f);
            std::copy_n(record.values.begin() + std::ptrdiff_t(from), count, amounts.begin());
            writeExact(save, amounts.data(), ULONG(amounts.size() * sizeof(float)));
        }
    }
}

// ---------------------------------------------------------------- viewport

void SdObject::render(GraphicsWindow* window, Material* material, Rect* rect, int flags, int materialCount,
                      void* server) {
    // An object not yet reconstructed has no display mesh: nothing to draw.
    if (!_meshPtr)
        return;
    // Without a node the flag stays set, so the rebind is still due once there is one.
    if ((_flags & MaterialRebindDue) && _node) {
        // Toggling the display state there and back makes the host rebind
        // the node's display material.
        const bool state = _node->GetVertexColorsShaded();
        _node->SetVertexColorsShaded(!state);
        _node->SetVertexColorsShaded(state);
        _flags &= std::uint16_t(~MaterialRebindDue);
    }
    _meshPtr->render(window, material, rect, flags, materialCount, server);
    _flags |= Drawn;
}

} // namespace Xo
