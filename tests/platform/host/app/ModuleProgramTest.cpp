// xo-host with the radiosity module: the module loaded as the program loads
// it, script lines reaching the effect's blocks and operations, and the
// bundled room script run end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/host/ClassDesc2.h"
#include "platform/host/FPMixinInterface.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/ParamBlockDesc2.h"
#include "platform/host/RadiosityMesh.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/ViewportCore.h"
#include "platform/host/app/HostProgram.h"
#include "platform/host/app/ModuleCommands.h"
#include "platform/host/app/ModuleLoader.h"
#include "platform/host/app/SceneImport.h"

namespace {

// A path fixed at build time, so the tests find the room whatever directory they are started from.
const std::string kExamples = XO_EXAMPLES_DIR;

// A directory of its own for each instance, deleted with its contents when the instance goes. The
// process id keeps test processes running side by side apart, and the counter keeps instances
// within one process apart.
class ScratchFolder {
public:
    ScratchFolder()
        : _path(std::filesystem::temp_directory_path() /
                ("xo_module_program_" + std::to_string(::getpid()) + "_" + std::to_string(++_count)))
    {
        std::filesystem::create_directories(_path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(_path); }
    std::string operator/(const std::string& name) const { return (_path / name).string(); }
    std::string str() const { return _path.string(); }

private:
    static inline int _count = 0;
    std::filesystem::path _path;
};

// A file that cannot be opened gives an empty string, not an error, so a caller that must tell a
// missing file from an empty one has to check for it separately.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ModuleLoader, ChoosesTheOptionThenTheEnvironmentThenTheProgramFolder)
{
    struct Case {
        std::string option;
        const char* environment;
        std::string expected;
    };
    // An empty environment value counts as unset, just as a null one does: the last two rows both
    // fall back to the folder of /bin/x/xo-host, with the program's own name replaced by the
    // module's file name.
    const Case cases[] = {
        {"/a/m.so", "/b/m.so", "/a/m.so"},
        {"", "/b/m.so", "/b/m.so"},
        {"", "", "/bin/x/TavrinRadiosity.so"},
        {"", nullptr, "/bin/x/TavrinRadiosity.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseModulePath(c.option, c.environment, "/bin/x/xo-host"), c.expected) << c.option;
}

TEST(ModuleLoader, RefusesWhatIsNotARadiosityModule)
{
    std::string error;
    // Open reports failure through a null result and a text in error, so both are checked: the
    // text has to name the path that was tried.
    EXPECT_EQ(LoadedModule::Open("/nonexistent/TavrinRadiosity.so", error), nullptr);
    EXPECT_NE(error.find("cannot load the radiosity module /nonexistent/TavrinRadiosity.so"), std::string::npos)
        << error;
    // A shared object without the entry points.
    error.clear();
    // This library does load, so the refusal has to come from the search for entry points.
    // Clearing error beforehand keeps the first message from standing in for the second.
    EXPECT_EQ(LoadedModule::Open(XO_HOST_LIBRARY, error), nullptr);
    EXPECT_NE(error.find("is not a radiosity module: it lacks LibNumberClasses"), std::string::npos) << error;
    // Neither refused load may leave a radiosity interface registered with the core.
    EXPECT_EQ(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE), nullptr);
}

// One module for the suite, as a host loads it once.
class ModuleScript : public ::testing::Test {
protected:
    // The static pointer takes over ownership from the unique_ptr, and TearDownTestSuite gives it
    // back with delete. A fixture derived from this one inherits both functions, so its suite
    // loads a module again after this suite has deleted its own.
    static void SetUpTestSuite()
    {
        std::string error;
        module = LoadedModule::Open(XO_RADIOSITY_MODULE, error).release();
        ASSERT_NE(module, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        delete module;
        // Without the reset, the check in SetUp could pass on a dangling pointer if a later suite
        // failed to load its module.
        module = nullptr;
    }
    // Builds a new program for each test around the shared module. The order matters: the commands
    // are made from the program, and only then can the program be told to send its module commands
    // to them. The second argument of setModule stays null, so no separate source of solution
    // meshes is attached; solution meshes reach the viewport through the module's display
    // callback.
    void SetUp() override
    {
        ASSERT_NE(module, nullptr);
        program = std::make_unique<HostProgram>(out, kExamples + "/room", folder.str());
        commands = std::make_unique<ModuleCommands>(*module, *program, out);
        program->setModule(commands.get(), nullptr);
    }
    // Takes the parts down in the reverse order of SetUp. The program is detached first so that it
    // does not keep a pointer to destroyed commands. It is null when SetUp stopped at its
    // assertion, since TearDown still runs then.
    void TearDown() override
    {
        if (program)
            program->setModule(nullptr, nullptr);
        commands.reset();
        program.reset();
    }
    // Runs text as a script named t.script, which is why the expected messages start with that
    // name and a line number counted within text. The call replaces errors, while normal output
    // gathers in out over all runs of a test.
    bool run(const std::string& text, std::string& errors)
    {
        std::ostringstream err;
        const bool ok = RunScript(ParseScript(text, "t.script"), *program, err);
        errors = err.str();
        return ok;
    }

    static inline LoadedModule* module = nullptr;
    // Members are destroyed in reverse order, so the folder and the stream, declared before the
    // program that was given them, outlive it.
    ScratchFolder folder;
    std::ostringstream out;
    std::unique_ptr<HostProgram> program;
    std::unique_ptr<ModuleCommands> commands;
};

TEST_F(ModuleScript, TheModuleIsTheScenesRadiosity)
{
    // These checks compare addresses: the core has to hand out the very objects the loaded module
    // owns, and another effect or manager in the same state would not pass.
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->GetRadiosity(), module->effect());
    EXPECT_EQ(GetCOREInterface()->GetInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE), &module->exposure());
    EXPECT_EQ(GetCOREInterface()->GetInterface(RADIOSITY_PREFERENCES_INTERFACE), &module->preferences());
    EXPECT_STREQ(module->classDesc()->InternalName(), "Tavrin_Radiosity");
}

// The module's override material is a scene-file material class once the
// module is loaded, made by the module through its class descriptor.
TEST_F(ModuleScript, TheModulesMaterialClassReadsFromSceneFiles)
{
    const ImportedScene s = ImportSceneText(R"({"materials": [
        {"name": "red", "class": "standard", "diffuse": [0.8, 0.1, 0.1]},
        {"name": "muted", "class": "Advanced Lighting Override",
         "blocks": {"main": {"baseMaterial": "red", "colorBleed": 0}}}]})",
                                            "scene.json", MemorySceneFiles());
    Mtl* muted = s.FindMaterial("muted");
    ASSERT_NE(muted, nullptr);
    EXPECT_EQ(muted->ClassID(), Class_ID(0x2914493d, 0x6cff42f7));
    // The name given as baseMaterial has to resolve to the scene's own "red" object, not to a copy
    // of it.
    EXPECT_EQ(muted->GetSubMtl(0), s.FindMaterial("red"));
}

