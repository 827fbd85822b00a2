// Counted base of the radiosity engine. It links the engine's flat array of
// patch records to the scene's objects: where each object's front patches
// and back-side (twin) patches start, and which host node each object was
// made from, so that a saved solution can be re-attached to a rebuilt scene.
//
// Patch array layout: front patches of object o are [_firstPatch[o],
// _firstPatch[o] + o's leaves), objects in id order; all twin patches follow
// all front patches, object o owning [_firstTwinPatch[o], next object's
// entry or _nbTotalPatches). An object flagged NoFaces owns empty ranges.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "platform/host/IOResult.h"
#include "primitives/CoSpectrum.h"
#include "resmgt/LiString.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

class INode;
class ILoad;
class ISave;

namespace Xo {

class SdFace;
class SdFlatNode;
class SdObject;
struct LuminanceHistogram;
class XmlElement;

// What re-binding saved objects needs of the solution's xref table: its
// entries, whether one is resolved, and a node of it found by name.
class RfXrefLookup {
public:
    virtual ~RfXrefLookup() = default;
    virtual std::uint32_t getNbEntries() const = 0;
    virtual bool isResolved(std::uint32_t entry) const = 0;
    virtual INode* findNodeByName(std::uint32_t entry, const LiString& name) const = 0;
};

// What saving needs of the solution's xref table: the index of the xref
// record a host node belongs to (as written earlier in the same save), or a
// negative value for a node of the main file.
class RfXrefIndex {
public:
    virtual ~RfXrefIndex() = default;
    virtual std::int32_t getXrefRecordIndex(INode* node) const = 0;
};

// Chunk ids of the saved base tables.
namespace RfChunk {
inline constexpr USHORT Tables = 0x64BD;      // u32 nbPatches, u32 n, n x u32 first patch
inline constexpr USHORT TwinTables = 0x64BE;  // u32 nbTotalPatches, u32 m, m x u32 first twin
inline constexpr USHORT Nodes = 0x64BF;       // u32 n, n x i32 host reference id
inline constexpr USHORT XrefObject = 0x64C0;  // holds XrefIndices and XrefName
inline constexpr USHORT XrefIndices = 0x64C1; // u32 object id, u32 xref record index
inline constexpr USHORT XrefName = 0x64C2;    // node name with its zero byte
} // namespace RfChunk

class RfEngine : public RCBase<LkCounter<long int>> {
public:
    // An object of a loaded solution whose node is named through an xref.
    struct SavedObjectRecord {
        std::uint32_t objectIndex = 0;
        std::int32_t xrefIndex = -1;
        LiString nodeName;
    };

    // Empty tables; for an engine that is about to be loaded.
    RfEngine();
    // Takes a reference to the scene (an empty pointer throws the null
    // pointer exception) and builds the tables from it.
    explicit RfEngine(const RCShdPtr<SdScene>& scene);
    ~RfEngine() override;

    RfEngine(const RfEngine&) = delete;
    RfEngine& operator=(const RfEngine&) = delete;

    // ---- operations the engine completes
    virtual void computeLuminanceStatistics(LuminanceHistogram& histogram) = 0;
    // Attaches a scene: re-binds pending saved objects by name, renumbers
    // the scene's objects to match the saved tables, rebuilds the node and
    // twin tables when their length does not match. False when a rebuilt
    // twin table's total would not fit 32 bits (tables of a damaged file).
    virtual bool setScene(const RCShdPtr<SdScene>& scene, const RfXrefLookup* lookup);
    // Sets or clears the object's NoFaces flag by whether the tables still
    // describe it; a change drops the object's lighting values.
    virtual void validateObject(SdObject& object);
    virtual void getPatchRadiance(std::uint32_t patch, CoSpectrumT<float>* total, CoSpectrumT<float>* indirect,
                                  CoSpectrumT<float>* last, bool backSide) = 0;
    virtual bool hasTwinPatch(std::uint32_t patch) const = 0;
    // The reads of a reconstruction: from beginPatchReads to endPatchReads
    // (both on one thread) the solution does not change, and
    // getPatchRadiance may be called from any thread without waiting for the
    // engine. The base has nothing to hold.
    virtual void beginPatchReads() {}
    virtual void endPatchReads() {}

