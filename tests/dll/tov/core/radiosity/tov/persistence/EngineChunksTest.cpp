// The engine's host chunks: their bytes, the older field chunks, required
// and malformed chunks, and the round trip of a solved engine.
#include "PersistenceFixtures.h"
#include "support/FuzzSeeds.h"

using namespace PersistenceTest;

namespace {

// Initialising this variable registers the environment before main starts the tests, so its set-up
// runs ahead of the first one. googletest owns the object from then on, and nothing here may
// delete it.
const ::testing::Environment* const kWorkGroup = ::testing::AddGlobalTestEnvironment(new WorkGroupEnvironment);

// Reaches the implementation behind the public engine pointer, which the tests need for states,
// counters and patch records. The reference stays good only while the caller still holds the
// engine.
Xo::Engine& imp(Xo::RCShdPtr<Xo::TovEngine>& e) { return Xo::tovEngineImp(*e); }

// Reads three consecutive 4-byte floats, so a spectrum takes 12 bytes and the next field starts at
// offset + 12. In a patch record at o, the second spectrum therefore covers bytes o + 12 to o +
// 23.
Spectrum spectrumAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return Spectrum(at<float>(bytes, offset), at<float>(bytes, offset + 4), at<float>(bytes, offset + 8));
}

} // namespace