TEST_F(ModuleScript, SetReachesTheBlocksAndTheSceneGivesItsOwnValues)
{
    std::string errors;
    // The import comes first because it writes the scene's own radiosity values into the blocks; a
    // set line placed before it could be overwritten.
    ASSERT_TRUE(run("import room.json\n"
                    "set RadiosityParams.radGlobalRefineSteps 3\n"
                    "set RenderMethod.rmRegather true\n"
                    "set RadiosityParams.radInitialQuality 42\n",
                    errors))
        << errors;
    // The numbers are parameter ids within each block: 4 is radGlobalRefineSteps and 8 is
    // radInitialQuality in RadiosityParams, and 0 is rmRegather in RenderMethod. A boolean is read
    // back as an integer, so true becomes 1. Renumbering a parameter breaks these lines even if
    // its name stays.
    EXPECT_EQ(commands->findBlock("RadiosityParams")->GetInt(4), 3);
    EXPECT_EQ(commands->findBlock("RenderMethod")->GetInt(0), 1);
    EXPECT_FLOAT_EQ(commands->findBlock("RadiosityParams")->GetFloat(8), 42.0f);
    // room.json's own "radiosity" section reached the Meshing block, and
    // its exposure control is the manager's.
    IParamBlock2* meshing = commands->findBlock("Meshing");
    EXPECT_FLOAT_EQ(meshing->GetFloat(meshing->GetDesc()->NameToID("meshingSize")), 0.3f);
    ASSERT_NE(program->scene(), nullptr);
    EXPECT_EQ(module->exposure().GetExposureControl(), program->scene()->exposure.get());
}

