/*
 * Checks that failed assertions throw typed exceptions carrying a file, a line and the condition
 * text, and that trace output is recorded only for levels given to a capture. The assertion tests
 * catch the exception and inspect it. The trace test uses one registered level under two captures
 * in turn, the first leaving it off and the second turning it on.
 */
#include "base/ExBase.h"
#include "base/Trace.h"

#include <gtest/gtest.h>

namespace {

TEST(Assertions, FailedCheckCarriesSourceLineAndCondition) {
    try {
        int numThreads = 0;
        XO_ASSERT_AT("mtgroup.imp", 67, numThreads > 0);
        FAIL() << "no exception";
    } catch (const Xo::Assertions::ExAssertionFailed& e) {
        EXPECT_STREQ(e.getFile(), "mtgroup.imp");
        EXPECT_EQ(e.getLine(), 67);
        EXPECT_EQ(e.getCondition(), "numThreads > 0");
        EXPECT_NE(std::string(e.what()).find("numThreads > 0"), std::string::npos);
    }
}

TEST(Assertions, DefaultSourceIsBaseNameWithoutExtension) {
    try {
        XO_ASSERT(1 == 2);
        FAIL() << "no exception";
    } catch (const Xo::ExBase& e) {
        EXPECT_STREQ(e.getFile(), "ExceptionsAndTraceTest");
    }
    EXPECT_STREQ(Xo::sourceBaseName("a/b/gevector3.inline"), "gevector3");
}

TEST(Assertions, NullPointerAndAbortAreDistinctTypes) {
    EXPECT_THROW(Xo::RCExUtil::throwExNullPtr(), Xo::RCExUtil::ExNullPtr);
    EXPECT_THROW(Xo::Assertions::throwProgramAborted("tovengine", 10),
                 Xo::Assertions::ExProgramAborted);
    EXPECT_THROW(Xo::Assertions::throwProgramAborted("tovengine", 10), Xo::ExBase);
}

TEST(Trace, LinesAndEntriesReachTheSinkOnlyWhenEnabled) {
    Xo::Trace::Level* level = Xo::Trace::registerLevel("TestLevel", "tests");
    // The second call passes another second argument and still gets the same pointer, so the name
    // alone identifies a level.
    EXPECT_EQ(level, Xo::Trace::registerLevel("TestLevel", "other"));
    {
        Xo::TraceCapture off;
        XO_TRACE(level) << "hidden";
        Xo::Trace::Entry e(level, "Hidden::scope", "tests", 1);
        EXPECT_TRUE(off.records().empty());
    }
    Xo::TraceCapture on({level});
    {
        // The inner block must end before the records are read, because leaving the entry's scope
        // is what produces the Leave record. The line written in between has depth 1, for the one
        // entry open around it.
        Xo::Trace::Entry e(level, "Engine::shoot", "tovengine", 12);
        XO_TRACE(level) << "Incremental step " << 3;
    }
    auto r = on.records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, Xo::TraceRecord::Kind::Enter);
    EXPECT_EQ(r[0].text, "Engine::shoot");
    EXPECT_EQ(r[1].text, "Incremental step 3");
    EXPECT_EQ(r[1].depth, 1);
    EXPECT_EQ(r[2].kind, Xo::TraceRecord::Kind::Leave);
    EXPECT_TRUE(on.hasLine("Incremental step"));
}

} // namespace
