// The host's undo hold and its notifications as the stand-in plays them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/host/Hold.h"
#include "platform/host/Notifications.h"

namespace {

// The records of a test write here, and so does their lifetime: alive rises in a record's
// constructor and falls in its destructor, which shows when the hold deletes an object it was
// given by raw pointer.
struct Trace {
    std::vector<std::string> events;
    int alive = 0;
};

class Record : public RestoreObj {
public:
    Record(Trace& trace, std::string name) : _trace(trace), _name(std::move(name)) { ++_trace.alive; }
    ~Record() override { --_trace.alive; }
    void Restore(int) override { _trace.events.push_back("undo " + _name); }
    void Redo() override { _trace.events.push_back("redo " + _name); }

private:
    Trace& _trace;
    std::string _name;
};

TEST(Hold, AcceptUndoRedoAndCancel) {
    Hold hold;
    Trace trace;
    hold.Put(new Record(trace, "ignored"));  // nothing records: deleted
    EXPECT_EQ(trace.alive, 0);
    hold.Begin();
    hold.Begin();
    hold.Put(new Record(trace, "a"));
    hold.Suspend();
    EXPECT_FALSE(hold.Holding());
    hold.Resume();
    hold.Put(new Record(trace, "b"));
    // Begin was called twice, so this closes the inner level and makes no entry yet; the outer
    // Accept gathers a and b into one entry, undone last record first and redone in the order of
    // Put.
    hold.Accept("inner");
    EXPECT_EQ(hold.NumUndoEntries(), 0u);
    hold.Accept("outer");
    ASSERT_EQ(hold.NumUndoEntries(), 1u);
    ASSERT_TRUE(hold.Undo());
    ASSERT_TRUE(hold.Redo());
    EXPECT_EQ(trace.events, (std::vector<std::string>{"undo b", "undo a", "redo a", "redo b"}));

    hold.Begin();
    hold.Put(new Record(trace, "c"));
    EXPECT_EQ(trace.alive, 3);
    hold.Cancel();
    EXPECT_EQ(trace.alive, 2);
    // The hold is declared before the trace and so is destroyed after it. The remaining records
    // have to go here, while the trace their destructors write to still exists.
    hold.Reset();
    EXPECT_EQ(trace.alive, 0);
}

TEST(Notifications, BroadcastOnTheCallersThreadInOrder) {
    NotificationRecorder recorder({88, 91});
    BroadcastNotification(88, &recorder);
    BroadcastNotification(90, nullptr);
    std::thread other([] { BroadcastNotification(91, nullptr); });
    // Joining before entries() is read makes the second entry sure to be there.
    other.join();
    const auto entries = recorder.entries();
    ASSERT_EQ(recorder.codes(), (std::vector<int>{88, 91}));
    EXPECT_EQ(entries[0].thread, std::this_thread::get_id());
    EXPECT_EQ(entries[0].callParam, &recorder);
    EXPECT_NE(entries[1].thread, std::this_thread::get_id());
}

} // namespace
