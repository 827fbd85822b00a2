// The engine's part of the host scene file: base tables (0x3856), ray
// calculator (0x3857), engine fields (0x385C; 0x3858 and 0x385B are older
// forms still read), source records (0x3859) and patch records (0x385A).
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dll/tov/core/radiosity/rf/RfChunkIO.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineReading.h"
#include "dll/tov/support/IOError.h"

namespace Xo {

namespace {

constexpr ULONG kFieldsSize = 81;     // 0x385C
constexpr ULONG kFieldsMidSize = 80;  // 0x385B: no direct-light flag
constexpr ULONG kFieldsOldSize = 76;  // 0x3858: no scatter counter either
constexpr ULONG kPatchRecordSize = 52;

// Little-endian field packing of the fixed-size records.
class Packer {
public:
    explicit Packer(std::uint8_t* at) : _at(at) {}
    template <typename T> void put(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>, "only plain values are packed");
        std::memcpy(_at, &v, sizeof(T));
        _at += sizeof(T);
    }
    void put(const CoSpectrumT<float>& s) {
        put(s.r);
        put(s.g);
        put(s.b);
    }

private:
    std::uint8_t* _at;
};

// Patch accumulators are amounts of light: a value that is not a finite,
// non-negative number would make the ray allocation or the passes run away.
bool isAmountOfLight(const CoSpectrumT<float>& s) {
    for (float v : {s.r, s.g, s.b})
        if (!(v >= 0.0f) || !std::isfinite(v)) return false;
    return true;
}

class Unpacker {
public:
    explicit Unpacker(const std::uint8_t* at) : _at(at) {}
    template <typename T> T get() {
        T v{};
        std::memcpy(&v, _at, sizeof(T));
        _at += sizeof(T);
        return v;
    }
    CoSpectrumT<float> spectrum() {
        const float r = get<float>(), g = get<float>(), b = get<float>();
        return CoSpectrumT<float>(r, g, b);
    }

private:
    const std::uint8_t* _at;
};

} // namespace

void Engine::save(ISave* stream, const RfXrefIndex* xref) {
    {
        RfSaveChunk chunk(stream, kChunkBase);
        RfEngine::save(stream, xref);
    }
    {
        RfSaveChunk chunk(stream, kChunkRayCalc);
        _rayCalc.save(stream);
    }
    {
        RfSaveChunk chunk(stream, kChunkFields);
        std::uint8_t bytes[kFieldsSize];
        Packer out(bytes);
        out.put(_totalFluxOut);
        for (double rays : _totalNbRaysShot) out.put(rays);
        out.put(_fractionalUnshotFluxThreshold);
        out.put(_nbRaysPerFirstIncrementalStep);
        out.put(_maxNbRaysPerIncrementalStep);
        out.put(_nbRaysPerRefinementStep);
        out.put(_nbIncrementalSteps.load());
        out.put(_nbRefinementSteps.load());
        out.put(_nbRaysPerPatchPerGather);
        out.put(_primesPermutation.load());
        out.put(_state.load());
        out.put(std::int32_t(_illumComp));
        out.put(std::uint32_t(_scatterSampleIndex.getValue()));
        out.put(std::uint8_t(_directLightShot.load() ? 1 : 0));
        rfWrite(stream, bytes, kFieldsSize);
    }
    if (!_sources.empty()) {
        RfSaveChunk chunk(stream, kChunkSources);
        rfWriteValue(stream, std::uint32_t(_sources.size()));
        for (const TovSource& source : _sources) rfWriteValue(stream, source.sampleIndex);
    }
    if (_patches.size() > 0) {
        RfSaveChunk chunk(stream, kChunkPatches);
        rfWriteValue(stream, _patches.size());
        for (std::uint32_t i = 0; i < _patches.size(); ++i) {
            const TovPatch& p = _patches[i];
            std::uint8_t bytes[kPatchRecordSize];
            Packer out(bytes);
            out.put(p.flux1);
            out.put(p.flux2);
            out.put(p.flux3);
            out.put(p.radiosity);
            out.put(p.sampleIndex);
            rfWrite(stream, bytes, kPatchRecordSize);
        }
    }
}

