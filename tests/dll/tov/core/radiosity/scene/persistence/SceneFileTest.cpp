// A scene saved to a file and read back by another process, which shares no
// memory, caches or singletons with the writer: the reader must find the
// same scene (it saves the same bytes again) and its lights must still give
// the analytic illuminance.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/scene/lights/LightFixtures.h"
#include "dll/tov/core/radiosity/scene/persistence/PersistenceFixture.h"
#include "dll/tov/core/radiosity/scene/sky/SkyFixtures.h"
#include "support/FreshProcess.h"
#include "support/FuzzSeeds.h"

using namespace Xo;
using namespace Xo::test;

namespace {

using Rgb = CoSpectrumT<float>;
constexpr double kPi = 3.14159265358979323846;

// The host side of the file: one uniform sky light. Its value is the
// irradiance it gives an open plane facing it (E = pi L).
const Color kSkyValue(0.3f, 0.6f, 0.9f);

struct HostSky {
    SkyFixtures::SkyNode sky{SkyModel::Uniform, 16, "daylight"};
    HostSky() { sky.sky->SetColor(kSkyValue); }
    INode* node() const { return sky.node.get(); }
};

// Point light: isotropic, intensity 25 per steradian.
const GePoint3<float> kBulbAt(0.5f, -1.0f, 4.0f);
constexpr float kBulbIntensity = 25.0f;
// Panel: a Lambertian 1 x 1 square at height 3 facing down, corner at the
// origin, of flux (6, 3, 1.5).
const Rgb kPanelFlux(6.0f, 3.0f, 1.5f);

std::unique_ptr<SdLight> hostLight(const char* name, const GePoint3<float>& at, const GeVector3<float>& aim,
                                   std::unique_ptr<SdSourceGeometry> shape, std::unique_ptr<DiDdf> ddf,
                                   const Rgb& flux, std::uint8_t pointSource)
{
    return std::make_unique<SdLight>(LiString(name), at, LightFixtures::aimedAt(aim), std::move(shape),
                                     std::move(ddf), flux, 1, 0.0f, 1, 1, 1, pointSource, 64);
}

// The fixture's pooled, converted (flat) and plain flat objects; a point
// light, one light of each source-geometry kind and a sky with one record.
void addLightsAndSky(SceneFixture& f, INode* skyNode)
{
    using G = GePoint3<float>;
    std::unique_ptr<SdLight> lights[] = {
        hostLight("bulb", kBulbAt, {0, 0, -1}, nullptr, std::make_unique<DiIsotropicDdf>(),
                  Rgb(float(4 * kPi * kBulbIntensity)), 0),
        hostLight("panel", G(0.5f, 0.5f, 3), {0, 0, -1},
                  std::make_unique<SdQuadrilateralSourceGeometry>(G(0, 0, 3), G(0, 1, 3), G(1, 1, 3), G(1, 0, 3)),
                  std::make_unique<DiLambertianDdf>(), kPanelFlux, 0),
        hostLight("wedge", G(2, 0, 3), {0, 0, -1},
                  std::make_unique<SdTriangularSourceGeometry>(G(2, 0, 3), G(2, 1, 3), G(3, 0, 3)),
                  std::make_unique<DiLambertianDdf>(), Rgb(1, 2, 3), 0),
        hostLight("tube", G(0, 3, 2.5f), {0, 0, -1},
                  std::make_unique<LineSourceGeometry>(G(-1, 3, 2.5f), G(1, 3, 2.5f)),
                  std::make_unique<DiIsotropicDdf>(), Rgb(2, 2, 2), 0),
        hostLight("globe", G(4, 4, 2), {0, 0, 1}, std::make_unique<SdSphericalSourceGeometry>(G(4, 4, 2), 0.25f),
                  std::make_unique<DiIsotropicDdf>(), Rgb(5, 4, 3), 1),
    };
    for (std::unique_ptr<SdLight>& light : lights) f.builder.addLight(light);

    auto sky = std::make_unique<SkyEnvironment>(0, 1.0f, nullptr, std::uint8_t(0));
    sky->addSkyLight(skyNode, 0);
    std::unique_ptr<SdEnvironment> environment = std::move(sky);
    f.builder.setEnvironment(environment);
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expectRgbNear(const Rgb& got, const Rgb& want, double relative, const std::string& what)
{
    const double tol = relative * std::max({std::fabs(want.r), std::fabs(want.g), std::fabs(want.b)});
    EXPECT_NEAR(got.r, want.r, tol) << what;
    EXPECT_NEAR(got.g, want.g, tol) << what;
    EXPECT_NEAR(got.b, want.b, tol) << what;
}

// The scene of the file: the fixture's objects and lights, a light of each
// kind and the sky.
struct FileScene {
    HostSky host;
    SceneFixture f{false};

    FileScene()
    {
        f.builder.getScene()._name = LiString("file scene");
        f.context.meshInRecord = true;
        addLightsAndSky(f, host.node());
        // As the object builder leaves them (the loaded scene is completed
        // the same way).
        SdScene& scene = f.builder.getScene();
        for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) scene.getObject(i)->computeAreaAndEmission(0);
    }
};

} // namespace

