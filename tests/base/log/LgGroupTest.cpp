/*
 * Exercises log groups and the queue that carries their lines. A line written through an enabled
 * group goes to the installed logger, or to standard output when none is installed. The active
 * logger and the output stream are shared by the whole process, so each test that changes them
 * puts them back before it ends. The last test swaps loggers under running writers and accounts
 * for each line.
 */
#include "base/LgGroup.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xo::LgMajorGroup;
using Xo::LgMinorGroup;
using Xo::LgQueue;

// Redirects standard output of the log for one test.
struct StdoutCapture {
    // The stream is declared first, so it exists when the constructor hands out its address, and
    // the destructor restores the previous stream before this one dies.
    std::ostringstream text;
    std::ostream* previous;
    StdoutCapture() : previous(LgQueue::setStandardOutput(&text)) {}
    ~StdoutCapture() { LgQueue::setStandardOutput(previous); }
};

TEST(LgGroups, MajorGroupIsOnePerName) {
    LgMajorGroup* a = LgMajorGroup::getInstanceForName("Rendering");
    EXPECT_EQ(a, LgMajorGroup::getInstanceForName("Rendering"));
    EXPECT_NE(a, LgMajorGroup::getInstanceForName("Other"));
    EXPECT_EQ(a->getName(), "Rendering");
}

TEST(LgGroups, MinorGroupStartsOffAndToggles) {
    LgMinorGroup g(LgMajorGroup::getInstanceForName("Rendering"), "Stats");
    EXPECT_EQ(g.getMajorGroup()->getName(), "Rendering");
    EXPECT_FALSE(g.isEnabled());
    g.enable();
    EXPECT_TRUE(g.isEnabled());
    g.disable();
    EXPECT_FALSE(g.isEnabled());
    EXPECT_FALSE(LgMinorGroup::isOn(nullptr));
}

TEST(LgQueueWrite, LineGoesToStandardOutputWithoutLogger) {
    StdoutCapture out;
    LgMinorGroup g(LgMajorGroup::getInstanceForName("Rendering"), "TraceStatistics");
    LgQueue::write(&g, "hidden");  // level off: nothing
    g.enable();
    LgQueue::write(&g, "Eye rays = 12");
    XO_LOG(&g) << "useLerp=" << 1;
    // Both ways of writing give the minor group's name, a space, the text and a newline.
    EXPECT_EQ(out.text.str(), "TraceStatistics Eye rays = 12\nTraceStatistics useLerp=1\n");
}

TEST(LgQueueWrite, ActiveLoggerTakesTheLinesInstead) {
    StdoutCapture out;
    LgMinorGroup g(LgMajorGroup::getInstanceForName("Rendering"), "G");
    g.enable();
    {
        LgQueue logger;
        LgQueue* previous = LgQueue::install(&logger);
        EXPECT_EQ(LgQueue::getActive(), &logger);
        XO_LOG(&g) << "a " << 1.5;
        LgQueue::write(&g, "b");
        EXPECT_EQ(logger.takeLines(), (std::vector<std::string>{"G a 1.5", "G b"}));
        EXPECT_EQ(logger.getNbLines(), 0u);
        // Putting the previous logger back and then installing this one again leaves it active at
        // the end of the block, so its destructor has something to remove.
        LgQueue::install(previous);
        LgQueue::install(&logger);
        // Destroying the active logger removes it.
    }
    EXPECT_EQ(LgQueue::getActive(), nullptr);
    LgQueue::write(&g, "c");
    EXPECT_EQ(out.text.str(), "G c\n");
}

TEST(LgQueueWrite, DisabledOrMissingGroupDoesNotEvaluateTheLine) {
    StdoutCapture out;
    LgMinorGroup g(LgMajorGroup::getInstanceForName("Rendering"), "G");
    int evaluated = 0;
    auto count = [&] { return ++evaluated; };
    // The streamed expression has a side effect, so the counter shows whether the macro ran it:
    // first for a group that is off, then for a null group.
    XO_LOG(&g) << count();
    const LgMinorGroup* none = nullptr;
    XO_LOG(none) << count();
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(out.text.str(), "");
}

TEST(LgQueueWrite, RemovingAnotherLoggerKeepsTheActiveOne) {
    LgQueue a, b;
    LgQueue::install(&a);
    LgQueue::remove(&b);
    EXPECT_EQ(LgQueue::getActive(), &a);
    LgQueue::remove(&a);
    EXPECT_EQ(LgQueue::getActive(), nullptr);
}

TEST(LgQueueWrite, FullQueueDropsOldestLines) {
    LgQueue q(3);
    for (int i = 0; i < 5; ++i) {
        Xo::LgEntry e = q.reserveEntry();
        e << "line " << i;
        q.addEntry(std::move(e));
    }
    EXPECT_EQ(q.getNbDropped(), 2u);
    EXPECT_EQ(q.takeLines(), (std::vector<std::string>{"line 2", "line 3", "line 4"}));
}

TEST(LgQueueWrite, ConcurrentWritersLoseNoLineWhileLoggerIsSwapped) {
    StdoutCapture out;
    LgMinorGroup g(LgMajorGroup::getInstanceForName("Rendering"), "G");
    g.enable();
    // The capacity is far above the 2000 lines written, so none can be dropped for lack of room
    // and upset the final sum.
    LgQueue first(100000), second(100000);
    LgQueue::install(&first);
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < kLines; ++i) LgQueue::write(&g, "x");
        });
    // The writers may still be running here, so a line can land in the first queue, in the second,
    // or on standard output once the second is removed. How they divide depends on timing; only
    // the total, 4 * 500, is fixed.
    LgQueue::install(&second);
    LgQueue::remove(&second);
    for (auto& w : writers) w.join();
    LgQueue::remove(&first);
    std::size_t toStdout = 0;
    for (char c : out.text.str()) toStdout += c == '\n';
    EXPECT_EQ(first.getNbLines() + second.getNbLines() + toStdout, std::size_t(kThreads * kLines));
}

} // namespace
