// The light descriptor over the solved room: which value sets each render
// method reads, the regathered light against the solution's, the element
// found by face number or by rays, the failure answers, render begin and end
// and the intersector pool.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "dll/tov/RadiosityLightDesc.h"
#include "dll/tov/core/rendersupport/RegatherContext.h"
#include "dll/tov/core/rendersupport/RenderFixtures.h"
#include "platform/host/LightDesc.h"
#include "platform/host/Mtl.h"
#include "platform/host/RenderGlobalContext.h"
#include "platform/host/GenCamera.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/ToneOperator.h"
#include "platform/host/render/HostRenderer.h"

namespace {

using namespace RenderTest;
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// The point light of the room: isotropic, kFlux per channel at this place.
const Point3 kLight(0.9f, 1.2f, 1.7f);

// Direct irradiance of the point light at p with normal n (nothing is in
// the way at the points used).
float directIrradiance(const Point3& p, const Point3& n) {
    const Point3 d = kLight - p;
    const float r2 = d.LengthSquared();
    const float c = DotProd(d.Normalize(), n.Normalize());
    return c <= 0.0f ? 0.0f : kFlux / (4.0f * kPi) * c / r2;
}

// A render global context with a size, answering render instances and
// counting commands.
class TestRenderContext : public RenderGlobalContext {
public:
    TestRenderContext() {
        devWidth = 640;
        devHeight = 480;
    }
    RenderInstance* GetRenderInstance(int id) override {
        for (RenderInstance& i : instances)
            if (i.nodeID == id) return &i;
        return nullptr;
    }
    int Execute(int cmd, std::uintptr_t a1, std::uintptr_t a2, std::uintptr_t a3) override {
        commands.push_back({cmd, int(a1), int(a2), int(a3)});
        return 1;
    }
    std::vector<RenderInstance> instances;
    std::vector<std::array<int, 4>> commands;
};

// The room's solution seen by a light descriptor with the camera at the
// world origin (camera space is world space).
class LightDescRoom : public SolvedRoom {
protected:
    void SetUp() override { desc = std::make_unique<Xo::RadiosityLightDesc>(&solution(), nullptr); }
    void TearDown() override {
        solution().RenderEnd(effect, 0);
        solution().SetRenderMethod(1);
    }

    void useMethod(int method) {
        solution().SetRenderMethod(method);
        solution().RenderBegin(effect, 0, 0);
    }

    // The node and object of geometry i.
    INode* node(int i) const { return room->geometry[std::size_t(i)]; }
    int nodeId(int i) { return int(solution().GetObjectRecords().find(node(i))->second.sceneObject->_id); }

    // Sets up sc for point p, normal n of geometry i.
    void aim(ShadeContext& sc, int i, const Point3& p, const Point3& n, RenderGlobalContext* rgc) {
        sc.SetNode(node(i));
        sc.SetNodeID(nodeId(i));
        sc.SetPoint(p);
        sc.SetShadingNormal(n);
        sc.SetGeometricNormal(n);
        sc.SetView((p - Point3(2.0f, 1.5f, 2.4f)).Normalize());
        sc.globContext = rgc;
    }

    Color illuminate(int i, const Point3& p, const Point3& n, RenderGlobalContext* rgc = nullptr,
                     bool* lit = nullptr) {
        ShadeContext sc;
        aim(sc, i, p, n, rgc);
        Color c;
        Point3 dir;
        float dot = 0.0f, diff = 0.0f;
        const bool l = desc->ComputeIllumination(sc, n, c, dir, dot, diff);
        if (lit) *lit = l;
        if (desc->ls.on) {
            EXPECT_EQ(dot, 1.0f);
            EXPECT_EQ(diff, 1.0f);
            EXPECT_EQ(dir, n);
        }
        return c;
    }