// Compares the saved bytes at literal offsets. A round trip alone would still pass if the writer
// and the reader changed in the same way; these numbers would not, and files already saved depend
// on them.
TEST(EngineChunks, GoldenLayoutOfASolvedEngine) {
    EngineRig rig = makeRig(tinyScene());
    Xo::Engine& engine = rig.imp();
    // The 1 comes back as the refinement step count at offset 56 of the engine fields.
    solveTiny(engine, 1);
    const std::vector<Chunk> top = splitChunks(saveEngine(engine));
    // Asserted rather than expected, because the lines below index up to top[4]. The chunks are
    // not written in the order of their ids: 0x385C comes before 0x3859.
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0].id, 0x3856);
    EXPECT_EQ(top[1].id, 0x3857);
    EXPECT_EQ(top[2].id, 0x385C);
    EXPECT_EQ(top[3].id, 0x3859);
    EXPECT_EQ(top[4].id, 0x385A);

    // Base tables: 0x64BD {nbPatches, n, first patches}, nodes, twins.
    const std::vector<Chunk> base = splitChunks(top[0].payload);
    ASSERT_EQ(base.size(), 3u);
    EXPECT_EQ(base[0].id, 0x64BD);
    EXPECT_EQ(base[1].id, 0x64BF);
    EXPECT_EQ(base[2].id, 0x64BE);
    // Two 4-byte counts and one first patch for each of the two objects: 8 + 2 * 4 = 16. First
    // patches 0 and 4 with a total of 5 give patches 0 to 3 to the first object and patch 4 to the
    // second.
    ASSERT_EQ(base[0].payload.size(), 16u);
    EXPECT_EQ(at<std::uint32_t>(base[0].payload, 0), 5u);
    EXPECT_EQ(at<std::uint32_t>(base[0].payload, 4), 2u);
    EXPECT_EQ(at<std::uint32_t>(base[0].payload, 8), 0u);
    EXPECT_EQ(at<std::uint32_t>(base[0].payload, 12), 4u);
    // The node table also starts with its count, so offset 4 holds the reference id of object 0.
    EXPECT_EQ(at<std::int32_t>(base[1].payload, 4), -1);  // objects without host node
    // The twin is numbered after the fronts 0 to 4, which makes it record 5 and the total 6.
    EXPECT_EQ(at<std::uint32_t>(base[2].payload, 0), 6u);  // one twin after five fronts

    // Ray calculator: 28 bytes, generator state first.
    const std::vector<Chunk> ray = splitChunks(top[1].payload);
    ASSERT_EQ(ray.size(), 1u);
    EXPECT_EQ(ray[0].id, 0x13EF);
    // Two 4-byte seeds, a 12-byte spectrum, a float and a 4-byte ray count: 8 + 12 + 4 + 4 = 28.
    ASSERT_EQ(ray[0].payload.size(), 28u);
    const Xo::RayCalcBuilder& calc = engine.getRayCalc();
    EXPECT_EQ(at<std::uint32_t>(ray[0].payload, 0), calc.getRng().getSeed1());
    EXPECT_EQ(at<std::uint32_t>(ray[0].payload, 4), calc.getRng().getSeed2());
    EXPECT_EQ(spectrumAt(ray[0].payload, 8), calc.getCumFluxFactor());
    EXPECT_EQ(at<float>(ray[0].payload, 20), calc.getProbRnd());
    EXPECT_EQ(at<std::uint32_t>(ray[0].payload, 24), calc.getTotalNbRays());

    // Engine fields: 81 bytes.
    const std::vector<std::uint8_t>& f = top[2].payload;
    // A 12-byte spectrum, three doubles (24), a float (4), ten 4-byte integers (40) and one
    // closing byte make 81. The doubles start at offset 12, so the fields are packed without
    // alignment padding and can't be read by overlaying a struct.
    ASSERT_EQ(f.size(), 81u);
    EXPECT_EQ(spectrumAt(f, 0), engine.getTotalFluxOut());
    for (int c = 0; c < 3; ++c) EXPECT_EQ(at<double>(f, 12 + 8 * std::size_t(c)), engine.getTotalNbRaysShot(c));
    EXPECT_EQ(at<float>(f, 36), engine.getFractionalUnshotFluxThreshold());
    EXPECT_EQ(at<std::uint32_t>(f, 40), 2000u);
    EXPECT_EQ(at<std::uint32_t>(f, 48), 500u);
    EXPECT_EQ(at<std::uint32_t>(f, 52), engine.getNbIncrementalSteps());
    EXPECT_EQ(at<std::uint32_t>(f, 56), 1u);
    EXPECT_EQ(at<std::uint32_t>(f, 60), 9u);
    EXPECT_EQ(at<std::uint32_t>(f, 64), 0u);
    // The state sits at offset 68 and the illumination component at 72. The older field chunks
    // keep both at these places, so the offsets are shared by the three chunk ids.
    EXPECT_EQ(at<std::uint32_t>(f, 68), std::uint32_t(Xo::TovEngine::REGULAR));
    EXPECT_EQ(at<std::int32_t>(f, 72), 1);
    EXPECT_EQ(at<std::uint32_t>(f, 76), std::uint32_t(engine.getScatterSampleIndex()));
    // The last byte is the flag for direct light already shot. Only the 81-byte chunk has it; the
    // 80-byte form ends after the scatter index at 76, and the 76-byte form ends before it.
    EXPECT_EQ(f[80], 0u);

    // Sources: count, then each sampleIndex.
    ASSERT_EQ(top[3].payload.size(), 8u);
    EXPECT_EQ(at<std::uint32_t>(top[3].payload, 0), 1u);
    EXPECT_EQ(at<std::uint32_t>(top[3].payload, 4), engine.getSource(0).sampleIndex);

    // Patches: count, then 52-byte records in index order.
    const std::vector<std::uint8_t>& p = top[4].payload;
    // Each record is four 12-byte spectra and a 4-byte sample index, 52 bytes, so six records
    // after the count give 4 + 312 = 316 bytes.
    ASSERT_EQ(p.size(), 4u + 52u * 6u);
    EXPECT_EQ(at<std::uint32_t>(p, 0), 6u);
    // The loop runs to 6 and not 5 so that the twin's record is compared as well; it starts at 4 +
    // 52 * 5 = 264.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const Xo::TovPatch& r = engine.getPatch(i);
        const std::size_t o = 4 + 52 * std::size_t(i);
        EXPECT_EQ(spectrumAt(p, o), r.flux1);
        EXPECT_EQ(spectrumAt(p, o + 12), r.flux2);
        EXPECT_EQ(spectrumAt(p, o + 24), r.flux3);
        EXPECT_EQ(spectrumAt(p, o + 36), r.radiosity);
        EXPECT_EQ(at<std::uint32_t>(p, o + 48), r.sampleIndex);
    }
}

