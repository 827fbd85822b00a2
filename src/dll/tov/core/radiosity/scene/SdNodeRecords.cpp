/*
 * Writes and reads the element trees of an object's faces, in a pooled form whose leaves point to
 * shared vertices and a flat form whose leaves hold only ids and fixed-size data. A pooled vertex
 * is stored once, with the first leaf that reaches it; the writer tracks this with a mark on the
 * vertex and the reader with a table from id to vertex, and the two must agree or the stream falls
 * out of step. Marks have to be cleared before a save. After the roots are read, finish() checks
 * the trees against the host mesh and, for pooled trees, rebuilds positions, normals and sizes,
 * which are not in the records.
 */
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"

#include <algorithm>
#include <cstring>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdOutputTemplates.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/Mesh.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

// No real tree comes near this depth (every level halves the element size);
// a deeper nesting can only be bad data, and is refused before it can
// exhaust the stack.
constexpr int kMaxTreeDepth = 64;

// Least bytes a node takes in a record, chunk headers included: bounds the
// flat record counts read from a file.
constexpr ULONGLONG kMinFlatLeafBytes = 10 + kSdFlatLeafRecordSize;
// The 10 counts twice because an interior is a chunk that contains a separate header chunk.
constexpr ULONGLONG kMinInteriorBytes = 10 + 10 + kSdNodeHeaderSize;

[[noreturn]] void badData() { throwIOError(IO_ERROR); }

Spectrum readSpectrum(ILoad* load) {
    SdRecordReader r(load, 12);
    return r.getSpectrum();
}

// The kind bits a node of each record must carry.
constexpr std::uint16_t kKindMask = SdShootingNode::Leaf | SdShootingNode::Pooled;

void checkKind(std::uint16_t flags, std::uint16_t kind) {
    // Compares both kind bits at once: a pooled leaf has both, a flat leaf only Leaf, a pooled
    // interior only Pooled and a flat interior neither. The other flag bits are not looked at.
    if ((flags & kKindMask) != kind) badData();
}

void checkLeafTemplate(std::uint16_t flags) {
    if (!sdIsValidTemplate(flags & 31u)) badData();
}

bool isShotNotDone(std::uint16_t flags) {
    // Decides whether a vertex record carries the shot values. Writer and reader both ask this of
    // the same stored flags, so a change here changes the file layout.
    return (flags & (SdShootingVertex::Shot | SdShootingVertex::Done)) == SdShootingVertex::Shot;
}

GeVector3<float> normalizedOr(GeVector3<float> n, const GeVector3<float>& fallback) {
    // The negated comparison also catches a NaN length. Two opposite normals, such as (0, 0, 1)
    // and (0, 0, -1), average to zero and yield the fallback.
    if (!(n.length() > 0.0f)) return fallback;
    return n.normalize();
}

// Rewrites dst as the midpoint of a and b (geometry only; the value sets stay).
void setMidpoint(SdShootingVertex* dst, const SdShootingVertex* a, const SdShootingVertex* b) {
    const GePoint3<float> position((a->_position.x + b->_position.x) / 2, (a->_position.y + b->_position.y) / 2,
                                   (a->_position.z + b->_position.z) / 2);
    const GeVector3<float> normal = normalizedOr((a->_normal + b->_normal) / 2.0f, a->_normal);
    dst->_position = position;
    dst->_normal = normal;
    dst->_hostVertex = 0;
}

float longestEdge(const SdShootingNode* node) {
    const SdShootingNodePart& part = SdShootingNode::partOf(node);
    float size = 0.0f;
    for (int k = 0; k < node->getNbCorners(); ++k) {
        const SdShootingVertex* a = part._corners[k];
        const SdShootingVertex* b = part._corners[node->next(k)];
        size = std::max(size, (b->_position - a->_position).length());
    }
    return size;
}

bool isPooledLeafChunk(USHORT id) {
    return id == SdNodeChunk::PooledLeaf || id == SdNodeChunk::PooledLeafV1 || id == SdNodeChunk::PooledLeafV0;
}

