// The stand-in host program on the bundled room: the viewport, the export,
// the routing of module commands, and xo-host run as its own process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/app/HostProgram.h"

namespace {

const std::string kRoom = std::string(XO_EXAMPLES_DIR) + "/room/room.json";

class TempFolder {
public:
    TempFolder()
        : _path(std::filesystem::temp_directory_path() /
                ("xo_program_" + std::to_string(::getpid()) + "_" + std::to_string(++_count)))
    {
        std::filesystem::create_directories(_path);
    }
    ~TempFolder() { std::filesystem::remove_all(_path); }
    std::string operator/(const std::string& name) const { return (_path / name).string(); }
    std::string str() const { return _path.string(); }

private:
    static inline int _count = 0;
    std::filesystem::path _path;
};

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    width = int(image.width);
    height = int(image.height);
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// The pixel where a node's bounding-box centre shows.
Point3 screenCentre(const GraphicsWindow& gw, INode* node)
{
    const Mesh& mesh = static_cast<TriObject*>(node->GetObjectRef())->GetMesh();
    const Matrix3 tm = node->GetObjectTM(0);
    const Point3 world = mesh.getBoundingBox().Center() * tm;
    return gw.getView().ViewToScreen(world * gw.getView().affineTM);
}

HostProgram& importRoom(HostProgram& program)
{
    std::ostringstream err;
    EXPECT_TRUE(RunScript(ParseScript("import \"" + kRoom + "\"\n", "t.script"), program, err)) << err.str();
    return program;
}

// A stand-in module: a green solution mesh for the floor, and the commands it ran.
class FakeModule : public ScriptDispatcher, public SolutionMeshes {
public:
    std::vector<std::string> ran;
    Mesh floor;

    Mesh* solutionMesh(INode* node, TimeValue, Matrix3& tm) override
    {
        if (std::string(node->GetName()) != "floor")
            return nullptr;
        floor = static_cast<TriObject*>(node->GetObjectRef())->GetMesh();
        floor.setMapSupport(0);
        for (Point3& c : floor.Map(0).tv)
            c = Point3(0, 1, 0);
        tm = node->GetObjectTM(0);
        return &floor;
    }

protected:
    void onSet(const ScriptCommand& c) override { ran.push_back(c.word + " " + c.scope + "." + c.member); }
    void onWait(const ScriptCommand& c) override { ran.push_back(c.word); }
};

} // namespace

// Without a solution the viewport shows each object in its wire colour: the
// red box is red where it stands, the floor brown, and the picture is no
// flat fill.
TEST(HostProgram, ViewportShowsTheRoomInWireColours)
{
    std::ostringstream out;
    HostProgram program(out, "", "");
    importRoom(program);
    const GraphicsWindow gw = program.drawViewport(320, 240);
    INode* root = program.scene()->root.get();

    const Point3 box = screenCentre(gw, root->FindNodeByName("red box"));
    ASSERT_TRUE(box.x >= 0 && box.x < 320 && box.y >= 0 && box.y < 240);
    const Color red = gw.getPixel(int(box.x), int(box.y));
    EXPECT_GT(red.r, 2.0f * red.g);
    EXPECT_GT(red.r, 2.0f * red.b);
    EXPECT_EQ(gw.drawLog().size(), 7u);

    std::set<std::uint32_t> colours;
    std::size_t background = 0;
    const std::vector<std::uint8_t> rgb = gw.toRGB8();
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        colours.insert(rgb[i] | rgb[i + 1] << 8 | rgb[i + 2] << 16);
        const Color c = gw.getPixel(int(i / 3 % 320), int(i / 3 / 320));
        background += c == gw.getBackground() ? 1 : 0;
    }
    EXPECT_GT(colours.size(), 20u);
    // Only the window in the window wall shows the background.
    EXPECT_LT(background, rgb.size() / 3 / 5);
}