// The reading half, run by SavedSceneReloadsInAFreshProcess: loads
// XO_FRESH_FILE, checks the lights against their analytic illuminance and
// writes the scene saved again to XO_FRESH_OUT.
TEST(SceneFileFreshChild, ReloadsTheSavedScene)
{
    const char* in = std::getenv("XO_FRESH_FILE");
    const char* out = std::getenv("XO_FRESH_OUT");
    if (!in || !out) GTEST_SKIP() << "run by SceneFile.SavedSceneReloadsInAFreshProcess";

    HostSky host;
    ChunkLoader loader;
    ASSERT_EQ(loader.readFile(in), IO_OK);
    // Reference id 0 is the sky light's node, as the host resolves it.
    loader.setRefTable({host.node()});
    RecordContext context;
    context.meshInRecord = true;
    SdSceneBuilder builder(true);
    builder.loadScene(context, &loader);
    ASSERT_EQ(loader.finish(), IO_OK);
    ASSERT_EQ(loader.nbUnresolvedBackpatches(), 0u);
    RCShdPtr<SdScene> scene = builder.finishAfterLoad(0, 1);

    ASSERT_EQ(scene->getNbObjects(), 3u);
    EXPECT_EQ(scene->getNbShootingMeshObjects(), 1);
    ASSERT_EQ(scene->getNbLights(), 7u);
    const std::uint32_t kinds[] = {SdLight::TypePoint, SdLight::TypeArea, SdLight::TypeArea, SdLight::TypeLine,
                                   SdSourceGeometry::KindSphere};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(scene->getLight(2 + i)->getType(), kinds[i]) << i;

    // Point light: I cos(theta) / d^2.
    const SdLight& bulb = *scene->getLight(2);
    ASSERT_EQ(bulb._name.str(), "bulb");
    LightFixtures::Instance point(bulb.createLightInstance());
    ASSERT_TRUE(point);
    struct Receiver {
        GeVector3<float> offset;  // from the light
        GeVector3<float> normal;
    } receivers[] = {{{0, 0, -4}, {0, 0, 1}}, {{3, 0, -4}, {0, 0, 1}}, {{0, 2, -2}, {0, -0.6f, 0.8f}},
                     {{1, 1, 1}, {0, 0, -1}}, {{0, 0, -2}, {0, 0, -1}}};
    for (const Receiver& r : receivers) {
        const double d2 = r.offset.lengthSquared();
        const double cosine = std::max(0.0, -double(r.normal.dot(r.offset)) / std::sqrt(d2));
        const float want = float(kBulbIntensity * cosine / d2);
        expectRgbNear(point->unshadowed(kBulbAt + r.offset, r.normal), Rgb(want),
                      want > 0 ? 1e-4 : 0.0, "bulb, receiver " + std::to_string(r.offset.x) + " " +
                                                 std::to_string(r.offset.y) + " " + std::to_string(r.offset.z));
    }

    // Panel: pi L times the view factor of the square from under its corner,
    // with L = flux / (pi A).
    const SdLight& panel = *scene->getLight(3);
    LightFixtures::Instance area(panel.createLightInstance());
    ASSERT_TRUE(area);
    const double corner = LightFixtures::cornerRectangleIlluminance(1.0 / kPi, 1.0, 1.0, 3.0);
    expectRgbNear(area->unshadowed(GePoint3<float>(0, 0, 0), GeVector3<float>(0, 0, 1)), kPanelFlux * float(corner),
                  0.02, "under the panel's corner");

    // Sky: a uniform sky of value V gives an open plane E = pi L = V.
    const SdEnvironment* sky = scene->getEnvironment();
    ASSERT_NE(sky, nullptr);
    expectRgbNear(SkyFixtures::irradiance(*sky, GeVector3<float>(0, 0, 1), 0),
                  Rgb(kSkyValue.r, kSkyValue.g, kSkyValue.b), 1e-3, "sky");

    ChunkSaver saver;
    SdSceneBuilder::saveScene(context, *scene, &saver);
    ASSERT_EQ(saver.writeFile(out), IO_OK);
}

TEST(SceneFile, SavedSceneReloadsInAFreshProcess)
{
    FileScene written;
    SceneFixture& f = written.f;

    const std::string base = ::testing::TempDir() + "xo_scene_file_" + std::to_string(::getpid());
    const std::string file = base + ".scene", again = base + ".again";
    ChunkSaver saver;
    SdSceneBuilder::saveScene(f.context, f.builder.getScene(), &saver);
    ASSERT_EQ(saver.refObjects(), std::vector<void*>{written.host.node()});
    ASSERT_EQ(saver.writeFile(file), IO_OK);
    XoTestSeeds::writeFuzzSeed("fuzz_scene_chunks", "sample-scene", saver.bytes());

    EXPECT_EQ(XoTest::runTestInFreshProcess("SceneFileFreshChild.ReloadsTheSavedScene",
                                            {{"XO_FRESH_FILE", file}, {"XO_FRESH_OUT", again}}),
              0);
    const std::vector<std::uint8_t> reread = readBytes(again);
    EXPECT_FALSE(reread.empty()) << "the reader wrote nothing";
    EXPECT_TRUE(reread == saver.bytes()) << "the reloaded scene saves other bytes";
    std::remove(file.c_str());
    std::remove(again.c_str());
}

TEST(SceneFile, EveryCutOfTheFileFailsCleanly)
{
    FileScene file;
    const std::vector<std::uint8_t> bytes = file.f.save();
    // Cut object records, light fields, shape points and sky records are
    // never taken for whole ones.
    const std::set<USHORT> fixedRecords = {SdSceneChunk::Object, SdLightChunk::FieldsV3, SdGeometryChunk::Data,
                                           SdGeometryChunk::LineData, SkyChunk::Header, SkyChunk::Records};
    loadEveryCut(bytes, fixedRecords, [&](const std::vector<std::uint8_t>& cut) {
        ChunkLoader loader(cut);
        loader.setRefTable({file.host.node()});
        RecordContext context;
        context.meshInRecord = true;
        SdSceneBuilder builder(true);
        builder.loadScene(context, &loader);
        loader.finish();
    });
}