TEST_F(ModuleScript, BadLinesNameTheirLineAndChangeNothing)
{
    struct Case {
        const char* line;
        const char* message;
    };
    // Each line runs as a script of its own, hence the constant ":1:". Several rows sit just past
    // a limit: -1 lies below 0, and 1000001 is one above the largest GatherSteps. 2.5 is refused,
    // not rounded. In "Reset 1 2" the 1 passes as a boolean, so the message concerns the second
    // argument. The last row lists the known interfaces in byte order, so publishing another one
    // changes its text.
    const Case cases[] = {
        {"set Nowhere.radFiltering 1", "t.script:1: the effect has no block \"Nowhere\""},
        {"set RadiosityParams.radNothing 1", "t.script:1: block \"RadiosityParams\" has no parameter \"radNothing\""},
        {"set RadiosityParams.radInitialQuality 150",
         "t.script:1: RadiosityParams.radInitialQuality = 150 is out of its range 0 to 100"},
        {"set RadiosityParams.radGlobalRefineSteps -1",
         "t.script:1: RadiosityParams.radGlobalRefineSteps = -1 is out of its range 0 to 10000"},
        {"set RadiosityParams.radGlobalRefineSteps 2.5",
         "t.script:1: RadiosityParams.radGlobalRefineSteps takes an integer, not 2.5"},
        {"set Meshing.meshingEnabled 3", "t.script:1: Meshing.meshingEnabled takes true or false, not 3"},
        {"set Meshing.meshingSize \"big\"", "t.script:1: Meshing.meshingSize takes a number, not \"big\""},
        {"call tovOps.Fly", "t.script:1: tovOps has no function \"Fly\""},
        {"call tovOps.Start 1", "t.script:1: tovOps.Start takes no arguments"},
        {"call tovOps.Reset 1 2", "t.script:1: noWarningDialog takes true or false, not 2"},
        {"call tovOps.Reset true false true", "t.script:1: tovOps.Reset takes 2 arguments"},
        {"call tovOps.GatherObjects [floor] 1000001",
         "t.script:1: tovOps.GatherObjects: GatherSteps = 1000001 is out of its range 0 to 1000000"},
        {"call tovOps.GatherObjects [nobody] 1", "t.script:1: the scene has no node \"nobody\""},
        {"call tovOps.GatherObjects Nodes:[floor] Steps:1", "t.script:1: tovOps.GatherObjects has no argument Steps"},
        {"call elsewhere.Start", "t.script:1: unknown interface \"elsewhere\" (this program knows "
                                 "radiosityMeshOps, tovOps, tovRadiosityMesh, tov_exports)"},
    };
    // The scene has to be there first: with it, [floor] resolves and the GatherSteps row reaches
    // its range check, while [nobody] fails for its own reason.
    std::string imported;
    ASSERT_TRUE(run("import room.json\n", imported)) << imported;
    IParamBlock2* rad = commands->findBlock("RadiosityParams");
    // These two parameters are the targets of the out-of-range and non-integer rows, so a value
    // stored before it was checked would show up here.
    const float quality = rad->GetFloat(8);
    const int steps = rad->GetInt(4);
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_FALSE(run(std::string(c.line) + "\n", errors)) << c.line;
        // The whole text is compared, so a second message after the expected one fails the case
        // too.
        EXPECT_EQ(errors, std::string(c.message) + "\n") << c.line;
    }
    EXPECT_EQ(rad->GetFloat(8), quality);
    EXPECT_EQ(rad->GetInt(4), steps);
}

