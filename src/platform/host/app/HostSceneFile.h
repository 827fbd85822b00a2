#pragma once
// Host scene files (xo-host's save and open), in the host's chunk format:
//
//   0x5300 scene file
//     0x5301 u32 version (1)
//     0x5302 the scene's source, so that open rebuilds the same host scene:
//       0x5303 scene file name, 0x5304 its folder (other files are found
//       there), 0x5305 the scene text, and per file the import read
//       0x5306 { 0x5307 name, 0x5308 content }     (strings: raw bytes)
//     0x5310 per mesh node, in tree order, 0x5311 { 0x5312 u32 node index
//       (tree order, root's children first), 0x5313 mesh, 0x5314 transform }
//     0x5320 i32 current time
//     0x5331 the effect's parameter blocks (the host saves them), per block
//       0x5332 { 0x5333 i32 block id, 0x5334 values: per stored parameter
//       i32 id, u8 kind (0 integer, 1 float), 3 bytes 0, 4 bytes value }
//       at the current time
//     0x5330 the radiosity effect's own chunks
//     (0x5331 and 0x5330 are absent without an effect)
//
// Objects are named by reference ids: the index in ReferenceOrder (nodes
// in tree order, each followed by its object and material, then the
// scene's other materials), the same on both sides.
//
// Reading checks every count, length and index; an error names the file
// and the byte offset of the chunk that is wrong (HostSceneFileError).

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/ILoad.h"
#include "platform/host/app/SceneImport.h"

class ReferenceTarget;
class RadiosityEffect;

namespace Xo {
class TOVRadiosityObject;
}

// What an import read, kept to rebuild the scene from a host scene file.
struct SceneSource {
    std::string fileName;
    std::string folder;
    std::string text;
    std::map<std::string, std::string> files;
};

// Imports the scene file at path and records its source.
ImportedScene ImportSceneRecorded(const std::string& path, SceneSource& source);

class HostSceneFileError : public std::runtime_error {
public:
    HostSceneFileError(const std::string& file, unsigned long long offset, const std::string& message);
};

// The objects reference ids name, in id order.
std::vector<ReferenceTarget*> ReferenceOrder(const ImportedScene& scene);

// Writes the file (replacing it only once complete). effect may be null.
// Throws HostSceneFileError.
void SaveHostScene(const std::string& path, const ImportedScene& scene, const SceneSource& source,
                   Xo::TOVRadiosityObject* effect);

struct OpenedHostScene {
    std::unique_ptr<ImportedScene> scene;
    SceneSource source;
    // Whether the file held the effect's chunks and they loaded.
    bool effectLoaded = false;
};

// Reads the file and rebuilds its scene, which install makes the host's
// scene as soon as it stands; then the effect (may be null) takes its
// parameter values and its chunks, and the loads are finished (post-load
// callbacks). Throws HostSceneFileError (and SceneImportError from the
// embedded scene).
OpenedHostScene OpenHostScene(const std::string& path, Xo::TOVRadiosityObject* effect,
                              const std::function<void(ImportedScene&)>& install);
// The same from a loader holding the file's bytes; path names it in errors.
class ChunkLoader;
OpenedHostScene ReadHostScene(ChunkLoader& loader, const std::string& path, Xo::TOVRadiosityObject* effect,
                              const std::function<void(ImportedScene&)>& install);
