// The SdObject members that write a solved object back into its host mesh
// (convertToHostMesh), return it to its unsplit faces (restoreHostMesh) and
// drop the mesh's display cache.
//
// Every face of the object takes part here, NoFaces or not: the mesh and the
// trees must stay consistent with each other whatever the solver thinks of
// the object.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdMeshOutput.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"
#include "dll/tov/core/radiosity/scene/SdValueArray.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshDisplay.h"
#include "platform/host/MeshFaceData.h"
#include "platform/host/MeshNormalSpec.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

// Stands for "no output index yet" while vertices are renumbered. TextureSplitter also never hands
// it out as a texture index, because add() asserts before the counter could reach past it.
constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

// Quadrilateral and triangle child corners as indices into
// {c0, c1, c2, c3, m0, m1, m2, m3, centre}.
constexpr int kQuadChildCorners[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};
// For a triangle the midpoints sit at 4 to 6, and 3, 7 and 8 stay unused. In both tables child k
// keeps corner k of its parent in slot k (k below the corner count), and child e has the midpoint
// of edge e in the slot after e. The host vertex numbering and the corner node search in
// convertToHostMesh rely on both. Child 3 of a triangle is the middle one, (m1, m2, m0).
constexpr int kTriangleChildCorners[4][3] = {{0, 4, 6}, {4, 1, 5}, {6, 5, 2}, {5, 6, 4}};

Point3 toPoint3(const GePoint3<float>& p) { return Point3(p.x, p.y, p.z); }

// Runs over _nbFaces instead of getNbFaces(), so faces hidden by NoFaces are visited as well.
// Faces without a tree, or with a flat one, are skipped. The visiting order is the same on
// repeated calls as long as the trees do not change.
template <typename Visitor> void forEachPooledLeaf(SdObject& object, Visitor&& visit) {
    for (std::uint32_t i = 0; i < object._nbFaces; ++i) {
        SdFace& face = object._faces[i];
        if (!face._root || !face._root->isPooled()) continue;
        SdShootingNode::visitLeaves(face._root, [&](SdShootingNode* node) {
            visit(face, SdShootingLeafNode::from(node));
            return 1;
        });
    }
}

// Unchecked downcast for const nodes: the caller must already know that the node is a pooled leaf.
const SdShootingLeafNode* pooledLeaf(const SdShootingNode* node) {
    return static_cast<const SdShootingLeafNode*>(node);
}

// Vertex id slots of a pooled or flat leaf.
const std::uint32_t* leafIds(const SdShootingNode* leaf) {
    return leaf->isPooled() ? pooledLeaf(leaf)->_vertexIds : static_cast<const SdFlatNode*>(leaf)->_vertexIds;
}

// Unordered pair of texture vertex indices, for the edge table.
struct EdgeKey {
    // The hash map compares a and b in order, so the pair only counts as unordered because
    // midpoint() stores the smaller index in a.
    std::uint32_t a, b;
    bool operator==(const EdgeKey& o) const { return a == o.a && b == o.b; }
};
struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const {
        // Both factors are forced odd, so neither can be zero and wipe out the other. The product
        // is then odd too, and the shift drops its constant low bit: (0, 1) gives 1 * 3 = 3, hash
        // 1. Different pairs may share a hash, since indices 1 and 2 both become 3; operator==
        // tells them apart.
        return std::size_t(std::uint32_t(((k.a + 1u) | 1u) * ((k.b + 1u) | 1u)) >> 1);
    }
};

// New texture vertices of one channel: each the mean of up to four earlier
// ones.
class TextureSplitter {
public:
    // New indices start right behind the channel's existing vertices, so recipe n always describes
    // vertex _oldCount + n.
    TextureSplitter(MeshMap& map, std::uint32_t oldCount) : _map(map), _next(oldCount), _oldCount(oldCount) {}

    std::uint32_t midpoint(std::uint32_t i, std::uint32_t j) {
        const EdgeKey key{std::min(i, j), std::max(i, j)};
        // An edge reached from both of its sides, or from a coarse and a fine neighbour, gets one
        // texture vertex: (7, 3) and (3, 7) both look up {3, 7}. _next is passed before add()
        // advances it, so the stored value is the index of the recipe added next.
        auto [it, inserted] = _edges.try_emplace(key, _next);
        if (inserted) add({i, j, 0, 0}, 2);
        return it->second;
    }
    std::uint32_t centre(const std::uint32_t t[4]) {
        // Needs no table lookup: a centre belongs to one quadrilateral node, and the recursion
        // passes through that node once.
        const std::uint32_t index = _next;
        add({t[0], t[1], t[2], t[3]}, 4);
        return index;
    }

    // Grows the channel's vertices and computes the new ones.
    void finish() {
        // Growing is put off until all indices are known, so the vertex array is resized once.
        // Existing vertices must be kept, as the recipes read them.
        _map.setNumVerts(int(_next), true);
        // Recipes run in creation order. A deeper split may name a midpoint made by its parent as
        // a source, and that one has a smaller index and is therefore already computed.
        for (std::size_t n = 0; n < _recipes.size(); ++n) {
            const Recipe& r = _recipes[n];
            Point3 sum;
            for (int k = 0; k < r.count; ++k)
                if (r.sources[k] < _map.tv.size()) sum += _map.tv[r.sources[k]];
            _map.tv[_oldCount + n] = sum / float(r.count);
        }
    }

private:
    struct Recipe {
        std::uint32_t sources[4];
        int count;
    };
    void add(std::initializer_list<std::uint32_t> sources, int count) {
        Recipe r{};
        int k = 0;
        for (std::uint32_t s : sources) r.sources[k++] = s;
        r.count = count;
        // The recipe and the index advance together; pushing one without the other would shift all
        // later vertices against their recipes.
        _recipes.push_back(r);
        XO_ASSERT(_next != kNoIndex);
        ++_next;
    }

