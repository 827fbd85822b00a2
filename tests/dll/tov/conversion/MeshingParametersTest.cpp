// Meshing parameters: which differences ask for a rebuild, the saved record
// and its older versions, and sizes that a mesher could not use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "dll/tov/MeshingParameters.h"
#include "platform/host/ChunkStream.h"

using namespace Xo;

namespace {

// Every field away from the defaults, meshing and adaptive meshing on.
MeshingParameters distinct()
{
    // The five sizes all differ, so two of them swapped on saving or loading would show up in a
    // comparison. The flags can only be 0 or 1 and give no such protection.
    MeshingParameters p;
    p.meshingSize = 1.5f;
    p.minimumMeshSize = 0.25f;
    p.initialMeshSize = 0.75f;
    p.contrastThreshold = 0.5f;
    p.minimumSelfEmittingSize = 0.125f;
    p.meshingDisabled = 0;
    p.useAdaptiveMeshing = 1;
    p.shootDirectLights = 0;
    p.includePointLights = 0;
    p.includeLinearLights = 1;
    p.includeAreaLights = 0;
    p.includeSkylight = 1;
    p.includeSelfEmittingLights = 1;
    return p;
}

// Wraps the record in a single chunk. The payload is the last thing written, so callers find it by
// counting 28 bytes back from the end of the result.
std::vector<std::uint8_t> saved(const MeshingParameters& p)
{
    ChunkSaver saver;
    saver.BeginChunk(MeshingParameters::Chunk);
    EXPECT_EQ(p.Save(&saver), IO_OK);
    saver.EndChunk();
    return saver.bytes();
}

// Compares the stored values one by one. The class's own operator== cannot serve here, because it
// deliberately passes over fields that have no effect on the build, and a field lost in a round
// trip could go unnoticed.
bool sameFields(const MeshingParameters& a, const MeshingParameters& b)
{
    return a.meshingSize == b.meshingSize && a.minimumMeshSize == b.minimumMeshSize &&
           a.initialMeshSize == b.initialMeshSize && a.contrastThreshold == b.contrastThreshold &&
           a.minimumSelfEmittingSize == b.minimumSelfEmittingSize && a.meshingDisabled == b.meshingDisabled &&
           a.useAdaptiveMeshing == b.useAdaptiveMeshing && a.shootDirectLights == b.shootDirectLights &&
           a.includePointLights == b.includePointLights && a.includeLinearLights == b.includeLinearLights &&
           a.includeAreaLights == b.includeAreaLights && a.includeSkylight == b.includeSkylight &&
           a.includeSelfEmittingLights == b.includeSelfEmittingLights;
}

} // namespace

