// The host log and the script listener keep what was written, from any thread.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/host/CoreInterface.h"
#include "platform/host/HostLog.h"
#include "platform/host/ScriptListener.h"

namespace {

// The log comes from the shared core interface, so it is cleared first. Entries left by another
// test would shift the indexes and break the count of three.
TEST(HostLogTest, EntriesKeepTypeDialogTitleAndFormattedText) {
    HostLog* log = GetCOREInterface()->Log();
    log->Clear();
    log->LogEntry(LOG_TYPE_ERROR, true, "Radiosity", "%s is not a photometric web.", "lamp.ies");
    // A null title and a null format still make an entry. Both are stored as empty strings, so the
    // count goes up and the index of the next entry holds.
    log->LogEntry(LOG_TYPE_WARNING, false, nullptr, nullptr);
    log->LogText(LOG_TYPE_INFO, false, "Varn Initial Meshing", "100% done %d");  // taken as it is

    std::vector<HostLogEntry> entries = log->GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, LOG_TYPE_ERROR);
    EXPECT_TRUE(entries[0].dialog);
    EXPECT_EQ(entries[0].title, "Radiosity");
    EXPECT_EQ(entries[0].text, "lamp.ies is not a photometric web.");
    EXPECT_EQ(entries[1].title, "");
    EXPECT_EQ(entries[1].text, "");
    EXPECT_EQ(entries[2].text, "100% done %d");

    log->SetQuietMode(true);
    EXPECT_TRUE(log->GetQuietMode());
    // Quiet mode is switched back off because the log outlives this test.
    log->SetQuietMode(false);
    log->Clear();
    EXPECT_EQ(log->NumEntries(), 0u);
}

TEST(HostLogTest, LongTextsAreNotCut) {
    HostLog log;
    // With the two brackets the result is 5002 characters, so formatting through a smaller fixed
    // buffer would fail the comparison.
    std::string longName(5000, 'x');
    log.LogEntry(LOG_TYPE_ERROR, false, "t", "[%s]", longName.c_str());
    EXPECT_EQ(log.GetEntries().at(0).text, "[" + longName + "]");
}

TEST(HostLogTest, ConcurrentWritersLoseNothing) {
    HostLog log;
    ScriptListener listener;
    const int nbThreads = 4, nbEach = 200;
    std::vector<std::thread> threads;
    // Each thread copies t, since the loop changes it while the threads run. The log and listener
    // are captured by reference, which holds because the joins come before they go out of scope.
    for (int t = 0; t < nbThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < nbEach; ++i) {
                log.LogEntry(LOG_TYPE_INFO, false, "w", "%d/%d", t, i);
                listener.Printf("error: %s\n", "x");
            }
        });
    for (auto& th : threads)
        th.join();
    // 4 threads times 200 rounds give 800 entries, and 800 lines of 9 characters give 7200 in the
    // listener. Only totals are compared, as the order between threads is not fixed.
    EXPECT_EQ(log.NumEntries(), std::size_t(nbThreads * nbEach));
    EXPECT_EQ(listener.GetText().size(), std::size_t(nbThreads * nbEach) * std::string("error: x\n").size());
}

TEST(ScriptListenerTest, KeepsTextUntilCleared) {
    ScriptListener& listener = GetScriptListener();
    listener.Clear();
    listener.Printf("error: %s\n", "Bad edge after initial edge creation for face 17");
    listener.Puts("more");
    listener.Printf(nullptr);
    EXPECT_EQ(listener.GetText(), "error: Bad edge after initial edge creation for face 17\nmore");
    listener.Clear();
    EXPECT_EQ(listener.GetText(), "");
}

} // namespace
