/*
 * Runs a script against one scene held in memory: its commands import, draw, export, save and open
 * scenes and set the time, and others can be passed to a loaded module. The host core is given the
 * scene's root and exposure control, and the active viewport is built from its camera, so
 * replacing the scene means renewing all three. RunHostProgram reads the arguments, loads and
 * connects the module and runs the script; the order of its local variables fixes the order of
 * destruction. Failures in a command become exceptions that carry the command's file and line.
 */
#include "platform/host/app/HostProgram.h"

#include "platform/host/app/UiCommands.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>

#include "platform/host/ActiveViewport.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/FPMixinInterface.h"
#include "platform/host/INode.h"
#include "platform/host/NodeDisplay.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/RadiosityMesh.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/Object.h"
#include "platform/host/PngWriter.h"
#include "platform/host/View.h"
#include "platform/host/app/ModuleCommands.h"
#include "platform/host/app/ModuleLoader.h"
#include "platform/host/Notifications.h"
#include "dll/tov/TOVRadiosityObject.h"

namespace {

// Host notifications: before a new scene, around saving a file, before and
// after opening one.
constexpr int kPreNewScene = 7, kFilePreSave = 13, kFilePostSave = 14, kPreOpen = 9, kFilePostOpen = 10;

// A null interface stays null through the cast, and callers test for it.
ExposureControlManager* exposureManager()
{
    return static_cast<ExposureControlManager*>(
        GetCOREInterface()->GetInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE));
}

// The scene's exposure control is the host's as soon as the scene is.
void installExposure(const ImportedScene& scene)
{
    if (ExposureControlManager* m = exposureManager())
        m->SetExposureControl(scene.exposure.get());
}

const Color kViewportBackground(0.25f, 0.25f, 0.27f);

// Geometry nodes in tree order: visible nodes whose object is a triangle mesh.
void forEachMeshNode(INode* node, TimeValue t, const std::function<void(INode*, TriObject*)>& visit)
{
    if (!node)
        return;
    // The root and hidden nodes are not visited themselves, but the walk still goes on to their
    // children, so a visible child of a hidden node is included.
    if (!node->IsRootNode() && !node->IsHidden())
        if (auto* tri = dynamic_cast<TriObject*>(node->EvalWorldState(t).obj))
            visit(node, tri);
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        forEachMeshNode(node->GetChildNode(i), t, visit);
}

// The mesh's vertices and faces with one vertex colour per face corner:
// colour times the face's shade.
std::unique_ptr<Mesh> colouredCopy(const Mesh& src, const Color& colour, const std::function<float(int)>& shade)
{
    auto copy = std::make_unique<Mesh>();
    copy->verts = src.verts;
    copy->faces = src.faces;
    copy->setMapSupport(0);
    MeshMap& map = copy->Map(0);
    // Corners are not shared between faces, so each face can have its own shade: face 2 owns
    // entries 6, 7 and 8.
    map.tv.resize(copy->faces.size() * 3);
    map.tf.resize(copy->faces.size());
    for (std::size_t f = 0; f < copy->faces.size(); ++f) {
        const Color c = colour * (shade ? shade(int(f)) : 1.0f);
        for (std::uint32_t k = 0; k < 3; ++k)
            map.tv[3 * f + k] = c.ToPoint3();
        map.tf[f] = TVFace(std::uint32_t(3 * f), std::uint32_t(3 * f + 1), std::uint32_t(3 * f + 2));
    }
    return copy;
}

// An absolute name, or an empty folder, leaves the name as given; otherwise folder "out" and name
// "a.png" give "out/a.png" on Linux.
std::string joinPath(const std::string& folder, const std::string& name)
{
    const std::filesystem::path p(name);
    if (p.is_absolute() || folder.empty())
        return name;
    return (std::filesystem::path(folder) / p).string();
}

} // namespace