int pooledLeafVersion(USHORT id) {
    // Callers must have established that the id is a pooled leaf, since anything unrecognised
    // counts as version 0. The version tells how many shot values a vertex record holds per side:
    // none in 0, the first in 1 and both in 2.
    return id == SdNodeChunk::PooledLeaf ? 2 : (id == SdNodeChunk::PooledLeafV1 ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------- transfers

void sdReadRecord(ILoad* load, void* data, ULONG n) {
    // Clears the buffer first, so the caller does not see uninitialised bytes after a short
    // transfer.
    if (n > 0) std::memset(data, 0, n);
    ULONG moved = 0;
    const IOResult r = load->Read(data, n, &moved);
    // Reaching the end is not an error in itself, as the last record may finish there; the byte
    // count decides.
    if (r != IO_OK && r != IO_END) throwIOError(std::uint32_t(r));
    if (moved != n) badData();
}

void SdRecordWriter::write(ISave* save) const { diWrite(save, _bytes, ULONG(_size)); }

// ---------------------------------------------------------------- vertex table

SdVertexTable::SdVertexTable(SdObject& object) : _object(&object), _limit(object._nbVertexIds) {}

SdShootingVertex* SdVertexTable::find(std::uint32_t id) const {
    // An id beyond the object's count is bad data, while null means only that the vertex has not
    // been met yet and its record comes next. The limit is copied when the table is built, so the
    // object's vertex id count must be set before that.
    if (id >= _limit) badData();
    const auto it = _vertices.find(id);
    return it == _vertices.end() ? nullptr : it->second;
}

void SdVertexTable::insert(std::uint32_t id, SdShootingVertex* vertex) {
    if (id >= _limit) badData();
    _vertices[id] = vertex;
}

// ---------------------------------------------------------------- vertex record

void SdShootingVertexRecord::save(SdShootingVertex* vertex, ISave* save) {
    // Neighbouring leaves share vertices. Only the first leaf to get here writes the record, and
    // later ones are represented by the id in their own leaf record.
    if (vertex->_flags & SdShootingVertex::Written) return;
    // Taken before the mark is set, so the stored flags do not contain Written. They also fix the
    // length: 26 bytes for a one-sided vertex without shot values, 50 for one with them, and 98
    // when it is two-sided as well.
    const std::uint16_t flags = vertex->_flags;
    const bool shot = isShotNotDone(flags);
    const bool back = (flags & SdShootingVertex::TwoSided) != 0;
    SdRecordWriter w;
    w.put(flags);
    w.putSpectrum(vertex->_front[0]);
    w.putSpectrum(vertex->_front[1]);
    if (shot) {
        w.putSpectrum(vertex->_frontShot[0]);
        w.putSpectrum(vertex->_frontShot[1]);
    }
    if (back) {
        w.putSpectrum(vertex->readBack(0));
        w.putSpectrum(vertex->readBack(1));
        if (shot) {
            w.putSpectrum(vertex->readBackShot(0));
            w.putSpectrum(vertex->readBackShot(1));
        }
    }
    w.write(save);
    vertex->_flags = std::uint16_t(flags | SdShootingVertex::Written);
}

SdShootingVertex* SdShootingVertexRecord::load(ILoad* load, int version, SdShootingLeafNode* leaf, int corner,
                                               SdVertexTable& table) {
    const std::uint32_t id = leaf->_vertexIds[corner];
    // Reads nothing for a known id, matching the writer, which skipped a marked vertex. This holds
    // only while all leaves that share a vertex give it the same id.
    if (SdShootingVertex* known = table.find(id)) return known;

    std::uint16_t flags = 0;
    sdReadRecord(load, &flags, sizeof(flags));
    // The mark belongs to a save in progress, never to the file.
    flags = std::uint16_t(flags & ~SdShootingVertex::Written);
    const bool twoSided = (flags & SdShootingVertex::TwoSided) != 0;
    SdObject& object = table.getObject();
    if (!object._pools) badData();
    // The two-sided flag has to be known before the vertex is taken, because the pool is asked for
    // a one-sided or two-sided vertex. That is why the flags are read ahead of the values.
    SdShootingVertex* v = object._pools->takeVertex(twoSided);
    v->_flags = flags;
    table.insert(id, v);

    const bool shot = isShotNotDone(flags);
    for (int s = 0; s < 2; ++s) v->_front[s] = readSpectrum(load);
    // The values come in the writer's order: front, front shot, back, back shot. Shot values that
    // an older version did not store are not read, and the vertex keeps what the pool gave it.
    if (shot && version >= 1) v->_frontShot[0] = readSpectrum(load);
    if (shot && version >= 2) v->_frontShot[1] = readSpectrum(load);
    if (twoSided) {
        for (int s = 0; s < 2; ++s) v->writeBack(s, readSpectrum(load));
        if (shot && version >= 1) v->writeBackShot(0, readSpectrum(load));
        if (shot && version >= 2) v->writeBackShot(1, readSpectrum(load));
    }
    return v;
}

// ---------------------------------------------------------------- node records

void SdShootingNode::saveHeader(const SdShootingNode* node, ISave* save) {
    SdRecordWriter w;
    w.put(node->_flags);
    w.put(node->_hostFace);
    w.write(save);
}

void SdShootingNode::loadHeader(SdShootingNode* node, ILoad* load) {
    // Does not test the kind bits; the caller does so for flat interiors, and pooled interiors
    // have their own loader that does.
    SdRecordReader r(load, kSdNodeHeaderSize);
    node->_flags = r.get<std::uint16_t>();
    node->_hostFace = r.get<std::uint32_t>();
}

void SdShootingInteriorNode::save(const SdShootingInteriorNode* node, ISave* save) { saveHeader(node, save); }

void SdShootingInteriorNode::load(SdShootingInteriorNode* node, ILoad* load) {
    SdRecordReader r(load, kSdNodeHeaderSize);
    const std::uint16_t flags = r.get<std::uint16_t>();
    // Checked before anything is stored in the node, so a record of the wrong kind leaves its
    // flags and host face unchanged.
    checkKind(flags, SdShootingNode::Pooled);
    node->_flags = flags;
    node->_hostFace = r.get<std::uint32_t>();
}

void SdShootingLeafNode::save(SdShootingLeafNode* leaf, ISave* save) {
    SdRecordWriter w;
    w.put(leaf->_flags);
    w.put(leaf->_hostFace);
    // All four ids are written, for a triangle too, which keeps the leaf header at one fixed size.
    // Vertex records follow only for the corners in use.
    for (std::uint32_t id : leaf->_vertexIds) w.put(id);
    w.write(save);
    for (int k = 0; k < leaf->getNbCorners(); ++k) {
        XO_ASSERT(leaf->_corners[k] != nullptr);
        SdShootingVertexRecord::save(leaf->_corners[k], save);
    }
}

void SdShootingLeafNode::load(SdShootingLeafNode* leaf, ILoad* load, int version, SdVertexTable& table) {
    {
        SdRecordReader r(load, kSdLeafHeaderSize);
        const std::uint16_t flags = r.get<std::uint16_t>();
        checkKind(flags, SdShootingNode::Leaf | SdShootingNode::Pooled);
        checkLeafTemplate(flags);
        leaf->_flags = flags;
        leaf->_hostFace = r.get<std::uint32_t>();
        for (std::uint32_t& id : leaf->_vertexIds) id = r.get<std::uint32_t>();
    }
    const int n = leaf->getNbCorners();
    // The flags and ids must be in the leaf by now: the vertex loader takes its id from the leaf,
    // and for an id already in the table it consumes no bytes.
    for (int k = 0; k < n; ++k) leaf->_corners[k] = SdShootingVertexRecord::load(load, version, leaf, k, table);
    for (int k = n; k < 4; ++k) leaf->_corners[k] = nullptr;
}

void SdFlatNode::save(const SdFlatNode* node, ISave* save) {
    SdRecordWriter w;
    w.put(node->_flags);
    w.put(node->_hostFace);
    for (std::uint32_t id : node->_vertexIds) w.put(id);
    w.put(node->_index);
    w.put(node->_area);
    for (std::uint32_t id : node->_midVertexIds) w.put(id);
    w.putSpectrum(node->_reflectance);
    w.putSpectrum(node->_transmittance);
    w.write(save);
}

void SdFlatNode::load(SdFlatNode* node, ILoad* load) {
    SdRecordReader r(load, kSdFlatLeafRecordSize);
    const std::uint16_t flags = r.get<std::uint16_t>();
    checkKind(flags, SdShootingNode::Leaf);
    checkLeafTemplate(flags);
    node->_flags = flags;
    node->_hostFace = r.get<std::uint32_t>();
    for (std::uint32_t& id : node->_vertexIds) id = r.get<std::uint32_t>();
    node->_index = r.get<std::uint32_t>();
    node->_area = r.get<float>();
    for (std::uint32_t& id : node->_midVertexIds) id = r.get<std::uint32_t>();
    node->_reflectance = r.getSpectrum();
    node->_transmittance = r.getSpectrum();
    // Leaves have no children; the vertex ids and the index are range-checked by readLeaf, which
    // knows the object's counts.
    for (SdFlatNode*& child : node->_children) child = nullptr;
}

// ---------------------------------------------------------------- tree writer

void SdTreeWriter::clearSavedMarks(SdObject& object) {
    for (std::uint32_t f = 0; f < object._nbFaces; ++f) {
        SdShootingNode* root = object._faces[f]._root;
        // Flat trees are skipped because their leaves refer to vertices by id and have no vertex
        // objects to mark.
        if (!root || !root->isPooled()) continue;
        SdShootingNode::visitLeaves(root, [](SdShootingNode* leaf) {
            SdShootingLeafNode::clearSavedMarks(SdShootingLeafNode::from(leaf));
            return 1;
        });
    }
}

// Recurses depth first with each child's chunk nested in its parent's. For a pooled tree,
// clearSavedMarks must have run first, or vertices still marked from an earlier save would be left
// out.
void SdTreeWriter::saveTree(SdShootingNode* node, ISave* save) {
    XO_ASSERT(node != nullptr);
    const bool pooled = node->isPooled();
    if (node->isLeaf()) {
        DiSaveChunk chunk(save, pooled ? SdNodeChunk::PooledLeaf : SdNodeChunk::FlatLeaf);
        if (pooled)
            SdShootingLeafNode::save(SdShootingLeafNode::from(node), save);
        else
            SdFlatNode::save(SdFlatNode::from(node), save);
        return;
    }
    DiSaveChunk chunk(save, pooled ? SdNodeChunk::PooledInterior : SdNodeChunk::FlatInterior);
    {
        // The header sits in its own block so that its chunk ends before the first child begins;
        // the reader refuses a child that comes ahead of the header.
        DiSaveChunk header(save, pooled ? SdNodeChunk::PooledHeader : SdNodeChunk::FlatHeader);
        if (pooled)
            SdShootingInteriorNode::save(SdShootingInteriorNode::from(node), save);
        else
            SdShootingNode::saveHeader(node, save);
    }
    for (int k = 0; k < 4; ++k) saveTree(SdShootingNode::getChild(node, k), save);
}

// ---------------------------------------------------------------- tree reader

SdTreeReader::SdTreeReader(SdObject& object, ULONGLONG availableBytes)
    : _object(&object), _pooled(object.hasShootingMesh()), _table(object) {
    if (_pooled) {
        if (!object._pools) object.createShootingPools();
        return;
    }
    // Bounds the two allocations by the data that could back them. Dividing avoids the overflow a
    // product could have: with 1000 bytes left and a minimum of 100 per leaf, a count of 11 is
    // refused.
    if (ULONGLONG(object._nbLeaves) > availableBytes / kMinFlatLeafBytes ||
        ULONGLONG(object._nbInteriors) > availableBytes / kMinInteriorBytes)
        badData();
    object._flatNodes = std::make_unique<SdFlatNode[]>(object._nbLeaves);
    object._flatInteriors = std::make_unique<SdFlatNode[]>(object._nbInteriors);
}

SdTreeReader::~SdTreeReader() = default;

bool SdTreeReader::isNodeChunk(USHORT id) {
    return id == SdNodeChunk::FlatInterior || id == SdNodeChunk::FlatLeaf || id == SdNodeChunk::PooledInterior ||
           isPooledLeafChunk(id);
}

void SdTreeReader::readRoot(USHORT id, ILoad* load, SdFace& face) {
    SdShootingNode* root = readNode(id, load, face, nullptr, 0);
    if (root->isTriangle() != face.isTriangle()) badData();
    face._object = _object;
    face._root = root;
    for (int k = 0; k < 4; ++k) {
        SdShootingNode* node = root;
        while (!node->isLeaf()) node = SdShootingNode::getChild(node, k);
        // Child k keeps corner k of its parent, so descending through child k ends at the leaf on
        // that corner of the face. A root that is itself a leaf fills all four entries.
        face._cornerNodes[k] = node;
    }
    face._hostFace = face._cornerNodes[0]->_hostFace;
}

SdShootingNode* SdTreeReader::readNode(USHORT id, ILoad* load, SdFace& face, SdShootingNode* parent,
                                       int childIndex) {
    const bool pooledChunk = id == SdNodeChunk::PooledInterior || isPooledLeafChunk(id);
    // The two forms must not mix within an object, because nodes are later cast to the pooled or
    // flat type according to this one choice.
    if (!isNodeChunk(id) || pooledChunk != _pooled) badData();
    SdShootingNode* node = (id == SdNodeChunk::PooledInterior || id == SdNodeChunk::FlatInterior)
                               ? readInterior(id, load, face, parent, childIndex)
                               : readLeaf(id, load, face, parent, childIndex);
    return node;
}

SdShootingNode* SdTreeReader::readLeaf(USHORT id, ILoad* load, SdFace& face, SdShootingNode* parent,
                                       int childIndex) {
    if (_pooled) {
        SdShootingLeafNode* leaf = _object->_pools->takeLeaf();
        SdShootingLeafNode::load(leaf, load, pooledLeafVersion(id), _table);
        leaf->_face = &face;
        // A root keeps no parent link; other nodes record the parent together with their place
        // among its children.
        if (parent) leaf->_parent = SdNodeLink(parent, unsigned(childIndex));
        return leaf;
    }
    // Flat leaves fill the table in the order they appear in the file, and the declared count is
    // the size of that table.
    if (_nextLeaf >= _object->_nbLeaves) badData();
    SdFlatNode* leaf = &_object->_flatNodes[_nextLeaf++];
    SdFlatNode::load(leaf, load);
    const std::uint32_t nbIds = _object->_nbVertexIds;
    for (int k = 0; k < leaf->getNbCorners(); ++k)
        if (leaf->_vertexIds[k] >= nbIds) badData();
    // Bit k of the flags tells whether midpoint id k is used. Ids of unused edges are not checked,
    // so they must not be followed without testing the bit.
    for (int k = 0; k < 4; ++k)
        if ((leaf->_flags & (1u << k)) && leaf->_midVertexIds[k] >= nbIds) badData();
    if (leaf->_index >= _object->_nbLeaves) badData();
    leaf->_face = &face;
    return leaf;
}

SdShootingNode* SdTreeReader::readInterior(USHORT id, ILoad* load, SdFace& face, SdShootingNode* parent,
                                           int childIndex) {
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) {
            // Only interiors count towards the depth: a root interior is level 1, level 64 is
            // accepted and level 65 is refused.
            if (++depth > kMaxTreeDepth) badData();
        }
        ~DepthGuard() { --depth; }
    } depthGuard(_depth);

    SdShootingNode* node;
    SdShootingNode** children;
    if (_pooled) {
        SdShootingInteriorNode* interior = _object->_pools->takeInterior();
        if (parent) interior->_parent = SdNodeLink(parent, unsigned(childIndex));
        node = interior;
        children = interior->_children;
    } else {
        if (_nextInterior >= _object->_nbInteriors) badData();
        SdFlatNode* interior = &_object->_flatInteriors[_nextInterior++];
        interior->_face = &face;
        node = interior;
        children = reinterpret_cast<SdShootingNode**>(interior->_children);
    }
    (void)id;
    bool haveHeader = false;
    int nbChildren = 0;
    // Children are gathered here and attached only after all four have been read, so a node is not
    // left with a partial set of links.
    SdShootingNode* read[4] = {};
    const USHORT headerId = _pooled ? SdNodeChunk::PooledHeader : SdNodeChunk::FlatHeader;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == headerId) {
            if (nbChildren > 0) badData();  // the header decides the kind of the children
            if (_pooled) {
                SdShootingInteriorNode::load(SdShootingInteriorNode::from(node), load);
            } else {
                SdShootingNode::loadHeader(node, load);
                // The shared header loader accepts any kind, so a flat interior is checked here
                // for having neither kind bit.
                checkKind(node->_flags, 0);
            }
            haveHeader = true;
        } else if (isNodeChunk(chunk.id())) {
            if (!haveHeader || nbChildren >= 4) badData();
            // The running count doubles as the child's index, so the order in the file decides
            // which corner of the parent a child covers.
            SdShootingNode* child = readNode(chunk.id(), load, face, node, nbChildren);
            if (child->isTriangle() != node->isTriangle()) badData();
            read[nbChildren++] = child;
        }
        // Chunks with other ids come straight here and are passed over.
        chunk.close();
    }
    // Every walk descends into all four children.
    if (!haveHeader || nbChildren != 4) badData();
    if (_pooled) {
        for (int k = 0; k < 4; ++k) children[k] = read[k];
    } else {
        SdFlatNode* flat = SdFlatNode::from(node);
        for (int k = 0; k < 4; ++k) flat->_children[k] = SdFlatNode::from(read[k]);
    }
    if (_pooled) {
        SdShootingNodePart& part = SdShootingNode::partOf(node);
        const int n = node->getNbCorners();
        // Corners are not stored for interiors. They are picked up from the children, which are
        // complete by now because the recursion has returned: corner 2 of a node is corner 2 of
        // its child 2.
        for (int k = 0; k < n; ++k) part._corners[k] = SdShootingNode::partOf(read[k])._corners[k];
        for (int k = n; k < 4; ++k) part._corners[k] = nullptr;
    }
    return node;
}

