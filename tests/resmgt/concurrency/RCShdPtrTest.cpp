/*
 * Checks the reference-counting pointers through an object that counts its live instances and can
 * throw from its destructor. A table of assignment cases runs under one parameterised test, which
 * requires that nothing is left alive afterwards. Further tests look at the warning traced for
 * throwing destructors, access through an empty pointer, copying on several threads and the
 * counter's operators.
 */
#include "resmgt/RCShdPtr.h"

#include "base/ExBase.h"
#include "base/Trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xo::RCShdPtr;

// Shared by the whole program, so a test that relies on the value sets it to 0 first.
std::atomic<int> gAlive{0};

struct Counted : Xo::RCBase<Xo::LkCounter<long int>> {
    explicit Counted(bool throwing = false) : throwOnDestroy(throwing) { ++gAlive; }
    // Destructors are noexcept by default, and a throw would then end the process; noexcept(false)
    // lets it reach the caller. The count drops before the throw, so a failing object is still
    // recorded as gone.
    ~Counted() noexcept(false) override {
        --gAlive;
        if (throwOnDestroy) throw std::runtime_error("destructor failed");
    }
    bool throwOnDestroy;
    // Lets one object own another, which the case of a new pointee reachable through the old one
    // needs.
    RCShdPtr<Counted> child;
};

struct AssignCase {
    const char* name;
    // Runs the case and checks it; the pointers it makes are destroyed on
    // return, so every case must leave no object alive.
    std::function<void()> run;
};

// GoogleTest finds this by argument lookup and prints the case name instead of raw bytes.
void PrintTo(const AssignCase& c, std::ostream* os) { *os << c.name; }

class RCShdPtrAssign : public ::testing::TestWithParam<AssignCase> {};

TEST_P(RCShdPtrAssign, KeepsCountsAndLifetimes) {
    gAlive = 0;
    GetParam().run();
    // A positive number means an object was leaked, a negative one that an object was destroyed
    // more than once.
    EXPECT_EQ(gAlive.load(), 0) << "leaked or double-freed object";
}