    std::unique_ptr<Xo::RadiosityLightDesc> desc;
};

// Points of the room's surfaces, facing into it, none in a shadow and none
// on an edge of the room's triangles (a ray along an edge can slip between
// them and meet the opposite wall).
const GatherPoint kSurfacePoints[] = {
    {Point3(0.5f, 0.5f, 0.0f), Point3(0, 0, 1)},  {Point3(1.8f, 0.4f, 0.0f), Point3(0, 0, 1)},
    {Point3(1.6f, 1.4f, 0.0f), Point3(0, 0, 1)},  {Point3(2.0f, 2.6f, 0.0f), Point3(0, 0, 1)},
    {Point3(4.0f, 1.0f, 1.2f), Point3(-1, 0, 0)}, {Point3(2.0f, 3.0f, 1.2f), Point3(0, -1, 0)},
    {Point3(0.0f, 1.45f, 1.5f), Point3(1, 0, 0)}, {Point3(3.0f, 2.5f, 2.5f), Point3(0, 0, -1)},
    {Point3(1.0f, 0.5f, 2.5f), Point3(0, 0, -1)}, {Point3(2.0f, 0.0f, 0.8f), Point3(0, 1, 0)},
};

// The render methods light the room alike: the solution's whole light (4)
// is the renderer's direct light plus what method 2 reads, and the indirect
// light regathered per point (5) or by the trace package (1) agrees with
// the solution's within the noise of both and the mesh's interpolation. A
// unit slip (pi, the 1500 of the exposure, the unit scale) breaks this by a
// factor of three or more.
TEST_F(LightDescRoom, RenderMethodsAgreeOnTheRoom) {
    solution().SetRaysPerSample(1000);
    double ratioSum = 0.0, traceRatioSum = 0.0;
    for (const GatherPoint& g : kSurfacePoints) {
        SCOPED_TRACE(::testing::Message() << g.p.x << " " << g.p.y << " " << g.p.z);
        float v[4];
        int j = 0;
        for (int m : {4, 2, 5, 1}) {
            useMethod(m);
            TestRenderContext rgc;
            bool lit = false;
            const Color c = illuminate(0, g.p, g.n.Normalize(), m == 5 || m == 1 ? &rgc : nullptr, &lit);
            EXPECT_TRUE(lit);
            EXPECT_FLOAT_EQ(c.r, c.g);
            v[j++] = c.g * 1500.0f;
            solution().RenderEnd(effect, 0);
        }
        // The mesh interpolates the direct light linearly between its
        // vertices: a few per cent off where it falls fast near the light.
        const float direct = directIrradiance(g.p, g.n);
        EXPECT_NEAR(v[0], direct + v[1], 0.05f * v[0]);
        EXPECT_NEAR(v[2], v[1], 0.2f * v[1]);
        EXPECT_NEAR(v[3], v[1], 0.2f * v[1]);
        ratioSum += v[2] / v[1];
        traceRatioSum += v[3] / v[1];
    }
    EXPECT_NEAR(ratioSum / std::size(kSurfacePoints), 1.0, 0.1);
    EXPECT_NEAR(traceRatioSum / std::size(kSurfacePoints), 1.0, 0.1);
}

// Value sets 0, 1 and 2 of every vertex side of every object set to a, b
// and c (the solution's values come back when it goes).
class UniformValueSets {
public:
    UniformValueSets(Xo::SdScene& scene, float a, float b, float c) : _scene(scene) {
        const float v[3] = {a, b, c};
        for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
            Xo::SdObject& o = *scene.getObject(i);
            _saved.push_back(o._values);
            for (std::size_t k = 0; k < o._values.size(); ++k) {
                const float e = v[k % o._nbValueSets];
                o._values[k] = Spectrum(e, e, e);
            }
        }
    }
    ~UniformValueSets() {
        for (std::uint32_t i = 0; i < _scene.getNbObjects(); ++i) _scene.getObject(i)->_values = _saved[i];
    }

private:
    Xo::SdScene& _scene;
    std::vector<std::vector<Spectrum>> _saved;
};