TEST_F(ModuleScript, StartWaitAndStatsRunOnTheEffect)
{
    std::string errors;
    // Coarse patches, a modest quality and no refinement steps keep this solve small. The set
    // lines follow the import so that 0.8 replaces the mesh size from room.json.
    const bool ok = run("import room.json\n"
                        "set Meshing.meshingSize 0.8\n"
                        "set RadiosityParams.radInitialQuality 40\n"
                        "set RadiosityParams.radGlobalRefineSteps 0\n"
                        "call tovOps.Start\n"
                        "wait 120000\n"
                        "stats\n",
                        errors);
    const std::string text = out.str();
    EXPECT_NE(text.find("started\n"), std::string::npos) << text;
    if (commands->lastOutcome() == 89) {
        // Without the scene conversion the start prepares nothing.
        EXPECT_FALSE(ok);
        EXPECT_EQ(errors, "t.script:6: processing ended without a solution: the scene could not be prepared "
                          "(notification 89)\n");
    } else {
        ASSERT_TRUE(ok) << errors;
        EXPECT_NE(text.find("processing ended\n"), std::string::npos) << text;
        EXPECT_NE(text.find("statistics:\n  statNumFaces "), std::string::npos) << text;
        IParamBlock2* stats = commands->findBlock("Statistics");
        EXPECT_GT(stats->GetInt(stats->GetDesc()->NameToID("statNumFaces")), 0);
        EXPECT_GT(stats->GetInt(stats->GetDesc()->NameToID("statNumLightObjects")), 0);
        // Every mesh the importer made is in the solution, and the solve ran
        // to the quality the script asked for, not to the block's default.
        EXPECT_EQ(stats->GetInt(stats->GetDesc()->NameToID("statNumGeomObjects")), 7);
        // The script gives quality in percent and this statistic is a fraction, so 40 is compared
        // as 0.40. The solve may overshoot its target, so the check is a range; the upper bound
        // catches a run that ignored the script's value.
        const float quality = stats->GetFloat(stats->GetDesc()->NameToID("statSolutionQuality"));
        EXPECT_GE(quality, 0.40f);
        EXPECT_LT(quality, 0.85f);
    }
}