void Engine::readFields(ILoad* stream, USHORT id) {
    const ULONG size = id == kChunkFields ? kFieldsSize : (id == kChunkFieldsMid ? kFieldsMidSize : kFieldsOldSize);
    // A fixed-size record: a chunk too short for it is a failure, whatever
    // the stream answers for the missing bytes.
    rfRequire(stream->CurChunkLength() >= size);
    std::uint8_t bytes[kFieldsSize] = {};
    rfRead(stream, bytes, size);
    Unpacker in(bytes);
    const Spectrum fluxOut = in.spectrum();
    double rays[3];
    for (double& r : rays) r = in.get<double>();
    const float threshold = in.get<float>();
    const std::uint32_t firstIncremental = in.get<std::uint32_t>();
    const std::uint32_t maxIncremental = in.get<std::uint32_t>();
    const std::uint32_t refinement = in.get<std::uint32_t>();
    const std::uint32_t nbIncremental = in.get<std::uint32_t>();
    const std::uint32_t nbRefinement = in.get<std::uint32_t>();
    const std::uint32_t perGather = in.get<std::uint32_t>();
    const std::uint32_t permutation = in.get<std::uint32_t>();
    const std::uint32_t savedState = in.get<std::uint32_t>();
    const std::int32_t illumComp = in.get<std::int32_t>();
    const std::uint32_t scatterIndex = id != kChunkFieldsOld ? in.get<std::uint32_t>() : 0u;
    const std::uint8_t directShot = id == kChunkFields ? in.get<std::uint8_t>() : 0u;

    // The older forms numbered the states without ADAPTIVE and CONVERTING.
    const std::uint64_t state =
        (id != kChunkFields && savedState != 0 && !_merge) ? std::uint64_t(savedState) + 2 : savedState;
    // Both index tables and passes: out of range is a corrupt file.
    rfRequire(state <= GATHERING);
    // Ray totals weigh merges and gathers: counts, finite and not negative.
    for (double r : rays) rfRequire(r >= 0.0 && std::isfinite(r));
    rfRequire(illumComp >= 0 && illumComp <= 2);

    if (_merge) {
        for (int c = 0; c < 3; ++c) _totalNbRaysShot[c] += rays[c];
        _nbRefinementSteps = nbRefinement;
        _state = std::uint32_t(state);
        _illumComp = illumComp;
        if (id == kChunkFields && directShot) _directLightShot.store(true);
        return;
    }
    _totalFluxOut = fluxOut;
    for (int c = 0; c < 3; ++c) _totalNbRaysShot[c] = rays[c];
    _fractionalUnshotFluxThreshold = threshold;
    _nbRaysPerFirstIncrementalStep = firstIncremental;
    _maxNbRaysPerIncrementalStep = maxIncremental;
    _nbRaysPerRefinementStep = refinement;
    _nbIncrementalSteps = nbIncremental;
    _nbRefinementSteps = nbRefinement;
    _nbRaysPerPatchPerGather = perGather;
    setPrimes(permutation);
    _state = std::uint32_t(state);
    _illumComp = illumComp;
    if (id != kChunkFieldsOld) _scatterSampleIndex = long(scatterIndex);
    if (id == kChunkFields) _directLightShot.store(directShot != 0);
}

IOResult Engine::load(ILoad* stream, bool merge) {
    tovBeginEngineRead(*this, merge);
    beginTablesLoad();
    bool hasBase = false, hasRayCalc = false, hasFields = false;
    while (rfOpenNextChunk(stream)) {
        RfLoadChunk chunk(stream);
        switch (chunk.id()) {
        case kChunkBase:
            loadTables(stream, _merge);
            hasBase = true;
            break;
        case kChunkRayCalc:
            if (!_merge) _rayCalc.load(stream);
            hasRayCalc = true;
            break;
        case kChunkFieldsOld:
        case kChunkFieldsMid:
        case kChunkFields:
            readFields(stream, chunk.id());
            hasFields = true;
            break;
        case kChunkSources: {
            const std::uint32_t count = rfReadValue<std::uint32_t>(stream);
            rfCheckCount(stream, count, 4, 4);
            const std::size_t first = _merge ? _sources.size() : 0;
            _sources.resize(first);
            _sources.resize(first + count);
            _nbSources = std::uint32_t(_sources.size());
            for (std::size_t j = first; j < _sources.size(); ++j)
                _sources[j].sampleIndex = rfReadValue<std::uint32_t>(stream);
            break;
        }
        case kChunkPatches: {
            const std::uint32_t count = rfReadValue<std::uint32_t>(stream);
            rfCheckCount(stream, count, kPatchRecordSize, 4);
            const std::uint32_t first = _merge ? _patches.size() : 0;
            rfRequire(std::uint64_t(first) + count <= 0xFFFFFFFFull);
            _patches.resize(first);
            _patches.resize(first + count);
            for (std::uint32_t i = first; i < first + count; ++i) {
                std::uint8_t bytes[kPatchRecordSize];
                rfRead(stream, bytes, kPatchRecordSize);
                Unpacker in(bytes);
                TovPatch p;
                p.flux1 = in.spectrum();
                p.flux2 = in.spectrum();
                p.flux3 = in.spectrum();
                p.radiosity = in.spectrum();
                p.sampleIndex = in.get<std::uint32_t>();
                rfRequire(isAmountOfLight(p.flux1) && isAmountOfLight(p.flux2) && isAmountOfLight(p.flux3) &&
                          isAmountOfLight(p.radiosity));
                p.gatherSamples = 0.0f;
                p.element = nullptr;
                p.twinIndex = 0;
                p.flags = TovPatch::FrontSide;
                _patches[i] = p;
            }
            break;
        }
        default:
            break;
        }
        chunk.close();
    }
    if (!hasBase || !hasRayCalc || !hasFields) throwIOError(IO_ERROR);
    // Every patch the tables count must have its record. (An engine saved
    // before its first shoot has tables but no records; it is set up again
    // by the next shoot. A merge appends tables and records of two scenes,
    // which the scene attachment then checks as a whole.)
    if (!_merge)
        rfRequire(_patches.size() == 0 || (_nbPatches <= _patches.size() && _nbTotalPatches <= _patches.size()));
    return IO_END;
}

} // namespace Xo