// Doubles what the tone operator maps, and its second conversion adds 1.
class TestToneOperator : public ToneOperator {
public:
    explicit TestToneOperator(std::uint32_t flags) : ToneOperator(1000.0f) { SetFlags(flags); }
    void SecondConversion(Color& c) const override { c = c + Color(1.0f, 1.0f, 1.0f); }
};

// Which sets each method reads, through the exposure: sets 0, 1, 2 hold
// 3000, 1500 and 600 (objects with two sets have no 600). Regathering
// (method 5) in this furnace gathers rho x 3000 and adds set 2. A node
// excluded from regathering, or one whose host query has the render take
// its light from the mesh (an answer of 1, and only 1), reads sets 1 + 2;
// only the excluded one carries two sets.
TEST_F(LightDescRoom, ValueSetsPerMethodAndExposure) {
    struct Case {
        int method;
        bool excludedFromRegather;
        int regatherOff;  // the node's render query
        int tone;  // 0 none, 1 tone operator of scale 1000, 2 with its second conversion
        float expected;
    };
    const Case cases[] = {
        {4, false, 0, 0, 3000.0f / 1500.0f},
        {2, false, 0, 0, 1500.0f / 1500.0f},
        {5, false, 0, 0, (kRho * 3000.0f + 600.0f) / 1500.0f},
        {5, true, 0, 0, 1500.0f / 1500.0f},
        {5, false, 1, 0, 2100.0f / 1500.0f},  // still three sets: the query is the render's only
        {5, false, 2, 0, (kRho * 3000.0f + 600.0f) / 1500.0f},
        {1, false, 0, 0, 2100.0f / 1500.0f},  // without a render context: no trace
        {1, false, 0, 1, kRho * 3000.0f / 1000.0f},  // the trace package gathers the furnace
        {1, false, 1, 1, 2100.0f / 1000.0f},
        {3, false, 0, 0, 0.0f},
        {4, false, 0, 1, 3000.0f / 1000.0f},
        {4, false, 1, 1, 3000.0f / 1000.0f},
        {4, false, 0, 2, 3000.0f / 1000.0f + 1.0f},
    };
    const Point3 p(1.6f, 1.4f, 0.0f), n(0, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "method " << c.method << " excluded " << c.excludedFromRegather
                                          << " query " << c.regatherOff << " tone " << c.tone);
        node(0)->GetRadiosityProperties()->SetExcludedFromRegather(c.excludedFromRegather);
        node(0)->SetRegatherOffInRender(c.regatherOff);
        useMethod(c.method);
        {
            Xo::LkRecLockGuard guard(solution().GetLock());
            if (solution().NeedsReconstruction()) solution().Reconstruct(false, true, 2);
        }
        UniformValueSets values(*solution().GetScene(), 3000.0f, 1500.0f, 600.0f);
        TestRenderContext rgc;
        TestToneOperator tone(c.tone == 2 ? TONEOP_SECOND_CONVERSION : 0);
        if (c.tone) rgc.toneOp = &tone;
        const bool withContext = c.tone || c.method == 5;
        bool lit = false;
        const Color got = illuminate(0, p, n, withContext ? &rgc : nullptr, &lit);
        EXPECT_TRUE(lit);
        EXPECT_NEAR(got.g, c.expected, 1e-4f * (1.0f + c.expected));
        EXPECT_NEAR(got.b, c.expected, 1e-4f * (1.0f + c.expected));
        solution().RenderEnd(effect, 0);
    }
    node(0)->GetRadiosityProperties()->SetExcludedFromRegather(false);
    node(0)->SetRegatherOffInRender(0);
}