const AssignCase kAssignCases[] = {
    {"SelfAssignAtCountOne",
     [] {
         RCShdPtr<Counted> p(new Counted);
         RCShdPtr<Counted>& alias = p;
         // With a count of 1, releasing the old pointee before referencing the new one would
         // delete the very object being stored.
         p = alias;
         EXPECT_EQ(p->getReferenceCount(), 1);
         EXPECT_EQ(gAlive.load(), 1);
     }},
    {"SameObjectRawAtCountOne",
     [] {
         RCShdPtr<Counted> p(new Counted);
         // The pointer already owns this object, so the count may rise to 2 during the assignment
         // but has to end at 1.
         p = p.getPtr();
         p.assignWithWarning(p.getPtr());
         EXPECT_EQ(p->getReferenceCount(), 1);
         EXPECT_EQ(gAlive.load(), 1);
     }},
    {"MoveOfSameObjectDropsOneReference",
     [] {
         RCShdPtr<Counted> p(new Counted);
         RCShdPtr<Counted> q = p;
         // The count is 2 before the move. The pointer takes over q's reference and drops its own,
         // leaving 1 and an empty q.
         p = std::move(q);
         EXPECT_TRUE(q.isNull());
         EXPECT_EQ(p->getReferenceCount(), 1);
     }},
    {"NullToLastPointerDestroys",
     [] {
         RCShdPtr<Counted> p(new Counted);
         p = nullptr;
         EXPECT_TRUE(p.isNull());
         EXPECT_EQ(gAlive.load(), 0);
     }},
    {"CopyOfEmptyIsEmpty",
     [] {
         RCShdPtr<Counted> empty;
         RCShdPtr<Counted> copy(empty);
         RCShdPtr<Counted> assigned(new Counted);
         assigned = empty;
         EXPECT_TRUE(copy.isNull());
         EXPECT_TRUE(assigned.isNull());
     }},
    {"RebindMovesReferences",
     [] {
         RCShdPtr<Counted> a(new Counted), b(new Counted);
         RCShdPtr<Counted> keep = a;
         // Rebinding lowers a's object from 2 to 1 and raises b's from 1 to 2.
         keep = b;
         EXPECT_EQ(a->getReferenceCount(), 1);
         EXPECT_EQ(b->getReferenceCount(), 2);
     }},
    {"NewObjectOwnedOnlyByOldSurvives",
     [] {
         // The new pointee lives only through the old one: it must be
         // referenced before the old one is released.
         RCShdPtr<Counted> p(new Counted);
         p->child = new Counted;
         // The child goes from 1 to 2 when referenced, then back to 1 as the dying parent releases
         // it. Only the child is left alive.
         p = p->child.getPtr();
         EXPECT_EQ(gAlive.load(), 1);
         EXPECT_EQ(p->getReferenceCount(), 1);
     }},
    {"ThrowingDestructorStoresNewAndRethrows",
     [] {
         RCShdPtr<Counted> p(new Counted(true));
         RCShdPtr<Counted> other(new Counted);
         // The old object's destructor throws during the assignment, yet the new pointer must
         // already be in place and counted: other plus p makes 2.
         EXPECT_THROW(p = other, std::runtime_error);
         EXPECT_EQ(p.getPtr(), other.getPtr());
         EXPECT_EQ(other->getReferenceCount(), 2);
     }},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RCShdPtrAssign, ::testing::ValuesIn(kAssignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The destructor warning: only the engine form writes it, and only while the
// main trace level is on.
TEST(RCBasePtrAssign, DestructorWarningOnlyInEngineFormWithMainLevelOn) {
    struct Row {
        bool engineForm;
        bool mainOn;
        bool expectWarning;
    };
    const Row rows[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Row& row : rows) {
        Xo::TraceCapture capture(row.mainOn ? std::initializer_list<Xo::Trace::Level*>{Xo::Trace::MainTraceLevel()}
                                            : std::initializer_list<Xo::Trace::Level*>{});
        // Confirms that the capture really set the level; otherwise the expectations about the
        // warning would mean nothing.
        ASSERT_EQ(Xo::Trace::isEnabled(Xo::Trace::MainTraceLevel()), row.mainOn);
        RCShdPtr<Counted> p(new Counted(true));
        // Starts as a raw pointer with no owner. The count of 1 checked below shows that the
        // assignment took ownership despite the exception.
        Counted* next = new Counted;
        try {
            if (row.engineForm)
                p.assignWithWarning(next);
            else
                p.assign(next);
            // Both forms must pass the exception on; they differ in the warning alone.
            ADD_FAILURE() << "exception did not reach the caller";
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(p.getPtr(), next);
        EXPECT_EQ(next->getReferenceCount(), 1);
        const bool warned =
            capture.hasLine("Internal warning: exception thrown from destructor can lead to memory leaks.");
        EXPECT_EQ(warned, row.expectWarning) << "engine=" << row.engineForm << " main=" << row.mainOn;
        if (warned) {
            bool located = false;
            for (const auto& r : capture.records())
                located |= r.file == "rcbaseptr.imp" && r.line == 49;
            EXPECT_TRUE(located);
        }
    }
}

TEST(RCPvtEngPtr, ReassignmentUsesEngineForm) {
    Xo::TraceCapture capture({Xo::Trace::MainTraceLevel()});
    Xo::RCPvtEngPtr<Counted> p(new Counted(true));
    // The plain assignment operator of this pointer type has to behave like assignWithWarning:
    // store the new object, trace the warning and rethrow.
    EXPECT_THROW(p = new Counted, std::runtime_error);
    EXPECT_FALSE(p.isNull());
    EXPECT_TRUE(capture.hasLine("Internal warning: exception thrown from destructor can lead to memory leaks."));
}

TEST(RCShdPtr, DereferencingEmptyThrowsNullPointer) {
    RCShdPtr<Counted> empty;
    EXPECT_TRUE(empty.isNull());
    // Both the arrow and the star must check for null before the object is touched.
    EXPECT_THROW(empty->getReferenceCount(), Xo::RCExUtil::ExNullPtr);
    EXPECT_THROW((void)*empty, Xo::RCExUtil::ExNullPtr);
}

// A throwing pointee destroyed by the pointer's own destructor cannot throw
// on; it is traced and the process goes on.
TEST(RCShdPtr, ThrowingPointeeInPointerDestructorIsTraced) {
    Xo::TraceCapture capture;
    { RCShdPtr<Counted> p(new Counted(true)); }
    EXPECT_TRUE(capture.hasLine("Internal warning: exception thrown from destructor can lead to memory leaks."));
}

TEST(RCShdPtr, CopiesOnManyThreadsKeepTheCount) {
    gAlive = 0;
    RCShdPtr<Counted> shared(new Counted);
    std::vector<std::thread> threads;
    // The lambda captures the pointer by value, so each thread holds its own reference and then
    // adds and drops two more per round. A lost update would leave a count other than 1 or destroy
    // the object early.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 2000; ++i) {
                RCShdPtr<Counted> a = shared;
                RCShdPtr<Counted> b;
                b = a;
            }
        });
    // The count is exact only after the joins, when the threads' own copies are gone.
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared->getReferenceCount(), 1);
    shared = nullptr;
    EXPECT_EQ(gAlive.load(), 0);
}

TEST(LkCounterWindows, PrefixReturnsNewPostfixReturnsOld) {
    Xo::LkCounterWindows<long int> c(5);
    // Starting at 5, the value goes to 6, 7, 6, 5 and then 15. The postfix forms return the value
    // from before their step, which is why 6 is expected four times.
    EXPECT_EQ(++c, 6);
    EXPECT_EQ(c++, 6);
    EXPECT_EQ(c.getValue(), 7);
    EXPECT_EQ(--c, 6);
    EXPECT_EQ(c--, 6);
    EXPECT_EQ(c += 10, 15);
    c = 3;
    EXPECT_EQ(c.getValue(), 3);
}

} // namespace