    // ---- persistence
    // Reads the table chunks of the current level (merge appends to the
    // tables in memory). Node entries are back-patched by the stream once
    // the host has loaded every node, so the node table must not change size
    // until the stream has finished. Returns the end-of-chunks result;
    // failures throw Xo::IOErrorEx (code 2 for a missing 0x64BD chunk, a
    // count or index outside its chunk or table, a second node table).
    virtual IOResult load(ILoad* stream, bool merge);
    // The engine's reader of the legacy XML document. The base has no
    // document form of its own and refuses it (Xo::SdEx::ExXmlError).
    virtual void readXml(std::istream& in, bool merge);
    // Writes 0x64BD, 0x64BF, 0x64BE and the 0x64C0 records of xref nodes.
    virtual void save(ISave* stream, const RfXrefIndex* xref);
    // The base part of the legacy document: the element "base_engine".
    void readBaseXml(const XmlElement& element, bool merge);
    const std::vector<SavedObjectRecord>* getPendingObjects() const { return _pendingObjects.get(); }

    // ---- tables
    RCShdPtr<SdScene> getScene() const { return _scene; }
    // Global index of a flat leaf: its object's first patch plus its index.
    std::uint32_t getPatchIndex(const SdFlatNode* leaf) const;
    // First patch of the face's object plus the index of the node holding
    // the face's corner 0.
    std::uint32_t getFacePatchIndex(const SdFace* face) const;
    // Recomputes both patch tables and the totals from the scene, by
    // position in its object vector.
    void buildIndexTables();
    // Twin records the object contributes: one per non-excluded leaf of a
    // flattened tree of a two-sided, non-excluded face.
    static std::uint32_t countTwinPatches(const SdObject& object);
    // size null entries, then each scene object's node at its id (when below size).
    void rebuildNodeTable(std::vector<INode*>& table, std::size_t size) const;

    std::uint32_t getNbPatches() const { return _nbPatches; }
    std::uint32_t getNbTotalPatches() const { return _nbTotalPatches; }
    const std::vector<std::uint32_t>& getFirstPatchTable() const { return _firstPatch; }
    const std::vector<std::uint32_t>& getFirstTwinPatchTable() const { return _firstTwinPatch; }
    const std::vector<INode*>& getObjectNodes() const {
        takeLoadedNodes();
        return _objectNodes;
    }
    // Records to bind at the next setScene (normally filled by loading).
    void setPendingObjects(std::unique_ptr<std::vector<SavedObjectRecord>> records) {
        _pendingObjects = std::move(records);
    }
    bool hasPendingObjects() const { return _pendingObjects != nullptr; }

protected:
    // A load made of several table levels (one per engine chunk 0x3856):
    // beginTablesLoad starts it, loadTables reads one level. At most one node
    // table is accepted between two starts.
    void beginTablesLoad() { _nodeTableRead = false; }
    void loadTables(ILoad* stream, bool merge);

    RCShdPtr<SdScene> _scene;
    std::vector<std::uint32_t> _firstPatch;
    // Entries from _loadedNodesBase on are filled from _loadedNodeCells,
    // which the stream patches once every host node exists (the cells stay
    // alive until then even when this engine is gone).
    mutable std::vector<INode*> _objectNodes;
    std::vector<std::uint32_t> _firstTwinPatch;
    std::uint32_t _nbPatches = 0;
    std::uint32_t _nbTotalPatches = 0;
    std::unique_ptr<std::vector<SavedObjectRecord>> _pendingObjects;

private:
    // Copies the back-patched cells of the last node table into the table.
    void takeLoadedNodes() const;

    mutable std::vector<std::shared_ptr<void*>> _loadedNodeCells;
    mutable std::size_t _loadedNodesBase = 0;
    bool _nodeTableRead = false;
};

} // namespace Xo