// Published functions by name: the three script errors, queries that answer
// false instead of throwing, ids outside a table, the GatherSteps range.
TEST_F(ModuleScript, PublishedFunctionsByName)
{
    std::string errors;
    ASSERT_TRUE(run("import room.json\n", errors)) << errors;
    struct Case {
        const char* line;
        const char* message;  // empty: the line runs
    };
    // Runs each line as its own script. An empty message turns !*c.message into true, so the run
    // has to succeed and report nothing; otherwise it has to fail with that text behind the
    // "t.script:1: " prefix.
    auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            std::string e;
            EXPECT_EQ(run(std::string(c.line) + "\n", e), !*c.message) << c.line;
            EXPECT_EQ(e, *c.message ? "t.script:1: " + std::string(c.message) + "\n" : "") << c.line;
        }
    };
    // Nothing has been solved yet, so floor is a valid node without a solution mesh. Asking
    // whether an undefined node is in the solution is a query and answers false, where fetching
    // its mesh is an error. Zero is the lowest GatherSteps allowed.
    check({
        {"call radiosityMeshOps.getRadiosityMesh undefined", "radiosityMeshOps.getRadiosityMesh: Node is not Valid"},
        {"call radiosityMeshOps.getRadiosityMesh floor", "radiosityMeshOps.getRadiosityMesh: Mesh is not in solution"},
        {"call tovRadiosityMesh.getMeshTM floor", "tovRadiosityMesh.getMeshTM: Mesh is not in solution"},
        {"call radiosityMeshOps.isNodeInSolution undefined", ""},
        {"call tovOps.GatherObjects [floor] 0", ""},
    });
    EXPECT_NE(out.str().find("radiosityMeshOps.isNodeInSolution = false\n"), std::string::npos) << out.str();

    // Without a radiosity effect in the scene.
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    // The module is shared by the whole suite, so the effect has to be put back below or later
    // tests would find no radiosity. The checks in between are non-fatal expectations, so a
    // failing one does not skip that step.
    core->SetRadiosity(nullptr);
    // The same two calls show the order of the checks: an undefined node is reported before the
    // effect is looked for, and a missing effect before the solution is searched for the mesh.
    check({
        {"call radiosityMeshOps.getRadiosityMesh undefined", "radiosityMeshOps.getRadiosityMesh: Node is not Valid"},
        {"call radiosityMeshOps.getRadiosityMesh floor",
         "radiosityMeshOps.getRadiosityMesh: No valid Radiosity Plugin Found"},
        {"call radiosityMeshOps.isRadiosityValid", ""},
    });
    EXPECT_NE(out.str().find("radiosityMeshOps.isRadiosityValid = false\n"), std::string::npos);
    core->SetRadiosity(module->effect());

    // An id outside an interface's table answers -1 and leaves the result.
    FPStaticInterface* ops = GetFPStaticInterface(std::string("radiosityMeshOps"));
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->GetFlags(), 12u);
    auto* tovOps = dynamic_cast<FPInterface*>(module->effect()->GetInterface(Interface_ID(0x14be4fb9, 0x52d82439)));
    auto* meshes = dynamic_cast<FPInterface*>(module->effect()->GetInterface(RADIOSITY_MESH_INTERFACE));
    ASSERT_NE(tovOps, nullptr);
    ASSERT_NE(meshes, nullptr);
    // These sizes pin the published tables; adding or removing a function means changing the
    // number here.
    EXPECT_EQ(tovOps->GetDesc()->Functions().size(), 11u);
    EXPECT_EQ(meshes->GetDesc()->Functions().size(), 7u);
    // The cast gives the braced list one element type, which the loop needs in order to deduce it;
    // the other two are already FPInterface pointers.
    for (FPInterface* fp : {static_cast<FPInterface*>(ops), tovOps, meshes}) {
        // The 42 is a marker: if Invoke touched the result before rejecting the id, its type or
        // value would differ afterwards.
        FPValue result = FPValue::Int(42);
        EXPECT_EQ(fp->Invoke(FunctionID(99), 0, result), FPS_NO_SUCH_FUNCTION);
        EXPECT_EQ(result.type, FPType::Int);
        EXPECT_EQ(result.i, 42);
    }
    ASSERT_NE(GetFPStaticInterface(std::string("tov_exports")), nullptr);
    // The interface is registered and can be found by name even though its function table is
    // empty.
    EXPECT_TRUE(GetFPStaticInterface(std::string("tov_exports"))->Functions().empty());
}

// The room solved once for the viewport tests: the solution meshes as the
// host sees them, through the effect's RadiosityMesh interface.
class SolvedRoom : public ModuleScript {
protected:
    // This runs before every test of the fixture, so each of them solves the room anew. The mesh
    // size from room.json is left as it is.
    void SetUp() override
    {
        ModuleScript::SetUp();
        std::string errors;
        ASSERT_TRUE(run("import room.json\n"
                        "set RadiosityParams.radInitialQuality 70\n"
                        "set RadiosityParams.radGlobalRefineSteps 0\n"
                        "call tovOps.Start\n"
                        "wait 120000\n",
                        errors))
            << errors;
        meshes = static_cast<RadiosityMesh*>(module->effect()->GetInterface(RADIOSITY_MESH_INTERFACE));
        ASSERT_NE(meshes, nullptr);
        ASSERT_TRUE(meshes->DoesSolutionExist());
    }
    // The task mode and sub-object level live in a viewport core shared by the whole process, so
    // they are put back here, even after a test that stopped halfway.
    void TearDown() override
    {
        GetViewportCore()->SetCommandPanelTaskMode(TASK_MODE_CREATE);
        GetViewportCore()->SetSubObjectLevel(0);
        ModuleScript::TearDown();
    }
    INode* node(const char* name) const { return program->scene()->root->FindNodeByName(name); }
    // Gives null when the effect has no mesh for the node. The interval is needed for the call but
    // is not used afterwards, and the caller does not own the mesh.
    Mesh* solutionMesh(const char* name) const
    {
        Mesh* mesh = nullptr;
        Interval valid = FOREVER;
        return meshes->GetMesh(node(name), mesh, valid) ? mesh : nullptr;
    }
    // The draw of the node's mesh, or null.
    static const GraphicsWindow::DrawRecord* drawOf(const GraphicsWindow& gw, const Mesh* mesh)
    {
        // Matching by address tells the solution mesh from the host's own mesh of the same node.
        // The result points into the log of gw, so it must not be used after gw is assigned a new
        // drawing.
        for (const auto& r : gw.drawLog())
            if (r.mesh == mesh)
                return &r;
        return nullptr;
    }

