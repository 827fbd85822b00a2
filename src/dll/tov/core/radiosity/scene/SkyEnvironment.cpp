/*
 * Turns the scene's sky lights into one source of radiance. Records come either from addSkyLight
 * or from the load constructor, whose nodes are known only after the host stream has patched them
 * in, so node() hides the difference. evalRadiance walks the records of one kind and gets their
 * evaluators through evaluatorOf, which creates them on first use at _time and in _frame.
 * sampleDirections builds the flux estimate on evalRadiance, so it too can trigger that creation.
 * save writes the layout that the load constructor and readRecords take back, field for field.
 */
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"

#include <cstring>
#include <utility>

#include "base/RnHalton.h"
#include "base/RnSphericalRng.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/ILoad.h"
#include "platform/host/INode.h"
#include "platform/host/ISave.h"
#include "platform/host/Mesh.h"
#include "platform/host/Object.h"
#include "platform/host/SkyLight.h"
#include "primitives/GeAlignedBox3.h"
#include "primitives/GeQuaternion3.h"

namespace Xo {

namespace {

// 1 / pi.
constexpr float kInvPi = 0.31830987f;

// On-file sizes.
constexpr ULONG kHeaderSize = 4 + 4 + 2 + 1;
// Sums of the stored field widths, not sizeof of a struct, since the fields are written one by one
// without padding. They must change together with save and the read sequences.
constexpr ULONG kOldHeaderSize = 4 + 4;
constexpr ULONG kRecordSize = 4 + 1 + 2;
constexpr ULONG kOldRecordSize = 4 + 1;

// Decides the sample count only. createEvaluator goes by the sky-light interface instead, so a
// light of another class that offers the interface still contributes, with the default count.
bool isSkyLightClass(const Class_ID& id) { return id == SKY_LIGHT_CLASS_ID || id == SKY_LIGHT_ALT_CLASS_ID; }

Object* worldObject(INode* node, std::uint32_t time)
{
    if (!node)
        return nullptr;
    return node->EvalWorldState(TimeValue(time), true).obj;
}

void deleteEvaluator(SkyLightEvaluator* evaluator)
{
    if (evaluator)
        evaluator->DeleteThis();
}

} // namespace

// ---- records

SkyEnvironment::Record::Record(INode* node, std::uint16_t nbSamples, std::uint8_t kind)
    : _node(node), _nbSamples(nbSamples), _kind(kind)
{
}

// Takes over the evaluator and leaves null behind, so the emptied source releases nothing when it
// is destroyed. Records move whenever the vector grows. The atomic has no move of its own and is
// copied by value; relaxed order is enough because records are not moved while workers read them.
SkyEnvironment::Record::Record(Record&& other) noexcept
    : _evaluator(std::exchange(other._evaluator, nullptr)),
      _node(other._node),
      _nbSamples(other._nbSamples),
      _kind(other._kind),
      _evaluated(other._evaluated.load(std::memory_order_relaxed)),
      _pendingNode(std::move(other._pendingNode))
{
}

SkyEnvironment::Record& SkyEnvironment::Record::operator=(Record&& other) noexcept
{
    // Without this test a self-assignment would delete the evaluator it is about to keep.
    if (this != &other) {
        deleteEvaluator(_evaluator);
        _evaluator = std::exchange(other._evaluator, nullptr);
        _node = other._node;
        _nbSamples = other._nbSamples;
        _kind = other._kind;
        _evaluated.store(other._evaluated.load(std::memory_order_relaxed), std::memory_order_relaxed);
        _pendingNode = std::move(other._pendingNode);
    }
    return *this;
}

SkyEnvironment::Record::~Record() { deleteEvaluator(_evaluator); }

INode* SkyEnvironment::Record::node() const
{
    // A direct node wins. A loaded record has none and reads through its cell on each call, so a
    // node patched in after loading is seen without any further step; until then the result is
    // null.
    if (_node || !_pendingNode)
        return _node;
    return static_cast<INode*>(*_pendingNode);
}

// ---- construction

SkyEnvironment::SkyEnvironment(std::uint32_t time, float radianceScale, const Matrix3* frame, std::uint8_t mode)
    : _radianceScale(radianceScale),
      _time(time),
      _frame(frame ? *frame : Matrix3()),
      _maxSamples(0),
      _mode(mode),
      _noFlaggedRecord(1)
{
}

void SkyEnvironment::reset(float radianceScale, std::uint32_t time, std::uint16_t maxSamples, std::uint8_t mode)
{
    // Destroying the records also releases their evaluators.
    _records.clear();
    _radianceScale = radianceScale;
    _time = time;
    _frame = Matrix3();
    _maxSamples = maxSamples;
    _mode = mode;
    _noFlaggedRecord = 1;
}

SkyEnvironment::SkyEnvironment(ILoad* load)
    : _radianceScale(1.0f), _time(0), _maxSamples(0), _mode(0), _noFlaggedRecord(1)
{
    // Records are accepted only after a header because reset, called for either header form,
    // clears the record list. The maximum sample count is taken from the header and is not
    // recomputed from the records.
    bool haveHeader = false;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        switch (chunk.id()) {
        case SkyChunk::Header: {
            SdRecordReader r(load, kHeaderSize);
            const float scale = r.get<float>();
            const std::uint32_t time = r.get<std::uint32_t>();
            const std::uint16_t maxSamples = r.get<std::uint16_t>();
            const std::uint8_t mode = r.get<std::uint8_t>();
            if (maxSamples > MaxSampleCount)
                throwIOError(IO_ERROR);
            reset(scale, time, maxSamples, mode);
            haveHeader = true;
            break;
        }
        case SkyChunk::OldHeader: {
            SdRecordReader r(load, kOldHeaderSize);
            const float scale = r.get<float>();
            const std::uint32_t time = r.get<std::uint32_t>();
            reset(scale, time, DefaultSampleCount, 0);
            haveHeader = true;
            break;
        }
        case SkyChunk::Records:
        case SkyChunk::OldRecords:
            if (!haveHeader)
                throwIOError(IO_ERROR);
            readRecords(load, chunk.id() == SkyChunk::Records);
            break;
        default:
            break;  // the tag chunk and anything newer
        }
        chunk.close();
    }
    if (!haveHeader)
        throwIOError(IO_ERROR);
}

