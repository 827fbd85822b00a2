// The stand-in renderer: direct light of a point light on a floor against
// its analytic illuminance, shadows, the same image on any number of
// threads, the bands' pre-pass and final pass as lighting sees them through
// the two-pass interface, and the PFM file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/GenCamera.h"
#include "platform/host/GenLight.h"
#include "platform/host/INode.h"
#include "platform/host/LightDesc.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"
#include "platform/host/RenderGlobalContext.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/TwoPassRenderer.h"
#include "platform/host/render/HostRenderer.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kAlbedo = 0.5f;

Mesh quad(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
    Mesh mesh;
    mesh.setNumVerts(4);
    mesh.setNumFaces(2);
    mesh.verts[0] = a;
    mesh.verts[1] = b;
    mesh.verts[2] = c;
    mesh.verts[3] = d;
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.faces[1].setVerts(0, 2, 3);
    return mesh;
}

// A 10 m floor under a camera 5 m above its centre looking down, and an
// omni light of multiplier 1 (1500 cd) at (1, 0, 2).
struct FloorScene {
    std::unique_ptr<INode> root = INode::CreateRootNode();
    INode* floor = nullptr;
    INode* camera = nullptr;
    INode* light = nullptr;
    INode* blocker = nullptr;

    FloorScene() {
        floor = root->CreateChild("floor");
        floor->SetObjectRef(std::make_shared<TriObject>(
            quad(Point3(-5, -5, 0), Point3(5, -5, 0), Point3(5, 5, 0), Point3(-5, 5, 0))));
        auto material = std::make_shared<StdMtl>("grey");
        material->SetDiffuse(Color(kAlbedo, kAlbedo, kAlbedo));
        floor->SetMtl(material);
        camera = root->CreateChild("camera");
        camera->SetObjectRef(std::make_shared<GenCamera>());
        camera->SetNodeTM(0, TransMatrix(Point3(0, 0, 5)));
        light = root->CreateChild("omni");
        light->SetObjectRef(std::make_shared<GenLight>(OMNI_LGT));
        light->SetNodeTM(0, TransMatrix(Point3(1, 0, 2)));
    }
    // A small square 1 m above the floor point (0.5, 0, 0), between it and
    // the light.
    void addBlocker() {
        blocker = root->CreateChild("blocker");
        blocker->SetObjectRef(std::make_shared<TriObject>(
            quad(Point3(0.5f, -0.2f, 1), Point3(0.9f, -0.2f, 1), Point3(0.9f, 0.2f, 1), Point3(0.5f, 0.2f, 1))));
    }
};

float irradianceAt(const Point3& p) {
    const Point3 d = Point3(1, 0, 2) - p;
    return 1500.0f * (d.z / d.Length()) / d.LengthSquared();
}

// The floor point seen at the centre of pixel (x, y).
Point3 floorPointAt(int x, int y, int w, int h) {
    const float f = 0.5f * float(w) / std::tan(0.5f * GenCamera().GetFOV());
    const float dx = (float(x) + 0.5f - 0.5f * float(w)) / f, dy = -(float(y) + 0.5f - 0.5f * float(h)) / f;
    return Point3(5.0f * dx, 5.0f * dy, 0.0f);
}

TEST(HostRenderer, DirectLightIsTheAnalyticIlluminance) {
    FloorScene scene;
    HostRenderSettings s;
    s.width = 64;
    s.height = 48;
    s.physicalScale = 1500.0f;
    const HostRenderImage image = HostRenderer::Render(scene.root.get(), scene.camera, nullptr, s);
    EXPECT_EQ(image.lightsUsed, 1);
    for (const auto& [x, y] : {std::pair{32, 24}, std::pair{10, 5}, std::pair{60, 40}, std::pair{45, 20}}) {
        const Point3 p = floorPointAt(x, y, s.width, s.height);
        EXPECT_NEAR(image.At(x, y).g, kAlbedo * irradianceAt(p) / 1500.0f, 1e-4f) << x << " " << y;
    }
    // A standard light's candelas follow the exposure's physical scale, so
    // the image does not change with it.
    s.physicalScale = 3000.0f;
    EXPECT_NEAR(HostRenderer::Render(scene.root.get(), scene.camera, nullptr, s).At(32, 24).g, image.At(32, 24).g,
                1e-6f);
}

TEST(HostRenderer, ShadowsAndThreads) {
    FloorScene scene;
    scene.addBlocker();
    HostRenderSettings s;
    s.width = 64;
    s.height = 48;
    s.physicalScale = 1500.0f;
    const HostRenderImage one = HostRenderer::Render(scene.root.get(), scene.camera, nullptr, s);
    // The blocker's shadow on the floor is dark.
    int dark = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (one.At(x, y).g == 0.0f) ++dark;
    EXPECT_GT(dark, 0);
    s.threads = 5;
    const HostRenderImage five = HostRenderer::Render(scene.root.get(), scene.camera, nullptr, s);
    EXPECT_EQ(five.rgb, one.rgb);
}

// An effect whose light descriptor records what lighting sees of each call.
struct Call {
    int pass, row, screenRow, renderRow, threadCount;
    std::thread::id thread;
};

