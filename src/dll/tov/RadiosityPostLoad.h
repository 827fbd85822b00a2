// What a solution load keeps until every node of the file exists: the
// records as read (naming their nodes by reference id, node handle or xref
// index and name), the node tables, the loaded xref-file table and the
// scene builder holding the loaded scene. The host calls Proc once the
// nodes exist; RadiositySolution::RebuildAfterLoad then consumes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dll/tov/RadiositySolution.h"
#include "dll/tov/core/radiosity/rf/RfEngine.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "platform/host/ILoad.h"
#include "platform/host/Interval.h"

class INode;

namespace Xo {

class SdEnvironment;

// An object record as read, not yet bound to a node. The id read and the
// node bound are kept apart: a record whose node already has a record keeps
// its id and no node.
struct LoadedObjectRecord {
    std::int32_t refId = -1;
    INode* node = nullptr;
    std::int32_t index = -1;
    std::int32_t xrefIndex = -1;
    std::string name;
    Interval validity = NEVER;
    std::uint8_t flags = 0;
    float meshingSize = 0.0f;
    float initialMeshSize = 0.0f;
    float minimumMeshSize = 0.0f;
    float contrastThreshold = 0.0f;
    std::uint8_t adaptive = 255;  // 255: not overridden, else 0 or 1
    SdLightPaintMap lightPaint;
    std::uint32_t lightPaintCount = 0;
};

struct LoadedLightRecord {
    std::int32_t refId = -1;
    INode* node = nullptr;
    std::int32_t index = -1;
    std::int32_t xrefIndex = -1;
    std::string name;
    Interval validity = NEVER;
    std::uint8_t flags = 0;
    std::uint16_t kind = 0;
    std::uint16_t secondKind = 16;
};

// The xref-file table as read, matched against the reopened scene: per
// entry its parent entry, its number in the parent's xref list, its file
// name, the resolved xref root and the nodes below it by name (a name two
// nodes hold maps to null).
class LoadedXrefTable : public RfXrefLookup {
public:
    struct Entry {
        std::int32_t parent = -1;
        std::int32_t xrefNumber = -1;
        std::string name;
        INode* root = nullptr;
        std::unordered_map<std::string, INode*> nodes;
    };

    std::vector<Entry> entries;

    std::uint32_t getNbEntries() const override { return std::uint32_t(entries.size()); }
    bool isResolved(std::uint32_t entry) const override {
        return entry < entries.size() && entries[entry].root != nullptr;
    }
    INode* findNodeByName(std::uint32_t entry, const LiString& name) const override;
};

class RadiositySolution::PostLoad : public PostLoadCallback {
public:
    PostLoad(RadiosityEffectLink* effect, RadiositySolution* solution);
    ~PostLoad() override;
    PostLoad(const PostLoad&) = delete;
    PostLoad& operator=(const PostLoad&) = delete;

    void Proc(ILoad* load) override;
    int Priority() override { return 9; }

    // Registers with the stream; a PostLoad destroyed before it ran
    // withdraws itself.
    void RegisterWith(ILoad* load);
    bool IsRegistered() const { return _registeredWith != nullptr; }
    bool HasRun() const { return _hasRun; }

    RadiosityEffectLink* effect;
    RadiositySolution* solution;
    // The builder holding the loaded scene; null when the file held none.
    std::unique_ptr<SdSceneBuilder> sceneBuilder;
    std::vector<LoadedObjectRecord> objectRecords;
    std::vector<LoadedLightRecord> lightRecords;
    std::vector<std::int32_t> hiddenIds;
    std::vector<std::pair<std::int32_t, std::uint64_t>> propertyChanges;
    LoadedXrefTable xref;
    // (object id, reference id of its node) of every object of the loaded
    // scene; the nodes are bound in Proc, after the file.
    std::vector<std::pair<std::uint32_t, std::int32_t>> sceneObjectNodes;
    SdEnvironment* loadedEnvironment = nullptr;
    RCShdPtr<SdScene> loadedScene;  // set by Proc
    bool displayActive = false;
    bool convergencePresent = false;
    bool objectIdsAreRefIds = true;
    bool lightIdsAreRefIds = true;
    int meshingVersion = 0;
    bool sceneLoaded = false;
    bool hiddenMayHoldLights = true;

private:
    ILoad* _registeredWith = nullptr;
    bool _hasRun = false;
};

} // namespace Xo