    MeshMap& _map;
    std::uint32_t _next;
    std::uint32_t _oldCount;
    std::unordered_map<EdgeKey, std::uint32_t, EdgeKeyHash> _edges;
    std::vector<Recipe> _recipes;
};

// Texture faces of one subtree whose corners have the texture indices t.
void splitTextureNode(const SdShootingNode* node, const std::uint32_t t[4], TextureSplitter& splitter,
                      std::vector<TVFace>& faces) {
    const bool triangle = node->isTriangle();
    const int n = triangle ? 3 : 4;
    if (node->isLeaf()) {
        // The template follows from the leaf's shape and split edges. It triangulates the leaf so
        // that midpoints created by finer neighbours are used as vertices, and the texture faces
        // must follow the same template as the geometry faces.
        const unsigned index = sdTemplateOf(node);
        const unsigned mask = node->_flags & SdShootingNode::SplitEdgeMask;
        std::uint32_t mid[4] = {0, 0, 0, 0};
        // Bit e of the mask stands for the edge from corner e to the next corner. Unsplit edges
        // leave mid[e] at 0.
        for (int e = 0; e < n; ++e)
            if (mask & (1u << e)) mid[e] = splitter.midpoint(t[e], t[SdShootingNode::next(e, triangle)]);
        const std::uint32_t count = kSdTemplateTriangleCounts[index];
        // By now _hostFace of a leaf is its first output triangle, set by sdAssignOutputFaces, and
        // its template fills count consecutive faces from there.
        XO_ASSERT(std::uint64_t(node->_hostFace) + count <= faces.size());
        for (std::uint32_t j = 0; j < count; ++j)
            for (int p = 0; p < 3; ++p) {
                const SdTemplateVertex tv = sdTemplateVertex(index, j, p);
                faces[node->_hostFace + j].t[p] = tv.midpoint ? mid[tv.index] : t[tv.index];
            }
        return;
    }
    // Laid out as the child corner tables expect: corners at 0 to 3, edge midpoints from 4, centre
    // at 8.
    std::uint32_t all[9] = {t[0], t[1], t[2], triangle ? 0 : t[3], 0, 0, 0, 0, 0};
    for (int e = 0; e < n; ++e) all[4 + e] = splitter.midpoint(t[e], t[SdShootingNode::next(e, triangle)]);
    if (!triangle) all[8] = splitter.centre(t);
    for (int c = 0; c < 4; ++c) {
        std::uint32_t ct[4] = {0, 0, 0, 0};
        // Child 1 of a quadrilateral with corners t gets (m0, t1, m1, centre), from the row {4, 1,
        // 5, 8}.
        for (int k = 0; k < n; ++k) ct[k] = all[triangle ? kTriangleChildCorners[c][k] : kQuadChildCorners[c][k]];
        splitTextureNode(SdShootingNode::getChild(node, c), ct, splitter, faces);
    }
}

bool sharesSmoothingGroup(std::uint32_t a, std::uint32_t b) { return (a & b) != 0; }

// Normal at a host face corner: the specified normal when the mesh has a
// set of specified normals with faces, else the render normal of the vertex
// whose smoothing group meets the face's, else the face normal.
Point3 cornerNormal(const Mesh& mesh, std::uint32_t hostFace, int slot) {
    // Specified normals win over everything else. The numbers are those of the mesh as it stands,
    // so restoreHostMesh must call this before it overwrites the faces or the normal set.
    if (const MeshNormalSpec* spec = mesh.GetSpecifiedNormals(); spec && spec->GetNumFaces() > 0)
        return spec->GetNormal(int(hostFace), slot);
    const Face& face = mesh.faces[hostFace];
    const std::uint32_t vertex = face.v[slot];
    // Without built render normals, or for a vertex beyond them, the smoothing lookup is skipped
    // and the face normal is returned.
    if (mesh.normalsBuilt() && vertex < std::uint32_t(mesh.getNumRVerts())) {
        const RVertex& rv = mesh.getRVert(int(vertex));
        // A single render normal is stored in rn itself; several are reached through GetRNormal. A
        // face with smoothing group 0 meets no group and so ends up with its flat face normal.
        if (rv.NumNormals() == 1) {
            if (sharesSmoothingGroup(rv.rn.getSmGroup(), face.getSmGroup())) return rv.rn.getNormal();
        } else {
            for (int i = 0; i < rv.NumNormals(); ++i)
                if (sharesSmoothingGroup(rv.GetRNormal(i).getSmGroup(), face.getSmGroup()))
                    return rv.GetRNormal(i).getNormal();
        }
    }
    return mesh.getFaceNormal(int(hostFace));
}

} // namespace

// ---------------------------------------------------------------- face data callbacks

bool FaceDataSetCopy::Proc(IFaceDataChannel* channel) {
    bool ok = true;
    // Runs between the append and the removal in convertToHostMesh: face._hostFace still names the
    // old source face, while the leaf's output faces lie _first further back. With _first = 2,
    // output face 5 is written at 7.
    for (std::uint32_t i = 0; i < _object._nbFaces; ++i) {
        const SdFace& face = _object._faces[i];
        if (!face._root || !face._root->isPooled()) continue;
        SdShootingNode::visitLeaves(face._root, [&](SdShootingNode* leaf) {
            const std::uint32_t count = sdTemplateTriangleCount(sdTemplateOf(leaf));
            // Unsigned countdown: the test happens before the decrement, so for count 3 the body
            // sees j = 2, 1, 0 and a count of 0 does nothing.
            for (std::uint32_t j = count; j-- > 0;)
                ok = channel->FaceCopied(face._hostFace, _first + leaf->_hostFace + j) && ok;
            return 1;
        });
    }
    return ok;
}

