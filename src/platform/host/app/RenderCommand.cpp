/*
 * Carries out a script's render command: onRender gathers size, output path, solution meshes and
 * the current effect into a request, and RenderScene turns it into renderer settings, renders once
 * and writes that one image to two files. Failures leave RenderScene as exceptions, and onRender
 * rethrows them with the command's file and line.
 */
#include "platform/host/app/RenderCommand.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/host/CoreInterface.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/app/HostProgram.h"
#include "platform/host/app/SceneImport.h"
#include "platform/host/render/HostRenderer.h"

// Only a lower-case ending is cut: view.png gives view.pfm, but view.PNG gives view.PNG.pfm. The
// length test comes first because size() - 4 would wrap on shorter names.
std::string PfmPathFor(const std::string& pngPath) {
    const std::string stem = pngPath.size() >= 4 && pngPath.compare(pngPath.size() - 4, 4, ".png") == 0
                                 ? pngPath.substr(0, pngPath.size() - 4)
                                 : pngPath;
    return stem + ".pfm";
}

void RenderScene(const ImportedScene& scene, RadiosityEffect* effect, const RenderRequest& request,
                 std::ostream& out) {
    HostRenderSettings settings;
    settings.width = request.width;
    settings.height = request.height;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. 16 cores
    // give 8 threads; an explicit request is not capped.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    settings.threads = request.threads > 0 ? request.threads : int(std::min(cores, 8u));
    settings.time = GetCOREInterface()->GetTime();
    settings.sharedMesh = request.sharedMesh;
    Interval valid = FOREVER;
    if (scene.exposure) settings.physicalScale = scene.exposure->GetPhysicalScale(settings.time, valid);
    const HostRenderImage image = HostRenderer::Render(scene.root.get(), scene.camera, effect, settings);
    std::string error;
    if (!WriteRenderPng(request.pngPath, image, error)) throw std::runtime_error(error);
    const std::string pfm = PfmPathFor(request.pngPath);
    // The PNG is already written here, so a failure now leaves it without its partner.
    if (!WritePfm(pfm, image, error)) throw std::runtime_error(error);
    out << "rendered " << request.pngPath << " and " << pfm << " (" << image.width << " x " << image.height
        << ", " << settings.threads << " threads, " << image.lightsUsed << " lights by the renderer"
        << (effect ? ", radiosity" : "") << ")\n";
}

void HostProgram::onRender(const ScriptCommand& c) {
    requireScene(c);
    RenderRequest request;
    request.pngPath = outputPath(c.path);
    // A size of zero or less keeps the request's default.
    if (c.width > 0) request.width = c.width;
    if (c.height > 0) request.height = c.height;
    if (SolutionMeshes* meshes = _meshes)
        request.sharedMesh = [meshes](INode* node, TimeValue t, Matrix3& tm) { return meshes->solutionMesh(node, t, tm); };
    // Without a core interface a null effect is passed on, and the report line omits radiosity.
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    try {
        RenderScene(*_scene, core ? core->GetRadiosity() : nullptr, request, _out);
    } catch (const std::exception& e) {
        throw ScriptError(c.file, c.line, std::string("cannot render: ") + e.what());
    }
}