    RadiosityMesh* meshes = nullptr;
};

// The display callback draws every solved node with its solution mesh in
// vertex colours: selected ones with the selection flag; a selected node in
// sub-object editing is left to the host.
TEST_F(SolvedRoom, TheViewportDrawsTheSolutionMeshes)
{
    // The solution through the published functions.
    std::string errors;
    ASSERT_TRUE(run("call radiosityMeshOps.isRadiosityValid\n"
                    "call radiosityMeshOps.getRadiosityMesh floor\n"
                    "call tovRadiosityMesh.getMeshValidity floor\n"
                    "call tovRadiosityMesh.getMeshTMValidity floor\n"
                    "call tovRadiosityMesh.getMeshTM floor\n",
                    errors))
        << errors;
    const std::string text = out.str();
    EXPECT_NE(text.find("radiosityMeshOps.isRadiosityValid = true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("radiosityMeshOps.getRadiosityMesh = mesh of " +
                        std::to_string(solutionMesh("floor")->getNumVerts()) + " vertices"),
              std::string::npos)
        << text;
    // Cuts out what was printed after "tovRadiosityMesh.<fn> = ". The 20 is the 17 characters of
    // the interface name with its dot plus the 3 of " = "; for getMeshValidity, 15 characters
    // long, the value starts 35 after the match. The result is empty if the function printed
    // nothing.
    const auto validity = [&](const char* fn) {
        const std::size_t at = text.find(std::string("tovRadiosityMesh.") + fn + " = ");
        return at == std::string::npos ? std::string() : text.substr(at + std::strlen(fn) + 20, 30);
    };
    EXPECT_NE(validity("getMeshValidity"), "");
    // The 30 characters taken can run into the next line of output, which differs between the two
    // functions, so just the first 20 are compared.
    EXPECT_EQ(validity("getMeshValidity").substr(0, 20), validity("getMeshTMValidity").substr(0, 20));
    EXPECT_NE(text.find("tovRadiosityMesh.getMeshTM = matrix [1 1 1] translation [0 0 0]\n"), std::string::npos)
        << text;

    NodeDisplayCallback* cb = module->displayRegistry().GetNodeCallback();
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->GetName(), "Stochastic Radiosity");
    const char* names[] = {"floor", "ceiling", "walls", "window wall", "red box", "white box", "chair"};
    GraphicsWindow gw = program->drawViewport(160, 120);
    // One draw for each of the seven names above, so no object is drawn twice, once by the
    // callback and once by the host.
    EXPECT_EQ(gw.drawLog().size(), 7u);
    for (const char* name : names) {
        const GraphicsWindow::DrawRecord* r = drawOf(gw, solutionMesh(name));
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->compFlags, 0xff) << name;
        EXPECT_TRUE(r->vertexColors) << name;
        EXPECT_TRUE(r->rndLimits & GW_VERT_COLORS) << name;
    }

    node("red box")->SetSelected(true);
    gw = program->drawViewport(160, 120);
    ASSERT_NE(drawOf(gw, solutionMesh("red box")), nullptr);
    // Selection adds one bit to the flags: 0xff plus 0x100 gives 0x1ff. The unselected floor keeps
    // 0xff.
    EXPECT_EQ(drawOf(gw, solutionMesh("red box"))->compFlags, 0x1ff);
    EXPECT_EQ(drawOf(gw, solutionMesh("floor"))->compFlags, 0xff);

    // The callback's exception concerns a selected node while the modify panel is active at a
    // sub-object level other than 0, so both settings are made here.
    GetViewportCore()->SetCommandPanelTaskMode(TASK_MODE_MODIFY);
    GetViewportCore()->SetSubObjectLevel(1);
    gw = program->drawViewport(160, 120);
    EXPECT_EQ(drawOf(gw, solutionMesh("red box")), nullptr) << "the host draws the node being edited";
    EXPECT_NE(drawOf(gw, solutionMesh("floor")), nullptr);
    // The total stays at seven: the red box is still drawn, but with the host's mesh in place of
    // the solution mesh.
    EXPECT_EQ(gw.drawLog().size(), 7u);
    node("red box")->SetSelected(false);
    gw = program->drawViewport(160, 120);
    EXPECT_NE(drawOf(gw, solutionMesh("red box")), nullptr) << "only selected nodes are edited";
}

