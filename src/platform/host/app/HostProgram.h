#pragma once
// The stand-in host program, xo-host SCRIPT: imports scenes, shows the
// viewport as a PNG image and exports the scene's meshes as PLY, and routes
// every command that needs the radiosity module to the module's own
// dispatcher. Until a module is attached those commands are reported as
// not loaded and skipped.
//
// Commands other parts of the program add (render, the user-interface
// commands) are set with ScriptDispatcher::setHandler; they take the
// place of the module routing below.
//
// Files the script reads (import, open) are taken relative to the script's
// folder; files it writes (viewport, export, save, render) relative to the
// output folder (the current directory of xo-host). open looks in the
// output folder first, where save writes.

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/host/GraphicsWindow.h"
#include "platform/host/ViewExp.h"
#include "platform/host/app/PlyWriter.h"
#include "platform/host/app/Script.h"
#include "platform/host/app/HostSceneFile.h"
#include "platform/host/app/SceneImport.h"

class INode;

// The solution's meshes, as the radiosity module gives them.
class SolutionMeshes {
public:
    virtual ~SolutionMeshes() = default;
    // The node's vertex-coloured solution mesh and its transform to world,
    // or null when the solution has none for the node.
    virtual Mesh* solutionMesh(INode* node, TimeValue t, Matrix3& tm) = 0;
};

// The solution meshes of the scene's current radiosity effect, read through
// its RadiosityMesh interface (none without an effect or a solution).
class SceneRadiosityMeshes : public SolutionMeshes {
public:
    Mesh* solutionMesh(INode* node, TimeValue t, Matrix3& tm) override;
};

class HostProgram : public ScriptDispatcher {
public:
    static constexpr int kDefaultViewportWidth = 640;
    static constexpr int kDefaultViewportHeight = 480;

    HostProgram(std::ostream& out, std::string inputFolder, std::string outputFolder);
    ~HostProgram() override;

    // The module's command dispatcher (null while no module is loaded) and
    // where export finds solution meshes (null: the scene's radiosity
    // effect). Not owned.
    void setModule(ScriptDispatcher* commands, SolutionMeshes* meshes);

    // The imported scene, or null before the first import.
    const ImportedScene* scene() const { return _scene.get(); }

    std::string inputPath(const std::string& name) const;
    std::string outputPath(const std::string& name) const;

    // The viewport of the scene's camera, as a display pass draws it: the
    // current node display callback draws the nodes it takes (the radiosity
    // solution's meshes), then solution meshes where the module has them,
    // else each geometry node's mesh in its wire colour, shaded by how
    // squarely its faces meet the camera. Throws std::runtime_error without
    // a scene or a camera.
    GraphicsWindow drawViewport(int width, int height) const;
    // The meshes export writes: solution meshes where the module has them,
    // else each geometry node's mesh with its wire colour as vertex colours.
    // The copies live in store.
    std::vector<PlyMesh> exportMeshes(std::vector<std::unique_ptr<Mesh>>& store) const;

protected:
    void onImport(const ScriptCommand& c) override;
    void onViewport(const ScriptCommand& c) override;
    void onExport(const ScriptCommand& c) override;
    void onTime(const ScriptCommand& c) override;

    void onSet(const ScriptCommand& c) override { toModule(c); }
    void onCall(const ScriptCommand& c) override { toModule(c); }
    void onWait(const ScriptCommand& c) override { toModule(c); }
    void onStats(const ScriptCommand& c) override { toModule(c); }
    void onSave(const ScriptCommand& c) override;
    void onOpen(const ScriptCommand& c) override;
    void onRender(const ScriptCommand& c) override;  // in RenderCommand.cpp
    void onSelect(const ScriptCommand& c) override { toModule(c); }
    void onQuery(const ScriptCommand& c) override { toModule(c); }
    void onPress(const ScriptCommand& c) override { toModule(c); }
    void onClick(const ScriptCommand& c) override { toModule(c); }
    void onAnswer(const ScriptCommand& c) override { toModule(c); }

private:
    void toModule(const ScriptCommand& c);
    void requireScene(const ScriptCommand& c) const;
    // The scene camera's view at the current time and the default viewport
    // size becomes the host's active viewport (render meshes are made for
    // it, mouse clicks map through it); without a camera the default one
    // stands in.
    void installActiveViewport();

    std::ostream& _out;
    std::string _inputFolder;
    std::string _outputFolder;
    std::unique_ptr<ImportedScene> _scene;
    SceneSource _source;
    ScriptDispatcher* _module = nullptr;
    SolutionMeshes* _meshes = nullptr;
    SceneRadiosityMeshes _sceneMeshes;
    std::unique_ptr<GraphicsWindow> _activeWindow;
    std::unique_ptr<ViewExp> _activeViewport;
};

// The program: xo-host [--module PATH] SCRIPT. The radiosity module is the
// one ChooseModulePath names (ModuleLoader.h); a module named by --module or
// XO_HOST_MODULE_PATH must load, the one next to the program may be absent.
// Returns 0 when every line ran, 1 when a line failed or was skipped (or the
// script has errors), 2 on a usage error or a module that cannot be loaded.
int RunHostProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