HostProgram::HostProgram(std::ostream& out, std::string inputFolder, std::string outputFolder)
    : _out(out), _inputFolder(std::move(inputFolder)), _outputFolder(std::move(outputFolder)),
      _meshes(&_sceneMeshes)
{
}

HostProgram::~HostProgram()
{
    // The registered viewport belongs to this object, so it is withdrawn before the members are
    // destroyed.
    SetActiveViewport(nullptr);
    if (_scene) {
        // The scene goes with the program: nothing solved for it stays.
        BroadcastNotification(kPreNewScene);
        ExposureControlManager* m = exposureManager();
        // The manager was given a plain pointer into this scene. It is cleared only if it is still
        // this scene's control, so that another one set meanwhile stays.
        if (m && m->GetExposureControl() == _scene->exposure.get())
            m->SetExposureControl(nullptr);
        GetCOREInterface()->SetRootNode(nullptr);
    }
}

void HostProgram::setModule(ScriptDispatcher* commands, SolutionMeshes* meshes)
{
    _module = commands;
    // Without a module's meshes the scene's own radiosity is the source, so the pointer set here
    // is never null. Neither argument is owned; the caller must keep both alive until it replaces
    // them.
    _meshes = meshes ? meshes : &_sceneMeshes;
}

Mesh* SceneRadiosityMeshes::solutionMesh(INode* node, TimeValue t, Matrix3& tm)
{
    // As a script asks: radiosityMeshOps.getRadiosityMesh, then the
    // effect's tovRadiosityMesh.getMeshTM.
    FPInterface* ops = GetFPStaticInterface(std::string("radiosityMeshOps"));
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    RadiosityEffect* effect = core ? core->GetRadiosity() : nullptr;
    auto* meshes = effect ? dynamic_cast<FPInterface*>(effect->GetInterface(RADIOSITY_MESH_INTERFACE)) : nullptr;
    // The operations, the effect's mesh interface and a node are all needed. Any missing one means
    // there is no solution mesh, which callers treat as a reason to fall back on the plain mesh.
    if (!ops || !meshes || !node)
        return nullptr;
    FPParams args{FPValue::Node(node)};
    FPValue mesh, matrix;
    try {
        if (ops->Invoke("getRadiosityMesh", t, mesh, &args) != FPS_OK || mesh.type != FPType::Mesh || !mesh.mesh)
            return nullptr;
        if (meshes->Invoke("getMeshTM", t, matrix, &args) != FPS_OK || matrix.type != FPType::Matrix3)
            return nullptr;
    } catch (const QORException&) {
        return nullptr;  // not in the solution
    }
    // Written only once both calls have succeeded; on a null answer the caller's tm is untouched.
    tm = matrix.matrix;
    return mesh.mesh;
}

std::string HostProgram::inputPath(const std::string& name) const { return joinPath(_inputFolder, name); }
std::string HostProgram::outputPath(const std::string& name) const { return joinPath(_outputFolder, name); }

// Forwards a command to the module's dispatcher. With no module set it throws ScriptUnavailable
// rather than ScriptError, which keeps a missing module distinct from a command that failed.
void HostProgram::toModule(const ScriptCommand& c)
{
    if (!_module)
        throw ScriptUnavailable(c.file, c.line,
                                "'" + c.word + "' needs the radiosity module, which is not loaded yet; skipped");
    _module->dispatch(c);
}

void HostProgram::requireScene(const ScriptCommand& c) const
{
    if (!_scene)
        throw ScriptError(c.file, c.line, "'" + c.word + "' needs a scene: import one first");
}

