// libFuzzer entry point of the host scene file reader (xo-host's open):
// each input is read as a scene file without a radiosity effect, its
// embedded scene imported and its saved meshes applied. A clean
// HostSceneFileError or SceneImportError is the expected way to refuse;
// anything else is a finding. Seeds: scene files the host app tests save.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/ChunkStream.h"
#include "platform/host/app/HostSceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ChunkLoader loader(std::vector<std::uint8_t>(data, data + size));
    try {
        OpenedHostScene opened = ReadHostScene(loader, "fuzz.scene", nullptr, [](ImportedScene&) {});
        // What was read is a scene the host can walk.
        (void)ReferenceOrder(*opened.scene);
    } catch (const HostSceneFileError&) {
    } catch (const SceneImportError&) {
    }
    return 0;
}
