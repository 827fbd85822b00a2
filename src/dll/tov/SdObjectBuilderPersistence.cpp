// The object record of a saved scene: one object's name, header, counters,
// host mesh, faces with their shooting quadtrees, value arrays, material
// table, transform and host corner points, each in its own chunk.
#include <algorithm>
#include <cstring>
#include <string>

#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdShootingPools.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/HostChunkFormats.h"
#include "platform/host/Mesh.h"

namespace Xo {

namespace ObjectChunk {
// These ids are the stored format. saveObject writes them and loadObject switches on them, and an
// id the loader does not know is passed over without an error, so a changed value silently drops
// that part of older scenes. The ids marked read only are still accepted on load but not written
// any more.
inline constexpr USHORT Name = 0x6543;
inline constexpr USHORT OldHeader = 0x6544;  // read only: one-byte flags
inline constexpr USHORT HostMesh = 0x6545;
inline constexpr USHORT OldFaces = 0x6546;   // read only
inline constexpr USHORT Face = 0x6547;
inline constexpr USHORT MaterialTable = 0x6549;
inline constexpr USHORT Transform = 0x6550;
inline constexpr USHORT CornerPoints = 0x6551;
inline constexpr USHORT HostFaceRatio = 0x6552;
inline constexpr USHORT Faces = 0x6553;
inline constexpr USHORT OldCounters = 0x6556;  // read only
inline constexpr USHORT Header = 0x655A;
inline constexpr USHORT FirstValues = 0x655B;
inline constexpr USHORT SecondValues = 0x655C;
inline constexpr USHORT Counters2 = 0x655D;    // read only
inline constexpr USHORT Counters = 0x655E;
} // namespace ObjectChunk

namespace {

[[noreturn]] void badData() { throwIOError(IO_ERROR); }

// The smallest chunk header a host stream writes; bounds counts of chunks.
constexpr ULONGLONG kMinChunkHeader = 6;

// IO_END passes like IO_OK, so a host loader that reports the end of its chunk does not fail the
// load. Other results are thrown with their own code.
void checkHost(IOResult r) {
    if (r != IO_OK && r != IO_END) throwIOError(std::uint32_t(r));
}

// Bytes of the open chunk after its header, for bounding counts.
struct ChunkBudget {
    // Starts at the length of the open chunk and shrinks only through take; check leaves it as it
    // is.
    ULONGLONG left;
    void take(ULONGLONG n) {
        // Compared before subtracting because left is unsigned: going below zero would wrap to a
        // huge budget and let later checks pass.
        if (n > left) badData();
        left -= n;
    }
    // n records of size bytes must still fit.
    void check(ULONGLONG n, ULONGLONG size) const {
        // Divides instead of multiplying, since n * size could overflow for a damaged count. With
        // 100 bytes left and records of 12, 100 / 12 is 8, so 8 records pass and 9 throw.
        if (size != 0 && n > left / size) badData();
    }
};

// Writes two counts and then all spectra as one block. first + second must equal values.size(),
// because readSpectra takes the sum as the number of spectra that follow.
void writeSpectra(ISave* save, const std::vector<CoSpectrumT<float>>& values, std::uint32_t first,
                  std::uint32_t second) {
    SdRecordWriter w;
    w.put(std::int32_t(first)).put(std::int32_t(second));
    w.write(save);
    if (!values.empty()) diWrite(save, values.data(), ULONG(values.size() * sizeof(CoSpectrumT<float>)));
}

// The counts are checked against the chunk length before anything is allocated, so a damaged count
// cannot ask for a huge buffer. Only their sum is used; the split point is not kept.
void readSpectra(ILoad* load, ULONGLONG length, std::vector<CoSpectrumT<float>>& values) {
    ChunkBudget budget{length};
    budget.take(8);
    SdRecordReader r(load, 8);
    const std::int32_t first = r.get<std::int32_t>();
    const std::int32_t second = r.get<std::int32_t>();
    if (first < 0 || second < 0) badData();
    // Widened before adding, because the sum of two large 32-bit counts does not fit a signed
    // 32-bit value.
    const ULONGLONG n = ULONGLONG(first) + ULONGLONG(second);
    budget.check(n, sizeof(CoSpectrumT<float>));
    std::vector<CoSpectrumT<float>> read(n);
    if (n) sdReadRecord(load, read.data(), ULONG(n * sizeof(CoSpectrumT<float>)));
    // Swapped in only after the whole read succeeded, so a throw leaves values as it was.
    values.swap(read);
}

// Flags of the single flat leaf of an old-form face, from the face's flags.
std::uint16_t oldLeafFlags(std::uint16_t faceFlags) {
    // An old-form face is one triangle with one leaf, so both flags are set whatever the face
    // flags say; the rest are translated bit by bit.
    std::uint16_t flags = SdShootingNode::Leaf | SdShootingNode::Triangle;
    if (faceFlags & SdFace::Excluded) flags |= SdShootingNode::Excluded;
    if (faceFlags & SdFace::Luminous) flags |= 0x100;
    if (faceFlags & SdFace::TwoSided) flags |= SdShootingNode::BackSide;
    return flags;
}

} // namespace

// Writes the chunks in an order loadObject depends on: Header and Counters must precede Faces,
// because the loader sizes the face array from the header and refuses either chunk once faces are
// read. A throw leaves the record incomplete in the stream.
void SdObjectBuilder::saveObject(SdObject& object, ISave* save,
                                 const std::unordered_map<const SdMaterial*, std::uint32_t>& materialIndex) {
    // Such an object is stored with zero faces, leaves, interiors and triangles. The loader clears
    // the flag and goes by the zero counts.
    const bool noFaces = (object._flags & SdObject::NoFaces) != 0;
    {
        DiSaveChunk chunk(save, ObjectChunk::Name);
        const std::string& name = object._name.str();
        // The terminating zero is stored too, so "Box" takes 4 bytes; the loader cuts the name at
        // the first zero.
        diWrite(save, name.c_str(), ULONG(name.size() + 1));
    }
    {
        DiSaveChunk chunk(save, ObjectChunk::Header);
        SdRecordWriter w;
        // The record is 46 bytes: 2 for the flags, 12 for id, vertex id count and area, 24 for the
        // bounds, 8 for node reference and face count. The loader reads exactly this size, so a
        // field added here needs a new chunk id.
        w.put(object._flags).put(std::int32_t(object._id)).put(std::int32_t(object._nbVertexIds)).put(object._area);
        // All three minima come first, then all three maxima, not one min/max pair per axis.
        for (int i = 0; i < 3; ++i) w.put(object._bounds[i].min);
        for (int i = 0; i < 3; ++i) w.put(object._bounds[i].max);
        w.put(std::int32_t(save->GetRefID(object._node)));
        w.put(std::int32_t(noFaces ? 0 : object._nbFaces));
        w.write(save);
    }
    {
        DiSaveChunk chunk(save, ObjectChunk::HostFaceRatio);
        diWriteValue(save, object._hostFaceRatio);
    }
    {
        DiSaveChunk chunk(save, ObjectChunk::Counters);
        SdRecordWriter w;
        // Seven 4-byte values, 28 bytes. The older counter chunks hold the first three or the
        // first six of them, so the order must stay.
        w.put(std::int32_t(noFaces ? 0 : object._nbLeaves))
            .put(std::int32_t(noFaces ? 0 : object._nbInteriors))
            .put(std::int32_t(noFaces ? 0 : object._nbTriangles))
            .put(std::int32_t(object._nbBackVertexIds))
            .put(std::int32_t(object._nbEmissionRuns))
            .put(std::int32_t(object._reserved))
            .put(std::int32_t(object.getPreshootStamp()));
        w.write(save);
    }
    {
        DiSaveChunk chunk(save, ObjectChunk::HostMesh);
        // An object without a mesh still gets a mesh chunk, holding an empty mesh.
        static const Mesh empty;
        checkHost(SaveMeshChunk(save, object._meshPtr ? *object._meshPtr : empty));
    }
    const std::uint32_t nbFaces = object.getNbFaces();
    {
        DiSaveChunk chunk(save, ObjectChunk::Faces);
        // Marks from an earlier save must be gone before the first tree of this object is written.
        SdTreeWriter::clearSavedMarks(object);
        for (std::uint32_t f = 0; f < nbFaces; ++f) {
            const SdFace& face = object._faces[f];
            {
                // The face chunk closes before its tree is written, so the tree's chunks follow it
                // as siblings. The loader gives a root to the face chunk read last, which makes
                // this alternation part of the format.
                DiSaveChunk faceChunk(save, ObjectChunk::Face);
                SdRecordWriter w;
                w.put(face._flags).put(face._material).put(face._area);
                w.write(save);
            }
            if (!face._root) throwIOError(IO_ERROR);
            SdTreeWriter::saveTree(face._root, save);
        }
    }
    if (nbFaces > 0) {
        const std::uint32_t sides = object._nbBackVertexIds;
        if (!object._directValues.empty()) {
            DiSaveChunk chunk(save, ObjectChunk::FirstValues);
            // The last sides values form the second count. With 10 values and 4 back vertex ids
            // the counts are 6 and 4; with only 3 values the minimum makes them 0 and 3 instead of
            // letting the unsigned subtraction wrap.
            const std::uint32_t first = std::uint32_t(object._directValues.size()) - std::min<std::uint32_t>(
                                            sides, std::uint32_t(object._directValues.size()));
            writeSpectra(save, object._directValues, first, std::uint32_t(object._directValues.size()) - first);
        }
        if (!object._directValues2.empty()) {
            DiSaveChunk chunk(save, ObjectChunk::SecondValues);
            const std::uint32_t first = std::uint32_t(object._directValues2.size()) - std::min<std::uint32_t>(
                                            sides, std::uint32_t(object._directValues2.size()));
            writeSpectra(save, object._directValues2, first, std::uint32_t(object._directValues2.size()) - first);
        }
        DiSaveChunk chunk(save, ObjectChunk::MaterialTable);
        diWriteValue(save, std::int32_t(object._materials.size()));
        // Table order must be kept, because faces store positions in this table. Each entry in
        // turn is the material's index in the scene.
        for (const SdMaterial* material : object._materials) {
            auto it = materialIndex.find(material);
            if (it == materialIndex.end()) throwIOError(IO_ERROR);
            diWriteValue(save, std::int32_t(it->second));
        }
    }
    {
        DiSaveChunk chunk(save, ObjectChunk::Transform);
        checkHost(SaveMatrix3Chunk(save, object._transform));
    }
    // Only whole triples are written: of 7 points, 7 / 3 * 3 = 6 go out.
    if (!object._hostCornerPositions.empty() && !noFaces) {
        DiSaveChunk chunk(save, ObjectChunk::CornerPoints);
        // Three points per host face.
        const std::size_t n = object._hostCornerPositions.size() / 3 * 3;
        // The points are written as raw memory, and the loader counts 36 bytes per host face, so a
        // padded Point3 would break the format.
        static_assert(sizeof(Point3) == 12);
        if (n) diWrite(save, object._hostCornerPositions.data(), ULONG(n * sizeof(Point3)));
    }
}

// Reads chunks until the level ends, checking order where one chunk depends on another, and runs
// the checks that span chunks at the end. The object is returned only when all of them pass; a
// throw destroys the partly filled one. The material pointers are borrowed from the caller's
// array.
std::unique_ptr<SdObject> SdObjectBuilder::loadObject(SdObjectBuilder& record, ILoad* load,
                                                      SdMaterial* const* materials, std::uint32_t nbMaterials,
                                                      std::int32_t& nodeRefId) {
    (void)record;
    auto object = std::make_unique<SdObject>();
    SdObject& o = *object;
    nodeRefId = -1;
    bool haveHeader = false, haveFaces = false, haveTransform = false;
    // Held here until the Faces chunk, where it is applied only to an object with a shooting mesh.
    // Counter chunks without a stamp leave this value.
    std::uint32_t preshootStamp = 0xFFFFFFFFu;
    std::unique_ptr<SdTreeReader> reader;

    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        switch (chunk.id()) {
        case ObjectChunk::Name: {
            // Checked before the buffer is allocated.
            if (chunk.length() > kSdMaxNameBytes) badData();
            std::string bytes(std::size_t(chunk.length()), '\0');
            if (!bytes.empty()) sdReadRecord(load, bytes.data(), ULONG(bytes.size()));
            // The string's own terminator bounds strlen even when the stored bytes hold no zero.
            bytes.resize(std::strlen(bytes.c_str()));
            o._name = LiString(bytes);
            break;
        }
        case ObjectChunk::OldHeader:
        case ObjectChunk::Header: {
            if (haveFaces) badData();  // the faces were sized by an earlier header
            const bool old = chunk.id() == ObjectChunk::OldHeader;
            // The two forms differ only in the width of the flags: 1 + 44 or 2 + 44 bytes.
            const ULONG size = old ? 45 : 46;
            SdRecordReader r(load, size);
            o._flags = old ? std::uint16_t(r.get<std::uint8_t>()) : r.get<std::uint16_t>();
            o._nbValueSets = (o._flags & SdObject::ThreeValueSets) ? 3 : 2;
            o._flags &= std::uint16_t(~SdObject::NoFaces);
            o._id = std::uint32_t(r.get<std::int32_t>());
            const std::int32_t nbVertexIds = r.get<std::int32_t>();
            o._area = r.get<float>();
            for (int i = 0; i < 3; ++i) o._bounds[i].min = r.get<float>();
            for (int i = 0; i < 3; ++i) o._bounds[i].max = r.get<float>();
            nodeRefId = r.get<std::int32_t>();
            const std::int32_t nbFaces = r.get<std::int32_t>();
            // Rejected while still signed; converted first, -1 would become 4294967295 faces.
            if (nbVertexIds < 0 || nbFaces < 0) badData();
            o._nbVertexIds = std::uint32_t(nbVertexIds);
            o._nbFaces = std::uint32_t(nbFaces);
            o._lightPaint.clear();
            o._lightPaintVertexCount = o._nbVertexIds;
            haveHeader = true;
            break;
        }
        case ObjectChunk::HostFaceRatio:
            o._hostFaceRatio = SdRecordReader(load, 4).get<float>();
            break;
        case ObjectChunk::OldCounters:
        case ObjectChunk::Counters2:
        case ObjectChunk::Counters: {
            // Counters after the faces would come too late: the old face form sets the counts
            // itself, and the stamp is applied while the faces are read.
            if (haveFaces) badData();
            // Three, six or seven 4-byte values, depending on the chunk id.
            const ULONG size = chunk.id() == ObjectChunk::OldCounters ? 12 : chunk.id() == ObjectChunk::Counters2 ? 24 : 28;
            SdRecordReader r(load, size);
            const std::int32_t leaves = r.get<std::int32_t>();
            const std::int32_t interiors = r.get<std::int32_t>();
            const std::int32_t triangles = r.get<std::int32_t>();
            if (leaves < 0 || interiors < 0 || triangles < 0) badData();
            o._nbLeaves = std::uint32_t(leaves);
            o._nbInteriors = std::uint32_t(interiors);
            o._nbTriangles = std::uint32_t(triangles);
            if (size >= 24) {
                o._nbBackVertexIds = std::uint32_t(r.get<std::int32_t>());
                r.get<std::int32_t>();  // emission runs: counted again when the scene is finished
                o._reserved = std::uint32_t(r.get<std::int32_t>());
            }
            preshootStamp = size == 28 ? std::uint32_t(r.get<std::int32_t>()) : 0xFFFFFFFFu;
            break;
        }
        case ObjectChunk::HostMesh:
            checkHost(LoadMeshChunk(load, *o._meshPtr));
            // Geometry cached before the load would not match the mesh just read.
            o._meshPtr->InvalidateGeomCache();
            o._meshPtr->checkNormals();
            break;
        case ObjectChunk::OldFaces: {
            // The header must come first: its face count sizes the arrays and its vertex id count
            // bounds the corner ids. A second face chunk of either form is refused.
            if (!haveHeader || haveFaces) badData();
            haveFaces = true;
            ChunkBudget budget{chunk.length()};
            // A face chunk holds its header and 48 bytes.
            budget.check(o._nbFaces, kMinChunkHeader + 48);
            // Old-form faces are built on flat leaves, one per face, so the object must not claim
            // a shooting mesh.
            o._flags &= std::uint16_t(~SdObject::ShootingMesh);
            o._faces = std::make_unique<SdFace[]>(o._nbFaces);
            o._flatNodes = std::make_unique<SdFlatNode[]>(o._nbFaces);
            o._flatInteriors.reset();
            std::uint32_t cursor = 0;
            while (diOpenNextChunk(load)) {
                DiLoadChunk sub(load);
                if (sub.id() == ObjectChunk::Face) {
                    // Surplus face chunks are stopped before they index past the arrays; too few
                    // are caught after the loop.
                    if (cursor >= o._nbFaces) badData();
                    SdFace& face = o._faces[cursor];
                    SdFlatNode& leaf = o._flatNodes[cursor];
                    // 8 bytes of flags, material and area, 16 of three vertex ids and the index,
                    // 24 of two spectra.
                    SdRecordReader r(load, 8 + 16 + 24);
                    face._flags = r.get<std::uint16_t>();
                    face._material = r.get<std::uint16_t>();
                    face._area = r.get<float>();
                    for (int k = 0; k < 3; ++k) {
                        leaf._vertexIds[k] = std::uint32_t(r.get<std::int32_t>());
                        // A negative id is caught as well: -1 becomes 4294967295, above any count
                        // the header can give.
                        if (leaf._vertexIds[k] >= o._nbVertexIds) badData();
                    }
                    leaf._index = std::uint32_t(r.get<std::int32_t>());
                    leaf._reflectance = r.getSpectrum();
                    leaf._transmittance = r.getSpectrum();
                    leaf._flags = oldLeafFlags(face._flags);
                    leaf._hostFace = cursor;
                    // Face and leaf point at each other inside the two arrays, so neither array
                    // may be replaced alone.
                    leaf._face = &face;
                    leaf._area = face._area;
                    face._object = &o;
                    face._hostFace = cursor;
                    face._root = &leaf;
                    // The single leaf is the node at every corner; the fourth slot is filled for
                    // triangles too.
                    for (int k = 0; k < 4; ++k) face._cornerNodes[k] = &leaf;
                    ++cursor;
                }
                sub.close();
            }
            if (cursor != o._nbFaces) badData();
            // Replaces whatever a counter chunk said: one leaf per face, all triangles, no
            // interiors.
            o._nbLeaves = o._nbFaces;
            o._nbTriangles = o._nbFaces;
            o._nbInteriors = 0;
            break;
        }
        case ObjectChunk::Faces: {
            if (!haveHeader || haveFaces) badData();
            haveFaces = true;
            ChunkBudget budget{chunk.length()};
            // 14 bytes per face is a lower bound; the tree chunks come on top and are not counted
            // here.
            budget.check(o._nbFaces, kMinChunkHeader + 8);
            o._faces = std::make_unique<SdFace[]>(o._nbFaces);
            // Declared outside the loop because finish runs only after the last chunk.
            reader = std::make_unique<SdTreeReader>(o, chunk.length());
            if (o.hasShootingMesh()) o.setPreshootStamp(preshootStamp);
            std::uint32_t cursor = 0;
            SdFace* current = nullptr;
            while (diOpenNextChunk(load)) {
                DiLoadChunk sub(load);
                if (sub.id() == ObjectChunk::Face) {
                    if (cursor >= o._nbFaces) badData();
                    // Stays on this face after its chunk closes, so that the node chunk that
                    // follows finds its owner.
                    current = &o._faces[cursor++];
                    SdRecordReader r(load, 8);
                    current->_flags = r.get<std::uint16_t>();
                    current->_material = r.get<std::uint16_t>();
                    current->_area = r.get<float>();
                    current->_object = &o;
                } else if (SdTreeReader::isNodeChunk(sub.id())) {
                    // Refuses a tree before any face and a second root for the same face.
                    if (!current || current->_root) badData();
                    reader->readRoot(sub.id(), load, *current);
                }
                sub.close();
            }
            if (cursor != o._nbFaces) badData();
            break;
        }
        case ObjectChunk::FirstValues:
            readSpectra(load, chunk.length(), o._directValues);
            break;
        case ObjectChunk::SecondValues:
            readSpectra(load, chunk.length(), o._directValues2);
            break;
        case ObjectChunk::MaterialTable: {
            ChunkBudget budget{chunk.length()};
            budget.take(4);
            const std::int32_t n = SdRecordReader(load, 4).get<std::int32_t>();
            // The table count and the faces' material positions are 16-bit, so a larger table
            // could not be addressed.
            if (n < 0 || n > 0xFFFF) badData();
            budget.check(ULONGLONG(n), 4);
            std::vector<SdMaterial*> table(std::size_t(n), nullptr);
            for (SdMaterial*& m : table) {
                const std::int32_t index = SdRecordReader(load, 4).get<std::int32_t>();
                if (index < 0 || std::uint32_t(index) >= nbMaterials) badData();
                m = materials[index];
            }
            o._materials.swap(table);
            o._nbMaterials = std::uint16_t(n);
            break;
        }
        case ObjectChunk::Transform:
            checkHost(LoadMatrix3Chunk(load, o._transform));
            haveTransform = true;
            break;
        case ObjectChunk::CornerPoints: {
            // 36 bytes are three points of 12. A partial triple at the end is ignored: 80 bytes
            // give n = 2, and 72 are read.
            const ULONGLONG n = chunk.length() / 36;
            // The read below takes a 32-bit byte count, which a larger value would cut short.
            if (n * 36 > 0xFFFFFFFFull) badData();
            std::vector<Point3> points(std::size_t(n * 3));
            if (n) sdReadRecord(load, points.data(), ULONG(n * 36));
            o._hostCornerPositions.swap(points);
            break;
        }
        default:
            break;
        }
        chunk.close();
    }

    // An object stored without a transform chunk gets the identity.
    if (!haveTransform) o._transform.IdentityMatrix();
    // Every face names a material of the object's table.
    for (std::uint32_t f = 0; f < o._nbFaces && o._faces; ++f)
        if (o._faces[f]._material >= o._materials.size()) badData();
    // The header promised faces but no face chunk came.
    if (o._nbFaces && !o._faces) badData();
    if (reader) reader->finish();
    o._nbValueSets = (o._flags & SdObject::ThreeValueSets) ? 3 : 2;
    return object;
}

} // namespace Xo
