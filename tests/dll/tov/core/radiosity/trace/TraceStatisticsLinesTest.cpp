// The statistics lines the illuminator and the ray tracer write when the
// "TraceStatistics" group is on (to standard output without a logger).
#include <gtest/gtest.h>

#include "dll/tov/core/radiosity/trace/TaRegatherIlluminator.h"
#include "dll/tov/core/radiosity/trace/TraceStatistics.h"

namespace {

// Runs the same short illuminator life twice, first with the group created but not enabled, then
// with it enabled, and checks what reaches standard output each time.
TEST(TraceStatisticsLines, IlluminatorWritesItsCountsWhenTheGroupIsOn) {
    Xo::createTraceStatisticsGroup();
    ASSERT_NE(Xo::getTraceStatisticsGroup(), nullptr);
    {
        testing::internal::CaptureStdout();
        Xo::RCShdPtr<Xo::TaRegatherIlluminator> quiet(new Xo::TaRegatherIlluminator(10, 1));
        quiet->setUseLerp(false);
        // Dropping the only reference here, before the capture ends, means text written on
        // destruction would be caught too.
        quiet = nullptr;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    Xo::getTraceStatisticsGroup()->enable();
    testing::internal::CaptureStdout();
    Xo::RCShdPtr<Xo::TaRegatherIlluminator> r(new Xo::TaRegatherIlluminator(10, 1));
    r->setUseLerp(false);
    r = nullptr;
    const std::string out = testing::internal::GetCapturedStdout();
    Xo::destroyTraceStatisticsGroup();
    // No irradiance was asked for, so the three counts are 0; each text is searched for
    // separately, so their order is not checked.
    for (const char* line : {"useLerp=0", "RegatherIlluminator satistics:", "Nb. primary estimates      = 0",
                             "Nb. secondary estimates    = 0", "Nb. interpolated estimates = 0"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

} // namespace
