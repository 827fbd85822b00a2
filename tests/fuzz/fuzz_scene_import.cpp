// libFuzzer entry point of the scene importer: each input is imported as a
// scene file (every file it names reads as a small OBJ mesh, and exists) and
// as an OBJ file. A clean SceneImportError is the expected way to refuse;
// anything else (a crash, another exception, a hang, runaway memory) is a
// finding. Scene files may use the override material's class, made through
// its class descriptor as a loaded module's class is. Seeds:
// examples/room/room.json, examples/room/chair.obj and override.json.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dll/tov/TovMaterial.h"
#include "dll/tov/support/ModuleInstance.h"
#include "platform/host/app/MaterialRegistry.h"
#include "platform/host/app/ObjImport.h"
#include "platform/host/app/SceneImport.h"

namespace {

const MemorySceneFiles& referencedFiles()
{
    static const MemorySceneFiles files = [] {
        MemorySceneFiles f;
        f.setFallback("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n"
                      "usemtl wood\ns 1\nf 1/1/1 2/1/1 3/1/1\nusemtl fabric\nf 2 4 3\n");
        return f;
    }();
    return files;
}

const MaterialRegistry& registry()
{
    static const MaterialRegistry* const r = [] {
        static int moduleToken;
        SetModuleInstance(&moduleToken);  // the class is named from the module's strings
        static MaterialRegistry m;
        m.Register(Xo::GetTovMaterialClassDesc()->ClassName(),
                   MakeClassDescMaterialMaker(Xo::GetTovMaterialClassDesc()));
        return &m;
    }();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        ImportSceneText(text, "fuzz.json", referencedFiles(), registry());
    } catch (const SceneImportError&) {
    }
    try {
        ImportObjMesh(text, "fuzz.obj");
    } catch (const SceneImportError&) {
    }
    return 0;
}