class RecordingDesc : public ObjLightDesc {
public:
    explicit RecordingDesc(std::vector<Call>& calls, std::mutex& lock) : ObjLightDesc(nullptr), _calls(calls), _lock(lock) {
        ++alive;
    }
    ~RecordingDesc() override { --alive; }
    static inline int alive = 0;
    int Update(TimeValue, const RendContext&, RenderGlobalContext* rgc, bool, bool) override {
        rgc->Execute(RENDER_COMMAND_PIXEL_MARGIN, 1, 1, 0);  // one block ahead
        return 1;
    }
    bool ComputeIllumination(ShadeContext& sc, const Point3&, Color& c, Point3&, float& dot, float& diff) override {
        auto* twoPass = dynamic_cast<ITwoPassRenderer*>(
            sc.globContext->renderer->GetInterface(TWO_PASS_RENDERER_INTERFACE_ID));
        std::lock_guard<std::mutex> guard(_lock);
        _calls.push_back({twoPass->GetData().pass, sc.ScreenCoord().y, sc.ScreenCoord().y, twoPass->GetCurrentRow(),
                          twoPass->GetData().threadCount, std::this_thread::get_id()});
        c = Color(0.25f, 0.25f, 0.25f);
        dot = diff = 1.0f;
        return true;
    }
    std::vector<Call>& _calls;
    std::mutex& _lock;
};

class RecordingEffect : public RadiosityEffect {
public:
    Class_ID ClassID() const override { return Class_ID(0x77, 0x88); }
    bool RendererUsesLight(INode*, bool) override { return false; }
    void* CreateRadiosityLightDesc(void** out) override {
        LightDesc* desc = new RecordingDesc(calls, lock);
        if (out) *out = desc;
        return desc;
    }
    bool StartProcessing(TimeValue, void*, bool) override { return false; }
    void StopProcessing(bool) override {}
    void AbortProcessing() override {}
    int WaitForProcessing(RadiosityProcessingProgress*, unsigned) override { return 0; }
    int RenderBegin(TimeValue, std::uint32_t) override { return ++begins; }
    int RenderEnd(TimeValue) override { return ++ends; }
    std::vector<Call> calls;
    std::mutex lock;
    int begins = 0, ends = 0;
};

// Bands of 16 rows: each is recorded in a pre-pass (one block ahead, as the
// descriptor asked) before its final pass; row r runs on one thread, the
// same for every row of its class r mod t, and the renderer reports it.
TEST(HostRenderer, BandsPassesAndRowsAsLightingSeesThem) {
    FloorScene scene;
    RecordingEffect effect;
    HostRenderSettings s;
    s.width = 64;
    s.height = 40;
    s.threads = 3;
    s.physicalScale = 1500.0f;
    const HostRenderImage image = HostRenderer::Render(scene.root.get(), scene.camera, &effect, s);
    EXPECT_EQ(effect.begins, 1);
    EXPECT_EQ(effect.ends, 1);
    EXPECT_EQ(RecordingDesc::alive, 0);  // the renderer deletes its light descriptor
    EXPECT_EQ(image.lightsUsed, 0);  // the effect keeps the omni light
    EXPECT_NEAR(image.At(3, 3).g, kAlbedo * 0.25f, 1e-6f);
    ASSERT_EQ(effect.calls.size(), std::size_t(2 * 64 * 40));
    std::map<int, std::thread::id> threadOfRow[2];
    std::vector<int> prepassed(40, 0);
    for (const Call& c : effect.calls) {
        EXPECT_EQ(c.renderRow, c.row);
        EXPECT_EQ(c.threadCount, 3);
        const int pass = c.pass ? 1 : 0;
        // Every pixel of a row is shaded by one thread.
        const auto [it, fresh] = threadOfRow[pass].try_emplace(c.row, c.thread);
        if (!fresh) {
            EXPECT_EQ(it->second, c.thread) << c.row;
        }
        if (c.pass) {
            ++prepassed[std::size_t(c.row)];
            continue;
        }
        // Its band and the next one were recorded before it is finished.
        const int band = c.row / 16;
        for (int r = band * 16; r < std::min(40, band * 16 + 32); ++r)
            EXPECT_EQ(prepassed[std::size_t(r)], 64) << c.row;
    }
    // Within a band's final pass, rows of one class r mod 3 share a thread
    // and rows of different classes do not.
    for (int r = 0; r < 16; ++r)
        for (int q = 0; q < 16; ++q)
            EXPECT_EQ(threadOfRow[0][r] == threadOfRow[0][q], r % 3 == q % 3) << r << " " << q;
}

TEST(HostRendererFiles, PfmIsLittleEndianBottomRowFirst) {
    HostRenderImage image;
    image.width = 2;
    image.height = 2;
    image.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::string path = (std::filesystem::temp_directory_path() / "xo_host_render_test.pfm").string();
    std::string error;
    ASSERT_TRUE(WritePfm(path, image, error)) << error;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char header[16] = {};
    ASSERT_EQ(std::fread(header, 1, 12, f), 12u);
    EXPECT_EQ(std::string(header, 12), "PF\n2 2\n-1.0\n");
    float values[12];
    ASSERT_EQ(std::fread(values, sizeof(float), 12, f), 12u);
    std::fclose(f);
    std::filesystem::remove(path);
    EXPECT_EQ(values[0], 7.0f);  // the bottom row comes first
    EXPECT_EQ(values[6], 1.0f);
    EXPECT_FALSE(WritePfm("/nonexistent-folder/x.pfm", image, error));
    EXPECT_FALSE(error.empty());
}

TEST(HostRenderer, RefusesBadSizesAndMissingCameras) {
    FloorScene scene;
    HostRenderSettings s;
    s.width = 0;
    EXPECT_THROW(HostRenderer::Render(scene.root.get(), scene.camera, nullptr, s), std::runtime_error);
    s.width = 16;
    s.height = 16385;
    EXPECT_THROW(HostRenderer::Render(scene.root.get(), scene.camera, nullptr, s), std::runtime_error);
    s.height = 16;
    EXPECT_THROW(HostRenderer::Render(scene.root.get(), scene.floor, nullptr, s), std::runtime_error);
}

} // namespace