void SkyEnvironment::readRecords(ILoad* load, bool withSampleCounts)
{
    const std::uint32_t count = SdRecordReader(load, 4).get<std::uint32_t>();
    const ULONG recordSize = withSampleCounts ? kRecordSize : kOldRecordSize;
    // Checked before the reserve, so a damaged count cannot ask for a huge allocation. Three
    // records of the current layout, for example, take 4 + 3 x 7 = 25 bytes with the count itself.
    diCheckCountFits(load, count, recordSize, 4);
    std::vector<Record> records;
    records.reserve(count);
    bool flagged = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        SdRecordReader r(load, recordSize);
        const std::int32_t refId = r.get<std::int32_t>();
        const std::uint8_t kind = r.get<std::uint8_t>();
        const std::uint16_t nbSamples = withSampleCounts ? r.get<std::uint16_t>() : DefaultSampleCount;
        // Saved records only ever hold the two kinds and clamped counts.
        if (kind > 1 || nbSamples < MinSampleCount || nbSamples > MaxSampleCount)
            throwIOError(IO_ERROR);
        Record record(nullptr, nbSamples, kind);
        // The shared cell keeps its address while the record itself is moved into the vector and
        // later into _records, so the stream can still fill it.
        record._pendingNode = diRecordHostBackpatch(load, refId);
        records.push_back(std::move(record));
        flagged = flagged || kind != 0;
    }
    // A later record chunk replaces an earlier one.
    _records = std::move(records);
    if (flagged)
        _noFlaggedRecord = 0;
}

SkyEnvironment::~SkyEnvironment() = default;

// ---- records from host sky lights