// Sources and patches are left out altogether when there are none, instead of being written with a
// zero count. The loader must therefore accept their absence, which the second half of the test
// checks.
TEST(EngineChunks, EmptyEngineWritesOnlyTheRequiredChunks) {
    EngineScene maker;
    EngineRig rig = makeRig(maker.finish());
    const std::vector<Chunk> top = splitChunks(saveEngine(*rig.engine));
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].id, 0x3856);
    EXPECT_EQ(top[1].id, 0x3857);
    EXPECT_EQ(top[2].id, 0x385C);
    const std::vector<Chunk> base = splitChunks(top[0].payload);
    ASSERT_EQ(base.size(), 1u);  // no objects: no node table, no twin table
    // Just the two counts, both zero, with no first patches behind them.
    EXPECT_EQ(base[0].payload.size(), 8u);

    Xo::RCShdPtr<Xo::TovEngine> loaded = Xo::TovEngine::create();
    ChunkLoader loader(saveEngine(*rig.engine));
    // A complete load answers IO_END, the host's sign that no chunk is left, and not IO_OK.
    EXPECT_EQ(loaded->load(&loader, false), IO_END);
    EXPECT_TRUE(loaded->getFirstPatchTable().empty());
    EXPECT_EQ(imp(loaded).getNbPatchRecords(), 0u);
}

// The older field chunks numbered the states without ADAPTIVE and
// CONVERTING and lacked the trailing fields.
TEST(EngineChunks, OlderFieldChunksMapTheState) {
    // Each row gives a chunk id with its exact length, the state number stored in it and what the
    // engine must then report. Old number 2 has to become REGULAR, which 0x385C stores as 4, while
    // 1 means INCREMENTAL in 0x385B but ADAPTIVE in 0x385C. The same number thus can't be read
    // without knowing the chunk id.
    struct Case {
        USHORT id;
        std::size_t length;
        std::uint32_t saved, state;
        long scatter;   // expected counter after loading
        bool direct;    // expected flag after loading
    } cases[] = {
        {0x3858, 76, 0, Xo::TovEngine::RESET, 0, false},
        {0x3858, 76, 2, Xo::TovEngine::REGULAR, 0, false},
        {0x3858, 76, 3, Xo::TovEngine::GATHERING, 0, false},
        {0x385B, 80, 1, Xo::TovEngine::INCREMENTAL, 77, false},
        {0x385C, 81, 4, Xo::TovEngine::REGULAR, 77, true},
        {0x385C, 81, 1, Xo::TovEngine::ADAPTIVE, 77, true},
    };
    for (const Case& c : cases) {
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(minimalEngine(c.id, c.length, c.saved).data());
        ASSERT_EQ(engine->load(&loader, false), IO_END) << std::hex << c.id;
        EXPECT_EQ(imp(engine).getState(), c.state) << std::hex << c.id << " saved " << c.saved;
        EXPECT_EQ(imp(engine).getScatterSampleIndex(), c.scatter) << std::hex << c.id;
        EXPECT_EQ(engine->isDirectLightShot(), c.direct) << std::hex << c.id;
        // The ray calculator has its own chunk, so its values must come out the same whichever
        // field chunk accompanies it.
        EXPECT_EQ(imp(engine).getRayCalc().getTotalNbRays(), 9u);
        EXPECT_EQ(imp(engine).getRayCalc().getRng().getSeed1(), 5u);
    }
}

