#pragma once
// The JSON scene importer: a scene file (see examples/README.md) becomes a
// tree of host nodes with their meshes, materials, lights and camera, plus
// the scene's units, exposure control and the "radiosity" section, kept as
// it stands for the effect's parameter blocks.
//
// Every count and index is checked; every error is a SceneImportError that
// names the file and line (the scene's, or an OBJ file's).

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host/ExposureControl.h"
#include "platform/host/INode.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Mtl.h"
#include "platform/host/app/MaterialRegistry.h"
#include "platform/host/app/SceneFiles.h"
#include "platform/host/app/SceneImportError.h"

class CoreInterface;

// The scene's system unit: unitType (UNITS_INCHES .. UNITS_KILOMETERS)
// times a scale; one system unit is metresPerUnit metres.
struct SceneUnits {
    int unitType = UNITS_METERS;
    double scale = 1.0;
    double metresPerUnit = 1.0;
};

// Sets the host's master scale of every unit type for these units.
void ApplySceneUnits(const SceneUnits& units);

struct ImportedScene {
    std::string fileName;
    // A scene root with the file's nodes under it.
    std::unique_ptr<INode> root;
    SceneUnits units;
    // The file's materials, in file order.
    std::vector<std::shared_ptr<Mtl>> materials;
    // Null when the file has no exposure control.
    std::shared_ptr<ExposureControl> exposure;
    // The node whose camera the viewport shows, or null.
    INode* camera = nullptr;
    // The "radiosity" object as written (empty object when absent) and its line.
    nlohmann::json radiosity = nlohmann::json::object();
    int radiosityLine = 0;

    // Null when no material has that name.
    Mtl* FindMaterial(const std::string& name) const;
    // Makes this the host's scene: the core's root and the master scale.
    // The scene must outlive its use by the core.
    void Install(CoreInterface& core) const;
};

// Files larger than these are refused.
constexpr std::size_t kMaxSceneFileBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxObjFileBytes = std::size_t(256) << 20;

// Reads the scene file at path; referenced files are taken relative to its
// folder. Throws SceneImportError.
ImportedScene ImportScene(const std::string& path, const MaterialRegistry& registry = MaterialRegistry::Global());

// Imports scene text; fileName names it in messages; files supplies the
// files it references. Throws SceneImportError.
ImportedScene ImportSceneText(const std::string& text, const std::string& fileName, const SceneFiles& files,
                              const MaterialRegistry& registry = MaterialRegistry::Global());
