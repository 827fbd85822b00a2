// Faces sorted by quality into buckets so that the worst face is found at
// once; faces that changed wait in a dirty list until the next update.
#pragma once

#include <cstdint>
#include <memory>

#include "dll/tov/meshing/CDTRecords.h"

namespace Xo {

class CDTMesh;
class CDTQuality;

class RefineQueue {
public:
    RefineQueue(CDTQuality* quality, int bucketCount);
    ~RefineQueue();
    RefineQueue(const RefineQueue&) = delete;
    RefineQueue& operator=(const RefineQueue&) = delete;

    // Keys the faces: on the first call every face of the pool (host faces
    // from the last to the first, then any made since), later the dirty
    // list. True while faces below quality 1.0 remain.
    bool Update(CDTMesh& mesh, PagedPool<CDTFace>& pool, std::uint32_t faceCount, bool checkBuckets);
    // The face changed: its key is stale.
    void MarkDirty(CDTFace& face);
    // Recounts the buckets and repairs the stored count and highest bucket,
    // reporting each difference.
    void CheckBuckets();

    // Bucket of a quality below 1.0 (NaN and negative values count as 0).
    static int BucketOf(float q, int bucketCount);

    CDTQuality* quality() const { return _quality; }
    std::uint32_t count() const { return _count; }
    int highestBucket() const { return _highest; }
    void setHighestBucket(int b) { _highest = b; }
    int bucketCount() const { return _bucketCount; }
    CDTListNode& bucket(int i) { return _buckets[i]; }
    bool bucketEmpty(int i) const { return !_buckets[i].linked(); }
    CDTFace* bucketHead(int i) { return _buckets[i].linked() ? static_cast<CDTFace*>(_buckets[i].next) : nullptr; }
    bool firstTime() const { return _firstTime; }

private:
    void key(CDTMesh& mesh, CDTFace& face);

    CDTQuality* _quality;
    CDTListNode _dirty;
    std::uint32_t _count = 0;
    bool _firstTime = true;
    int _bucketCount;
    std::unique_ptr<CDTListNode[]> _buckets;
    int _highest = -1;
};

}  // namespace Xo