// The answers without light: the back of a one-sided face, a node without
// a scene object, a node that receives no light, a zero geometric normal,
// the shade-id bits, a light switched off.
TEST_F(LightDescRoom, FailureAnswers) {
    useMethod(2);
    const Point3 p(1.6f, 1.4f, 0.0f), n(0, 0, 1);
    struct Case {
        const char* what;
        std::function<void(ShadeContext&)> change;
        int method;
        bool lit;
    };
    const Case cases[] = {
        {"back face", [](ShadeContext& sc) { sc.backFace = true; }, 2, true},
        {"no record", [this](ShadeContext& sc) { sc.SetNode(room->light); }, 2, true},
        {"zero normal", [](ShadeContext& sc) { sc.SetGeometricNormal(Point3()); }, 2, false},
        {"not lit bit", [](ShadeContext& sc) { sc.xshadeID = 1 << 30; }, 2, false},
        {"inside regather bit", [](ShadeContext& sc) { sc.xshadeID = 1 << 29; }, 5, true},
        {"receives nothing", [this](ShadeContext&) { node(0)->GetRadiosityProperties()->SetReceiveIllumination(false); },
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        solution().SetRenderMethod(c.method);
        ShadeContext sc;
        aim(sc, 0, p, n, nullptr);
        c.change(sc);
        Color colour(9.0f, 9.0f, 9.0f);
        Point3 dir;
        float dot, diff;
        EXPECT_EQ(desc->ComputeIllumination(sc, n, colour, dir, dot, diff), c.lit);
        EXPECT_EQ(colour.g, 0.0f);
        node(0)->GetRadiosityProperties()->SetReceiveIllumination(true);
    }
    solution().SetRenderMethod(2);
    const Color on = illuminate(0, p, n);
    EXPECT_GT(on.g, 0.0f);
    desc->ls.on = false;
    bool lit = true;
    EXPECT_EQ(illuminate(0, p, n, nullptr, &lit).g, 0.0f);
    EXPECT_FALSE(lit);
}

// The host face of geometry i's solution mesh that holds p.
int hostFaceAt(const Mesh& mesh, const Point3& p) {
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Point3 a = mesh.verts[mesh.faces[f].v[0]], b = mesh.verts[mesh.faces[f].v[1]],
                     c = mesh.verts[mesh.faces[f].v[2]];
        const Point3 nrm = CrossProd(b - a, c - a);
        if (std::fabs(DotProd(p - a, nrm.Normalize())) > 1e-4f) continue;
        const float w0 = DotProd(CrossProd(c - b, p - b), nrm), w1 = DotProd(CrossProd(a - c, p - c), nrm),
                    w2 = DotProd(CrossProd(b - a, p - a), nrm);
        if (w0 >= 0 && w1 >= 0 && w2 >= 0) return f;
    }
    return -1;
}

// Where the renderer shades the solution's own mesh the face number finds
// the element; elsewhere rays along and against the geometric normal do,
// the nearer hit winning, so that a point off the surface reads it too.
TEST_F(LightDescRoom, ElementByFaceNumberOrByRays) {
    useMethod(2);
    const Point3 p(1.6f, 1.4f, 0.0f), n(0, 0, 1);
    const Color byRays = illuminate(0, p, n);
    ASSERT_GT(byRays.g, 0.0f);

    Xo::SdObject* object = solution().GetObjectRecords().find(node(0))->second.sceneObject;
    Mesh* mesh = object->_meshPtr.get();
    const int face = hostFaceAt(*mesh, p);
    ASSERT_GE(face, 0);
    TestRenderContext rgc;
    RenderInstance instance;
    instance.node = node(0);
    instance.nodeID = nodeId(0);
    instance.mesh = mesh;
    rgc.instances.push_back(instance);
    ShadeContext sc;
    aim(sc, 0, p, n, &rgc);
    sc.SetFaceNumber(face);
    Color byFace;
    Point3 dir;
    float dot, diff;
    EXPECT_TRUE(desc->ComputeIllumination(sc, n, byFace, dir, dot, diff));
    EXPECT_NEAR(byFace.g, byRays.g, 1e-3f * byRays.g);
    sc.SetFaceNumber(mesh->getNumFaces());
    EXPECT_FALSE(desc->ComputeIllumination(sc, n, byFace, dir, dot, diff));

    // Another mesh of the node: rays; 2 cm above the floor the floor is the
    // nearer hit (the ceiling lies along the normal).
    Mesh other;
    rgc.instances[0].mesh = &other;
    const Color above = illuminate(0, p + n * 0.02f, n, &rgc);
    EXPECT_NEAR(above.g, byRays.g, 1e-3f * byRays.g);
    // A point of no face of box B: neither ray meets it.
    bool lit = false;
    EXPECT_EQ(illuminate(2, Point3(3.0f, 0.5f, 1.0f), Point3(0, 0, 1), &rgc, &lit).g, 0.0f);
    EXPECT_TRUE(lit);
}

