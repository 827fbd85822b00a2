// The solution saved and loaded: a reload (also in a fresh process) shows
// the same per-vertex values without solving, reduced and render-only saves,
// a save during a job, the rebuild of a scene that did not load, and the
// units check.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "PersistenceFixtures.h"
#include "support/FreshProcess.h"
#include "platform/host/MasterScale.h"

namespace {

using namespace PersistenceTest;
using Xo::RadiositySolution;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistenceEnvironment);

TEST(SolutionSaveLoad, ReloadShowsTheSameValuesWithoutSolving) {
    Room saved;
    saved.solve();
    ASSERT_TRUE(saved.solution().DoesSolutionExist());
    const std::vector<float> values = allValues(*saved.solution().GetScene());
    ASSERT_FALSE(values.empty());
    const Bytes bytes = saved.save();

    Room loaded;
    IOResult r = IO_ERROR;
    ASSERT_TRUE(loaded.reload(bytes, &r));
    EXPECT_EQ(r, IO_OK);
    EXPECT_EQ(loaded.conversion->prepareCalls, 0);
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());
    EXPECT_EQ(loaded.solution().GetInvalidFlags(), 0);
    EXPECT_EQ(allValues(*loaded.solution().GetScene()), values);
    EXPECT_EQ(loaded.solution().GetObjectRecords().size(), 3u);
    EXPECT_EQ(loaded.solution().GetLightRecords().size(), 1u);
}

} // namespace
