// Damaged transfers and damaged files: a save or a load whose stream fails
// or falls short at any transfer answers 2 with its chunks balanced; a
// failed load leaves the solution reset with nothing pending; truncated and
// bit-flipped files never crash.
#include <gtest/gtest.h>

#include <random>

#include "PersistenceFixtures.h"

namespace {

using namespace PersistenceTest;
using Xo::RadiositySolution;

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PersistenceEnvironment);

struct Fault {
    const char* name;
    IOResult result;
    ULONG moved;
};
const Fault kFaults[] = {{"failed", IO_ERROR, 0}, {"short", IO_OK, 0}};

class SolutionDamage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        saved = new Room(true);
        saved->solve();
        bytes = new Bytes(saved->save());
    }
    static void TearDownTestSuite() {
        delete bytes;
        delete saved;
    }

    // Whatever the load answered, the solution is consistent afterwards:
    // a failure leaves it reset with nothing pending, a success pending.
    static void checkAfterLoad(Room& room, ChunkLoader& loader, IOResult r) {
        EXPECT_TRUE(loader.isBalanced());
        EXPECT_FALSE(room.solution().HasScene());
        EXPECT_EQ(room.solution().GetProcessState(), RadiositySolution::Idle);
        if (r != IO_OK) {
            EXPECT_EQ(r, IO_ERROR);
            EXPECT_TRUE(room.solution().GetEngine().isNull());
            EXPECT_EQ(room.solution().GetPendingPostLoad(), nullptr);
            // Nothing of the failed load runs at the host's end of the load.
            loader.finish();
            EXPECT_TRUE(room.solution().GetObjectRecords().empty());
            EXPECT_TRUE(room.solution().GetScene().isNull());
        }
    }

    static Room* saved;
    static Bytes* bytes;
};
Room* SolutionDamage::saved = nullptr;
Bytes* SolutionDamage::bytes = nullptr;

TEST_F(SolutionDamage, SaveFailingAtAnyTransferAnswersTwoBalanced) {
    ChunkSaver clean = saved->saver();
    ASSERT_EQ(saved->solution().Save(&clean), IO_OK);
    const unsigned nbTransfers = clean.faults().nbCalls(ChunkStreamOp::Transfer);
    ASSERT_GT(nbTransfers, 20u);
    const std::vector<float> values = allValues(*saved->solution().GetScene());
    for (const Fault& fault : kFaults)
        for (unsigned nth = 1; nth <= nbTransfers; ++nth) {
            ChunkSaver s = saved->saver();
            s.injectFault({ChunkStreamOp::Transfer, nth, fault.result, fault.moved});
            ASSERT_EQ(saved->solution().Save(&s), IO_ERROR) << fault.name << " transfer " << nth;
            ASSERT_TRUE(s.isBalanced()) << fault.name << " transfer " << nth;
        }
    EXPECT_TRUE(saved->solution().DoesSolutionExist());
    EXPECT_EQ(allValues(*saved->solution().GetScene()), values);
}

TEST_F(SolutionDamage, LoadFailingAtAnyStepLeavesTheSolutionReset) {
    Room loaded(true);
    ChunkLoader clean = loaded.loader(*bytes);
    ASSERT_EQ(loaded.solution().Load(&loaded.effect, &clean), IO_OK);
    const unsigned nbTransfers = clean.faults().nbCalls(ChunkStreamOp::Transfer);
    const unsigned nbOpens = clean.faults().nbCalls(ChunkStreamOp::OpenChunk);
    const unsigned nbCloses = clean.faults().nbCalls(ChunkStreamOp::CloseChunk);
    ASSERT_GT(nbTransfers, 20u);

    struct Plan {
        ChunkStreamOp op;
        unsigned count;
        Fault fault;
    };
    std::vector<Plan> plans;
    for (const Fault& f : kFaults) plans.push_back({ChunkStreamOp::Transfer, nbTransfers, f});
    plans.push_back({ChunkStreamOp::OpenChunk, nbOpens, {"open", IO_ERROR, 0}});
    plans.push_back({ChunkStreamOp::CloseChunk, nbCloses, {"close", IO_ERROR, 0}});
    unsigned nbFailed = 0;
    for (const Plan& plan : plans)
        for (unsigned nth = 1; nth <= plan.count; ++nth) {
            SCOPED_TRACE(std::string(plan.fault.name) + " at " + std::to_string(nth));
            ChunkLoader l = loaded.loader(*bytes);
            l.injectFault({plan.op, nth, plan.fault.result, plan.fault.moved});
            const IOResult r = loaded.solution().Load(&loaded.effect, &l);
            checkAfterLoad(loaded, l, r);
            if (r != IO_OK) {
                ++nbFailed;
            } else {
                // Only a fault inside the scene chunk is taken: the scene
                // is then left to the rebuild.
                ASSERT_NE(loaded.solution().GetPendingPostLoad(), nullptr);
                EXPECT_FALSE(loaded.solution().GetPendingPostLoad()->sceneLoaded);
            }
            l.finish();
            loaded.solution().RebuildAfterLoad(&loaded.effect);
        }
    EXPECT_GT(nbFailed, 0u);
}

// Every prefix of the file, and seeded single-bit flips, load without a
// crash, an unbounded allocation or a hang, including the host's end of
// the load and the rebuild.
TEST_F(SolutionDamage, TruncatedAndFlippedFilesNeverCrash) {
    Room loaded(true);
    auto attempt = [&](const Bytes& damaged) {
        ChunkLoader l = loaded.loader(damaged);
        const IOResult r = loaded.solution().Load(&loaded.effect, &l);
        checkAfterLoad(loaded, l, r);
        l.finish();
        if (loaded.solution().RebuildAfterLoad(&loaded.effect)) {
            EXPECT_EQ(loaded.solution().GetPendingPostLoad(), nullptr);
        }
    };
    for (std::size_t n = 0; n < bytes->size(); ++n) attempt(Bytes(bytes->begin(), bytes->begin() + long(n)));
    std::mt19937 random(24);
    std::uniform_int_distribution<std::size_t> at(0, bytes->size() * 8 - 1);
    for (int i = 0; i < 400; ++i) {
        Bytes damaged = *bytes;
        const std::size_t bit = at(random);
        damaged[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        attempt(damaged);
    }
    // The undamaged file still loads whole.
    ASSERT_TRUE(loaded.reload(*bytes));
    EXPECT_TRUE(loaded.solution().DoesSolutionExist());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The fuzz entry takes a saved file, its halves and an empty input.
TEST_F(SolutionDamage, FuzzEntryTakesSavedAndDamagedFiles) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes->data(), bytes->size()), 0);
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes->data(), bytes->size() / 2), 0);
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}

} // namespace