// Rays are cast through clones lent by the pool: as many as were out at
// once, reused afterwards.
TEST_F(LightDescRoom, IntersectorPoolLendsAndReuses) {
    auto a = solution().AcquireIntersector();
    auto b = solution().AcquireIntersector();
    EXPECT_NE(a.get(), b.get());
    const std::size_t size = solution().GetIntersectorPoolSize();
    Xo::SdIntersector* first = a.get();
    solution().ReleaseIntersector(a);
    auto c = solution().AcquireIntersector();
    EXPECT_EQ(c.get(), first);
    solution().ReleaseIntersector(a);  // released already: nothing happens
    solution().ReleaseIntersector(b);
    solution().ReleaseIntersector(c);
    EXPECT_EQ(solution().GetIntersectorPoolSize(), size);
    auto d = solution().AcquireIntersector();
    auto e = solution().AcquireIntersector();
    EXPECT_EQ(solution().GetIntersectorPoolSize(), size);
    solution().ReleaseIntersector(d);
    solution().ReleaseIntersector(e);
}

// A material-editor render neither makes nor frees the regather objects and
// never resets a solution computed for renders only.
TEST_F(LightDescRoom, RenderBeginAndEnd) {
    useMethod(2);
    illuminate(0, Point3(1.6f, 1.4f, 0.0f), Point3(0, 0, 1));  // two sets, reconstructed
    solution().RenderEnd(effect, 0);
    solution().SetRenderMethod(5);
    solution().SetProcessInRenderOnly(true);
    solution().RenderBegin(effect, 0, 1);
    EXPECT_EQ(solution().GetRegatherContext(), nullptr);
    EXPECT_TRUE(solution().IsMaterialEditorRender());
    solution().RenderEnd(effect, 0);
    EXPECT_TRUE(solution().HasScene());
    solution().SetProcessInRenderOnly(false);

    solution().RenderBegin(effect, 0, 0);
    ASSERT_NE(solution().GetRegatherContext(), nullptr);
    EXPECT_NE(solution().GetRegatherer(), nullptr);
    EXPECT_EQ(solution().GetRegatherContext()->GetWidth(), 1);
    // Every object now carries three sets, reconstructed at the first point.
    EXPECT_TRUE(solution().NeedsReconstruction());
    illuminate(0, Point3(1.6f, 1.4f, 0.0f), Point3(0, 0, 1));
    EXPECT_FALSE(solution().NeedsReconstruction());
    solution().RenderBegin(effect, 0, 1);  // a material-editor render meanwhile
    solution().RenderEnd(effect, 0);
    EXPECT_NE(solution().GetRegatherContext(), nullptr);
    solution().RenderBegin(effect, 0, 0);
    solution().RenderEnd(effect, 0);
    EXPECT_EQ(solution().GetRegatherContext(), nullptr);
    EXPECT_EQ(solution().GetRegatherer(), nullptr);
}