// Each case starts from distinct(), applies setup, copies the record, and then applies change to
// the copy alone. The setup decides which fields matter, and the change shows whether a difference
// in one of them counts.
TEST(MeshingParameters, EqualityAsksOnlyForWhatChangesTheBuild)
{
    using Edit = std::function<void(MeshingParameters&)>;
    struct Case {
        const char* what;
        Edit setup;  // applied to both records
        Edit change; // applied to the second
        bool equal;
    } cases[] = {
        {"itself", [](MeshingParameters&) {}, [](MeshingParameters&) {}, true},
        {"meshing switched", [](MeshingParameters&) {}, [](MeshingParameters& p) { p.meshingDisabled = 1; }, false},
        {"size, meshing on", [](MeshingParameters&) {}, [](MeshingParameters& p) { p.meshingSize = 2; }, false},
        {"size, meshing off", [](MeshingParameters& p) { p.meshingDisabled = 1; },
         [](MeshingParameters& p) {
             // Four differences at once still compare equal, since none of them has an effect
             // while meshing is off.
             p.meshingSize = 2;
             p.minimumMeshSize = 3;
             p.initialMeshSize = 4;
             p.contrastThreshold = 0.1f;
         },
         true},
        {"contrast, adaptive", [](MeshingParameters&) {}, [](MeshingParameters& p) { p.contrastThreshold = 0.9f; },
         false},
        {"contrast, adaptive off", [](MeshingParameters& p) { p.useAdaptiveMeshing = 0; },
         [](MeshingParameters& p) { p.contrastThreshold = 0.9f; }, true},
        {"adaptive switched", [](MeshingParameters&) {}, [](MeshingParameters& p) { p.useAdaptiveMeshing = 0; },
         false},
        // Light switches count only while direct light reaches the mesh.
        {"light switch, adaptive", [](MeshingParameters&) {}, [](MeshingParameters& p) { p.includePointLights = 1; },
         false},
        {"light switch, no preshoot", [](MeshingParameters& p) { p.useAdaptiveMeshing = 0; },
         [](MeshingParameters& p) { p.includeSkylight = 0; }, true},
        {"light switch, preshoot", [](MeshingParameters& p) {
             // Adaptive meshing by itself makes the light switches count, so it is turned off here
             // to leave shootDirectLights as the only reason for the difference.
             p.useAdaptiveMeshing = 0;
             p.shootDirectLights = 1;
         },
         [](MeshingParameters& p) { p.includeAreaLights = 1; }, false},
        {"preshoot switched", [](MeshingParameters& p) { p.useAdaptiveMeshing = 0; },
         [](MeshingParameters& p) { p.shootDirectLights = 1; }, false},
        {"self-emitting size, included", [](MeshingParameters&) {},
         [](MeshingParameters& p) { p.minimumSelfEmittingSize = 9; }, false},
        {"self-emitting size, excluded", [](MeshingParameters& p) { p.includeSelfEmittingLights = 0; },
         [](MeshingParameters& p) { p.minimumSelfEmittingSize = 9; }, true},
        {"flag bytes compare as booleans", [](MeshingParameters&) {},
         [](MeshingParameters& p) { p.includeLinearLights = 7; }, true},
    };
    for (const Case& c : cases) {
        MeshingParameters a = distinct();
        c.setup(a);
        MeshingParameters b = a;
        c.change(b);
        // Both orders are checked because the second record may hold other switches than the
        // first, and the answer must not depend on whose switches are consulted.
        EXPECT_EQ(a == b, c.equal) << c.what;
        EXPECT_EQ(b == a, c.equal) << c.what;
    }
}

// The 28 bytes are eight flags of one byte each and five floats of four bytes each, with no
// padding between them: 8 + 20 = 28.
TEST(MeshingParameters, SavedRecordRoundTripsIn28Bytes)
{
    const MeshingParameters p = distinct();
    const std::vector<std::uint8_t> bytes = saved(p);
    ChunkLoader loader(bytes);
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    // The id and the length are spelled out as literals, so a change to the layout on file fails
    // here even if saving and loading still agree with each other.
    EXPECT_EQ(loader.CurChunkID(), 0xD529);
    EXPECT_EQ(loader.CurChunkLength(), 28u);
    MeshingParameters back;
    EXPECT_EQ(back.Load(&loader, MeshingParameters::Version), IO_OK);
    EXPECT_TRUE(sameFields(back, p));
    // The field order on file: disabled byte, then the meshing size.
    std::vector<std::uint8_t> payload(bytes.end() - 28, bytes.end());
    // The float starts at offset 1, right after the flag byte, so it is copied out with memcpy
    // rather than read through a misaligned pointer.
    float size;
    std::memcpy(&size, &payload[1], 4);
    EXPECT_EQ(payload[0], 0);
    EXPECT_EQ(size, 1.5f);
    std::memcpy(&size, &payload[24], 4);
    EXPECT_EQ(size, 0.125f) << "the self-emitting size comes last";
}

