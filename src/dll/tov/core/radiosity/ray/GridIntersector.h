// The nested-grid intersector: clips a ray to a level's box, walks the
// voxels it crosses in order of distance (a 3D DDA whose sign choices are
// made once per ray), descends into nested levels, tests each face record at most once
// per ray, and stops at the first voxel whose exit lies beyond the nearest
// hit so far. Clones share the records and levels; each has its own ray state.
#pragma once

#include <atomic>
#include <cstdint>

#include "dll/tov/core/radiosity/ray/GridFaces.h"
#include "dll/tov/core/radiosity/ray/Intersector.h"

namespace Xo::GridNS {

template <class Scene, class Reject> class GridIntersector;
struct RecordHit;

template <>
class alignas(64) GridIntersector<SdScene, SdReject> final : public Intersector<SdScene, SdReject> {
public:
    using Base = Intersector<SdScene, SdReject>;

    GridIntersector(const RCShdPtr<const SdScene>& scene, const RCShdPtr<SdMultiGridFaces>& faceGrids,
                    float density, std::uint32_t maxItems, std::uint32_t maxDepth, bool planeTest);
    // Filters, scene, _minDistance, structure and build parameters; no hit.
    GridIntersector(const GridIntersector& other);
    ~GridIntersector() override;

    RCShdPtr<Base> clone() const override;
    // A new structure from the scene; clones made earlier keep theirs.
    void rebuild() override;
    void castRay(const Point& origin, const Vector& direction) override;
    bool castRayHit(const Point& origin, const Vector& direction) override;
    void getHitParams(float& u, float& v) const override;

    const RCShdPtr<SdMultiGridFaces>& getFaceGrids() const { return _faceGrids; }

    // Whether this processor can test four face records at once (AVX). The
    // hits are the same bit for bit either way; useVectorRecordTests
    // switches every grid intersector of the process between the two (on
    // only where available) and returns the previous setting.
    static bool vectorRecordTestsAvailable();
    static bool useVectorRecordTests(bool on);

    // Whether the walk runs ahead of the searches: it notes the next
    // occupied voxels and asks for their lists and records before it
    // searches the first of them, so that their cache misses overlap. It
    // pays where the structure lies far in memory and costs time where it
    // is close, so by default (Auto) a structure whose records outgrow a
    // processor's cache share walks ahead (SdMultiGridFaces::walksAhead).
    // The hits are the same bit for bit either way; useWalkAhead sets the
    // choice for every grid intersector of the process and returns the
    // previous one.
    enum class WalkAhead { Auto, Never, Always };
    static WalkAhead useWalkAhead(WalkAhead mode);

    // Whether rays walk the trimmed voxel lists where they can
    // (SdMultiGridFaces::_trimmedLevelWalks); the hits are the same either
    // way. Sets the choice for every grid intersector of the process and
    // returns the previous one.
    static bool useTrimmedLists(bool on);
    // Rays of this intersector that met two hits too close to tell apart
    // over the trimmed lists and were cast again over the full ones.
    std::uint64_t getRecastRays() const { return _recastRays; }

    float _invDirection[3];
    std::uint32_t _signMask = 0;   // bit 1: dx > 0, bit 2: dy > 0, bit 4: dz > 0
    RCShdPtr<SdMultiGridFaces> _faceGrids;
    std::uint64_t _rayNumber = 0;
    float _density;
    std::uint32_t _maxItems;
    std::uint32_t _maxDepth;
    bool _planeTest;
    const FaceRecord* _lastHitRecord = nullptr;

    // Size of a clone's own mailbox, and the number of records one ray may
    // note in it before the shared stamps take over.
    static constexpr std::uint32_t kMailboxBits = 8;
    static constexpr std::uint32_t kMailboxSlots = 1u << kMailboxBits;
    static constexpr std::uint32_t kMailboxLimit = kMailboxSlots * 3 / 4;

private:
    struct Ray;
    template <bool Ahead> void traverseGrid(const LevelWalk& level, const Ray& ray);
    template <bool Ahead, bool Leaf> void walkLevel(const LevelWalk& level, const Ray& ray);
    template <bool Ahead> void descend(const LevelWalk& child, const Ray& ray);
    void testList(const std::int32_t* item, const std::int32_t* end, const Ray& ray);
    // Occupied voxels the walk ahead notes before it searches them.
    static constexpr int kAhead = 4;
    void prefetchList(std::uint32_t child, const std::int32_t* item, const std::int32_t* end, const Ray& ray) const;
    void testItems(const std::int32_t* item, const std::int32_t* end, const Ray& ray);
    void testItemsVector(const std::int32_t* item, const std::int32_t* end, const Ray& ray);
    // Most fresh records one voxel's search tests together.
    static constexpr int kBatch = 16;
    int gatherFresh(const std::int32_t*& item, const std::int32_t* end, const FaceRecord** batch, const Ray& ray);
    void acceptRecord(const FaceRecord& record, const RecordHit& hit, bool back);
    void nextRayNumber();
    bool alreadyTested(std::uint32_t index, const Ray& ray);

    static std::atomic<bool> _vectorRecordTests;
    static std::atomic<bool> _trimmedLists;
    bool _nearTie = false;
    std::uint64_t _recastRays = 0;
    static std::atomic<WalkAhead> _walkAhead;

    // This intersector's block of ray numbers: [_nextRayNumber, _rayNumberEnd).
    std::uint64_t _nextRayNumber = 0;
    std::uint64_t _rayNumberEnd = 0;

    // The records this clone's current ray has tested, so that a record met
    // again in a later voxel is skipped without touching shared memory:
    // open addressing over record indices, a slot belonging to the current
    // ray when its tag is _mailTag. Once a ray fills it to kMailboxLimit,
    // the shared stamps of the structure take over for that ray.
    struct MailSlot {
        std::uint32_t record;
        std::uint32_t tag;
    };
    std::uint32_t _mailTag = 0;
    std::uint32_t _mailCount = 0;
    alignas(64) MailSlot _mailbox[kMailboxSlots] = {};
};

using SdGridIntersector = GridIntersector<SdScene, SdReject>;

} // namespace Xo::GridNS
