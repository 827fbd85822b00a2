// Saved form of the per-face shooting quadtrees.
//
// Inside an object record every face's tree is one node chunk: an interior
// node is a chunk holding its header chunk and then its four child chunks
// (children 0..3), a leaf is one chunk holding its record. Save and load walk
// the same order (faces in order, depth first, children 0..3, corners in
// order), which is what lets a vertex shared by several leaves be written
// once, at its first corner, and found again by its vertex id.
//
// Records (little-endian):
//   node header   u16 flags, u32 first host face                       6 bytes
//   leaf header   node header, u32 vertex ids [4]                     22 bytes
//   pooled leaf   leaf header, then the vertex records of corners 0..2
//                 (and 3 on a quadrilateral) not yet written in this save
//   flat leaf     leaf header, u32 index, f32 area, u32 midpoint ids [4],
//                 RGB reflectance, RGB transmittance                  70 bytes
//   vertex        u16 flags, front sets 0 and 1, then the shot sets when
//                 the vertex is shot and not done, then the same for the
//                 back side of a two-sided vertex (versions: 2 holds both
//                 shot sets, 1 shot set 0 only, 0 none)
//
// Positions, normals, host vertices, sizes, corners and links are not
// stored; a loaded object gets them back from its host mesh
// (SdObject::restoreGeometryAfterLoad).
//
// Every value read is checked against what it indexes: vertex ids against
// the object's vertex-id count, flat leaf numbers against the leaf count,
// node kinds against the tree and the face they sit in, host faces against
// the host mesh. Whatever does not fit, and every short record (also one
// the stream answers with "end"), fails with Xo::IOErrorEx code 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "base/ExBase.h"

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"
#include "primitives/CoSpectrum.h"

namespace Xo {

class SdFace;
class SdObject;
class SdShootingNode;
class SdShootingLeafNode;
class SdShootingVertex;
class SdFlatNode;

namespace SdNodeChunk {
inline constexpr USHORT FlatInterior = 0x6554;
inline constexpr USHORT FlatLeaf = 0x6555;
inline constexpr USHORT PooledInterior = 0x6557;
inline constexpr USHORT PooledLeafV0 = 0x6558;  // read only
inline constexpr USHORT FlatHeader = 0x6559;
inline constexpr USHORT PooledLeafV1 = 0x655F;  // read only
inline constexpr USHORT PooledLeaf = 0x6560;    // version 2, the one written
inline constexpr USHORT PooledHeader = 0x6561;
} // namespace SdNodeChunk

inline constexpr ULONG kSdNodeHeaderSize = 6;
inline constexpr ULONG kSdLeafHeaderSize = 22;
inline constexpr ULONG kSdFlatLeafRecordSize = 70;

// Longest name (scene, material, object) accepted on reading, NUL included;
// a longer name chunk is code 2.
inline constexpr std::size_t kSdMaxNameBytes = 65536;

// Reads exactly n bytes of the current chunk. Unlike a plain transfer
// check, a short count fails also when the stream answers "end": a fixed
// record is never partly there. The buffer is cleared first.
void sdReadRecord(ILoad* load, void* data, ULONG n);

// Little-endian packing of one fixed record of at most 128 bytes (the hosts
// we run on are little-endian, as the file format is), written with one
// transfer.
class SdRecordWriter {
public:
    template <typename T> SdRecordWriter& put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        XO_ASSERT(_size + sizeof(T) <= sizeof(_bytes));
        std::memcpy(_bytes + _size, &value, sizeof(T));
        _size += sizeof(T);
        return *this;
    }
    SdRecordWriter& putSpectrum(const CoSpectrumT<float>& s) { return put(s.r).put(s.g).put(s.b); }
    ULONG size() const { return ULONG(_size); }
    const unsigned char* data() const { return _bytes; }
    // diWrite of the record: a short write is code 2.
    void write(ISave* save) const;

private:
    unsigned char _bytes[128];
    std::size_t _size = 0;
};