// Every row breaks one thing and keeps the other chunks valid, so the expected code 2 can be put
// down to that one defect. A new row should keep to this, or it may pass for the wrong reason.
TEST(EngineChunks, MissingShortOrOutOfRangeChunksAreCodeTwo) {
    // Builds the 81 bytes of a 0x385C chunk, all zero except the state at 68 and the component at
    // 72. The rows for older chunks take a shorter prefix of the same bytes, which works because
    // the two offsets did not move.
    auto fields = [](std::uint32_t state, std::int32_t comp) {
        std::vector<std::uint8_t> f(81, 0);
        std::memcpy(f.data() + 68, &state, 4);
        std::memcpy(f.data() + 72, &comp, 4);
        return f;
    };
    // State 4 is REGULAR and component 1 is in range, so rows using these bytes at full length
    // fail for another reason.
    const std::vector<std::uint8_t> good = fields(4, 1);
    // The smallest valid base chunk: no patches and no objects, hence no first patches after the
    // counts.
    auto base = [](Writer& w) { w.begin(0x3856).begin(0x64BD).put(std::uint32_t(0)).put(std::uint32_t(0)).end().end(); };
    // The length is a parameter so that one row can pass 27, one byte short of the 28 that the
    // calculator needs.
    auto ray = [](Writer& w, std::size_t n) { w.begin(0x3857).begin(0x13EF).zeros(n).end().end(); };
    struct Case {
        const char* name;
        std::function<void(Writer&)> write;
    } cases[] = {
        {"no base", [&](Writer& w) { ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end(); }},
        {"no ray calculator", [&](Writer& w) { base(w); w.begin(0x385C).bytes(good.data(), 81).end(); }},
        {"no fields", [&](Writer& w) { base(w); ray(w, 28); }},
        {"no 0x64BD", [&](Writer& w) { w.begin(0x3856).end(); ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end(); }},
        {"no 0x13EF", [&](Writer& w) { base(w); w.begin(0x3857).end(); w.begin(0x385C).bytes(good.data(), 81).end(); }},
        {"short 0x13EF", [&](Writer& w) { base(w); ray(w, 27); w.begin(0x385C).bytes(good.data(), 81).end(); }},
        {"short fields", [&](Writer& w) { base(w); ray(w, 28); w.begin(0x385C).bytes(good.data(), 80).end(); }},
        {"short old fields", [&](Writer& w) { base(w); ray(w, 28); w.begin(0x3858).bytes(good.data(), 75).end(); }},
        {"state out of range", [&](Writer& w) {
             base(w); ray(w, 28);
             const auto f = fields(6, 1);
             w.begin(0x385C).bytes(f.data(), 81).end();
         }},
        {"old state out of range", [&](Writer& w) {
             base(w); ray(w, 28);
             // State 4 is valid in 0x385C but not here: the older numbering ends at 3, GATHERING.
             // The range check has to come before or within the mapping, using the old limit.
             const auto f = fields(4, 1);
             w.begin(0x385B).bytes(f.data(), 80).end();
         }},
        {"component out of range", [&](Writer& w) {
             base(w); ray(w, 28);
             // The component selects one of three colours, so 0 to 2 are valid and 3 is the first
             // value refused.
             const auto f = fields(4, 3);
             w.begin(0x385C).bytes(f.data(), 81).end();
         }},
        {"negative component", [&](Writer& w) {
             base(w); ray(w, 28);
             // The field is signed, so the lower bound needs its check too; -1 would otherwise
             // serve as an index.
             const auto f = fields(4, -1);
             w.begin(0x385C).bytes(f.data(), 81).end();
         }},
        {"patch count beyond the chunk", [&](Writer& w) {
             base(w); ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end();
             // Three records need 156 bytes, but only 104 follow the count.
             w.begin(0x385A).put(std::uint32_t(3)).zeros(2 * 52).end();
         }},
        {"huge patch count", [&](Writer& w) {
             base(w); ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end();
             // One record is present while the count asks for about 223 GB, a product that no
             // longer fits 32 bits. The count has to be held against the chunk's length before it
             // sizes anything.
             w.begin(0x385A).put(std::uint32_t(0xFFFFFFFF)).zeros(52).end();
         }},
        {"source count beyond the chunk", [&](Writer& w) {
             base(w); ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end();
             w.begin(0x3859).put(std::uint32_t(1000000)).zeros(8).end();
         }},
        {"table count beyond the chunk", [&](Writer& w) {
             // The table announces three objects but carries one first patch, 4 bytes instead of
             // 12.
             w.begin(0x3856).begin(0x64BD).put(std::uint32_t(4)).put(std::uint32_t(3)).put(std::uint32_t(0)).end().end();
             ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end();
         }},
        {"first patch beyond the total", [&](Writer& w) {
             // With four patches in total, an object can't start at patch 5.
             w.begin(0x3856).begin(0x64BD).put(std::uint32_t(4)).put(std::uint32_t(1)).put(std::uint32_t(5)).end().end();
             ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end();
         }},
        {"node count beyond the chunk", [&](Writer& w) {
             w.begin(0x3856).begin(0x64BD).put(std::uint32_t(0)).put(std::uint32_t(0)).end();
             w.begin(0x64BF).put(std::uint32_t(50)).put(std::int32_t(-1)).end().end();
             ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end();
         }},
        {"xref object outside the table", [&](Writer& w) {
             // The xref record names object 1 while the table has one object, whose index is 0.
             // The record itself is well formed, with its index pair and a zero-terminated name,
             // so only the comparison with the table can refuse it.
             w.begin(0x3856).begin(0x64BD).put(std::uint32_t(4)).put(std::uint32_t(1)).put(std::uint32_t(0)).end();
             w.begin(0x64C0).begin(0x64C1).put(std::uint32_t(1)).put(std::uint32_t(0)).end();
             w.begin(0x64C2).bytes("box", 4).end().end().end();
             ray(w, 28); w.begin(0x385C).bytes(good.data(), 81).end();
         }},
    };
    for (const Case& c : cases) {
        Writer w;
        c.write(w);
        // A new engine for each row keeps a half-finished load from affecting the next one.
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(w.data());
        EXPECT_EQ(ioCode([&] { engine->load(&loader, false); }), 2u) << c.name;
    }
}