void SdTreeReader::finish() {
    SdObject& o = *_object;
    // Without a mesh the count is 0, and the first node visited is then refused.
    const std::uint32_t nbHostFaces = std::uint32_t(std::max(0, o._meshPtr ? o._meshPtr->getNumFaces() : 0));
    std::uint64_t nbLeaves = 0, nbInteriors = 0;
    for (std::uint32_t f = 0; f < o._nbFaces; ++f) {
        SdShootingNode* root = o._faces[f]._root;
        if (!root) badData();
        SdShootingNode::visitNodes(
            root,
            [nbHostFaces, &nbInteriors](SdShootingNode* node) {
                if (node->_hostFace >= nbHostFaces) badData();
                ++nbInteriors;
                return 1;
            },
            [nbHostFaces, &nbLeaves](SdShootingNode* leaf) {
                const std::uint32_t count = sdTemplateTriangleCount(leaf->_flags & 31u);
                // A leaf may span several host faces starting at its own. With 10 host faces, a
                // two-triangle leaf may start at 8 but not at 9. The first test keeps the
                // subtraction from wrapping, and subtracting avoids the overflow a sum could have.
                if (leaf->_hostFace >= nbHostFaces || count > nbHostFaces - leaf->_hostFace) badData();
                ++nbLeaves;
                return 1;
            });
    }
    // Flat trees end here: they hold no vertex objects whose geometry would need rebuilding.
    if (!_pooled) return;
    // The record's counts size the flat tables the object is later converted
    // into: they must be those of the trees read.
    if (nbLeaves != o._nbLeaves || nbInteriors != o._nbInteriors) badData();
    // Runs after the checks above, so the walk over the trees meets only nodes with valid host
    // faces.
    o.restoreGeometryAfterLoad();
    o.linkFaceEdges();
}

