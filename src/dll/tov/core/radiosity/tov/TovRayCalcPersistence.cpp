// Saved and legacy forms of the ray calculator's builder.
#include <cstdint>

#include "dll/tov/core/radiosity/rf/RfChunkIO.h"
#include "dll/tov/core/radiosity/rf/RfXmlText.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/core/radiosity/tov/TovRayCalc.h"
#include "dll/tov/support/IOError.h"
#include "resmgt/XmlDocument.h"

namespace Xo {

namespace {

// Two 4-byte seeds, a 12-byte spectrum, a 4-byte float and a 4-byte ray count: 8 + 12 + 4 + 4 =
// 28.
constexpr ULONGLONG kRecordSize = 28;

// Callers pass their own __LINE__, so the exception tells which check failed.
[[noreturn]] void xmlError(int line) { throw SdEx::ExXmlError("tovengine", line); }

// The single element of that name under the element, with its attribute.
LiString attributeOf(const XmlElement& element, const char* child, const char* attribute) {
    XmlElementIterator found = element.getElementsByTagName(child);
    // No match and duplicates both fail, so item() is reached with exactly one element.
    if (found.getCardinality() != 1) xmlError(__LINE__);
    const LiString value = found.item()->getAttribute(attribute);
    if (value.isEmpty()) xmlError(__LINE__);
    return value;
}

template <typename T> T parseNumber(const LiString& text) {
    T value{};
    if (!rfParseNumber(text, value)) xmlError(__LINE__);
    return value;
}

} // namespace

void RayCalcBuilder::save(ISave* stream) const {
    // The order of the writes is the format: load reads the fields back in this sequence, with no
    // tags between them.
    RfSaveChunk chunk(stream, kChunk);
    rfWriteValue(stream, _rng.getSeed1());
    rfWriteValue(stream, _rng.getSeed2());
    rfWriteSpectrum(stream, _cumFluxFactor);
    rfWriteValue(stream, _probRnd);
    rfWriteValue(stream, _totalNbRays.load());
}

void RayCalcBuilder::load(ILoad* stream) {
    bool found = false;
    // Values are gathered in locals and assigned after the loop, so a short record or a missing
    // chunk throws before the builder changes.
    std::uint32_t seed1 = 0, seed2 = 0, total = 0;
    Spectrum flux;
    float rnd = 0.0f;
    while (rfOpenNextChunk(stream)) {
        RfLoadChunk chunk(stream);
        // Chunks with other ids are passed over; if several match, the last one wins.
        if (chunk.id() == kChunk) {
            rfRequire(chunk.length() >= kRecordSize);
            seed1 = rfReadValue<std::uint32_t>(stream);
            seed2 = rfReadValue<std::uint32_t>(stream);
            flux = rfReadSpectrum(stream);
            rnd = rfReadValue<float>(stream);
            total = rfReadValue<std::uint32_t>(stream);
            found = true;
        }
        chunk.close();
    }
    if (!found) throwIOError(IO_ERROR);
    _rng.restart(seed1, seed2);
    _cumFluxFactor = flux;
    _probRnd = rnd;
    _totalNbRays = total;
}

void RayCalcBuilder::readXml(const XmlElement& element) {
    // The count matches the four element names read below, so a fifth child is rejected even when
    // those four are present.
    if (element.getNbChildren() != 4) xmlError(__LINE__);
    const std::int32_t seed1 = parseNumber<std::int32_t>(attributeOf(element, "prob_rng", "seed1"));
    const std::int32_t seed2 = parseNumber<std::int32_t>(attributeOf(element, "prob_rng", "seed2"));
    Spectrum flux;
    if (!rfParseSpectrum(attributeOf(element, "cum_flux_factor", "value"), flux)) xmlError(__LINE__);
    const float rnd = parseNumber<float>(attributeOf(element, "prob_rnd", "value"));
    const std::uint32_t total = parseNumber<std::uint32_t>(attributeOf(element, "total_nb_rays", "value"));
    // Parsing is finished here, so a malformed attribute has already thrown with the old state
    // intact.
    _rng.restart(seed1, seed2);
    _cumFluxFactor = flux;
    _probRnd = rnd;
    _totalNbRays = total;
}

} // namespace Xo