// The light the viewport shows: the red box bleeds its colour onto the floor
// beside it (red over green at least 1.09 times that of floor far from it;
// 1.11-1.12 at any quality, with or without the boxes' bottoms; 1.07 when the
// downlight's web counted its own lumens on top of its flux and left the
// bounces a few rays), and the chair's seat shades the floor under it.
TEST_F(SolvedRoom, TheFloorShowsColourBleedingAndShade)
{
    program->drawViewport(64, 48);  // a display pass brings the colours up to date
    const Mesh* floor = solutionMesh("floor");
    ASSERT_NE(floor, nullptr);
    const Box3 red = solutionMesh("red box")->getBoundingBox();
    const Box3 chair = solutionMesh("chair")->getBoundingBox();
    const Box3 white = solutionMesh("white box")->getBoundingBox();
    // Horizontal distance from a point to the footprint of a box, 0 inside it; height is ignored.
    // For a box from x = 1 to 2 and a point at x = 2.5 level with it in y, dx is max(-1.5, 0, 0.5)
    // = 0.5 and dy is 0, so the distance is 0.5.
    auto distance = [](const Box3& b, const Point3& p) {
        const float dx = std::max({b.pmin.x - p.x, 0.0f, p.x - b.pmax.x});
        const float dy = std::max({b.pmin.y - p.y, 0.0f, p.y - b.pmax.y});
        return std::sqrt(dx * dx + dy * dy);
    };
    // Map channel 0 holds the vertex colours, with x, y and z as red, green and blue. Its faces
    // run parallel to the mesh's, so corner k of face f takes its position from faces[f] and its
    // colour from tf[f]; the size check guards that pairing.
    const MeshMap& colours = floor->Map(0);
    ASSERT_EQ(colours.tf.size(), floor->faces.size());
    double nearRatio = 0, farRatio = 0, under = 0, open = 0;
    int nNear = 0, nFar = 0, nUnder = 0, nOpen = 0;
    // The loop visits face corners, so a vertex shared by several faces counts once for each of
    // them in the averages.
    for (std::size_t f = 0; f < floor->faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const Point3 p = floor->verts[floor->faces[f].v[k]];
            const Point3 c = colours.tv[colours.tf[f].t[k]];
            const float toRed = distance(red, p), toChair = distance(chair, p), toWhite = distance(white, p);
            // A distance of 0 is floor covered by the box and is left out. Green has to be above 0
            // because it is the divisor.
            if (toRed > 0.0f && toRed < 0.2f && c.y > 0.0f) {
                nearRatio += c.x / c.y;
                ++nNear;
            } else if (toRed > 1.5f && toChair > 0.5f && toWhite > 0.5f && c.y > 0.0f) {
                farRatio += c.x / c.y;
                ++nFar;
            }
            const Point3 centre = (chair.pmin + chair.pmax) * 0.5f;
            // A fifth of the size to each side of the centre, so the middle 40 percent of the
            // footprint. A chair 0.5 wide gives 0.1, and corners within 0.1 of its centre line
            // count as under it.
            const Point3 half = (chair.pmax - chair.pmin) * 0.2f;
            // This choice is independent of the one above, so a corner far from all the furniture
            // can add to both farRatio and open.
            if (std::fabs(p.x - centre.x) < half.x && std::fabs(p.y - centre.y) < half.y) {
                under += c.x + c.y + c.z;
                ++nUnder;
            } else if (toChair > 0.6f && toRed > 0.6f && toWhite > 0.6f) {
                open += c.x + c.y + c.z;
                ++nOpen;
            }
        }
    // An empty group would make its average 0/0, so the test stops here before dividing.
    ASSERT_GT(nNear, 0);
    ASSERT_GT(nFar, 0);
    ASSERT_GT(nUnder, 0);
    ASSERT_GT(nOpen, 0);
    // Averages of per-corner ratios are compared, so overall brightness cancels out: with a far
    // average of 1.00, the floor near the box needs at least 1.09.
    EXPECT_GE(nearRatio / nNear, 1.09 * (farRatio / nFar));
    // The seat stands 0.45 m high: it keeps the ceiling light off the floor
    // under it and hides about a quarter of that floor's view of the room;
    // light from the sides still reaches it, but under two thirds of what
    // open floor gets.
    EXPECT_LT(under / nUnder, (2.0 / 3.0) * (open / nOpen));
}