void HostProgram::onImport(const ScriptCommand& c)
{
    // Read into a separate scene and source, so a failed import leaves the current scene, its
    // solution and its registration as they were.
    auto scene = std::make_unique<ImportedScene>();
    SceneSource source;
    try {
        *scene = ImportSceneRecorded(inputPath(c.path), source);
    } catch (const SceneImportError& e) {
        throw ScriptError(c.file, c.line, std::string("cannot import: ") + e.what());
    }
    // A scene in place of another: the host's scene is new, and what was
    // solved for the old one goes.
    if (_scene)
        BroadcastNotification(kPreNewScene);
    // The new scene is handed to the host while the old one still exists.
    scene->Install(*GetCOREInterface());
    installExposure(*scene);
    // This assignment destroys the old scene, so it comes after the notification and after the new
    // scene's installation.
    _scene = std::move(scene);
    // Kept because onSave passes the import record on along with the scene.
    _source = std::move(source);
    installActiveViewport();
    int meshes = 0;
    forEachMeshNode(_scene->root.get(), GetCOREInterface()->GetTime(), [&](INode*, TriObject*) { ++meshes; });
    _out << "imported " << c.path << ": " << meshes << " meshes"
         << (_scene->camera ? ", camera " + std::string(_scene->camera->GetName()) : ", no camera") << '\n';
}

// Draws the scene through its camera into a new window. For each mesh node there are three choices
// in turn: the display callback draws it, the module's solution mesh is rendered, or a copy of the
// mesh is shaded in the node's wire colour. Throws std::runtime_error without a scene or camera,
// which onViewport turns into a script error.
GraphicsWindow HostProgram::drawViewport(int width, int height) const
{
    if (!_scene)
        throw std::runtime_error("no scene is imported");
    const TimeValue t = GetCOREInterface()->GetTime();
    const std::optional<View> view = View::FromCameraNode(_scene->camera, t, width, height);
    if (!view)
        throw std::runtime_error("the scene has no camera to show");
    GraphicsWindow gw(width, height, kViewportBackground);
    gw.setView(*view);
    gw.setRndLimits(GW_Z_BUFFER | GW_VERT_COLORS);
    // The translation of the view-to-world matrix is the camera's position in world space.
    const Point3 eye = Inverse(view->affineTM).GetTrans();
    ViewExp viewport(&gw, Rect{0, 0, width, height});
    NodeDisplayRegistry* registry = GetNodeDisplayRegistry();
    NodeDisplayCallback* callback = registry ? registry->GetNodeCallback() : nullptr;
    // Start and end bracket the whole walk, not each node, and share the same viewport, which
    // points at the local window.
    if (callback)
        callback->OnDisplayStart(t, &viewport, 0);

    forEachMeshNode(_scene->root.get(), t, [&](INode* node, TriObject* tri) {
        // The node is finished only if the callback claims it and Display answers true; otherwise
        // the fallbacks below draw it.
        if (callback && callback->DrawsNode(t, node) && callback->Display(t, &viewport, 0, node, tri))
            return;
        const int comp = node->Selected() ? (COMP_ALL | COMP_OBJSELECTED) : COMP_ALL;
        // Set again for each node, so that limits changed by a callback do not carry over to the
        // meshes drawn here.
        gw.setRndLimits(GW_Z_BUFFER | GW_VERT_COLORS);
        Matrix3 tm;
        // The scene's own radiosity shows only through its display callback.
        SolutionMeshes* meshes = _meshes == &_sceneMeshes ? nullptr : _meshes;
        if (Mesh* solved = meshes ? meshes->solutionMesh(node, t, tm) : nullptr) {
            gw.setTransform(tm);
            solved->render(&gw, nullptr, nullptr, comp, 0);
            return;
        }
        tm = node->GetObjectTM(t);
        const Mesh& mesh = tri->GetMesh();
        const auto shade = [&](int f) {
            const Face& face = mesh.faces[std::size_t(f)];
            const std::size_t n = mesh.verts.size();
            // A face with an index past the vertices gets full shade instead of reading outside
            // the array.
            if (face.v[0] >= n || face.v[1] >= n || face.v[2] >= n)
                return 1.0f;
            // Shading is worked out in world space, where the eye is; the copy itself keeps
            // object-space vertices and is placed by setTransform.
            const Point3 a = mesh.verts[face.v[0]] * tm, b = mesh.verts[face.v[1]] * tm,
                         d = mesh.verts[face.v[2]] * tm;
            const Point3 normal = CrossProd(b - a, d - a).Normalize();
            const Point3 toEye = (eye - (a + b + d) / 3.0f).Normalize();
            // A face seen edge-on gets 0.35 and one facing the eye 1.0; at 60 degrees it is 0.35 +
            // 0.65 * 0.5 = 0.675. fabs lights both sides alike, so winding does not matter.
            return 0.35f + 0.65f * std::fabs(DotProd(normal, toEye));
        };
        std::unique_ptr<Mesh> copy = colouredCopy(mesh, Color::FromRGBWord(node->GetWireColor()), shade);
        gw.setTransform(tm);
        copy->render(&gw, nullptr, nullptr, comp, 0);
    });
    if (callback)
        callback->OnDisplayEnd(t, &viewport, 0);
    return gw;
}

