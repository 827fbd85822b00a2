// Host scene files without a radiosity effect: what save writes comes back
// as the same scene, and every damaged part of a file is refused with the
// file and the offset named.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/host/ChunkStream.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Object.h"
#include "platform/host/app/HostSceneFile.h"
#include "support/FuzzSeeds.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kRoom = std::string(XO_EXAMPLES_DIR) + "/room/room.json";
// A scene of one triangle and a child.
const std::string kTiny = R"({"nodes": [{"name": "a", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
  "children": [{"name": "b", "mesh": {"vertices": [[0,0,1],[1,0,1],[0,1,1]], "faces": [[0,1,2]]}}]}]})";

// The process id keeps test processes running at the same time off each other's files. Removing
// the file is left to the caller.
std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("xo_scene_file_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// A chunk is a 2-byte id, an 8-byte length and the payload, in the machine's byte order. The
// length leaves out the 10-byte header: chunk(0x5301, u32(1)) stores 4 and takes up 14 bytes.
// Nesting is done by passing finished chunks as the payload.
Bytes chunk(std::uint16_t id, const Bytes& payload)
{
    Bytes out(10);
    std::memcpy(out.data(), &id, 2);
    const std::uint64_t n = payload.size();
    std::memcpy(out.data() + 2, &n, 8);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
// Joins sibling chunks into one payload for a parent; their order is kept, which the cases about
// order rely on.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes u32(std::uint32_t v)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The smallest valid source section: the scene's name, then its JSON text, both without a
// terminating zero.
Bytes tinySource() { return chunk(0x5302, cat({chunk(0x5303, text("tiny.json")), chunk(0x5305, text(kTiny))})); }

// Reads bytes as a file; the error's text, or empty when it opened.
std::string openError(const Bytes& bytes, std::size_t* nodes = nullptr)
{
    ChunkLoader l(bytes);
    try {
        OpenedHostScene opened = ReadHostScene(l, "x.scene", nullptr, [](ImportedScene&) {});
        // Written only when the file opened; after an error the caller's value is unchanged.
        if (nodes)
            *nodes = ReferenceOrder(*opened.scene).size();
        return "";
    } catch (const std::exception& e) {
        // Takes any standard exception, not just the reader's own, so the caller has to check the
        // text to tell a proper refusal from another failure.
        return e.what();
    }
}

TEST(HostSceneFile, SaveAndOpenGiveTheSameScene)
{
    SceneSource source;
    ImportedScene scene = ImportSceneRecorded(kRoom, source);
    EXPECT_EQ(source.files.count("chair.obj"), 1u) << "the OBJ file is kept in the scene file";
    // A change after the import is what the file keeps.
    INode* box = scene.root->FindNodeByName("red box");
    // The cast is unchecked, so "red box" must hold a triangle mesh in the room scene.
    auto* tri = static_cast<TriObject*>(box->GetObjectRef());
    // The recorded source text still describes the old vertex and position, so these edits can
    // only come back through the saved meshes and transforms.
    tri->GetMesh().verts[0] = Point3(0.1f, 0.2f, 0.3f);
    Matrix3 moved = box->GetNodeTM(0);
    moved.SetTrans(Point3(1, 2, 0));
    box->SetNodeTM(0, moved);

    const std::string path = tempPath("room.scene");
    SaveHostScene(path, scene, source, nullptr);
    {
        // The inner scope closes this stream before the file is opened again and removed.
        std::ifstream in(path, std::ios::binary);
        XoTestSeeds::writeFuzzSeed("fuzz_host_scene", "room.scene",
                                   Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    int installs = 0;
    // The callback is counted because the reader has to call it exactly once per opened scene.
    OpenedHostScene opened = OpenHostScene(path, nullptr, [&](ImportedScene&) { ++installs; });
    std::remove(path.c_str());
    EXPECT_EQ(installs, 1);
    // Stops the test here, since the lines below dereference the scene.
    ASSERT_NE(opened.scene, nullptr);
    EXPECT_FALSE(opened.effectLoaded);
    // Only the number of references is compared; the edited box and the chair are then checked by
    // name.
    const std::vector<ReferenceTarget*> before = ReferenceOrder(scene), after = ReferenceOrder(*opened.scene);
    EXPECT_EQ(after.size(), before.size());
    INode* reopened = opened.scene->root->FindNodeByName("red box");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(static_cast<TriObject*>(reopened->GetObjectRef())->GetMesh().verts[0], Point3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(reopened->GetNodeTM(0).GetTrans(), Point3(1, 2, 0));
    // The chair's mesh comes from the OBJ file, so equal face counts show that geometry from a
    // referenced file survives as well.
    EXPECT_EQ(static_cast<TriObject*>(opened.scene->root->FindNodeByName("chair")->GetObjectRef())->GetMesh().faces.size(),
              static_cast<TriObject*>(scene.root->FindNodeByName("chair")->GetObjectRef())->GetMesh().faces.size());
    EXPECT_TRUE(opened.scene->radiosity.empty()) << "saved block values stand for the scene's section";
}

TEST(HostSceneFile, DamagedFilesNameTheFileAndTheOffset)
{
    const Bytes version = chunk(0x5301, u32(1));
    std::size_t nodes = 0;
    const Bytes tiny = chunk(0x5300, cat({version, tinySource()}));
    XoTestSeeds::writeFuzzSeed("fuzz_host_scene", "tiny.scene", tiny);
    // The undamaged file has to open first; otherwise the errors below could come from the shared
    // parts and not from the damage.
    ASSERT_EQ(openError(tiny, &nodes), "");
    EXPECT_EQ(nodes, 4u) << "two nodes and their objects";

    // Index 2 is the first one past nodes 0 and 1. The mesh and transform chunks are present but
    // empty, so the expected message also shows that the index is refused before the mesh is read.
    Bytes badIndex = cat({chunk(0x5312, u32(2)), chunk(0x5313, {}), chunk(0x5314, {})});
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    // Each case changes one thing and leaves what comes before it valid, so that the reader gets
    // as far as the damage. The message is only a part of the full error text.
    const Case cases[] = {
        {"empty", {}, "not a host scene file"},
        {"another top chunk", chunk(0x1234, version), "not a host scene file"},
        {"version 2", chunk(0x5300, chunk(0x5301, u32(2))), "a host scene file of another version"},
        {"short version", chunk(0x5300, chunk(0x5301, Bytes(2))), "a value chunk has the wrong size"},
        {"no version first", chunk(0x5300, tinySource()), "the file does not start with its version"},
        {"no scene", chunk(0x5300, version), "the file holds no scene"},
        {"no text", chunk(0x5300, cat({version, chunk(0x5302, chunk(0x5303, text("t.json")))})),
         "the scene's source has no text"},
        {"meshes first", chunk(0x5300, cat({version, chunk(0x5310, {}), tinySource()})),
         "saved meshes before the scene's source"},
        {"node index", chunk(0x5300, cat({version, tinySource(), chunk(0x5310, chunk(0x5311, badIndex))})),
         "node index 2 is outside the scene's 2 nodes"},
        {"node without mesh",
         chunk(0x5300, cat({version, tinySource(), chunk(0x5310, chunk(0x5311, chunk(0x5312, u32(0))))})),
         "a saved node lacks its index, mesh or transform"},
        {"broken mesh",
         chunk(0x5300, cat({version, tinySource(),
                            chunk(0x5310, chunk(0x5311, cat({chunk(0x5312, u32(0)), chunk(0x5313, u32(7)),
                                                             chunk(0x5314, {})})))})),
         "a saved mesh cannot be read"},
        {"cut short", [&] {
             Bytes b = chunk(0x5300, cat({version, tinySource()}));
             // The lengths in the headers were written before the cut and still count the 20 lost
             // bytes, so the chunks claim to run past the end of the data.
             b.resize(b.size() - 20);
             return b;
         }(), "malformed chunk"},
        {"blocks of a broken size",
         chunk(0x5300, cat({version, tinySource(),
                            chunk(0x5331, chunk(0x5332, cat({chunk(0x5333, u32(3)), chunk(0x5334, Bytes(5))})))})),
         "parameter values of a broken size"},
    };
    for (const Case& c : cases) {
        const std::string error = openError(c.bytes);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. A file that opened gives an empty text and fails here. The offset's value
        // itself is not compared.
        EXPECT_EQ(error.rfind("x.scene: offset ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace
