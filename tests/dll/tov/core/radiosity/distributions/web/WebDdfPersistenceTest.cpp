#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "WebTestUtil.h"
#include "dll/tov/TovPersistenceContext.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/persistence/PersistenceTestUtil.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/BitmapManager.h"
#include "platform/host/ChunkStream.h"
#include "platform/host/CoreInterface.h"
#include "platform/lights/LtBadCast.h"
#include "support/FuzzSeeds.h"

namespace {

using namespace XoWebTest;
using namespace XoTest;
using Xo::WebDdf;
using Vec = Xo::GeVector3<float>;
using Quat = Xo::GeQuaternion3<float>;
using DataPtr = Xo::RCShdPtr<WebDdf::WebData>;

Quat axisAngle(float x, float y, float z, double degrees) {
    Quat q;
    q.setAxisAngle(Vec(x, y, z), float(degrees * kPi / 180.0));
    return q;
}

Bytes quat(const Quat& q) { return f32s({q.x, q.y, q.z, q.w}); }

Bytes saveDdf(const Xo::DiDdf& ddf) {
    ChunkSaver saver;
    Xo::DiDdfFactory::save(ddf, &saver);
    EXPECT_TRUE(saver.isBalanced());
    return saver.bytes();
}

std::unique_ptr<Xo::DiDdf> loadDdf(const Bytes& bytes) {
    Xo::TovPersistenceContext context;
    ChunkLoader loader(bytes);
    std::unique_ptr<Xo::DiDdf> ddf = Xo::DiDdfFactory::load(context, &loader);
    EXPECT_TRUE(loader.isBalanced());
    return ddf;
}

WebDdf* asWeb(const std::unique_ptr<Xo::DiDdf>& ddf) { return dynamic_cast<WebDdf*>(ddf.get()); }

const Vec kAxis(0, 0, 1);
const std::vector<Vec> kDirections = {Vec(0, 0, 1), Vec(0.6f, 0, 0.8f), Vec(0, -0.8f, 0.6f), Vec(-0.48f, 0.6f, 0.64f),
                                      Vec(1, 0, 0), Vec(0.36f, -0.48f, -0.8f)};

class WebDdfPersistence : public ::testing::Test {
protected:
    void SetUp() override { GetCOREInterface()->Log()->Clear(); }
    void TearDown() override {
        BMMSetMapDirs({});
        EXPECT_EQ(WebDdf::WebCache::size(), 0u) << "a test left web data alive";
    }
    ModuleScope _module;
};

TEST_F(WebDdfPersistence, RecordLayout) {
    const std::string path = exampleWeb("asymmetric.ies");
    const DataPtr data = WebDdf::loadWebData(path.c_str(), nullptr);
    ASSERT_TRUE(data);
    data->getWeb()->setMultiplier(2.5f);
    const Quat local = axisAngle(1, 0, 0, 30), world = axisAngle(0, 1, 1, -70);
    const Bytes expected = distributionRecord(
        "web_ddf", cat({chunk(0xB846, f32s({2.5f})), chunk(0xB843, text(path)), chunk(0xB847, quat(world)),
                        chunk(0xB848, quat(local))}));
    EXPECT_EQ(saveDdf(WebDdf(data, local, world)), expected);
}

// While a web of the file is alive the loaded distribution shares it; it
// takes over the saved multiplier, which every user of the web then sees.
TEST_F(WebDdfPersistence, RoundTripSharesTheLiveWeb) {
    const DataPtr data = WebDdf::loadWebData(exampleWeb("asymmetric.ies").c_str(), nullptr);
    ASSERT_TRUE(data);
    const WebDdf original(data, axisAngle(1, 0, 0, 30), axisAngle(0, 1, 1, -70));
    data->getWeb()->setMultiplier(2.5f);
    const Bytes bytes = saveDdf(original);
    std::vector<float> values;
    for (const Vec& d : kDirections) values.push_back(original.evaluate(kAxis, d));

    data->getWeb()->setMultiplier(1.0f);
    const std::unique_ptr<Xo::DiDdf> loaded = loadDdf(bytes);
    ASSERT_TRUE(asWeb(loaded));
    EXPECT_EQ(asWeb(loaded)->getWebData().getPtr(), data.getPtr());
    EXPECT_EQ(data->getWeb()->getMultiplier(), 2.5f);
    EXPECT_EQ(loaded->getOrientation(), original.getOrientation());
    EXPECT_EQ(asWeb(loaded)->getWorldOrientation(), original.getWorldOrientation());
    EXPECT_EQ(loaded->getScale(), original.getScale());
    for (std::size_t i = 0; i < kDirections.size(); ++i) {
        EXPECT_EQ(loaded->evaluate(kAxis, kDirections[i]), values[i]) << i;
        EXPECT_EQ(original.evaluate(kAxis, kDirections[i]), values[i]) << i;
    }
    EXPECT_TRUE(GetCOREInterface()->Log()->GetEntries().empty());
}

// With no web of the file alive the load reads the file again. The
// hemisphere web is constant where it is lit, so the re-read integral agrees
// with the first one up to the rounding of the fill.
TEST_F(WebDdfPersistence, LoadAfterReleaseReadsTheFileAgain) {
    Bytes bytes;
    std::vector<float> values;
    float scale = 0.0f;
    {
        const DataPtr data = WebDdf::loadWebData(exampleWeb("hemisphere.ies").c_str(), nullptr);
        ASSERT_TRUE(data);
        data->getWeb()->setMultiplier(0.5f);
        const WebDdf original(data, axisAngle(0, 1, 0, 40), Quat());
        bytes = saveDdf(original);
        scale = original.getScale();
        for (const Vec& d : kDirections) values.push_back(original.evaluateLocal(d));
    }
    ASSERT_EQ(WebDdf::WebCache::size(), 0u);
    const std::unique_ptr<Xo::DiDdf> loaded = loadDdf(bytes);
    ASSERT_TRUE(asWeb(loaded));
    const DataPtr& data = asWeb(loaded)->getWebData();
    EXPECT_TRUE(data->isCached());
    EXPECT_EQ(data->getWeb()->getMultiplier(), 0.5f);
    const double bound = 2.0 * fillRoundingBound(*data->getSampler());
    EXPECT_NEAR(loaded->getScale(), scale, scale * bound);
    for (std::size_t i = 0; i < kDirections.size(); ++i)
        EXPECT_NEAR(loaded->evaluateLocal(kDirections[i]), values[i], values[i] * bound) << i;
}

TEST_F(WebDdfPersistence, RecordWithoutMultiplierLeavesTheSharedMultiplier) {
    const std::string path = exampleWeb("isotropic.ies");
    const DataPtr data = WebDdf::loadWebData(path.c_str(), nullptr);
    ASSERT_TRUE(data);
    data->getWeb()->setMultiplier(3.0f);
    const std::unique_ptr<Xo::DiDdf> loaded = loadDdf(distributionRecord("web_ddf", chunk(0xB843, text(path))));
    ASSERT_TRUE(asWeb(loaded));
    EXPECT_EQ(data->getWeb()->getMultiplier(), 3.0f);
    // Without orientation chunks both orientations are the identity.
    EXPECT_EQ(loaded->getOrientation(), Quat());
    EXPECT_EQ(asWeb(loaded)->getWorldOrientation(), Quat());
}

// Older records stored the orientations before a half turn about x; their
// loading applies it. The hemisphere web lights web +z only, so after the
// half turn local -z is lit and local +z is dark.
TEST_F(WebDdfPersistence, OlderOrientationChunksGetTheHalfTurnAboutX) {
    const std::string path = exampleWeb("hemisphere.ies");
    const std::unique_ptr<Xo::DiDdf> loaded =
        loadDdf(distributionRecord("web_ddf", cat({chunk(0xB846, f32s({1})), chunk(0xB843, text(path)),
                                                   chunk(0xB844, quat(Quat())), chunk(0xB845, quat(Quat()))})));
    ASSERT_TRUE(asWeb(loaded));
    const float lit = 500.0f * loaded->getScale();
    EXPECT_NEAR(loaded->evaluateLocal(Vec(0, 0, -1)), lit, 1e-5f * lit);
    EXPECT_EQ(loaded->evaluateLocal(Vec(0, 0, 1)), 0.0f);
    EXPECT_NEAR(loaded->evaluateLocal(Vec(0, 0.6f, -0.8f)), lit, 1e-5f * lit);  // y is turned onto -y
    EXPECT_EQ(loaded->evaluateLocal(Vec(0, 0.6f, 0.8f)), 0.0f);
    // The world orientation got the same half turn: A = L W^-1 is then the
    // identity and world directions are web directions.
    EXPECT_NEAR(loaded->evaluate(kAxis, Vec(0, 0, 1)), lit, 1e-5f * lit);
    EXPECT_EQ(loaded->evaluate(kAxis, Vec(0, 0, -1)), 0.0f);
    // A later chunk of the current form replaces the older one.
    const Quat local = axisAngle(0, 0, 1, 15);
    const std::unique_ptr<Xo::DiDdf> replaced = loadDdf(distributionRecord(
        "web_ddf", cat({chunk(0xB843, text(path)), chunk(0xB845, quat(Quat())), chunk(0xB848, quat(local))})));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->getOrientation(), local);
}

