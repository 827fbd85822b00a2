/*
 * Constructing a ZarvonInit brings up the registered engine packages in dependency order, and
 * destroying it takes them down in reverse; these tests check both. The work group, the shaft
 * hierarchy pool and the trace statistics group can be reached only in between, so the tests open
 * a holder in an inner scope and look before, during and after it. The fixture registers the
 * packages first, as a holder can only start what is registered. The photon direction table is
 * tested without a holder, because it is filled by its own build call.
 */
#include "dll/tov/core/radiosity/EnginePackages.h"

#include "base/ZarvonInit.h"
#include "dll/tov/core/radiosity/ray/RiShaftHierarchy.h"
#include "dll/tov/core/radiosity/trace/PhotonDirectionTable.h"
#include "dll/tov/core/radiosity/trace/TraceStatistics.h"
#include "resmgt/RCShdPtr.h"
#include "resmgt/TsWorkGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Xo::InSingleton;
using Xo::TsWorkGroup;

// Read during static initialisation, before anything could build the table.
const Xo::TaPhotonDirection kBeforeBuild = Xo::getPhotonDirection(128, 77);

class EnginePackages : public ::testing::Test {
protected:
    // The thread count must be in the environment before a holder creates the work group; the
    // first test relies on finding exactly two threads.
    void SetUp() override {
        ::setenv("XO_TS_NBWORKERTHREADS", "2", 1);
        Xo::registerEnginePackages();
        Xo::registerEnginePackages();  // idempotent
    }
};

// The two singletons report their absence by throwing, but the statistics group by a null pointer,
// so code that logs can test for it without an exception.
void expectNotInitialised() {
    EXPECT_THROW(InSingleton<TsWorkGroup>::instance(), Xo::InSingletonEx::ExNotInitialized);
    EXPECT_THROW(Xo::getShaftHierarchyPool(), Xo::InSingletonEx::ExNotInitialized);
    EXPECT_EQ(Xo::getTraceStatisticsGroup(), nullptr);
}

// One body is shared by all tasks of a phase and may run on several threads at once, hence the
// atomic counter. It holds only a reference, so the counter has to outlive every task.
struct CountingBody : Xo::TsTaskImp {
    explicit CountingBody(std::atomic<int>& n) : runs(n) {}
    void run() override { ++runs; }
    std::atomic<int>& runs;
};

// Runs one task per worker on the work group and returns how many ran.
int runPhase(int nbWorkers) {
    TsWorkGroup& group = InSingleton<TsWorkGroup>::instance();
    std::atomic<int> runs{0};
    Xo::RCShdPtr<Xo::TsTaskImp> body(new CountingBody(runs));
    Xo::MtRequestTag tag = group.beginProducer();
    for (int i = 0; i < nbWorkers; ++i) group.submit(Xo::TsTask(tag, body, std::uint32_t(i)));
    // The counter is a local that is read right after this call, so the function depends on
    // endProducer returning only when all submitted tasks have run.
    group.endProducer(tag);
    return runs.load();
}

TEST_F(EnginePackages, ResourcesExistExactlyWhileInitialised) {
    expectNotInitialised();
    {
        ZarvonInit init;
        TsWorkGroup& group = InSingleton<TsWorkGroup>::instance();
        EXPECT_TRUE(group.isRunning());
        EXPECT_EQ(group.getNbThreads(), 2);
        // Five tasks go to two threads, so the number of tasks in a phase is not tied to the
        // number of threads.
        EXPECT_EQ(runPhase(5), 5);

        Xo::RiShaftHierarchyPool& pool = Xo::getShaftHierarchyPool();
        EXPECT_EQ(pool.getChunkSize(), 32u);
        EXPECT_TRUE(pool.isGrowable());
        EXPECT_NE(pool.alloc(), nullptr);

        Xo::LgMinorGroup* stats = Xo::getTraceStatisticsGroup();
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->getName(), "TraceStatistics");
        EXPECT_EQ(stats->getMajorGroup(), Xo::LgMajorGroup::getInstanceForName("Rendering"));

        // Creating a package's singleton directly while it is alive still fails.
        EXPECT_THROW(InSingleton<TsWorkGroup>::create(), Xo::InSingletonEx::ExAlreadyInitialized);
    }
    expectNotInitialised();
}

TEST_F(EnginePackages, SecondHolderAfterTheFirstWasDestroyedInitialisesAgain) {
    for (int round = 0; round < 3; ++round) {
        // The holder dies at the end of each round, so every round has to build the resources anew
        // from the same registrations.
        ZarvonInit init;
        EXPECT_EQ(runPhase(3), 3) << "round " << round;
        EXPECT_NE(Xo::getShaftHierarchyPool().alloc(), nullptr);
        EXPECT_NE(Xo::getTraceStatisticsGroup(), nullptr);
    }
    expectNotInitialised();
}