// ---------------------------------------------------------------- geometry after load

void SdObject::restoreGeometryAfterLoad() {
    const Mesh& mesh = *_meshPtr;
    _meshPtr->checkNormals();
    const int nbVerts = mesh.getNumVerts();
    const int nbHostFaces = mesh.getNumFaces();

    // Works from the top down: the corners of this node must already be final, and it then places
    // the new vertices its children introduced. Each one is set through a single child, as the
    // children share the vertex objects.
    const auto interiorVisitor = [](SdShootingNode* node) {
        SdShootingVertex* const* c = SdShootingNode::partOf(node)._corners;
        SdShootingNodePart* ch[4];
        for (int k = 0; k < 4; ++k) ch[k] = &SdShootingNode::partOf(SdShootingNode::getChild(node, k));
        setMidpoint(ch[0]->_corners[1], c[0], c[1]);
        setMidpoint(ch[1]->_corners[2], c[1], c[2]);
        if (node->isTriangle()) {
            setMidpoint(ch[2]->_corners[0], c[2], c[0]);
        } else {
            setMidpoint(ch[2]->_corners[3], c[2], c[3]);
            setMidpoint(ch[3]->_corners[0], c[3], c[0]);
            // The centre comes last because it is the midpoint of two edge midpoints just
            // computed. A quad (0,0), (4,0), (4,2), (0,2) has (2,0) and (2,2) there, which gives
            // (2,1).
            setMidpoint(ch[0]->_corners[2], ch[0]->_corners[1], ch[2]->_corners[3]);
        }
        SdShootingNode::partOf(node)._size = longestEdge(node);
        return 1;
    };
    const auto leafVisitor = [](SdShootingNode* leaf) {
        SdShootingNode::partOf(leaf)._size = longestEdge(leaf);
        return 1;
    };

    for (std::uint32_t f = 0; f < _nbFaces; ++f) {
        SdFace& face = _faces[f];
        SdShootingNode* root = face._root;
        if (!root || !root->isPooled()) continue;
        for (int k = 0; k < root->getNbCorners(); ++k) {
            SdShootingNode* node = face._cornerNodes[k];
            SdShootingVertex* v = SdShootingNode::partOf(node)._corners[k];
            std::uint32_t hostFace;
            int slot;
            // The corner may map to a host face other than the one stored in the node, so the face
            // and the vertex index found through it are both checked before use.
            sdNodeHostCorner(node, k, hostFace, slot);
            if (hostFace >= std::uint32_t(std::max(0, nbHostFaces))) throwIOError(IO_ERROR);
            const std::uint32_t vi = mesh.faces[hostFace].v[slot];
            if (vi >= std::uint32_t(std::max(0, nbVerts))) throwIOError(IO_ERROR);
            const Point3& p = mesh.verts[vi];
            v->_hostVertex = 0;
            v->_position = GePoint3<float>(p.x, p.y, p.z);
            v->_normal = getHostCornerNormal(hostFace, slot);
        }
        // The root's corners are all placed by now, and every position below them derives from
        // these by repeated halving, so this walk cannot move ahead of the loop.
        SdShootingNode::visitNodes(root, interiorVisitor, leafVisitor);
    }
}

} // namespace Xo