// A saved name is resolved like any map: a name whose file is gone is
// looked up by its base name in the map directories.
TEST_F(WebDdfPersistence, SavedNameIsResolvedThroughTheMapDirectories) {
    BMMSetMapDirs({"/no/such/maps", XO_EXAMPLE_WEBS_DIR});
    const std::unique_ptr<Xo::DiDdf> loaded =
        loadDdf(distributionRecord("web_ddf", chunk(0xB843, text("C:\\old\\project\\isotropic.ies"))));
    ASSERT_TRUE(asWeb(loaded));
    EXPECT_EQ(WebDdf::WebCache::find(exampleWeb("isotropic.ies").c_str()).getPtr(),
              asWeb(loaded)->getWebData().getPtr());
}

TEST_F(WebDdfPersistence, RecordsWithoutALoadableWebAreStreamErrors) {
    const std::string notAWeb = std::string(XO_EXAMPLE_WEBS_DIR) + "/README.md";
    struct Case {
        const char* name;
        Bytes fields;
        std::size_t logEntries;
    };
    const Case cases[] = {
        {"no name chunk", cat({chunk(0xB846, f32s({1})), chunk(0xB847, quat(Quat()))}), 0},
        {"empty name", chunk(0xB843, text("")), 0},
        {"name that resolves nowhere", chunk(0xB843, text("/no/such/dir/gone.ies")), 0},
        {"file that is no web", chunk(0xB843, text(notAWeb)), 1},
        {"short multiplier", cat({chunk(0xB843, text(exampleWeb("isotropic.ies"))), chunk(0xB846, Bytes{0, 0})}), 0},
        // Values that are no rotation or no scale: refused at load, never
        // asserted by sample() later.
        {"zero world orientation", cat({chunk(0xB843, text(exampleWeb("isotropic.ies"))), chunk(0xB847, f32s({0, 0, 0, 0}))}), 0},
        {"NaN local orientation", cat({chunk(0xB843, text(exampleWeb("isotropic.ies"))), chunk(0xB848, f32s({0, 0, std::nanf(""), 1}))}), 0},
        {"infinite older orientation", cat({chunk(0xB843, text(exampleWeb("isotropic.ies"))), chunk(0xB845, f32s({0, 0, 0, INFINITY}))}), 0},
        {"huge world orientation", cat({chunk(0xB843, text(exampleWeb("isotropic.ies"))), chunk(0xB844, f32s({3e38f, 3e38f, 0, 0}))}), 0},
        {"negative multiplier", cat({chunk(0xB843, text(exampleWeb("isotropic.ies"))), chunk(0xB846, f32s({-1}))}), 0},
        {"NaN multiplier", cat({chunk(0xB843, text(exampleWeb("isotropic.ies"))), chunk(0xB846, f32s({std::nanf("")}))}), 0},
    };
    // The fuzz target finds the example webs through the map directories.
    XoTestSeeds::writeFuzzRegression(
        "fuzz_distributions", "web-zero-orientation",
        distributionRecord("web_ddf", cat({chunk(0xB843, text("isotropic.ies")), chunk(0xB847, f32s({0, 0, 0, 0}))})), 0);
    XoTestSeeds::writeFuzzSeed("fuzz_distributions", "web",
                               distributionRecord("web_ddf", cat({chunk(0xB846, f32s({2})), chunk(0xB843, text("asymmetric.ies")),
                                                                  chunk(0xB847, quat(axisAngle(0, 0, 1, 30))),
                                                                  chunk(0xB848, quat(axisAngle(1, 0, 0, 20)))})), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCOREInterface()->Log()->Clear();
        try {
            loadDdf(distributionRecord("web_ddf", c.fields));
            ADD_FAILURE() << "loaded";
        } catch (const Xo::IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), IO_ERROR);
        }
        EXPECT_EQ(GetCOREInterface()->Log()->GetEntries().size(), c.logEntries);
    }
}

TEST_F(WebDdfPersistence, SavingAWebWithoutDataIsABadCast) {
    const DataPtr data = WebDdf::WebData::create(makeWeb(nullptr));
    const WebDdf ddf(data, Quat(), Quat());
    ChunkSaver saver;
    EXPECT_THROW(Xo::DiDdfFactory::save(ddf, &saver), Xo::LtBadCastEx);
    EXPECT_TRUE(saver.isBalanced());
}

} // namespace