// Collects one entry per mesh node, pointing either at a solution mesh or at a coloured copy. The
// copies belong to store, which must outlive the returned list; growing store moves the
// unique_ptrs but not the meshes, so earlier pointers stay valid. Without a scene the list is
// empty.
std::vector<PlyMesh> HostProgram::exportMeshes(std::vector<std::unique_ptr<Mesh>>& store) const
{
    std::vector<PlyMesh> meshes;
    if (!_scene)
        return meshes;
    const TimeValue t = GetCOREInterface()->GetTime();
    // Solution meshes take their colours in a display pass.
    NodeDisplayRegistry* registry = GetNodeDisplayRegistry();
    if (NodeDisplayCallback* callback = registry ? registry->GetNodeCallback() : nullptr)
        callback->OnDisplayStart(t, nullptr, 0);
    forEachMeshNode(_scene->root.get(), t, [&](INode* node, TriObject* tri) {
        Matrix3 tm;
        // Unlike drawViewport, this also takes meshes from the scene's own radiosity, since no
        // display callback draws into an exported file.
        if (Mesh* solved = _meshes ? _meshes->solutionMesh(node, t, tm) : nullptr) {
            meshes.push_back({node->GetName(), solved, tm});
            return;
        }
        // With no shade function the wire colour is stored unchanged, as an export has no viewing
        // direction.
        store.push_back(colouredCopy(tri->GetMesh(), Color::FromRGBWord(node->GetWireColor()), nullptr));
        meshes.push_back({node->GetName(), store.back().get(), node->GetObjectTM(t)});
    });
    return meshes;
}

void HostProgram::onViewport(const ScriptCommand& c)
{
    requireScene(c);
    // A width or height that is zero or negative selects the default, each independently of the
    // other.
    const int width = c.width > 0 ? c.width : kDefaultViewportWidth;
    const int height = c.height > 0 ? c.height : kDefaultViewportHeight;
    std::optional<GraphicsWindow> gw;
    try {
        gw.emplace(drawViewport(width, height));
    } catch (const std::runtime_error& e) {
        throw ScriptError(c.file, c.line, e.what());
    }
    std::string error;
    const std::string path = outputPath(c.path);
    if (!WritePng(path, width, height, gw->toRGB8(), error))
        throw ScriptError(c.file, c.line, "cannot write " + path + ": " + error);
    _out << "wrote " << path << " (" << width << " x " << height << ")\n";
}

void HostProgram::onExport(const ScriptCommand& c)
{
    requireScene(c);
    // Declared here so that the coloured copies live until WritePly has finished with them.
    std::vector<std::unique_ptr<Mesh>> store;
    const std::vector<PlyMesh> meshes = exportMeshes(store);
    std::string error;
    const std::string path = outputPath(c.path);
    if (!WritePly(path, meshes, error))
        throw ScriptError(c.file, c.line, "cannot write " + path + ": " + error);
    _out << "wrote " << path << " (" << meshes.size() << " meshes)\n";
}

