/*
 * Ranks faces by how far they fall short of quality 1.0 and keeps the ranking current while the
 * mesh changes. A changed face waits in the dirty list until the next update scores it again and
 * files it in a bucket, where higher numbers mean worse faces.
 */
#include "dll/tov/meshing/RefineQueue.h"

#include <cmath>

#include "dll/tov/meshing/CDTMesh.h"
#include "dll/tov/meshing/MeshError.h"

namespace Xo {

RefineQueue::RefineQueue(CDTQuality* quality, int bucketCount)
    : _quality(quality),
      _bucketCount(bucketCount < 1 ? 1 : bucketCount),
      _buckets(std::make_unique<CDTListNode[]>(std::size_t(_bucketCount)))
{
}

RefineQueue::~RefineQueue()
{
    // Unlinks the faces first, since a node left in a list would keep pointing at a head that is
    // being freed.
    for (int b = 0; b < _bucketCount; ++b)
        while (_buckets[b].linked())
            _buckets[b].next->unlink();
    while (_dirty.linked())
        _dirty.next->unlink();
}

int RefineQueue::BucketOf(float q, int bucketCount)
{
    if (!(q > 0.0f))
        return bucketCount - 1;  // 0, and what no valid policy returns
    // Quality 0.5 gives 1 and 0.25 gives 3; with three buckets the latter is clamped to bucket 2.
    // The comparison precedes the cast because 1/q can exceed the int range.
    const float b = 1.0f / q - 1.0f;
    if (b < float(bucketCount))
        return int(b);
    return bucketCount - 1;
}

void RefineQueue::MarkDirty(CDTFace& face)
{
    if ((face.flags & CDTFlag::Keyed) && face.key < 1.0f)
        --_count;
    // With the flag cleared, key() does not take this face off the count a second time.
    face.flags &= ~CDTFlag::Keyed;
    face.appendTo(_dirty);
}

void RefineQueue::key(CDTMesh& mesh, CDTFace& face)
{
    float q = 1.0f;
    if (!face.excluded() && _quality)
        q = _quality->FaceQuality(mesh, face);
    if ((face.flags & CDTFlag::Keyed) && face.key < 1.0f)
        --_count;
    face.flags |= CDTFlag::Keyed;
    face.key = q;
    if (q >= 1.0f) {
        face.unlink();
    } else {
        const int b = BucketOf(q, _bucketCount);
        face.appendTo(_buckets[b]);
        if (_highest <= b)
            _highest = b;
        ++_count;
    }
    mesh.OnFaceQueued(face, *this);
}

bool RefineQueue::Update(CDTMesh& mesh, PagedPool<CDTFace>& pool, std::uint32_t faceCount, bool checkBuckets)
{
    if (checkBuckets)
        CheckBuckets();
    if (_firstTime) {
        const std::size_t n = pool.size();
        if (faceCount > n)
            faceCount = std::uint32_t(n);
        for (std::uint32_t i = faceCount; i-- > 0;) {
            CDTFace& f = pool[i];
            if (!(f.flags & CDTFlag::Keyed))
                key(mesh, f);
            else
                mesh.OnFaceQueued(f, *this);
        }
        // Faces made before the first update (T-junction splits) are keyed
        // too, after the host faces.
        for (std::size_t i = faceCount; i < n; ++i) {
            CDTFace& f = pool[i];
            if (!(f.flags & CDTFlag::Keyed))
                key(mesh, f);
            else
                mesh.OnFaceQueued(f, *this);
        }
        _firstTime = false;
    } else {
        // Both branches of key() take the face out of the dirty list, which is what ends this
        // loop.
        while (_dirty.linked())
            key(mesh, *static_cast<CDTFace*>(_dirty.next));
    }
    if (checkBuckets)
        CheckBuckets();
    return _count != 0;
}

void RefineQueue::CheckBuckets()
{
    std::uint32_t actual = 0;
    int highest = -1;
    for (int b = 0; b < _bucketCount; ++b)
        for (CDTListNode* n = _buckets[b].next; n != &_buckets[b]; n = n->next) {
            ++actual;
            highest = b;
        }
    if (actual != _count) {
        MeshError("Bad faces count(%u) out of sync. Should be(%u)", _count, actual);
        _count = actual;
    }
    // Only a value that is too low matters: the search for the worst face walks down from it, so a
    // high one merely costs steps.
    if (highest > _highest) {
        MeshError("Bad max bucket(%d) out of sync. Should be(%d)", _highest, highest);
        _highest = highest;
    }
}

}  // namespace Xo