// A host result other than IO_OK and IO_END becomes the code of the raised error unchanged, as
// with 7, 9 and 5. A transfer that delivers too little becomes 2 even when the host answered IO_OK
// or IO_END, so the byte count must be checked apart from the result.
TEST(EngineChunks, StreamFailuresCarryTheirCode) {
    const std::vector<std::uint8_t> bytes = minimalEngine(0x385C, 81, 4).data();
    struct Case {
        ChunkStreamFault fault;
        std::uint32_t code;
    } cases[] = {
        {{ChunkStreamOp::Transfer, 3, IO_OK, 1}, 2},   // short read
        {{ChunkStreamOp::Transfer, 3, IO_END, 1}, 2},  // short read answered "end"
        {{ChunkStreamOp::Transfer, 2, 7, 0}, 7},
        {{ChunkStreamOp::OpenChunk, 2, 9, 0}, 9},
        {{ChunkStreamOp::CloseChunk, 1, 5, 0}, 5},
    };
    for (const Case& c : cases) {
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(bytes);
        loader.injectFault(c.fault);
        EXPECT_EQ(ioCode([&] { engine->load(&loader, false); }), c.code) << c.code;
    }
    // A failing save transfer is raised, and every chunk is still closed.
    EngineRig rig = makeRig(tinyScene());
    ChunkSaver saver;
    // The host answers IO_OK here too, so the save has to notice the short write by its byte
    // count.
    saver.injectFault({ChunkStreamOp::Transfer, 4, IO_OK, 0});
    EXPECT_EQ(ioCode([&] { rig.engine->save(&saver, nullptr); }), 2u);
    EXPECT_TRUE(saver.isBalanced());
}