// A record of version k holds a prefix of the fields; the rest keep what
// the record held before loading.
TEST(MeshingParameters, OlderVersionsLoadTheirPrefix)
{
    const MeshingParameters file = distinct();
    const std::vector<std::uint8_t> bytes = saved(file);
    const std::vector<std::uint8_t> payload(bytes.end() - 28, bytes.end());
    // An older file is imitated by cutting the current payload down to the size of that version.
    // This works only as long as new fields are appended at the end and the earlier ones keep
    // their place.
    for (int version = 1; version <= 5; ++version) {
        const int n = MeshingParameters::SizeOfVersion[version];
        ChunkSaver saver;
        saver.BeginChunk(MeshingParameters::Chunk);
        saver.Write(payload.data(), ULONG(n), nullptr);
        saver.EndChunk();
        ChunkLoader loader(saver.bytes());
        ASSERT_EQ(loader.OpenChunk(), IO_OK);
        // The target starts from the defaults and the file from distinct(), so each check can tell
        // a field that was read from one that was left alone.
        MeshingParameters p;  // defaults
        const MeshingParameters before = p;
        EXPECT_EQ(p.Load(&loader, version), IO_OK) << version;
        EXPECT_EQ(p.meshingSize, file.meshingSize) << version;
        // The version at which a field appears is the threshold in its check: the contrast
        // threshold comes with 2, the area light switch with 3, direct shooting with 4, and the
        // skylight switch and self-emitting size with 5.
        EXPECT_EQ(p.contrastThreshold, version >= 2 ? file.contrastThreshold : before.contrastThreshold) << version;
        EXPECT_EQ(p.includeAreaLights, version >= 3 ? file.includeAreaLights : before.includeAreaLights) << version;
        EXPECT_EQ(p.shootDirectLights, version >= 4 ? file.shootDirectLights : before.shootDirectLights) << version;
        EXPECT_EQ(p.includeSkylight, version >= 5 ? file.includeSkylight : before.includeSkylight) << version;
        EXPECT_EQ(p.minimumSelfEmittingSize,
                  version >= 5 ? file.minimumSelfEmittingSize : before.minimumSelfEmittingSize)
            << version;
        // A shorter chunk than the version asks for is a short read.
        if (version < 5) {
            // The same bytes are read again as the next version, which wants more than the chunk
            // holds. Version 5 is left out because there is no later version to ask for.
            ChunkLoader shortLoader(saver.bytes());
            ASSERT_EQ(shortLoader.OpenChunk(), IO_OK);
            MeshingParameters q;
            EXPECT_EQ(q.Load(&shortLoader, version + 1), IO_ERROR) << version;
        }
    }
}

// Saving and loading treat a failure differently. Save goes on through all 13 fields and still
// returns the error, while Load returns at the failing transfer, so its call count equals the
// position of the fault. A transfer that reports IO_OK but moves too few bytes must also become
// IO_ERROR.
TEST(MeshingParameters, TransferFailuresAreReported)
{
    const MeshingParameters p = distinct();
    struct Case {
        const char* what;
        ChunkStreamFault fault;
        IOResult expected;
    } cases[] = {
        {"failed write", {ChunkStreamOp::Transfer, 3, 7, 0}, 7},
        {"short write", {ChunkStreamOp::Transfer, 2, IO_OK, 1}, IO_ERROR},
    };
    for (const Case& c : cases) {
        ChunkSaver saver;
        saver.BeginChunk(MeshingParameters::Chunk);
        saver.injectFault(c.fault);
        EXPECT_EQ(p.Save(&saver), c.expected) << c.what;
        EXPECT_EQ(saver.faults().nbCalls(ChunkStreamOp::Transfer), 13u) << c.what << ": every write is tried";

        // This record is saved by a separate saver without a fault, so the loader gets complete
        // bytes and the error can come only from the fault injected below.
        ChunkLoader loader(saved(p));
        ASSERT_EQ(loader.OpenChunk(), IO_OK);
        loader.injectFault(c.fault);
        MeshingParameters q;
        EXPECT_EQ(q.Load(&loader, 5), c.expected) << c.what;
        EXPECT_EQ(loader.faults().nbCalls(ChunkStreamOp::Transfer), c.fault.nth) << c.what << ": stops there";
    }
}

