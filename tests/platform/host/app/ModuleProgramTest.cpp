// xo-host with the radiosity module: the module loaded as the program loads
// it, script lines reaching the effect's blocks and operations, and the
// bundled room script run end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/host/ClassDesc2.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/ParamBlockDesc2.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/app/HostProgram.h"
#include "platform/host/app/ModuleCommands.h"
#include "platform/host/app/ModuleLoader.h"
#include "platform/host/app/SceneImport.h"

namespace {

const std::string kExamples = XO_EXAMPLES_DIR;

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
    EXPECT_EQ(LoadedModule::Open("/nonexistent/TavrinRadiosity.so", error), nullptr);
    EXPECT_NE(error.find("cannot load the radiosity module /nonexistent/TavrinRadiosity.so"), std::string::npos)
        << error;
    // A shared object without the entry points.
    error.clear();
    EXPECT_EQ(LoadedModule::Open(XO_HOST_LIBRARY, error), nullptr);
    EXPECT_NE(error.find("is not a radiosity module: it lacks LibNumberClasses"), std::string::npos) << error;
    EXPECT_EQ(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE), nullptr);
}

// One module for the suite, as a host loads it once.
class ModuleScript : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        module = LoadedModule::Open(XO_RADIOSITY_MODULE, error).release();
        ASSERT_NE(module, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        delete module;
        module = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(module, nullptr);
        program = std::make_unique<HostProgram>(out, kExamples + "/room", folder.str());
        commands = std::make_unique<ModuleCommands>(*module, *program, out);
        program->setModule(commands.get(), nullptr);
    }
    void TearDown() override
    {
        if (program)
            program->setModule(nullptr, nullptr);
        commands.reset();
        program.reset();
    }
    bool run(const std::string& text, std::string& errors)
    {
        std::ostringstream err;
        const bool ok = RunScript(ParseScript(text, "t.script"), *program, err);
        errors = err.str();
        return ok;
    }

    static inline LoadedModule* module = nullptr;
    ScratchFolder folder;
    std::ostringstream out;
    std::unique_ptr<HostProgram> program;
    std::unique_ptr<ModuleCommands> commands;
};

TEST_F(ModuleScript, TheModuleIsTheScenesRadiosity)
{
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
    EXPECT_EQ(muted->GetSubMtl(0), s.FindMaterial("red"));
}

TEST_F(ModuleScript, SetReachesTheBlocksAndTheSceneGivesItsOwnValues)
{
    std::string errors;
    ASSERT_TRUE(run("import room.json\n"
                    "set RadiosityParams.radGlobalRefineSteps 3\n"
                    "set RenderMethod.rmRegather true\n"
                    "set RadiosityParams.radInitialQuality 42\n",
                    errors))
        << errors;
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
        {"call tovOps.Fly", "t.script:1: tovOps has no operation \"Fly\" in this program"},
        {"call tovOps.Start 1", "t.script:1: tovOps.Start takes no arguments"},
        {"call tovOps.Reset 1 2", "t.script:1: resetGeometry takes true or false"},
        {"call elsewhere.Start", "t.script:1: unknown interface \"elsewhere\" (this program knows tovOps)"},
    };
    IParamBlock2* rad = commands->findBlock("RadiosityParams");
    const float quality = rad->GetFloat(8);
    const int steps = rad->GetInt(4);
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_FALSE(run(std::string(c.line) + "\n", errors)) << c.line;
        EXPECT_EQ(errors, std::string(c.message) + "\n") << c.line;
    }
    EXPECT_EQ(rad->GetFloat(8), quality);
    EXPECT_EQ(rad->GetInt(4), steps);
}

TEST_F(ModuleScript, StartWaitAndStatsRunOnTheEffect)
{
    std::string errors;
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
        const float quality = stats->GetFloat(stats->GetDesc()->NameToID("statSolutionQuality"));
        EXPECT_GE(quality, 0.40f);
        EXPECT_LT(quality, 0.85f);
    }
    // Save and open are announced as missing, not failed silently.
    EXPECT_FALSE(run("save room.scene\n", errors));
    EXPECT_EQ(errors, "t.script:1: 'save' is not available yet; skipped\n");
}

// The bundled example as a user runs it.
TEST(XoHost, RunsTheRoomScriptThroughTheModule)
{
    ScratchFolder folder;
    const std::string command = "cd '" + folder.str() + "' && '" + std::string(XO_HOST_PROGRAM) + "' --module '" +
                                XO_RADIOSITY_MODULE + "' '" + kExamples + "/room/room.script' > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string out = readFile(folder / "out.txt");
    const std::string err = readFile(folder / "err.txt");
    EXPECT_NE(out.find("imported room.json"), std::string::npos) << out << err;
    EXPECT_NE(out.find("set RadiosityParams.radInitialQuality 50\n"), std::string::npos) << out;
    EXPECT_NE(out.find("started\n"), std::string::npos) << out;
    if (err.find("notification 89") != std::string::npos) {
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(err.find("room.script:10: processing ended without a solution"), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(folder / "room-view.png"));
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_NE(out.find("processing ended\n"), std::string::npos) << out;
        EXPECT_NE(out.find("statistics:\n"), std::string::npos) << out;
        EXPECT_TRUE(std::filesystem::exists(folder / "room-view.png"));
        EXPECT_TRUE(std::filesystem::exists(folder / "room.ply"));
    }

    // A module that is named but cannot be loaded is a usage error.
    const std::string missing = "'" + std::string(XO_HOST_PROGRAM) + "' --module /nonexistent.so '" + kExamples +
                                "/room/room.script' > /dev/null 2>&1";
    const int refused = std::system(missing.c_str());
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_EQ(WEXITSTATUS(refused), 2);
}

} // namespace