// One fixed record of n bytes (at most 128) read with sdReadRecord, then
// unpacked in order.
class SdRecordReader {
public:
    SdRecordReader(ILoad* load, ULONG n) : _size(n) {
        XO_ASSERT(n <= sizeof(_bytes));
        sdReadRecord(load, _bytes, n);
    }
    template <typename T> T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        XO_ASSERT(_at + sizeof(T) <= _size);
        std::memcpy(&value, _bytes + _at, sizeof(T));
        _at += sizeof(T);
        return value;
    }
    CoSpectrumT<float> getSpectrum() {
        const float r = get<float>();
        const float g = get<float>();
        const float b = get<float>();
        return CoSpectrumT<float>(r, g, b);
    }

private:
    unsigned char _bytes[128];
    std::size_t _size;
    std::size_t _at = 0;
};

// The vertices read so far for one object, by vertex id. Ids at or above
// the object's vertex-id count are refused (code 2). Vertices are taken from
// the object's pools.
class SdVertexTable {
public:
    explicit SdVertexTable(SdObject& object);

    SdObject& getObject() const { return *_object; }
    // Null when the id has no vertex yet; code 2 for an id out of range.
    SdShootingVertex* find(std::uint32_t id) const;
    void insert(std::uint32_t id, SdShootingVertex* vertex);

private:
    SdObject* _object;
    std::uint32_t _limit;
    // A map rather than an array sized by the count read from the file, so
    // a bogus count costs nothing.
    std::unordered_map<std::uint32_t, SdShootingVertex*> _vertices;
};

// The vertex record.
class SdShootingVertexRecord {
public:
    // Writes the record unless the vertex is marked written, then marks it.
    static void save(SdShootingVertex* vertex, ISave* save);
    // The vertex of corner `corner` of the leaf: from the table when its id
    // is there (nothing is read), else a new vertex of the kind the flags
    // read give, entered in the table, with the sets the version holds.
    static SdShootingVertex* load(ILoad* load, int version, SdShootingLeafNode* leaf, int corner,
                                  SdVertexTable& table);
};

// The walk that writes a face's tree inside an object record.
class SdTreeWriter {
public:
    // Clears the written marks of every vertex of every pooled face tree,
    // so that the next save writes each vertex once again.
    static void clearSavedMarks(SdObject& object);
    // Writes node as one node chunk (interior nodes with their subtrees).
    static void saveTree(SdShootingNode* node, ISave* save);
};

// The walk that reads the face trees of one object record. Made once the
// object's counts are known (flags, vertex-id count, leaf and interior
// counts) and before the first node chunk; finish() runs after the record's
// last chunk.
class SdTreeReader {
public:
    // A pooled object (ShootingMesh) takes nodes and vertices from its pools
    // (created here when missing); a flat object gets _nbLeaves flat leaf
    // and _nbInteriors flat interior records. availableBytes bounds the flat
    // counts: a count whose records could not fit in that many bytes is
    // code 2 (the caller passes the length of the chunk that holds them).
    SdTreeReader(SdObject& object, ULONGLONG availableBytes);
    ~SdTreeReader();
    SdTreeReader(const SdTreeReader&) = delete;
    SdTreeReader& operator=(const SdTreeReader&) = delete;

    static bool isNodeChunk(USHORT id);

    // Reads the node chunk just opened (its id given) as the root of face,
    // which must carry its flags already. A node of the other
    // representation, or one that does not fit the face, is code 2.
    void readRoot(USHORT id, ILoad* load, SdFace& face);

    // After the last chunk: every face has a root (else code 2), every node's
    // host faces lie in the host mesh (else code 2), then a pooled object
    // restores its geometry and links its face edges.
    void finish();

private:
    SdShootingNode* readNode(USHORT id, ILoad* load, SdFace& face, SdShootingNode* parent, int childIndex);
    SdShootingNode* readInterior(USHORT id, ILoad* load, SdFace& face, SdShootingNode* parent, int childIndex);
    SdShootingNode* readLeaf(USHORT id, ILoad* load, SdFace& face, SdShootingNode* parent, int childIndex);

    SdObject* _object;
    bool _pooled;
    std::uint32_t _nextLeaf = 0;
    std::uint32_t _nextInterior = 0;
    int _depth = 0;
    SdVertexTable _table;
};

} // namespace Xo
