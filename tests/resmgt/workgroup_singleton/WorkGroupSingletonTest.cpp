/*
 * Drives the process-wide work group holder through its states (not initialised, alive, destroyed,
 * rearmed) and checks how the environment variable sets the thread count. Because holder and
 * environment outlive a single test, the fixture restores both around each one. Create reads the
 * variable, so a test must set it first, and a destroyed holder must be rearmed before it can
 * create again.
 */
#include "base/InSingleton.h"
#include "base/ProcessorCount.h"
#include "resmgt/TsWorkGroup.h"

#include "resmgt/concurrency/TestSync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Holder = Xo::InSingleton<Xo::TsWorkGroup>;
using namespace Xo::InSingletonEx;

// Each test starts from a not-initialised holder and leaves one behind, so
// the tests also pass when the whole executable runs in one process.
class WorkGroupSingleton : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XO_TS_NBWORKERTHREADS");
        // Copied into a string at once, because later setenv calls may invalidate the pointer
        // getenv returned.
        if (old) _savedEnv = old;
        resetHolder();
    }
    void TearDown() override {
        resetHolder();
        if (_savedEnv)
            setenv("XO_TS_NBWORKERTHREADS", _savedEnv->c_str(), 1);
        else
            unsetenv("XO_TS_NBWORKERTHREADS");
    }
    static void resetHolder() {
        // Destroy has to come first, as rearming a live holder throws; destroying one that is not
        // alive throws as well, hence the check.
        if (Holder::isAlive()) Holder::destroy();
        Holder::rearmAfterDestroy();
    }

private:
    // Empty means the variable was not set, so TearDown removes it instead of leaving an empty
    // value.
    std::optional<std::string> _savedEnv;
};

// Expects the call to throw exactly the given kind of failure with the given reported line. An
// exception of an unrelated type is not caught here and fails the test through the framework.
template <class Ex>
void expectSingletonFailure(const std::function<void()>& call, int line) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected line " << line;
    } catch (const Ex& e) {
        EXPECT_STREQ(e.getFile(), "insingleton.imp");
        EXPECT_EQ(e.getLine(), line);
        EXPECT_EQ(e.getTypeName(), "Xo::InSingleton<Xo::TsWorkGroup>");
    }
}

TEST_F(WorkGroupSingleton, LifeCycleRules) {
    EXPECT_EQ(Holder::getState(), Holder::NotInitialized);
    expectSingletonFailure<ExNotInitialized>([] { Holder::instance(); }, 106);
    expectSingletonFailure<ExNotInitialized>([] { Holder::destroy(); }, 86);

    setenv("XO_TS_NBWORKERTHREADS", "2", 1);
    Xo::TsWorkGroup& created = Holder::create();
    EXPECT_EQ(&Holder::instance(), &created);
    expectSingletonFailure<ExAlreadyInitialized>([] { Holder::create(); }, 62);
    EXPECT_EQ(&Holder::instance(), &created) << "a refused create must not replace the group";

    Holder::destroy();
    EXPECT_EQ(Holder::getState(), Holder::Destroyed);
    expectSingletonFailure<ExNotInitialized>([] { Holder::instance(); }, 106);
    // Destroyed is not the same as never initialised: create is refused until the holder is
    // rearmed.
    expectSingletonFailure<ExAlreadyDestroyed>([] { Holder::create(); }, 67);
    expectSingletonFailure<ExAlreadyDestroyed>([] { Holder::destroy(); }, 91);
}

TEST_F(WorkGroupSingleton, RearmAllowsAFreshGroupAfterDestroy) {
    setenv("XO_TS_NBWORKERTHREADS", "2", 1);
    Holder::create();
    expectSingletonFailure<ExAlreadyInitialized>([] { Holder::rearmAfterDestroy(); }, 62);
    Holder::destroy();
    Holder::rearmAfterDestroy();
    EXPECT_EQ(Holder::getState(), Holder::NotInitialized);
    Xo::TsWorkGroup& again = Holder::create();
    EXPECT_TRUE(again.isRunning());
    Xo::MtRequestTag tag = again.beginProducer();
    // A task without a body still counts as done, so endProducer returns; this shows the new
    // group's request handling works.
    again.submit(Xo::TsTask(tag, Xo::RCShdPtr<Xo::TsTaskImp>(), 0));
    again.endProducer(tag);
}

// n tasks that can only finish when n of them run at once.
struct MeetTask : Xo::TsTaskImp {
    XoTest::Rendezvous* meet;
    std::atomic<int>* met;
    void run() override {
        // Blocks its worker thread until the others arrive, so with fewer threads than tasks the
        // meeting could not be completed.
        if (meet->arriveAndWait()) ++*met;
    }
};

TEST_F(WorkGroupSingleton, ThreadCountFromEnvironment) {
    // The default is capped like an explicit value, so the expectation also holds on machines with
    // very many processors.
    const int processors = std::min(Xo::getProcessorCount(), Xo::TsWorkGroup::kMaxThreads);
    struct Row {
        const char* value;  // nullptr: unset
        int expected;
    };
    // Zero and negative values are raised to 1, 100000 is cut to 256, and text that is no number
    // counts as unset.
    const Row rows[] = {{nullptr, processors}, {"0", 1},   {"1", 1},           {"-3", 1},
                        {"6", 6},              {"2", 2},   {"100000", 256},    {"six", processors}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        if (row.value)
            setenv("XO_TS_NBWORKERTHREADS", row.value, 1);
        else
            unsetenv("XO_TS_NBWORKERTHREADS");
        Xo::TsWorkGroup& group = Holder::create();
        EXPECT_TRUE(group.isRunning());
        EXPECT_EQ(group.getNbThreads(), row.expected);
        // Twice the thread count, for example 12 for 6 threads.
        EXPECT_EQ(group.getContainerSize(), 2u * static_cast<unsigned>(row.expected));
        EXPECT_TRUE(group.getFlag());
        EXPECT_EQ(group.getStackBytes(), 0x100000u);
        EXPECT_EQ(group.getPriority(), SetPriority::_normal);

        // As many tasks as threads all run at the same time.
        XoTest::Rendezvous meet(row.expected);
        std::atomic<int> met{0};
        Xo::MtRequestTag tag = group.beginProducer();
        for (int i = 0; i < row.expected; ++i) {
            auto* task = new MeetTask;
            task->meet = &meet;
            task->met = &met;
            group.submit(Xo::TsTask(tag, task, static_cast<std::uint32_t>(i)));
        }
        // Waits for the tasks, which point to the local meet and met; both must stay alive until
        // this returns.
        group.endProducer(tag);
        EXPECT_EQ(met.load(), row.expected);

        // The thread count is fixed at creation, so each row needs a new group.
        Holder::destroy();
        Holder::rearmAfterDestroy();
    }
}

} // namespace