namespace {

// The scene's radiosity effect when it is this module's kind, else null.
Xo::TOVRadiosityObject* sceneEffect()
{
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    RadiosityEffect* effect = core ? core->GetRadiosity() : nullptr;
    // The class id is compared before the static_cast, because another kind of effect may be the
    // scene's radiosity.
    return effect && effect->ClassID() == Xo::RADIOSITY_EFFECT_CLASS_ID ? static_cast<Xo::TOVRadiosityObject*>(effect)
                                                                        : nullptr;
}

} // namespace

void HostProgram::onSave(const ScriptCommand& c)
{
    requireScene(c);
    const std::string path = outputPath(c.path);
    // A null effect is allowed: the scene is then saved without a solution, and the closing
    // message leaves the solution out.
    Xo::TOVRadiosityObject* effect = sceneEffect();
    BroadcastNotification(kFilePreSave);
    try {
        SaveHostScene(path, *_scene, _source, effect);
    } catch (const HostSceneFileError& e) {
        // Sent on this failure as well, so that listeners that prepared for the save hear that it
        // is over before the script error leaves.
        BroadcastNotification(kFilePostSave);
        throw ScriptError(c.file, c.line, std::string("cannot save: ") + e.what());
    }
    BroadcastNotification(kFilePostSave);
    _out << "saved " << path << (effect ? " with the radiosity solution" : "") << '\n';
}

void HostProgram::onOpen(const ScriptCommand& c)
{
    // A scene file the program saved is found where it saves.
    std::error_code ec;
    const std::string saved = outputPath(c.path);
    // The saved file wins when both folders hold the name. With the error code overload a failed
    // lookup doesn't throw and simply selects the input folder.
    const std::string path = std::filesystem::is_regular_file(saved, ec) ? saved : inputPath(c.path);
    Xo::TOVRadiosityObject* effect = sceneEffect();
    if (effect) {
        // Opening a file discards the current solution.
        effect->StopProcessing(true);
        // Blocks without a time limit, so that processing has ended before the scene it works on
        // is replaced.
        effect->WaitForProcessing(nullptr, WAIT_FOREVER_MS);
    }
    BroadcastNotification(kPreOpen);
    OpenedHostScene opened;
    // Holds the old scene while the new one is being read, so that a failure after installation
    // can put it back.
    std::unique_ptr<ImportedScene> previous;
    bool installed = false;
    try {
        opened = OpenHostScene(
            path, effect,
            [&](ImportedScene& scene) {
                // Runs inside OpenHostScene, which may still fail afterwards. The order matters:
                // the host is switched to the new scene first, and only then does the old one move
                // to previous.
                scene.Install(*GetCOREInterface());
                installExposure(scene);
                installed = true;
                previous = std::move(_scene);
            });
    } catch (const std::exception& e) {
        // Two states need undoing. If a scene was open, it is installed again with its exposure
        // control and viewport. If none was, previous is null and the installed flag shows that
        // the host must be detached from the scene that failed to open.
        if (previous) {
            previous->Install(*GetCOREInterface());
            installExposure(*previous);
            _scene = std::move(previous);
            installActiveViewport();
        } else if (installed) {
            GetCOREInterface()->SetRootNode(nullptr);
            if (ExposureControlManager* m = exposureManager())
                m->SetExposureControl(nullptr);
        }
        throw ScriptError(c.file, c.line, std::string("cannot open: ") + e.what());
    }
    _scene = std::move(opened.scene);
    _source = std::move(opened.source);
    // The old scene is destroyed only now, when the host and this object both hold the new one.
    previous.reset();
    installActiveViewport();
    // The effect rebuilds its solution on the scene now open.
    BroadcastNotification(kFilePostOpen);
    // Asked after the notification, because the effect rebuilds its solution in response to it.
    const bool solved = effect && effect->GetInterface(RADIOSITY_MESH_INTERFACE) &&
                        static_cast<RadiosityMesh*>(effect->GetInterface(RADIOSITY_MESH_INTERFACE))->DoesSolutionExist();
    _out << "opened " << c.path << (solved ? " with a valid radiosity solution" : "") << '\n';
}