// Each chunk is recognised by its id: the reverse order loads the same
// engine, and of two field chunks the last one wins.
TEST(EngineChunks, ChunkOrderDoesNotMatter) {
    EngineRig rig = makeRig(tinyScene());
    solveTiny(rig.imp(), 1);
    const std::vector<Chunk> top = splitChunks(saveEngine(*rig.engine));
    Writer reversed;
    // All zero except for the state. If this chunk won over the later 0x385C, the engine would be
    // INCREMENTAL with a scatter index of 0, and both checks below would show it.
    std::vector<std::uint8_t> older(80, 0);
    const std::uint32_t oldState = 1;  // INCREMENTAL in the old numbering
    std::memcpy(older.data() + 68, &oldState, 4);
    reversed.begin(0x385B).bytes(older.data(), older.size()).end();
    // Reversed, the patch records arrive before the base tables that tell how many patches there
    // are, so checks between chunks can't assume that the tables are already loaded.
    for (auto it = top.rbegin(); it != top.rend(); ++it) reversed.begin(it->id).bytes(it->payload.data(), it->payload.size()).end();
    reversed.begin(0x7777).put(std::uint32_t(1)).end();  // unknown: skipped

    // The chunks in their normal order give the reference, so that only the order differs between
    // a and b.
    Xo::RCShdPtr<Xo::TovEngine> a = loadAndAttach(saveEngine(*rig.engine), rig.scene);
    Xo::RCShdPtr<Xo::TovEngine> b = loadAndAttach(reversed.data(), rig.scene);
    EXPECT_EQ(imp(b).getState(), Xo::TovEngine::REGULAR);
    EXPECT_EQ(imp(b).getScatterSampleIndex(), rig.imp().getScatterSampleIndex());
    ASSERT_EQ(imp(b).getNbPatchRecords(), imp(a).getNbPatchRecords());
    for (std::uint32_t i = 0; i < imp(a).getNbPatchRecords(); ++i) {
        EXPECT_EQ(imp(a).getPatch(i).flux1, imp(b).getPatch(i).flux1);
        EXPECT_EQ(imp(a).getPatch(i).radiosity, imp(b).getPatch(i).radiosity);
    }
}

// A solved engine saved and loaded answers the same radiance for every
// patch and side; refining both afterwards gives the same solution.
TEST(EngineChunks, RoundTripThenRefineMatchesRefiningInMemory) {
    EngineRig rig = makeRig(tinyScene());
    Xo::Engine& engine = rig.imp();
    solveTiny(engine, 2);
    XoTestSeeds::writeFuzzSeed("fuzz_engine_chunks", "solved-tiny-scene", saveEngine(engine));
    // Both engines use the same scene object, so a difference found below comes from the saved
    // state and not from the geometry.
    Xo::RCShdPtr<Xo::TovEngine> loaded = loadAndAttach(saveEngine(engine), rig.scene);

    // The captures are references, so the second call sees both engines after refining. A failed
    // ASSERT leaves only this lambda, which must return void for it; the test itself goes on.
    auto sameRadiance = [&](const char* when) {
        ASSERT_EQ(loaded->getNbTotalPatches(), engine.getNbTotalPatches());
        // The loop covers the front patches only. A twin is reached through its front patch with
        // back set to true.
        for (std::uint32_t i = 0; i < engine.getNbPatches(); ++i)
            for (bool back : {false, true}) {
                Spectrum t1, i1, l1, t2, i2, l2;
                engine.getPatchRadiance(i, &t1, &i1, &l1, back);
                loaded->getPatchRadiance(i, &t2, &i2, &l2, back);
                EXPECT_EQ(t1, t2) << when << " patch " << i << " back " << back;
                EXPECT_EQ(i1, i2) << when << " patch " << i;
                EXPECT_EQ(l1, l2) << when << " patch " << i;
            }
    };
    sameRadiance("after load");
    EXPECT_EQ(loaded->getNbRefinementSteps(), 2u);
    EXPECT_EQ(loaded->getTotalNbRaysShot(), engine.getTotalNbRaysShot());
    // Patch 4 is the last of the five fronts and the one with a twin, so the back side above is
    // exercised with a record of its own.
    EXPECT_TRUE(loaded->hasTwinPatch(4));

    // Equal solutions need equal inputs: the generator state came with the ray calculator's chunk,
    // whereas the weight source is a callable that has to be set on the loaded engine. A constant
    // keeps it repeatable.
    imp(loaded).setShootingWeightSource([] { return 0.5f; });
    for (Xo::TovEngine* e : {static_cast<Xo::TovEngine*>(&engine), loaded.getPtr()}) {
        std::uint32_t done = 0;
        float convergence = 1.0f;
        ASSERT_TRUE(e->refine(2, done, convergence, 0.0f));
        // Both engines must have made the same number of steps, or the comparison of their
        // radiance would mean nothing.
        ASSERT_EQ(done, 2u);
    }
    sameRadiance("after refining");
    EXPECT_EQ(loaded->getConvergence(), engine.getConvergence());
}