// A size that is not positive and finite would give the meshers no bound;
// the value already held stands in for it.
TEST(MeshingParameters, UnusableSizesFallBack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {0.0f, -1.0f, nan, inf, -inf}) {
        // The second argument is the value to fall back on. NaN needs care in such a check,
        // because every ordered comparison with it is false.
        EXPECT_EQ(MeshingParameters::usableSize(bad, 3.0f), 3.0f) << bad;

        MeshingParameters file = distinct();
        // Two sizes are spoiled and the minimum size is left at 0.25, which shows that the
        // fallback works field by field. Load still returns IO_OK, since a bad size is not a
        // stream error.
        file.meshingSize = bad;
        file.initialMeshSize = bad;
        ChunkLoader loader(saved(file));
        ASSERT_EQ(loader.OpenChunk(), IO_OK);
        MeshingParameters p;
        EXPECT_EQ(p.Load(&loader, 5), IO_OK);
        EXPECT_EQ(p.meshingSize, MeshingParameters().meshingSize) << bad;
        EXPECT_EQ(p.initialMeshSize, MeshingParameters().initialMeshSize) << bad;
        EXPECT_EQ(p.minimumMeshSize, file.minimumMeshSize) << bad;

        IParamBlock2 block;
        // The parameter block is a second way in for sizes, so the same rule has to hold there:
        // the bad meshing size is ignored and the good minimum size beside it is taken.
        block.SetValue(MeshingBlock::MeshingSize, 0, bad);
        block.SetValue(MeshingBlock::MinimumMeshSize, 0, 0.5f);
        MeshingParameters q;
        q.ReadFromParamBlock(0, &block);
        EXPECT_EQ(q.meshingSize, MeshingParameters().meshingSize) << bad;
        EXPECT_EQ(q.minimumMeshSize, 0.5f);
    }
    // A very small size is still positive and finite, so it passes unchanged instead of being
    // raised to some minimum.
    EXPECT_EQ(MeshingParameters::usableSize(1e-3f, 3.0f), 1e-3f);
}

TEST(MeshingParameters, ReadsTheMeshingBlock)
{
    IParamBlock2 block;
    block.SetValue(MeshingBlock::MeshingEnabled, 0, 1);
    block.SetValue(MeshingBlock::MeshingSize, 0, 2.0f);
    // The size has one value at time 0 and another at time 100. Reading at 100 must give 4, which
    // shows that the time argument reaches the block.
    block.SetValue(MeshingBlock::MeshingSize, 100, 4.0f);
    block.SetValue(MeshingBlock::UseAdaptiveMeshing, 0, 0);
    block.SetValue(MeshingBlock::ContrastThreshold, 0, 0.3f);
    block.SetValue(MeshingBlock::IncludeSkylight, 0, 5);  // non-zero is true
    block.SetValue(MeshingBlock::MinimumSelfEmittingSize, 0, 0.5f);

    MeshingParameters p;
    p.ReadFromParamBlock(100, &block);
    // The block stores enabled while the record stores disabled, so the 1 set above arrives as 0.
    EXPECT_EQ(p.meshingDisabled, 0);
    EXPECT_EQ(p.meshingSize, 4.0f);
    EXPECT_EQ(p.useAdaptiveMeshing, 0);
    EXPECT_EQ(p.contrastThreshold, 0.3f);
    // The 5 is stored as 1, so flags read from a block are normalised.
    EXPECT_EQ(p.includeSkylight, 1);
    EXPECT_EQ(p.minimumSelfEmittingSize, 0.5f);
    EXPECT_EQ(p.includeAreaLights, MeshingParameters().includeAreaLights) << "absent: unchanged";

    MeshingParameters untouched;
    // A null block is accepted and leaves every field as it was.
    untouched.ReadFromParamBlock(0, nullptr);
    EXPECT_TRUE(sameFields(untouched, MeshingParameters()));

    // After loading: versions 0 and 1 take what they lack from the block;
    // version 1 keeps its own first two fields.
    for (int version : {0, 1, 2}) {
        MeshingParameters loaded = distinct();
        loaded.ReadVersioned(0, &block, version);
        // The block is read at time 0, so version 0 gets 2 and not the 4 set for time 100. Version
        // 1 already had a size on file and keeps 1.5.
        EXPECT_EQ(loaded.meshingSize, version == 0 ? 2.0f : distinct().meshingSize) << version;
        // The contrast threshold was not yet on file in version 1, so versions 0 and 1 both take
        // 0.3 from the block, and version 2 keeps the 0.5 it loaded.
        EXPECT_EQ(loaded.contrastThreshold, version <= 1 ? 0.3f : distinct().contrastThreshold) << version;
        EXPECT_EQ(loaded.minimumMeshSize, distinct().minimumMeshSize) << version << ": absent from the block";
    }
}