// Rebuilds the registered viewport from the scene's camera at the current time. It is first
// unregistered, then destroyed before the window it points to. Without a scene or a usable camera
// no viewport is active afterwards.
void HostProgram::installActiveViewport()
{
    SetActiveViewport(nullptr);
    _activeViewport.reset();
    _activeWindow.reset();
    if (!_scene)
        return;
    const std::optional<View> view = View::FromCameraNode(_scene->camera, GetCOREInterface()->GetTime(),
                                                          kDefaultViewportWidth, kDefaultViewportHeight);
    if (!view)
        return;
    _activeWindow = std::make_unique<GraphicsWindow>(kDefaultViewportWidth, kDefaultViewportHeight, kViewportBackground);
    _activeWindow->setView(*view);
    _activeViewport = std::make_unique<ViewExp>(*_activeWindow);
    SetActiveViewport(_activeViewport.get());
}

void HostProgram::onTime(const ScriptCommand& c)
{
    GetCOREInterface()->SetTime(TimeValue(*c.integer));
    // The camera may move with time: the active viewport follows it.
    installActiveViewport();
    _out << "time " << *c.integer << '\n';
}

// Returns 0 when the script ran without failure, 1 when it failed, and 2 for wrong arguments or a
// module that could not be loaded.
int RunHostProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    const char* const usage = "usage: xo-host [--module PATH] SCRIPT\n";
    std::string moduleOption, scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // "--module lib.so run.txt" takes two arguments here and then the script. A missing or
        // empty path fails this test and ends in the usage message, as do unknown options and a
        // second script.
        if (arg == "--module" && i + 1 < argc && argv[i + 1] && *argv[i + 1]) {
            moduleOption = argv[++i];
        } else if (arg.empty() || arg.rfind("--", 0) == 0 || !scriptPath.empty()) {
            err << usage;
            return 2;
        } else {
            scriptPath = arg;
        }
    }
    if (scriptPath.empty()) {
        err << usage;
        return 2;
    }
    const Script script = ReadScriptFile(scriptPath);
    // Input names are resolved against the script's folder. The output folder is left empty, so
    // joinPath returns output names unchanged and relative ones land in the working directory.
    const std::string folder = std::filesystem::path(scriptPath).parent_path().string();
    // Declared before the program so that the scene goes first and the
    // effect hears its nodes deleted while it is still the scene's radiosity.
    std::unique_ptr<LoadedModule> module;
    HostProgram program(out, folder, std::string());

    // A module named by the option or the environment must load; the one
    // next to the program is optional (its commands then report it missing).
    const char* environment = std::getenv("XO_HOST_MODULE_PATH");
    std::error_code ec;
    // The link names the running executable on Linux; where it cannot be read, argv[0] is used
    // instead.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string modulePath =
        ChooseModulePath(moduleOption, environment, ec ? std::string(argc > 0 && argv[0] ? argv[0] : "") : self.string());
    const bool required = !moduleOption.empty() || (environment && *environment);
    if (required || std::filesystem::exists(modulePath, ec)) {
        std::string error;
        module = LoadedModule::Open(modulePath, error);
        if (!module) {
            err << "xo-host: " << error << '\n';
            return 2;
        }
    }
    // Declared after module and program, so both are destroyed before what they refer to; ui also
    // uses commands and therefore goes first.
    std::unique_ptr<ModuleCommands> commands;
    std::unique_ptr<UiCommands> ui;
    if (module) {
        commands = std::make_unique<ModuleCommands>(*module, program, out);
        ui = std::make_unique<UiCommands>(*module, program, *commands, out);
        // The null meshes argument keeps the scene's own radiosity as the source of solution
        // meshes.
        program.setModule(ui.get(), nullptr);
    }
    const bool ok = RunScript(script, program, err);
    // The program outlives ui, so its pointer to the dispatcher is dropped before ui is destroyed.
    program.setModule(nullptr, nullptr);
    return ok ? 0 : 1;
}