// Expects the restored numbers in face._hostFace and the split numbers still in the root nodes.
// Data moves towards the front of the channel in face order, so a source is read before a later
// face's copy can land on it.
bool FaceDataResetCopy::Proc(IFaceDataChannel* channel) {
    bool ok = true;
    for (std::uint32_t i = 0; i < _object._nbFaces; ++i) {
        const SdFace& face = _object._faces[i];
        if (!face._root) continue;
        const std::uint32_t source = face._root->_hostFace;
        // The call stands before && so that it is still made for the remaining faces after one has
        // failed; the failure only shows in the result.
        ok = channel->FaceCopied(source, face._hostFace) && ok;
        if (!face.isTriangle()) ok = channel->FaceCopied(source, face._hostFace + 1) && ok;
    }
    return ok;
}

float sdElementArea(const Point3& normal, const Point3& p1, const Point3& p2, const Point3& p3, const Point3* p4) {
    // A face without a usable normal counts as having no area, whatever its corners say.
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return 0.0f;
    const Point3* points[4] = {&p1, &p2, &p3, p4};
    float largest = 0.0f;
    for (int i = 0; i < (p4 ? 4 : 3); ++i)
        largest = std::max({largest, std::fabs(points[i]->x), std::fabs(points[i]->y), std::fabs(points[i]->z)});
    // The cut-off grows with the square of the coordinates, as rounding in an area does. With a
    // largest coordinate of 100 it is (1e-5 * 100)^2 = 1e-6, and a triangle at or below that
    // counts as 0.
    const float threshold = (1e-5f * largest) * (1e-5f * largest);
    auto area = [threshold](const Point3& a, const Point3& b, const Point3& c) {
        const float value = 0.5f * CrossProd(b - a, c - a).Length();
        return value > threshold ? value : 0.0f;
    };
    const float a1 = area(p1, p2, p3);
    // A quadrilateral is cut along p1-p3 and each half is tested on its own, so a collapsed half
    // does not remove the other one. A unit square gives 0.5 + 0.5 = 1.
    return p4 ? a1 + area(p1, p3, *p4) : a1;
}

// ---------------------------------------------------------------- conversion