// The gathering credits are not saved. An engine saved while gathering and
// reloaded must derive them again, so that its next gather blends into the
// saved estimate as the engine that never left memory does, instead of
// replacing each patch's indirect light by a few rays' worth. The closed
// room's walls are equal, so the derived credits are exactly the lost ones;
// the indirect energy stays Phi rho / (1 - rho).
TEST(EngineChunks, ReloadWhileGatheringContinuesTheBlend) {
    // With these numbers the bounces add up to 50 + 25 + 12.5 and so on, which tends to 100 * 0.5
    // / (1 - 0.5) = 100.
    const float rho = 0.5f, phi = 100.0f;
    EngineScene maker;
    maker.addObject(roomQuads(P3(0, 0, 0), P3(2, 2, 2), 2), Spectrum(rho, rho, rho));
    maker.addPointLight(P3(0.7f, 1.1f, 0.9f), Spectrum(phi, phi, phi));
    EngineRig rig = makeRig(maker.finish());
    Xo::Engine& engine = rig.imp();
    // One worker and a constant weight keep the run repeatable, so the two gathers at the end can
    // be compared patch by patch.
    engine.setNbWorkers(1);
    engine.setShootingWeightSource([] { return 0.5f; });
    engine.setNbRaysPerFirstIncrementalStep(20000);
    ASSERT_TRUE(engine.shoot());
    std::uint32_t done = 0;
    ASSERT_TRUE(engine.solve(100, done));
    engine.setNbRaysPerRefinementStep(2000);
    float convergence = 1.0f;
    ASSERT_TRUE(engine.refine(2, done, convergence, 0.0f));
    ASSERT_TRUE(engine.gather());
    // Checked before saving, because the credits are derived for an engine that is loaded in this
    // state.
    ASSERT_EQ(engine.getState(), Xo::TovEngine::GATHERING);

    Xo::RCShdPtr<Xo::TovEngine> loaded = loadAndAttach(saveEngine(engine), rig.scene);
    ASSERT_EQ(imp(loaded).getState(), Xo::TovEngine::GATHERING);
    const std::uint32_t n = engine.getNbPatchRecords();
    ASSERT_EQ(imp(loaded).getNbPatchRecords(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float credit = engine.getPatch(i).gatherSamples;
        // The tolerance below is relative, so a credit of 0 would shrink it to nothing and let a
        // reload that lost the credits pass.
        ASSERT_GT(credit, 100.0f);
        // The credit is computed anew and not copied, so rounding may differ: a credit of 1000 may
        // be off by 0.01.
        EXPECT_NEAR(imp(loaded).getPatch(i).gatherSamples, credit, 1e-5f * credit) << "patch " << i;
    }

    ASSERT_TRUE(engine.gather());
    ASSERT_TRUE(loaded->gather());
    double indirect = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Spectrum kept = engine.getPatch(i).flux2, reloaded = imp(loaded).getPatch(i).flux2;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(reloaded[c], kept[c], 1e-4f * kept[c]) << "patch " << i;
        // The reflectance and the light are grey, so one channel stands for all three. The sum is
        // then compared with the energy of the whole closed room, within 3 for an expected 100.
        indirect += reloaded.g;
    }
    const double expected = phi * rho / (1.0 - rho);
    EXPECT_NEAR(indirect, expected, 0.03 * expected);
}