TEST_F(EnginePackages, TraceComesAfterEveryPackageItNamesAndTerminationIsReversed) {
    std::vector<std::string> order;
    // The capture is created before the holder and outlives it, because the termination messages
    // are written only while the holder is being destroyed.
    Xo::TraceCapture capture({Xo::Trace::MainTraceLevel()});
    {
        ZarvonInit init;
        order = ZarvonInit::getInitializedPackages();
    }
    // A missing name is reported here and gets the position past the end, so a missing dependency
    // also fails the order check that uses it.
    auto pos = [&](const std::string& n) {
        auto it = std::find(order.begin(), order.end(), n);
        EXPECT_NE(it, order.end()) << n;
        return it - order.begin();
    };
    const std::vector<std::string> traceDeps = {"tov",  "rf",         "scene",  "distributions", "ray",
                                                "toneReproduction", "task", "primitives", "resmgt", "base"};
    for (const auto& d : traceDeps) EXPECT_LT(pos(d), pos("trace")) << d;
    // A few more of the table's dependencies.
    EXPECT_LT(pos("scene"), pos("rf"));
    EXPECT_LT(pos("ray"), pos("scene"));
    EXPECT_LT(pos("distributions"), pos("scene"));
    EXPECT_LT(pos("rf"), pos("tov"));

    std::vector<std::string> terminated;
    for (const auto& r : capture.records()) {
        const std::string prefix = "Terminating package ";
        // Searching backwards from position 0 can match only at the start of the text, so this is
        // a prefix test. The rest of the line is the package name.
        if (r.text.rfind(prefix, 0) == 0) terminated.push_back(r.text.substr(prefix.size()));
    }
    std::vector<std::string> expected(order.rbegin(), order.rend());
    EXPECT_EQ(terminated, expected);
}

TEST_F(EnginePackages, SolverTraceLevel) {
    Xo::Trace::Level* level = Xo::tovTraceLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->name, "TOV");
    EXPECT_EQ(level->file, "tovengine");
    EXPECT_EQ(Xo::Trace::findLevel("TOV"), level);
}

// Of the lines logged here only one may reach the stream. Without a group a line is dropped, with
// a disabled group too, and while a logger is installed the line goes to that logger instead.
TEST_F(EnginePackages, StatisticsLinesFollowTheGroupLevel) {
    std::ostringstream out;
    std::ostream* previous = Xo::LgQueue::setStandardOutput(&out);
    Xo::logTraceStatistics("before init");  // no group: nothing
    {
        ZarvonInit init;
        Xo::logTraceStatistics("disabled");
        Xo::getTraceStatisticsGroup()->enable();
        Xo::logTraceStatistics("Eye rays                  = 4");
        Xo::LgQueue logger;
        Xo::LgQueue::install(&logger);
        XO_TRACE_STATISTICS << "useLerp=" << 1;
        Xo::LgQueue::remove(&logger);
        EXPECT_EQ(logger.takeLines(), std::vector<std::string>{"TraceStatistics useLerp=1"});
    }
    Xo::logTraceStatistics("after termination");
    // The stream is a local, so the previous output has to be put back before the test returns.
    Xo::LgQueue::setStandardOutput(previous);
    EXPECT_EQ(out.str(), "TraceStatistics Eye rays                  = 4\n");
}

// The sample was taken at row 128, close to the equator of the finished table, so +Z can only be
// the value from before the build.
TEST(PhotonDirectionTable, StartsAtPlusZ) {
    EXPECT_EQ(kBeforeBuild.x, 0.0f);
    EXPECT_EQ(kBeforeBuild.y, 0.0f);
    EXPECT_EQ(kBeforeBuild.z, 1.0f);
}

TEST(PhotonDirectionTable, EntriesAreUnitVectorsAtTheirAngles) {
    buildPhotonDirectionTable();
    const double pi = std::numbers::pi;
    const auto& table = Xo::getPhotonDirectionTable();
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            // The polar step fills the high byte of the index and the azimuth step the low byte: i
            // = 1 and j = 2 give entry 258.
            const Xo::TaPhotonDirection& d = table[(i << 8) | j];
            ASSERT_EQ(&d, &Xo::getPhotonDirection(std::uint8_t(i), std::uint8_t(j)));
            const double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
            ASSERT_NEAR(len, 1.0, 1e-6) << i << "," << j;
            // Dividing by 255 makes both ends of each range exact. The azimuth runs from -pi to
            // pi, so j = 0 and j = 255 name the same direction, and j = 128 gives pi / 255 rather
            // than 0.
            const double theta = i * pi / 255, phi = j * 2 * pi / 255 - pi;
            ASSERT_NEAR(d.x, std::cos(phi) * std::sin(theta), 1e-6) << i << "," << j;
            ASSERT_NEAR(d.y, std::sin(phi) * std::sin(theta), 1e-6) << i << "," << j;
            ASSERT_NEAR(d.z, std::cos(theta), 1e-6) << i << "," << j;
        }
    // At the top the sine is exactly 0, whatever the azimuth. At the bottom the sine of a rounded
    // pi is only nearly 0, so x and y get a tolerance there.
    for (int j : {0, 1, 128, 255}) {
        const auto& top = Xo::getPhotonDirection(0, std::uint8_t(j));
        EXPECT_EQ(top.x, 0.0f);
        EXPECT_EQ(top.y, 0.0f);
        EXPECT_EQ(top.z, 1.0f);
        const auto& bottom = Xo::getPhotonDirection(255, std::uint8_t(j));
        EXPECT_NEAR(bottom.x, 0.0f, 1e-6);
        EXPECT_NEAR(bottom.y, 0.0f, 1e-6);
        EXPECT_EQ(bottom.z, -1.0f);
    }
}

} // namespace