void SdObject::convertToHostMesh(SdScene& scene) {
    // A second call returns here, because the first one clears ShootingMesh and releases the
    // pools. That also keeps the scene's count of shooting mesh objects from dropping twice.
    if (!hasShootingMesh() || !_pools) return;
    Mesh& mesh = *_meshPtr;
    const std::uint32_t oldFaceCount = std::uint32_t(mesh.getNumFaces());
    // All faces are checked before anything changes, so a failed assertion here leaves object and
    // mesh untouched. A quadrilateral needs its host face and the one after it.
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        const SdFace& face = _faces[i];
        XO_ASSERT(face._root != nullptr);
        XO_ASSERT(std::uint64_t(face._hostFace) + (face.isTriangle() ? 1 : 2) <= oldFaceCount);
    }

    // 1. The reconstruction allocates the values again.
    std::vector<Spectrum>().swap(_values);

    // 2. Output vertices: two-sided ones from 0, one-sided ones after the
    // pool's two-sided count, each in order of first encounter.
    const std::uint32_t twoSidedCount = _pools->_nbVertices[1];
    // Indexed by old vertex id. The two-sided block is as long as the pool's count even when fewer
    // are met: with a count of 5, three two-sided vertices met and seven one-sided ones, the ids
    // are 0 to 2 and 5 to 11.
    std::vector<std::uint32_t> outputIndex(_nbVertexIds, kNoIndex);
    std::vector<SdShootingVertex*> outputVertex;
    std::uint32_t nextTwoSided = 0, nextOneSided = twoSidedCount;
    forEachPooledLeaf(*this, [&](SdFace&, SdShootingLeafNode* leaf) {
        for (int k = 0; k < leaf->getNbCorners(); ++k) {
            const std::uint32_t id = leaf->_vertexIds[k];
            XO_ASSERT(id < outputIndex.size() && leaf->_corners[k] != nullptr);
            if (outputIndex[id] != kNoIndex) continue;
            const bool twoSided = leaf->_corners[k]->isTwoSided();
            const std::uint32_t index = twoSided ? nextTwoSided++ : nextOneSided++;
            XO_ASSERT(!twoSided || index < twoSidedCount);
            outputIndex[id] = index;
            // Slots skipped over by the growth stay null, as do two-sided ids that no leaf uses;
            // the normal output checks for that.
            if (outputVertex.size() <= index) outputVertex.resize(std::size_t(index) + 1, nullptr);
            outputVertex[index] = leaf->_corners[k];
        }
    });
    // One past the largest possible output id, unused two-sided slots included: 12 in the example
    // above.
    const std::uint32_t V = nextOneSided;
    // Front values fill the first V entries and back values follow for the two-sided ids only.
    // With V = 12 and 5 two-sided ids there are 17 entries, and the back of vertex 2 is at 14.
    // Keeping the two-sided ids lowest is what makes this packing work.
    _directValues.assign(std::size_t(V) + twoSidedCount, Spectrum());
    if (scene._hasSecondDirectSet)
        _directValues2.assign(std::size_t(V) + twoSidedCount, Spectrum());
    else
        std::vector<Spectrum>().swap(_directValues2);
    // A separate pass, since the back values are placed behind V and V is only known once the
    // first pass has ended. It replaces the old ids in the leaves, so outputIndex must not be
    // applied to them again.
    forEachPooledLeaf(*this, [&](SdFace&, SdShootingLeafNode* leaf) {
        for (int k = 0; k < leaf->getNbCorners(); ++k) {
            const std::uint32_t v = outputIndex[leaf->_vertexIds[k]];
            leaf->_vertexIds[k] = v;
            const SdShootingVertex* vertex = leaf->_corners[k];
            // A vertex shared by several leaves is copied once per leaf, with the same result each
            // time.
            _directValues[v] = vertex->_front[0];
            if (!_directValues2.empty()) _directValues2[v] = vertex->_front[1];
            if (v < twoSidedCount) {
                _directValues[std::size_t(V) + v] = vertex->readBack(0);
                if (!_directValues2.empty()) _directValues2[std::size_t(V) + v] = vertex->readBack(1);
            }
        }
    });
    _nbVertexIds = V;
    _nbBackVertexIds = nextTwoSided;

    // 3a. Templates and output face numbers.
    const std::uint32_t N = sdAssignOutputFaces(*this);

    // 3b. Texture channels; channel 0 is rebuilt as the colour channel below.
    mesh.setMapSupport(0, false);
    // Hidden channels have negative numbers, so the loop starts below zero to split them too.
    for (int mp = -NUM_HIDDENMAPS; mp < mesh.getNumMaps(); ++mp) {
        if (mp == 0 || !mesh.mapSupport(mp)) continue;
        MeshMap& map = mesh.Map(mp);
        const std::vector<TVFace> oldFaces = map.tf;
        std::vector<TVFace> newFaces(N);
        TextureSplitter splitter(map, std::uint32_t(map.tv.size()));
        for (std::uint32_t i = 0; i < _nbFaces; ++i) {
            const SdFace& face = _faces[i];
            std::uint32_t t[4] = {0, 0, 0, 0};
            if (face._hostFace < oldFaces.size())
                for (int k = 0; k < 3; ++k) t[k] = oldFaces[face._hostFace].t[k];
            // The second triangle of a quadrilateral is stored as (c2, c3, c0), so corner 3 is at
            // its position 1.
            if (!face.isTriangle() && face._hostFace + 1 < oldFaces.size()) t[3] = oldFaces[face._hostFace + 1].t[1];
            splitTextureNode(face._root, t, splitter, newFaces);
        }
        splitter.finish();
        map.tf = std::move(newFaces);
    }

    // 3c. Face-data channels: append the new faces, give them their source
    // face's data, drop the old faces from the front.
    if (IFaceDataMgr* manager = mesh.GetFaceDataMgr()) {
        // With 2 old and 10 output faces, the channels grow to 12, entries 2 to 11 are filled from
        // entries 0 and 1, and dropping the first 2 leaves the 10 in output order. Source and
        // destination never overlap this way.
        FaceDataSetIncr incr(oldFaceCount, N);
        manager->EnumFaceDataChans(incr);
        FaceDataSetCopy copy(*this, oldFaceCount);
        manager->EnumFaceDataChans(copy);
        FaceDataSetDecr decr(0, oldFaceCount);
        manager->EnumFaceDataChans(decr);
    }

    // 3d. Face selection follows the scene faces.
    const BitArray oldSelection = mesh.faceSel;
    mesh.faceSel.SetSize(int(N));
    forEachPooledLeaf(*this, [&](SdFace& face, SdShootingLeafNode* leaf) {
        // A quadrilateral is judged by the first of its two old triangles.
        if (!oldSelection[int(face._hostFace)]) return;
        const std::uint32_t count = sdTemplateTriangleCount(sdTemplateOf(leaf));
        for (std::uint32_t j = 0; j < count; ++j) mesh.faceSel.Set(int(leaf->_hostFace + j));
    });

    // 3e. Specified normals, when a subdivided face asked for them.
    if (_flags & OutputNormalsDue) {
        // One normal per output vertex, so an output vertex id serves directly as normal id in the
        // leaf faces written below.
        MeshNormalSpec spec;
        spec.SetNumNormals(int(V));
        for (std::uint32_t v = 0; v < V; ++v)
            if (v < outputVertex.size() && outputVertex[v]) spec.Normal(int(v)) = Point3(
                outputVertex[v]->_normal.x, outputVertex[v]->_normal.y, outputVertex[v]->_normal.z);
        spec.SetNumFaces(int(N));
        forEachPooledLeaf(*this, [&](SdFace&, SdShootingLeafNode* leaf) { sdWriteLeafNormalFaces(leaf, spec); });
        mesh.SpecifyNormals();
        *mesh.GetSpecifiedNormals() = spec;
    }

    // 3f. Host vertices: the unsplit corners keep theirs, every vertex a
    // split made gets a new one behind the old vertices.
    forEachPooledLeaf(*this, [&](SdFace&, SdShootingLeafNode* leaf) {
        // Clears marks from earlier use. Every vertex of a tree is a corner of some leaf, so no
        // vertex is missed; a stale mark would leave a split vertex without a host vertex.
        for (int k = 0; k < leaf->getNbCorners(); ++k) leaf->_corners[k]->_flags &= ~SdShootingVertex::Written;
    });
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        const SdFace& face = _faces[i];
        SdShootingNodePart& root = SdShootingNode::partOf(face._root);
        const Face& first = mesh.faces[face._hostFace];
        // Must run while mesh.faces still holds the old faces. Marking the root corners of all
        // faces before any split vertex is numbered keeps the original corners from getting a
        // duplicate.
        for (int k = 0; k < 3; ++k) {
            root._corners[k]->_hostVertex = first.v[k];
            root._corners[k]->_flags |= SdShootingVertex::Written;
        }
        if (!face.isTriangle()) {
            root._corners[3]->_hostVertex = mesh.faces[face._hostFace + 1].v[1];
            root._corners[3]->_flags |= SdShootingVertex::Written;
        }
    }
    std::uint32_t nextHostVertex = std::uint32_t(mesh.getNumVerts());
    std::vector<SdShootingVertex*> splitVertices;
    auto assignHostVertex = [&](SdShootingVertex* vertex) {
        // Faces and nodes that share a vertex all arrive here, and the mark lets only the first
        // one number it.
        if (vertex->_flags & SdShootingVertex::Written) return;
        vertex->_hostVertex = nextHostVertex++;
        vertex->_flags |= SdShootingVertex::Written;
        splitVertices.push_back(vertex);
    };
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        SdShootingNode::visitNodes(
            _faces[i]._root,
            [&](SdShootingNode* node) {
                const bool triangle = node->isTriangle();
                const int n = triangle ? 3 : 4;
                for (int e = n - 1; e >= 0; --e) {
                    SdShootingNode* child = SdShootingNode::getChild(node, e);
                    // The midpoint of edge e is read from child e, in the slot after e. A lone
                    // quadrilateral split once adds five host vertices, four midpoints and the
                    // centre; a lone triangle adds three.
                    assignHostVertex(SdShootingNode::partOf(child)._corners[SdShootingNode::next(e, triangle)]);
                }
                if (!triangle)
                    assignHostVertex(SdShootingNode::partOf(SdShootingNode::getChild(node, 0))._corners[2]);
                return 1;
            },
            [](SdShootingNode*) { return 1; });
    }
    // Existing positions are kept; the split vertices are filled in from their own positions just
    // below.
    mesh.setNumVerts(int(nextHostVertex), true);
    for (SdShootingVertex* vertex : splitVertices) {
        mesh.verts[vertex->_hostVertex] = toPoint3(vertex->_position);
        vertex->_flags &= ~SdShootingVertex::Written;
    }

    // 3g. The faces of every leaf's template.
    const std::vector<Face> oldFaces = std::move(mesh.faces);
    mesh.faces.clear();
    mesh.setNumFaces(int(N));
    forEachPooledLeaf(*this, [&](SdFace& face, SdShootingLeafNode* leaf) {
        sdWriteLeafFaces(leaf, oldFaces[face._hostFace], mesh.faces.data(), N);
    });

    // 3h.
    mesh.InvalidateTopologyCache();
    mesh.buildNormals();
    // The ratio is current faces per unsplit face, so dividing gives back the unsplit count. With
    // 12 old faces at ratio 1.5 that is 8, and 20 output faces make the new ratio 2.5.
    const double unsplit = double(oldFaceCount) / double(_hostFaceRatio);
    _hostFaceRatio = float(double(N) / unsplit);

    // 4. Per-host-face corner positions, interpolated at the template vertices.
    if (!_hostCornerPositions.empty()) {
        std::vector<Point3> positions(std::size_t(N) * 3);
        const std::size_t oldSize = _hostCornerPositions.size();
        auto old = [&](std::size_t at) { return at < oldSize ? _hostCornerPositions[at] : Point3(); };
        for (std::uint32_t i = 0; i < _nbFaces; ++i) {
            const SdFace& face = _faces[i];
            const bool triangle = face.isTriangle();
            const std::size_t base = std::size_t(face._hostFace) * 3;
            // Entry base + 4 is corner 1 of the second host triangle, the quadrilateral's corner
            // 3.
            const Point3 corners[4] = {old(base), old(base + 1), old(base + 2), triangle ? Point3() : old(base + 4)};
            SdShootingNode::visitLeafSquares(
                face._root,
                [&](SdShootingNode* leaf, float uo, float vo, float size) {
                    const unsigned index = sdTemplateOf(leaf);
                    for (std::uint32_t j = 0; j < kSdTemplateTriangleCounts[index]; ++j)
                        for (int p = 0; p < 3; ++p) {
                            float a, b;
                            sdTemplateVertexParams(triangle, sdTemplateVertex(index, j, p), a, b);
                            // uo, vo and size place the leaf within the unit square of its face. A
                            // template vertex at (0.5, 1) in a leaf at (0.5, 0) of size 0.5 is
                            // blended at (0.75, 0.5).
                            positions[std::size_t(leaf->_hostFace + j) * 3 + std::size_t(p)] =
                                sdBlendCorners(triangle, corners, uo + size * a, vo + size * b);
                        }
                    return 1;
                },
                0.0f, 0.0f, 1.0f);
        }
        _hostCornerPositions.swap(positions);
    }

    // 5. Flattening into flat nodes.
    std::unique_ptr<SdFlatNode[]> flatLeaves(new SdFlatNode[_nbLeaves]);
    std::unique_ptr<SdFlatNode[]> flatInteriors(new SdFlatNode[_nbInteriors]);
    std::uint32_t nbFlatLeaves = 0, nbFlatInteriors = 0;
    const std::uint32_t time = std::uint32_t(scene._time);
    // Takes itself as first argument so that it can recurse. A parent claims its slot before its
    // children, and the nodes point into flatLeaves and flatInteriors, which are allocated at full
    // size and must not move.
    auto flatten = [&](auto&& self, SdFace& face, SdShootingNode* node) -> SdFlatNode* {
        if (node->isLeaf()) {
            XO_ASSERT(nbFlatLeaves < _nbLeaves);
            SdShootingLeafNode* leaf = SdShootingLeafNode::from(node);
            SdFlatNode* flat = &flatLeaves[nbFlatLeaves];
            flat->_flags = std::uint16_t(leaf->_flags & ~SdShootingNode::Pooled);
            flat->_hostFace = leaf->_hostFace;
            flat->_face = &face;
            flat->_index = nbFlatLeaves++;
            const unsigned mask = leaf->_flags & SdShootingNode::SplitEdgeMask;
            for (int k = 0; k < 4; ++k) {
                flat->_vertexIds[k] = leaf->_vertexIds[k];
                flat->_midVertexIds[k] = 0;
                // Midpoint ids are stored in the flat leaf because the neighbours they come from
                // vanish with the pools. Edges that are not split keep 0, and the mask tells the
                // two apart.
                if (mask & (1u << k)) sdLeafMidpointVertexId(leaf, k, flat->_midVertexIds[k]);
            }
            std::uint32_t normalFace;
            int slot;
            SdFace::getHostCorner(&face, 0, normalFace, slot);
            const Point3 p0 = toPoint3(leaf->_corners[0]->_position), p1 = toPoint3(leaf->_corners[1]->_position),
                         p2 = toPoint3(leaf->_corners[2]->_position);
            const Point3 p3 = leaf->isTriangle() ? Point3() : toPoint3(leaf->_corners[3]->_position);
            // The mesh already holds the output faces and rebuilt normals here, so the normal
            // belongs to the new mesh.
            flat->_area = sdElementArea(mesh.getFaceNormal(int(normalFace)), p0, p1, p2, leaf->isTriangle() ? nullptr : &p3);
            // A leaf without area is excluded and gets zero surface terms; leaves already excluded
            // in the pool keep that flag and are treated alike.
            if (flat->_area == 0.0f) flat->_flags |= SdShootingNode::Excluded;
            if (flat->isExcluded()) {
                flat->_reflectance = Spectrum();
                flat->_transmittance = Spectrum();
            } else {
                computeReflectance(flat, time, flat->_reflectance, flat->_transmittance);
            }
            return flat;
        }
        XO_ASSERT(nbFlatInteriors < _nbInteriors);
        SdFlatNode* flat = &flatInteriors[nbFlatInteriors++];
        flat->_flags = std::uint16_t(node->_flags & ~(SdShootingNode::Leaf | SdShootingNode::Pooled));
        flat->_hostFace = node->_hostFace;
        // Children are flattened in order 0 to 3, the order in which the leaves receive their
        // _index.
        for (int k = 0; k < 4; ++k) flat->_children[k] = self(self, face, SdShootingNode::getChild(node, k));
        return flat;
    };
    // Every face's tree is flattened before any face points at the flat nodes,
    // so that the corner lookups of the reflectance see pooled corners only.
    std::vector<SdFlatNode*> flatRoots(_nbFaces);
    for (std::uint32_t i = 0; i < _nbFaces; ++i) flatRoots[i] = flatten(flatten, _faces[i], _faces[i]._root);
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        SdFace& face = _faces[i];
        face._root = flatRoots[i];
        // Following child k at each level ends at the leaf that touches corner k of the face. For
        // a triangle the fourth entry is a leaf inside the middle child.
        for (int k = 0; k < 4; ++k) {
            SdShootingNode* node = face._root;
            while (!node->isLeaf()) node = SdShootingNode::getChild(node, k);
            face._cornerNodes[k] = node;
        }
        // Switches the face to output numbering. This must wait until the steps that use the old
        // host number as a source are finished.
        face._hostFace = face._cornerNodes[0]->_hostFace;
    }
    setPreshootSkipped(false);
    // The pooled nodes and vertices end here, so the pointers in outputVertex and splitVertices
    // must not be used below. The faces already point at flat nodes.
    _pools.reset();
    _flatNodes = std::move(flatLeaves);
    _flatInteriors = std::move(flatInteriors);
    _flags &= std::uint16_t(~ShootingMesh);
    --scene._nbShootingMeshObjects;

    // 6. Vertex colours: one colour vertex per output vertex and material
    // meeting there.
    mesh.setMapSupport(0, true);
    mesh.setNumMapFaces(0, int(N));
    MeshMap& colours = mesh.Map(0);
    struct Use {
        std::uint32_t face;
        int position;
        const SdMaterial* key;
    };
    // Groups the uses by vertex with a counting sort. Counts of 2, 0 and 3 become starts 0, 2, 2,
    // 5, so the uses of vertex 2 are entries 2 to 4. The count of v goes to v + 1 so that the
    // running sum yields starts.
    std::vector<std::uint32_t> firstUse(std::size_t(V) + 1, 0);
    std::vector<Use> uses;
    // Called twice, to count and then to fill; both passes must visit the same uses or the second
    // would run past its ranges.
    auto forEachTemplateVertex = [&](auto&& visit) {
        for (std::uint32_t n = 0; n < nbFlatLeaves; ++n) {
            const SdFlatNode& leaf = _flatNodes[n];
            const SdMaterial* key = getFaceMaterial(leaf._face);
            const unsigned index = sdTemplateOf(&leaf);
            for (std::uint32_t j = 0; j < kSdTemplateTriangleCounts[index]; ++j)
                for (int p = 0; p < 3; ++p) {
                    const SdTemplateVertex tv = sdTemplateVertex(index, j, p);
                    const std::uint32_t v = tv.midpoint ? leaf._midVertexIds[tv.index] : leaf._vertexIds[tv.index];
                    XO_ASSERT(v < V);
                    visit(v, Use{leaf._hostFace + j, p, key});
                }
        }
    };
    forEachTemplateVertex([&](std::uint32_t v, const Use&) { ++firstUse[v + 1]; });
    for (std::uint32_t v = 0; v < V; ++v) firstUse[v + 1] += firstUse[v];
    uses.resize(firstUse[V]);
    {
        // A separate set of write positions, so that firstUse still marks the ranges afterwards.
        std::vector<std::uint32_t> fill(firstUse.begin(), firstUse.end() - 1);
        forEachTemplateVertex([&](std::uint32_t v, const Use& use) { uses[fill[v]++] = use; });
    }
    std::uint32_t nbColours = 0;
    std::vector<std::pair<const SdMaterial*, std::uint32_t>> keys;
    for (std::uint32_t v = 0; v < V; ++v) {
        keys.clear();
        for (std::uint32_t u = firstUse[v]; u < firstUse[v + 1]; ++u) {
            const Use& use = uses[u];
            // The material is compared by pointer only. A vertex used by faces of materials A, A
            // and B gets two colour vertices, so colours do not bleed across a material border,
            // while faces of one material share theirs.
            auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == use.key; });
            if (it == keys.end()) {
                keys.emplace_back(use.key, nbColours++);
                it = keys.end() - 1;
            }
            colours.tf[use.face].t[use.position] = it->second;
        }
    }
    // Old colours are not kept: the numbering above has nothing in common with the previous
    // channel's.
    colours.setNumVerts(int(nbColours), false);

    // 7. Painted light was keyed by the old vertex numbering.
    clearLightPaint();
    // Records the new vertex count after the old paint is gone, so that paint added later is keyed
    // by output vertices.
    _lightPaintVertexCount = V;
}