std::uint16_t SkyEnvironment::getSkyLightSampleCount(std::uint32_t time, INode* node)
{
    Object* object = worldObject(node, time);
    if (!object || !isSkyLightClass(object->ClassID()))
        return DefaultSampleCount;
    IParamBlock2* pb = object->GetParamBlock(0);
    if (!pb)
        return DefaultSampleCount;
    int rays = 0;
    Interval valid = FOREVER;
    if (!pb->GetValue(SKY_LIGHT_PARAM_RAYS, TimeValue(time), rays, valid))
        return DefaultSampleCount;
    // Widened to 64 bits so that a large ray count cannot overflow before the clamp. 20 rays give
    // 320, 0 rays give 2 and 100 rays give 1600, cut to 1024.
    const std::int64_t s = 16 * std::int64_t(rays);
    if (s < MinSampleCount)
        return MinSampleCount;
    if (s > MaxSampleCount)
        return MaxSampleCount;
    return std::uint16_t(s);
}

void SkyEnvironment::addSkyLight(INode* node, std::uint8_t kind)
{
    const std::uint16_t nbSamples = getSkyLightSampleCount(_time, node);
    // May reallocate the vector, so references to earlier records do not survive this call.
    _records.emplace_back(node, nbSamples, kind);
    if (nbSamples > _maxSamples)
        _maxSamples = nbSamples;
    if (kind != 0)
        _noFlaggedRecord = 0;
}

// The caller owns the result and must release it with DeleteThis.
SkyLightEvaluator* SkyEnvironment::createEvaluator(const Record& record) const
{
    INode* node = record.node();
    Object* object = worldObject(node, _time);
    if (!object)
        return nullptr;
    auto* sky = dynamic_cast<ISkyLight*>(object->GetInterface(SKY_LIGHT_INTERFACE));
    if (!sky)
        return nullptr;
    return sky->CreateEvaluator(TimeValue(_time), node, _frame);
}

SkyLightEvaluator* SkyEnvironment::evaluatorOf(const Record& record) const
{
    // Double-checked creation: the acquire load here pairs with the release store below, so a
    // worker that sees the flag set also sees the finished evaluator pointer and skips the lock.
    if (!record.isEvaluated()) {
        std::lock_guard<std::mutex> guard(_evaluatorLock);
        // Another worker may have created the evaluator while this one waited for the lock.
        if (!record._evaluated.load(std::memory_order_relaxed)) {
            Record& r = const_cast<Record&>(record);
            deleteEvaluator(std::exchange(r._evaluator, nullptr));
            r._evaluator = createEvaluator(r);
            // Set last, after the pointer is written, and set even when no evaluator came back, so
            // a light without one is not asked again on later calls.
            r._evaluated.store(1, std::memory_order_release);
        }
    }
    return record._evaluator;
}

bool SkyEnvironment::updateSkyLight(INode* node)
{
    Record* record = nullptr;
    // With several records for one node, the first is the one updated.
    for (Record& r : _records)
        if (r.node() == node) {
            record = &r;
            break;
        }
    if (!record || !record->isEvaluated() || !record->_evaluator)
        return false;
    if (getSkyLightSampleCount(_time, node) != record->_nbSamples)
        return false;
    SkyLightEvaluator* fresh = createEvaluator(*record);
    record->_evaluated.store(1, std::memory_order_release);
    if (!fresh)
        return false;
    // The record's evaluator stays the same object; the fresh one serves only as the source of the
    // update and is released afterwards.
    const bool updated = fresh->Update(record->_evaluator);
    fresh->DeleteThis();
    return updated;
}

// ---- evaluation

SkyEnvironment::Spectrum SkyEnvironment::evalRadiance(const GePoint3<float>& point,
                                                      const GeVector3<float>& direction, std::uint8_t kind) const
{
    Spectrum sum;
    const Point3 p(point.x, point.y, point.z);
    const Point3 d(direction.x, direction.y, direction.z);
    for (const Record& record : _records) {
        if (record._kind != kind)
            continue;
        SkyLightEvaluator* evaluator = evaluatorOf(record);
        if (!evaluator)
            continue;
        Color c;
        Spectrum s;
        // The return value chooses the scaling, not whether the colour counts. With colour (2, 2,
        // 2) and scale 0.5, true adds 1 per channel and false adds 2.
        if (evaluator->Radiance(p, d, c))
            s = Spectrum(c.r, c.g, c.b) * _radianceScale;
        else
            s = Spectrum(c.r, c.g, c.b);
        sum += s;
    }
    return sum * kInvPi;
}