// The bundled example as a user runs it.
TEST(XoHost, RunsTheRoomScriptThroughTheModule)
{
    ScratchFolder folder;
    // The script writes its files to the current directory, so the shell changes to the scratch
    // folder first. The quotes allow for spaces in the paths, and both output streams go to files
    // that the checks below read.
    const std::string command = "cd '" + folder.str() + "' && '" + std::string(XO_HOST_PROGRAM) + "' --module '" +
                                XO_RADIOSITY_MODULE + "' '" + kExamples + "/room/room.script' > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    // The exit code can be read from the status only if the process ended normally.
    ASSERT_TRUE(WIFEXITED(status));
    const std::string out = readFile(folder / "out.txt");
    const std::string err = readFile(folder / "err.txt");
    EXPECT_NE(out.find("imported room.json"), std::string::npos) << out << err;
    EXPECT_NE(out.find("set RadiosityParams.radInitialQuality 85\n"), std::string::npos) << out;
    EXPECT_NE(out.find("started\n"), std::string::npos) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(out.find("processing ended\n"), std::string::npos) << out;
    EXPECT_NE(out.find("statistics:\n"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(folder / "room-view.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "room.ply"));

    // A second process opens the saved scene: a valid solution without
    // solving, and the same viewport.
    ASSERT_TRUE(std::filesystem::exists(folder / "room.scene"));
    // Moving the first picture away makes the second run write its own; otherwise the comparison
    // below could read one file twice.
    std::filesystem::rename(folder / "room-view.png", folder / "solved.png");
    const std::string reopen = "cd '" + folder.str() + "' && '" + std::string(XO_HOST_PROGRAM) + "' --module '" +
                               XO_RADIOSITY_MODULE + "' '" + kExamples +
                               "/room/room-open.script' > out2.txt 2> err2.txt";
    const int reopened = std::system(reopen.c_str());
    ASSERT_TRUE(WIFEXITED(reopened));
    const std::string out2 = readFile(folder / "out2.txt");
    EXPECT_EQ(WEXITSTATUS(reopened), 0) << out2 << readFile(folder / "err2.txt");
    EXPECT_NE(out2.find("opened room.scene with a valid radiosity solution\n"), std::string::npos) << out2;
    // No "started" line means that the solution came from the saved scene and no new solve was
    // begun.
    EXPECT_EQ(out2.find("started"), std::string::npos) << out2;
    // Compares the files byte for byte. If the second run wrote no picture, its side would be
    // empty and the check would fail.
    EXPECT_EQ(readFile(folder / "room-view.png"), readFile(folder / "solved.png"));

    // A module that is named but cannot be loaded is a usage error.
    const std::string missing = "'" + std::string(XO_HOST_PROGRAM) + "' --module /nonexistent.so '" + kExamples +
                                "/room/room.script' > /dev/null 2>&1";
    const int refused = std::system(missing.c_str());
    ASSERT_TRUE(WIFEXITED(refused));
    // Code 2 is kept apart from 1, with which the program ends when a script line fails.
    EXPECT_EQ(WEXITSTATUS(refused), 2);
}

} // namespace