// The pixel margin of a regathering render, in 16-pixel blocks.
TEST(RegatherMargin, FilterAndCells) {
    struct Case {
        bool adaptive;
        int level;
        float radius;
        int blocks;
    };
    const Case cases[] = {
        {false, 4, 2.5f, 1},  // r = 18
        {true, 0, 2.5f, 1},
        {true, 5, 2.5f, 6},   // 32-pixel cells: ceil(97 / 16) - 1
        {true, 3, 2.5f, 2},   // 8-pixel cells: n = 3, m = 33
        {true, 4, 20.0f, 4},  // r = 36: n = 3, m = 65
        {false, 0, 40.0f, 3}, // r = 56
        {false, 0, -1.0f, 0}, {false, 0, 1e30f, 62500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Xo::RadiosityLightDesc::ComputeRegatherMargin(c.adaptive, c.level, c.radius), c.blocks)
            << c.adaptive << " " << c.level << " " << c.radius;
}

// The commands, the frame update (margin command only when regathering,
// the global light level) and the view update.
TEST_F(LightDescRoom, CommandsAndUpdates) {
    EXPECT_EQ(desc->Execute(Xo::RadiosityLightDesc::CommandSolutionShown), 1);
    EXPECT_EQ(desc->Execute(Xo::RadiosityLightDesc::CommandSolutionUsed), 1);
    EXPECT_EQ(desc->Execute(400), 0);
    Xo::RadiositySolution fresh;
    EXPECT_EQ(Xo::RadiosityLightDesc(&fresh, nullptr).Execute(Xo::RadiosityLightDesc::CommandSolutionShown), 0);

    RendContext rc;
    rc.SetGlobalLightLevel(Color(0.5f, 1.0f, 2.0f));
    for (int method : {2, 5}) {
        solution().SetRenderMethod(method);
        TestRenderContext rgc;
        EXPECT_EQ(desc->Update(0, rc, &rgc, true, false), 1);
        if (method == 5) {
            ASSERT_EQ(rgc.commands.size(), 1u);
            const auto s = solution().GetRenderSettings();
            EXPECT_EQ(rgc.commands[0],
                      (std::array<int, 4>{400,
                                          Xo::RadiosityLightDesc::ComputeRegatherMargin(
                                              s.adaptiveEnabled, s.sampleSpacing + 1, s.filterRadius),
                                          1, 0}));
        } else {
            EXPECT_TRUE(rgc.commands.empty());
        }
    }
    solution().SetRenderMethod(2);
    // A turned camera: the point and the normal go back to world space.
    Matrix3 camToWorld = RotateXMatrix(1.1f) * RotateZMatrix(0.3f);
    camToWorld.SetTrans(Point3(1.0f, 0.5f, 2.0f));
    const Matrix3 worldToCam = Inverse(camToWorld);
    EXPECT_EQ(desc->UpdateViewDepParams(worldToCam), 1);
    EXPECT_TRUE(desc->GetCameraToWorld().Equals(camToWorld, 1e-5f));
    const Point3 p(1.6f, 1.4f, 0.0f), n(0, 0, 1);
    const Point3 pCam = worldToCam.PointTransform(p), nCam = worldToCam.VectorTransform(n).Normalize();
    ShadeContext sc;
    sc.SetNode(node(0));
    sc.SetNodeID(nodeId(0));
    sc.SetPoint(pCam);
    sc.SetShadingNormal(nCam);
    sc.SetGeometricNormal(nCam);
    Color c;
    Point3 dir;
    float dot, diff;
    EXPECT_TRUE(desc->ComputeIllumination(sc, nCam, c, dir, dot, diff));
    EXPECT_EQ(dir, nCam);
    desc->UpdateViewDepParams(Matrix3());
    const Color world = illuminate(0, p, n);
    EXPECT_NEAR(c.g, world.g, 1e-3f * world.g);
    // The grey solution tinted by the global light level.
    EXPECT_NEAR(c.r, c.g * 0.5f, 1e-5f * c.g);
    EXPECT_NEAR(c.b, c.g * 2.0f, 1e-5f * c.g);
}

// A material whose bump channel tilts the normal: what the solution reads
// carries (|V . Nb| + 0.2) / (|V . N0| + 0.2), asked through the wrapper.
class BumpMtl : public Mtl {
public:
    Class_ID ClassID() const override { return Class_ID(0x1234, 0x5678); }
    bool EvalChannelColor(ShadeContext& sc, int channel, Color& out) override {
        if (channel != 8) return false;
        ++calls;
        sawWrapper = sc.ClassID() == Class_ID(0x2C1619FC, 0x53CA504A) &&
                     sc.GetInterface(Interface_ID(0x419B44F5, 0x5CB772B0)) != nullptr;
        sc.out.c = Color(0.25f, 0.25f, 0.25f);  // goes back to the renderer's context
        out = Color(10.0f, 0.0f, 0.0f);
        return true;
    }
    int calls = 0;
    bool sawWrapper = false;
};

TEST_F(LightDescRoom, BumpOfTheMaterial) {
    useMethod(2);
    const Point3 p(1.6f, 1.4f, 0.0f), n(0, 0, 1);
    const Color flat = illuminate(0, p, n);
    auto material = std::make_shared<BumpMtl>();
    node(0)->SetMtl(material);
    ShadeContext sc;
    aim(sc, 0, p, n, nullptr);
    sc.SetView(Point3(0, 0, -1));
    Color c;
    Point3 dir;
    float dot, diff;
    desc->ComputeIllumination(sc, n, c, dir, dot, diff);
    node(0)->SetMtl(nullptr);
    EXPECT_EQ(material->calls, 1);
    EXPECT_TRUE(material->sawWrapper);
    EXPECT_EQ(sc.out.c.g, 0.25f);
    const float expected = (std::sqrt(0.5f) + 0.2f) / 1.2f;
    EXPECT_NEAR(c.g, flat.g * expected, 1e-4f * flat.g);
}

// A render of the room: where the renderer shades the solution's own
// meshes, points are found by face number (no more intersectors are made) and the
// image is the one rays along the normals find.
TEST_F(LightDescRoom, RenderingTheSharedSolutionMeshes) {
    solution().SetRenderMethod(2);
    INode* camera = room->root->CreateChild("camera");
    camera->SetObjectRef(std::make_shared<GenCamera>());
    Matrix3 tm = RotateXMatrix(1.4f) * RotateZMatrix(-0.6f);
    tm.SetTrans(Point3(0.4f, 0.3f, 1.6f));
    camera->SetNodeTM(0, tm);
    SolutionEffect effect(solution(), *this->effect);
    HostRenderSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.threads = 4;
    settings.physicalScale = 1500.0f;
    const HostRenderImage byRays = HostRenderer::Render(room->root.get(), camera, &effect, settings);
    const std::size_t pool = solution().GetIntersectorPoolSize();
    EXPECT_GE(pool, 1u);
    settings.sharedMesh = [this](INode* node, TimeValue, Matrix3& world) -> Mesh* {
        const auto it = solution().GetObjectRecords().find(node);
        if (it == solution().GetObjectRecords().end() || !it->second.sceneObject) return nullptr;
        world = it->second.sceneObject->_transform;
        return it->second.sceneObject->_meshPtr.get();
    };
    const HostRenderImage byFace = HostRenderer::Render(room->root.get(), camera, &effect, settings);
    camera->Detach();
    double sum = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < byRays.rgb.size(); ++i) {
        sum += byRays.rgb[i];
        diff += std::fabs(double(byFace.rgb[i]) - double(byRays.rgb[i]));
    }
    EXPECT_GT(sum, 0.0);
    EXPECT_LT(diff, 1e-3 * sum);
    EXPECT_EQ(solution().GetIntersectorPoolSize(), pool);

    // Method 1 on four threads shares the trace package's cache: the image
    // holds the same light as the solution's within its noise.
    solution().SetRenderMethod(1);
    settings.sharedMesh = nullptr;
    INode* again = room->root->CreateChild("camera");
    again->SetObjectRef(std::make_shared<GenCamera>());
    again->SetNodeTM(0, tm);
    const HostRenderImage traced = HostRenderer::Render(room->root.get(), again, &effect, settings);
    again->Detach();
    double tracedSum = 0.0;
    for (float v : traced.rgb) tracedSum += v;
    EXPECT_NEAR(tracedSum, sum, 0.2 * sum);
}

} // namespace