// A load merged into a REGULAR engine appends the saved records and base
// tables after the engine's own and adds the ray totals, while the engine's
// ray calculator, flux and counters stay; asked of an engine that is not
// REGULAR, a merge replaces.
TEST(EngineChunks, MergeAppendsRecordsAndSumsTheRayTotals) {
    EngineRig rig = makeRig(tinyScene());
    Xo::Engine& engine = rig.imp();
    solveTiny(engine, 1);
    const std::vector<std::uint8_t> saved = saveEngine(engine);
    std::vector<Xo::TovPatch> savedPatches;
    // The records are copied now because the refinement below changes the engine's own.
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) savedPatches.push_back(engine.getPatch(i));
    const double savedRays = engine.getTotalNbRaysShot(1);

    // Go on so that the engine differs from what was saved.
    std::uint32_t done = 0;
    float convergence = 1.0f;
    ASSERT_TRUE(engine.refine(1, done, convergence, 0.0f));
    const double ownRays = engine.getTotalNbRaysShot(1);
    const std::uint32_t seed = engine.getRayCalc().getRng().getSeed1();
    const long scatter = engine.getScatterSampleIndex();
    const Spectrum fluxOut = engine.getTotalFluxOut();
    const std::uint32_t n = engine.getNbPatchRecords();
    const std::size_t objects = engine.getFirstPatchTable().size();

    ChunkLoader loader(saved);
    // The engine is REGULAR, so the flag takes effect and the saved records go behind its own.
    // With six records each, saved record 0 ends up at index 6.
    ASSERT_EQ(engine.load(&loader, true), IO_END);
    EXPECT_TRUE(engine.isMergingLoad());
    ASSERT_EQ(engine.getNbPatchRecords(), 2 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(engine.getPatch(n + i).flux1, savedPatches[i].flux1) << i;
        EXPECT_EQ(engine.getPatch(n + i).radiosity, savedPatches[i].radiosity) << i;
        EXPECT_EQ(engine.getPatch(n + i).sampleIndex, savedPatches[i].sampleIndex) << i;
    }
    EXPECT_EQ(engine.getNbSources(), 2u);
    EXPECT_EQ(engine.getFirstPatchTable().size(), 2 * objects);
    EXPECT_EQ(engine.getTotalNbRaysShot(1), ownRays + savedRays);
    // The engine stood at two refinement steps by now. The loaded count replaces that number, so
    // the result is neither the 2 it had nor the sum 3.
    EXPECT_EQ(engine.getNbRefinementSteps(), 1u);  // the saved count
    EXPECT_EQ(engine.getState(), Xo::TovEngine::REGULAR);
    EXPECT_EQ(engine.getRayCalc().getRng().getSeed1(), seed);
    EXPECT_EQ(engine.getScatterSampleIndex(), scatter);
    EXPECT_EQ(engine.getTotalFluxOut(), fluxOut);

    // A new engine is not REGULAR, so the same bytes and the same flag give a plain load: n
    // records and the saved ray total alone.
    Xo::RCShdPtr<Xo::TovEngine> fresh = Xo::TovEngine::create();
    ChunkLoader again(saved);
    ASSERT_EQ(fresh->load(&again, true), IO_END);
    EXPECT_FALSE(imp(fresh).isMergingLoad());
    EXPECT_EQ(imp(fresh).getNbPatchRecords(), n);
    EXPECT_EQ(imp(fresh).getTotalNbRaysShot(1), savedRays);
}

// Cutting a saved engine anywhere gives a clean failure (or, at a chunk
// boundary after the required chunks, a shorter engine), never a crash.
TEST(EngineChunks, TruncationAtEveryOffsetFailsCleanly) {
    EngineRig rig = makeRig(tinyScene());
    solveTiny(rig.imp(), 1);
    const std::vector<std::uint8_t> bytes = saveEngine(*rig.engine);
    std::size_t loadedCount = 0;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
        ChunkLoader loader(cut);
        try {
            engine->load(&loader, false);
            ++loadedCount;
        } catch (const Xo::IOErrorEx& e) {
            EXPECT_NE(e.getCode(), 0u);
        }
    }
    // Two cuts can load: right after the engine fields, and after the sources that follow them.
    // The full length is not among the cuts, since n stays below the size.
    EXPECT_LT(loadedCount, 3u);
}