// ---------------------------------------------------------------- back to the unsplit mesh

void SdObject::restoreHostMesh(const std::vector<std::uint32_t>& vertexMap) {
    // Changes the mesh and the faces' _hostFace only; the flat nodes keep their split numbers, and
    // several steps below still read them.
    if (hasShootingMesh() || _nbInteriors == 0 || !_faces) return;
    Mesh& mesh = *_meshPtr;
    const std::uint32_t currentFaces = std::uint32_t(mesh.getNumFaces());
    // A triangle takes one host face and a quadrilateral two: 3 triangles and 2 quadrilaterals
    // give 2 * 5 - 3 = 7.
    const std::uint32_t restoredFaces = 2 * _nbFaces - _nbTriangles;

    // Where corner k of face i lands in the split mesh, checked once.
    struct Corner {
        std::uint32_t face;
        int slot;
    };
    // Looked up in advance, four slots per face, because the steps below renumber and overwrite
    // what the lookup starts from. A triangle's fourth slot is left unused.
    std::vector<Corner> corners(std::size_t(_nbFaces) * 4);
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        const SdFace& face = _faces[i];
        XO_ASSERT(face._root != nullptr && face._root->_hostFace < currentFaces);
        for (int k = 0; k < face.getNbCorners(); ++k) {
            Corner& c = corners[std::size_t(i) * 4 + std::size_t(k)];
            XO_ASSERT(face._cornerNodes[k] != nullptr);
            sdNodeHostCorner(face._cornerNodes[k], k, c.face, c.slot);
            XO_ASSERT(c.face < currentFaces);
        }
    }
    auto corner = [&](std::uint32_t i, int k) -> const Corner& { return corners[std::size_t(i) * 4 + std::size_t(k)]; };

    // The selection of a restored face is that of its first output face.
    const BitArray oldSelection = mesh.faceSel;

    // 1. Unsplit host faces.
    const double unsplit = double(currentFaces) / double(_hostFaceRatio);
    // Triangles come first, so they keep their index and the quadrilaterals follow in pairs. With
    // 3 triangles, face 3 starts at 3 and face 4 at 5.
    for (std::uint32_t i = 0; i < _nbFaces; ++i)
        _faces[i]._hostFace = i < _nbTriangles ? i : 2 * i - _nbTriangles;

    // 2. Texture channels, rebuilt in place: every face's destination lies at
    // or before its own first output face, and behind the faces before it.
    mesh.setMapSupport(0, false);
    for (int mp = -NUM_HIDDENMAPS; mp < mesh.getNumMaps(); ++mp) {
        if (mp == 0 || !mesh.mapSupport(mp)) continue;
        MeshMap& map = mesh.Map(mp);
        // A channel with too few faces is extended so that the corner lookups stay in range.
        if (map.tf.size() < currentFaces) map.tf.resize(currentFaces);
        std::uint32_t largest = 0;
        bool any = false;
        for (std::uint32_t i = 0; i < _nbFaces; ++i) {
            const SdFace& face = _faces[i];
            std::uint32_t t[4] = {0, 0, 0, 0};
            for (int k = 0; k < face.getNbCorners(); ++k) {
                // All corners of a face are read before its own entries are written, since the
                // destination may be the same texture face.
                t[k] = map.tf[corner(i, k).face].t[corner(i, k).slot];
                largest = std::max(largest, t[k]);
                any = true;
            }
            map.tf[face._hostFace] = TVFace(t[0], t[1], t[2]);
            if (!face.isTriangle()) map.tf[face._hostFace + 1] = TVFace(t[2], t[3], t[0]);
        }
        // Vertices added by the split lie behind the ones in use at the corners, so cutting after
        // the largest index removes them. A channel without any corner is emptied.
        map.setNumVerts(any ? int(largest + 1) : 0, true);
        map.setNumFaces(int(restoredFaces), true);
    }

    // 3. Face-data channels.
    if (IFaceDataMgr* manager = mesh.GetFaceDataMgr()) {
        FaceDataResetCopy copy(*this);
        manager->EnumFaceDataChans(copy);
        if (currentFaces > restoredFaces) {
            FaceDataSetDecr decr(restoredFaces, currentFaces - restoredFaces);
            manager->EnumFaceDataChans(decr);
        }
    }

    // 4. Specified normals.
    if (!(_flags & KeepSpecifiedNormals)) {
        mesh.ClearSpecifiedNormals();
        _flags &= std::uint16_t(~OutputNormalsDue);
    } else {
        MeshNormalSpec spec;
        spec.SetNumFaces(int(restoredFaces));
        // Collected first and stored later: cornerNormal still reads the mesh's current normal set
        // and split faces, and the size of the new set is known only after the largest id. This is
        // also why this step precedes the rewriting of the faces.
        std::vector<std::pair<int, Point3>> normals; // (number, normal) per face corner
        int largest = -1;
        for (std::uint32_t i = 0; i < _nbFaces; ++i) {
            const SdFace& face = _faces[i];
            int ids[4] = {0, 0, 0, 0};
            for (int k = 0; k < face.getNbCorners(); ++k) {
                // The leaf at corner k has that corner in its own slot k, so the same k picks the
                // vertex id.
                const std::uint32_t old = leafIds(face._cornerNodes[k])[k];
                XO_ASSERT(old < vertexMap.size());
                ids[k] = int(vertexMap[old]);
                largest = std::max(largest, ids[k]);
                normals.emplace_back(ids[k], cornerNormal(mesh, corner(i, k).face, corner(i, k).slot));
            }
            MeshNormalFace& first = spec.Face(int(face._hostFace));
            first.SetNormalID(0, ids[0]);
            first.SetNormalID(1, ids[1]);
            first.SetNormalID(2, ids[2]);
            first.SpecifyAll();
            if (!face.isTriangle()) {
                MeshNormalFace& second = spec.Face(int(face._hostFace + 1));
                second.SetNormalID(0, ids[2]);
                second.SetNormalID(1, ids[3]);
                second.SetNormalID(2, ids[0]);
                second.SpecifyAll();
            }
        }
        spec.SetNumNormals(largest + 1);
        // When several face corners map to one number, the last one written stays.
        for (const auto& [number, normal] : normals) spec.Normal(number) = normal;
        mesh.SpecifyNormals();
        *mesh.GetSpecifiedNormals() = spec;
    }

    // 5. Faces, in place like the texture faces.
    std::uint32_t largestVertex = 0;
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        const SdFace& face = _faces[i];
        std::uint32_t v[4] = {0, 0, 0, 0};
        for (int k = 0; k < face.getNbCorners(); ++k) {
            v[k] = mesh.faces[corner(i, k).face].v[corner(i, k).slot];
            largestVertex = std::max(largestVertex, v[k]);
        }
        const Face& at0 = mesh.faces[corner(i, 0).face];
        // Copied out before writing, because at0 may be the very face that is overwritten next.
        const std::uint32_t smGroup = at0.smGroup;
        std::uint32_t flags = at0.flags | EDGE_ALL;
        // Edge C runs from the third vertex back to the first, which is the shared diagonal in
        // both (v0, v1, v2) and (v2, v3, v0). Hiding it in both triangles shows the
        // quadrilateral's outline only.
        if (!face.isTriangle()) flags &= ~EDGE_C;
        Face& first = mesh.faces[face._hostFace];
        first.setVerts(v[0], v[1], v[2]);
        first.smGroup = smGroup;
        first.flags = flags;
        if (!face.isTriangle()) {
            Face& second = mesh.faces[face._hostFace + 1];
            second.setVerts(v[2], v[3], v[0]);
            second.smGroup = smGroup;
            second.flags = flags;
        }
    }

    // 6. The vertices the splits appended fall away.
    mesh.setNumVerts(int(largestVertex + 1), true);
    mesh.setNumFaces(int(restoredFaces), true);
    for (std::uint32_t i = 0; i < _nbFaces; ++i) {
        // The root still carries its split number, while face._hostFace is the restored one. Both
        // triangles of a quadrilateral receive the same state.
        const bool selected = oldSelection[int(_faces[i]._root->_hostFace)];
        mesh.faceSel.Set(int(_faces[i]._hostFace), selected);
        if (!_faces[i].isTriangle()) mesh.faceSel.Set(int(_faces[i]._hostFace + 1), selected);
    }

    // 7, 8.
    mesh.InvalidateTopologyCache();
    mesh.buildNormals();
    // Uses the unsplit count taken before the mesh shrank: 20 faces at ratio 2.5 give 8, and 12
    // restored faces bring the ratio back to 1.5.
    _hostFaceRatio = float(double(restoredFaces) / unsplit);
}

void SdObject::releaseDisplayCache() {
    // A mesh that offers no display data interface is left as it is.
    if ((_flags & Drawn) && _meshPtr) {
        if (BaseInterface* found = _meshPtr->GetInterface(MESH_DISPLAY_DATA_INTERFACE))
            static_cast<IMeshDisplayData*>(found)->InvalidateDisplayData();
    }
    _flags &= std::uint16_t(~Drawn);
}

} // namespace Xo
