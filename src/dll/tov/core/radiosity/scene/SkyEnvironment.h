// The sky environment: the sum of the host scene's sky lights. Each sky
// light node becomes a record whose radiance evaluator the host's sky light
// creates on first use. The engine takes the sky's flux from it when it sets
// up its sources, escaping rays read its radiance, and the direct-light
// preshoot integrates it over each vertex's hemisphere.
//
// Saved chunks (host chunk stream, in this order):
//   0xC146  type tag "SkyEnviroment" with its NUL (the spelling is the
//           file format's)
//   0xC149  f32 radianceScale, u32 time, u16 maxSamples, u8 mode
//   0xC14A  only with records: u32 count; per record u32 node reference id,
//           u8 kind, u16 sample count
// Older files: 0xC147 (f32 radianceScale, u32 time) and 0xC148 (u32 count;
// per record u32 node reference id, u8 kind), read with 256 samples and
// mode 0. The frame, the flagged-record flag and the evaluators are not
// saved; a loaded environment has an identity frame.
//
// Threads: built and changed on the user-interface thread; evalRadiance is
// called by many workers at once and makes each record's evaluator exactly
// once under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "platform/host/IOResult.h"
#include "platform/host/Matrix3.h"

class ILoad;
class INode;
class SkyLightEvaluator;

namespace Xo {

namespace SkyChunk {
inline constexpr USHORT Tag = 0xC146;
inline constexpr USHORT OldHeader = 0xC147;
inline constexpr USHORT OldRecords = 0xC148;
inline constexpr USHORT Header = 0xC149;
inline constexpr USHORT Records = 0xC14A;
} // namespace SkyChunk

class SkyEnvironment : public SdEnvironment {
public:
    using Spectrum = CoSpectrumT<float>;

    static constexpr const char* TypeTag = "SkyEnviroment";
    // Sample count of a record whose light is not a host sky light, and of
    // records read from files that do not store one.
    static constexpr std::uint16_t DefaultSampleCount = 256;
    static constexpr std::uint16_t MinSampleCount = 2;
    static constexpr std::uint16_t MaxSampleCount = 1024;
    // Directions of the flux estimate.
    static constexpr int NbFluxDirections = 64;

    // One sky light.
    struct Record {
        // The host sky light's evaluator, or none; released with DeleteThis.
        SkyLightEvaluator* _evaluator = nullptr;
        INode* _node = nullptr;
        std::uint16_t _nbSamples = DefaultSampleCount;
        std::uint8_t _kind = 0;  // which of the two radiance kinds it feeds
        // The evaluator has been asked for (it may still be none).
        std::atomic<std::uint8_t> _evaluated{0};
        // Back-patch cell of a loaded record's node, filled by the host
        // stream once every node exists; read by node().
        std::shared_ptr<void*> _pendingNode;

        Record() = default;
        Record(INode* node, std::uint16_t nbSamples, std::uint8_t kind);
        Record(Record&& other) noexcept;
        Record& operator=(Record&& other) noexcept;
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
        ~Record();

        // _node, or the node the host stream patched in for a loaded record.
        INode* node() const;
        bool isEvaluated() const { return _evaluated.load(std::memory_order_acquire) != 0; }
    };

    // frame: the host transform of the sky's frame (sky axes to world);
    // identity when null.
    SkyEnvironment(std::uint32_t time, float radianceScale, const Matrix3* frame, std::uint8_t mode);
    // Reads the chunks of the current level (after the tag chunk, which the
    // persistence context reads). Throws Xo::IOErrorEx: code 2 for records
    // before any header, a missing header, a short chunk, a count that does
    // not fit its chunk or a record out of range; the stream's code for
    // stream failures.
    explicit SkyEnvironment(ILoad* load);
    ~SkyEnvironment() override;

    // Appends a record for that node, sampled as getSkyLightSampleCount says;
    // a kind other than 0 clears the no-flagged-record flag.
    void addSkyLight(INode* node, std::uint8_t kind);
    // Refreshes the record of that node in place from a fresh evaluator;
    // false when there is no such record, it has no evaluator yet, its
    // sample count changed, or the light refuses the update.
    bool updateSkyLight(INode* node);

    // 256 without a node, an object, a sky-light class or a parameter block
    // 0; else 16 x the rays parameter at that time, within [2, 1024].
    static std::uint16_t getSkyLightSampleCount(std::uint32_t time, INode* node);

    // Sum of the radiance of the records of that kind, each scaled by the
    // radiance scale when its evaluator asks for it, divided by pi.
    Spectrum evalRadiance(const GePoint3<float>& point, const GeVector3<float>& direction,
                          std::uint8_t kind) const override;
    // The sky's flux estimate through the scene: 64 cosine-distributed
    // directions of the sky frame and their opposites, seen from the centre
    // of the scene's box in that frame, times the box's horizontal area.
    Spectrum sampleDirections(const SdScene& scene) const override;
    std::uint16_t getSampleCount() const override { return _maxSamples; }
    bool hasNoFlaggedRecord() const override { return _noFlaggedRecord != 0; }
    std::uint8_t getMode() const override { return _mode; }
    void setMode(std::uint8_t mode) override { _mode = mode; }
    // Throws Xo::IOErrorEx (code 2 for a short write); every chunk is closed
    // on every path.
    void save(SdPersistenceContext* context, ISave* save) const override;

    // ---- read access
    float getRadianceScale() const { return _radianceScale; }
    std::uint32_t getTime() const { return _time; }
    const Matrix3& getFrame() const { return _frame; }
    std::size_t getNbRecords() const { return _records.size(); }
    const Record& getRecord(std::size_t i) const { return _records[i]; }

private:
    // Resets every field as a fresh environment of the header's values.
    void reset(float radianceScale, std::uint32_t time, std::uint16_t maxSamples, std::uint8_t mode);
    void readRecords(ILoad* load, bool withSampleCounts);
    // A new evaluator for the record's node at _time (none without a node,
    // an object or the sky-light interface).
    SkyLightEvaluator* createEvaluator(const Record& record) const;
    // The record's evaluator on first use (under _evaluatorLock).
    SkyLightEvaluator* evaluatorOf(const Record& record) const;

    // ---- fields, in order
    mutable std::vector<Record> _records;
    float _radianceScale;
    std::uint32_t _time;
    Matrix3 _frame;
    std::uint16_t _maxSamples;
    std::uint8_t _mode;
    std::uint8_t _noFlaggedRecord;
    mutable std::mutex _evaluatorLock;
};

} // namespace Xo