SkyEnvironment::Spectrum SkyEnvironment::sampleDirections(const SdScene& scene) const
{
    GeQuaternion3<float> q;
    GeAlignedBox3<float> box;
    // Here q stays as constructed and has to act as no rotation in the code below.
    if (_frame.IsIdentity()) {
        box = scene.getBounds();
    } else {
        AffineParts parts;
        // Only the rotation part is used; the frame's translation and scale do not affect the
        // estimate.
        decomp_affine(_frame, &parts);
        q = GeQuaternion3<float>(parts.q.x, parts.q.y, parts.q.z, parts.q.w);
        // The box is measured along the sky's own axes: world vertices are
        // taken into the sky frame, and its centre back into the world.
        const GeQuaternion3<float> toSky = q.inverse();
        for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
            const SdObject* object = scene.getObject(i);
            if (!object || (object->_flags & SdObject::NoFaces) || !object->_meshPtr)
                continue;
            const Mesh& mesh = *object->_meshPtr;
            for (int v = 0; v < mesh.getNumVerts(); ++v) {
                const Point3& hp = mesh.getVert(v);
                box.extend(GePoint3<float>(toSky.rotate(GeVector3<float>(hp.x, hp.y, hp.z))));
            }
        }
    }
    const GePoint3<float> c = box.getCenter();
    const GePoint3<float> p(q.rotate(GeVector3<float>(c.x, c.y, c.z)));

    // Created anew on each call, so repeated calls use the same sequence of directions.
    RnHaltonBiRng<float> halton(7, 5);
    RnCosineHemisphericalRng<float> cosine(halton);
    Spectrum sum;
    for (int i = 0; i < NbFluxDirections; ++i) {
        float x, y, z;
        cosine.getSampleXYZ(x, y, z);
        GeVector3<float> d = q.rotate(GeVector3<float>(x, y, z));
        d.normalize();
        const GeVector3<float> down = -d;
        // Asked one after the other, in this order.
        Spectrum s = evalRadiance(p, d, 1);
        s += evalRadiance(p, d, 0);
        s += evalRadiance(p, down, 1);
        s += evalRadiance(p, down, 0);
        // z is the height of the direction in the sky frame, taken before the rotation. It weights
        // the opposite direction as well, whose height differs only in sign.
        sum += z * s;
    }
    // 0.015625 is 1 / 64, the average over NbFluxDirections, and has to follow that constant. With
    // horizontal extents of 10 and 4 and a sum of 32, the result is 32 x 40 / 64 = 20.
    return sum * (box.getExtent(1) * box.getExtent(0) * 0.015625f);
}

// ---- persistence

void SkyEnvironment::save(SdPersistenceContext*, ISave* save) const
{
    {
        // The braces end this chunk before the next one opens, so the chunks lie side by side and
        // not nested.
        DiSaveChunk chunk(save, SkyChunk::Tag);
        diWrite(save, TypeTag, ULONG(std::strlen(TypeTag) + 1));
    }
    {
        DiSaveChunk chunk(save, SkyChunk::Header);
        diWriteValue(save, _radianceScale);
        diWriteValue(save, _time);
        diWriteValue(save, _maxSamples);
        diWriteValue(save, _mode);
    }
    // An environment without records writes no record chunk and loads back with an empty list.
    if (_records.empty())
        return;
    DiSaveChunk chunk(save, SkyChunk::Records);
    diWriteValue(save, std::uint32_t(_records.size()));
    for (const Record& record : _records) {
        // Asks node() and not _node, so an environment that was itself loaded keeps its references
        // when saved again.
        diWriteValue(save, std::uint32_t(save->GetRefID(record.node())));
        diWriteValue(save, record._kind);
        diWriteValue(save, record._nbSamples);
    }
}

} // namespace Xo