TEST(HostProgram, ExportWritesEveryMeshInWorldSpace)
{
    TempFolder folder;
    std::ostringstream out, err;
    HostProgram program(out, "", folder.str());
    ASSERT_TRUE(RunScript(ParseScript("import \"" + kRoom + "\"\nexport room.ply\n", "t.script"), program, err))
        << err.str();
    std::ifstream in(folder / "room.ply");
    std::string line;
    std::size_t vertices = 0;
    while (std::getline(in, line) && line != "end_header")
        if (line.rfind("element vertex ", 0) == 0)
            vertices = std::stoul(line.substr(15));
    INode* redBox = program.scene()->root->FindNodeByName("red box");
    const std::size_t red = 3 * static_cast<TriObject*>(redBox->GetObjectRef())->GetMesh().faces.size();
    std::size_t faces = 0;
    std::vector<std::unique_ptr<Mesh>> store;
    for (const PlyMesh& m : program.exportMeshes(store))
        faces += m.mesh->faces.size();
    ASSERT_EQ(vertices, 3 * faces);
    std::size_t redRead = 0;
    for (std::size_t i = 0; i < vertices; ++i) {
        float x, y, z;
        int r, g, b;
        in >> x >> y >> z >> r >> g >> b;
        // Everything stands inside the room, 4 x 5 x 2.7 m.
        EXPECT_TRUE(x >= -1e-4f && x <= 4.0001f && y >= -1e-4f && y <= 5.0001f && z >= -1e-4f && z <= 2.7001f)
            << x << " " << y << " " << z;
        redRead += (r == 200 && g == 30 && b == 20) ? 1 : 0;
    }
    EXPECT_EQ(redRead, red);
}

// Module commands go to the module once one is attached, and the viewport
// takes the solution's meshes where it has them.
TEST(HostProgram, ModuleCommandsAndSolutionMeshesGoThroughTheModule)
{
    std::ostringstream out, err;
    HostProgram program(out, "", "");
    importRoom(program);
    const Script script = ParseScript("set Meshing.meshingSize 0.3\nwait 10\n", "m.script");
    EXPECT_FALSE(RunScript(script, program, err));
    EXPECT_EQ(err.str(), "m.script:1: 'set' needs the radiosity module, which is not loaded yet; skipped\n"
                         "m.script:2: 'wait' needs the radiosity module, which is not loaded yet; skipped\n");

    FakeModule module;
    program.setModule(&module, &module);
    std::ostringstream none;
    EXPECT_TRUE(RunScript(script, program, none)) << none.str();
    EXPECT_EQ(module.ran, (std::vector<std::string>{"set Meshing.meshingSize", "wait"}));

    const GraphicsWindow gw = program.drawViewport(160, 120);
    const Point3 floor = screenCentre(gw, program.scene()->root->FindNodeByName("floor"));
    // The floor's centre may hide behind furniture; its lower edge shows.
    EXPECT_EQ(gw.getPixel(int(floor.x), 118), Color(0, 1, 0));
}

// xo-host as a user runs it: the script's own folder for the scene, the
// current directory for the image; a line that needs the module fails the run.
TEST(HostProgram, XoHostWritesTheViewportOfAScript)
{
    TempFolder folder;
    writeFile(folder / "view.script", "# the room's viewport\nimport \"" + kRoom + "\"\nviewport view.png 200 150\n");
    writeFile(folder / "module.script", "import \"" + kRoom + "\"\ncall tovOps.Start\n");
    const std::string cd = "cd '" + folder.str() + "' && '" + std::string(XO_HOST_PROGRAM) + "' ";
    int status = std::system((cd + "view.script > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    ASSERT_TRUE(readPng(folder / "view.png", w, h, rgb));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        colours.insert(rgb[i] | rgb[i + 1] << 8 | rgb[i + 2] << 16);
    EXPECT_GT(colours.size(), 20u);

    status = std::system((cd + "module.script > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream errFile(folder / "err.txt");
    std::string message;
    std::getline(errFile, message);
    EXPECT_EQ(message, "module.script:2: 'call' needs the radiosity module, which is not loaded yet; skipped");

    status = std::system(("'" + std::string(XO_HOST_PROGRAM) + "' > /dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
