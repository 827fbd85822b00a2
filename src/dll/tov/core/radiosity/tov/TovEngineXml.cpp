// Reader of the legacy engine document "tov_engine". Patch and source
// records are stored straight into the engine's tables while the document
// is parsed (a document may hold one element per patch); every other
// element goes into the document tree and is read from it afterwards.
#include <algorithm>
#include <cmath>
#include <istream>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/rf/RfXmlText.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineReading.h"
#include "resmgt/XmlDocument.h"

namespace Xo {

namespace {

using UInt32 = std::uint32_t;
const char* const TAG_TOV_ENGINE = "tov_engine";

// Records made ahead of the elements that fill them: a declared count is
// trusted only as far as the document bears it out.
constexpr std::size_t kInitialRecords = 4096;

[[noreturn]] void xmlError(int line) { throw SdEx::ExXmlError("tovengine", line); }

// What the document must hold is checked as data, not asserted: a file that
// breaks a rule is the XML error at the line of the rule.
void requireXml(int line, bool condition) {
    if (!condition) xmlError(line);
}

// Patch accumulators are amounts of light: finite and non-negative.
CoSpectrumT<float> amountOfLight(const CoSpectrumT<float>& s, int line) {
    // The negated comparison also refuses NaN, which fails every ordering test; infinity passes it
    // and needs the second check.
    for (float v : {s.r, s.g, s.b})
        if (!(v >= 0.0f) || !std::isfinite(v)) xmlError(line);
    return s;
}

template <typename T> T parseNumber(const LiString& text, int line) {
    T value{};
    if (!rfParseNumber(text, value)) xmlError(line);
    return value;
}

CoSpectrumT<float> parseSpectrum(const LiString& text, int line) {
    CoSpectrumT<float> s;
    if (!rfParseSpectrum(text, s)) xmlError(line);
    return s;
}

} // namespace

// The parse callbacks form a state machine on the engine's _parseState: 0 builds the document
// tree, 1 is inside total_nb_rays_shot, 2 inside sources, 3 inside a source, 4 inside patches and
// 5 inside a patch. Every callback switches on that number, so a new streamed element needs a case
// in each of them. The state lives in the engine, not in the reader, so beginRead must have run
// before parse.
class TovEngineXmlReader : public XmlDocumentBuilder {
public:
    explicit TovEngineXmlReader(Engine& engine) : _e(engine) {}

    // A merge is granted only to an engine in state REGULAR; otherwise the request becomes a full
    // load. The result tells which of the two applies, and later code must go by _merge, not by
    // the caller's argument.
    static bool beginRead(Engine& e, bool merge) {
        e._merge = merge && e._state == Engine::REGULAR;
        e._parseState = 0;
        e._nbSourcesParsed = e._nbPatchesParsed = 0;
        e._gatherSamplesLost = true;
        for (int c = 0; c < 3; ++c) {
            e._parsedNbRaysShot[c] = 0.0;
            e._currentWeights[c] = e._loadedWeights[c] = 0.0f;
        }
        return e._merge;
    }

    // False when no count was taken: the document gave none, or a scene is attached and the tables
    // keep the size they have.
    bool declaredPatches(std::uint64_t& n) const {
        n = _declaredPatches;
        return _patchesDeclared;
    }
    bool declaredSources(std::uint64_t& n) const {
        n = _declaredSources;
        return _sourcesDeclared;
    }

    // Streamed elements are recognised by name from state 0, at whatever depth they stand. States
    // 1, 3 and 5 accept no child elements.
    void notifyBeginElement(const LiString& name) override {
        switch (_e._parseState) {
        case 0:
            if (name == "total_nb_rays_shot")
                _e._parseState = 1;
            else if (name == "sources")
                _e._parseState = 2;
            else if (name == "patches")
                _e._parseState = 4;
            else
                XmlDocumentBuilder::notifyBeginElement(name);
            return;
        case 2:
            if (!(name == "source")) xmlError(4595);
            growSources();
            _e._parseState = 3;
            return;
        case 4:
            if (!(name == "patch")) xmlError(4595);
            growPatches();
            _e._parseState = 5;
            return;
        default:
            xmlError(4595);
        }
    }

    void pushAttribute(const LiString& name, const LiString& value) override {
        Engine& e = _e;
        switch (e._parseState) {
        case 0:
            XmlDocumentBuilder::pushAttribute(name, value);
            return;
        case 1: {
            int k = -1;
            if (name == "v0") k = 0;
            if (name == "v1") k = 1;
            if (name == "v2") k = 2;
            if (k < 0) xmlError(4832);
            e._parsedNbRaysShot[k] = parseNumber<double>(value, 4832);
            // A count of rays: finite and not negative.
            if (!(e._parsedNbRaysShot[k] >= 0.0) || !std::isfinite(e._parsedNbRaysShot[k])) xmlError(4832);
            return;
        }
        case 2: {
            if (!(name == "nb")) xmlError(4832);
            const std::uint32_t nb = parseNumber<std::uint32_t>(value, 4832);
            // With a scene attached the declared count is parsed, so a malformed number is still
            // an error, but it does not resize the table.
            if (!e._scene.isNull()) return;
            _declaredSources = nb;
            _sourcesDeclared = true;
            // A declared 10000 makes 4096 records here; growSources adds the rest as source
            // elements really arrive.
            e._sources.resize(std::min<std::size_t>(nb, kInitialRecords));
            e._nbSources = std::uint32_t(e._sources.size());
            return;
        }
        case 3: {
            // A merge counts the source records but ignores their attributes, so the engine keeps
            // its own sample indices.
            if (e._merge) return;
            if (!(name == "r")) xmlError(4832);
            if (e._nbSourcesParsed >= e._sources.size()) xmlError(4832);
            e._sources[e._nbSourcesParsed].sampleIndex = parseNumber<std::uint32_t>(value, 4832);
            return;
        }
        case 4: {
            if (!(name == "nb")) xmlError(4832);
            const std::uint32_t nb = parseNumber<std::uint32_t>(value, 4832);
            if (!e._scene.isNull()) return;
            _declaredPatches = nb;
            _patchesDeclared = true;
            e._patches.resize(std::uint32_t(std::min<std::size_t>(nb, kInitialRecords)));
            return;
        }
        case 5:
            patchAttribute(name, value);
            return;
        default:
            xmlError(4832);
        }
    }

    // Ends an element written without content. The ray counts and the single records can end only
    // here, because notifyClosingElement refuses states 1, 3 and 5.
    void notifyEmptyElementEnd() override {
        Engine& e = _e;
        switch (e._parseState) {
        case 0:
            XmlDocumentBuilder::notifyEmptyElementEnd();
            return;
        case 1:
            // Patches are blended with these weights while they are parsed, so in a merge the ray
            // counts must stand before the patches in the document. Until then both sets of
            // weights are 0.
            if (e._merge) computeWeights();
            e._parseState = 0;
            return;
        case 2:
            e._parseState = 0;
            return;
        case 3:
            // The index moves on only when the record ends, so all attributes of one element reach
            // the same slot.
            ++e._nbSourcesParsed;
            e._parseState = 2;
            return;
        case 5:
            ++e._nbPatchesParsed;
            e._parseState = 4;
            return;
        default:
            xmlError(4648);
        }
    }

    void notifyClosingElement(const LiString& name) override {
        Engine& e = _e;
        switch (e._parseState) {
        case 0:
            XmlDocumentBuilder::notifyClosingElement(name);
            return;
        case 2:
            if (!(name == "sources")) xmlError(4691);
            e._parseState = 0;
            return;
        case 4:
            if (!(name == "patches")) xmlError(4691);
            e._parseState = 0;
            return;
        default:
            xmlError(4691);
        }
    }

    void pushCharacterData(const char* chars, std::size_t length) override {
        // Text between streamed records is layout; what matters inside a
        // record is refused by its closing tag.
        if (_e._parseState == 0) XmlDocumentBuilder::pushCharacterData(chars, length);
    }

private:
    // Called before each source record. It doubles the table when the next record would not fit,
    // capped at the declared count: with 10000 declared the sizes run 4096, 8192, 10000. Without a
    // declared count the size never changes.
    void growSources() {
        Engine& e = _e;
        if (!_sourcesDeclared || e._nbSourcesParsed < e._sources.size()) return;
        if (e._nbSourcesParsed >= _declaredSources) return;
        const std::uint64_t want = std::max<std::uint64_t>(2 * e._sources.size(), e._nbSourcesParsed + 1);
        e._sources.resize(std::size_t(std::min<std::uint64_t>(want, _declaredSources)));
        e._nbSources = std::uint32_t(e._sources.size());
    }
    void growPatches() {
        Engine& e = _e;
        if (!_patchesDeclared || e._nbPatchesParsed < e._patches.size()) return;
        // Past the declared count the table stays as it is; the first attribute of such a record
        // is then refused by the bounds check in patchAttribute.
        if (e._nbPatchesParsed >= _declaredPatches) return;
        const std::uint64_t want = std::max<std::uint64_t>(2 * std::uint64_t(e._patches.size()), e._nbPatchesParsed + 1);
        e._patches.resize(std::uint32_t(std::min<std::uint64_t>(want, _declaredPatches)));
    }

    // Weights the two solutions by the rays behind them, separately for each of the three
    // counters. With 3 million rays loaded and 1 million in the engine, the loaded weight is 0.75
    // and the current one 0.25. The engine's totals must still be those from before the merge.
    void computeWeights() {
        Engine& e = _e;
        for (int c = 0; c < 3; ++c) {
            const double l = e._parsedNbRaysShot[c], m = e._totalNbRaysShot[c];
            // No rays on either side: both solutions count alike.
            const double w = (l + m) != 0.0 ? l / (l + m) : 0.5;
            e._loadedWeights[c] = float(w);
            e._currentWeights[c] = 1.0f - e._loadedWeights[c];
        }
    }

    // Stores one attribute into the patch being parsed: a full load replaces the value, a merge
    // blends the fluxes. In a full load "o2" is accepted and dropped, and an unknown name is an
    // error.
    void patchAttribute(const LiString& name, const LiString& value) {
        Engine& e = _e;
        if (e._nbPatchesParsed >= e._patches.size()) xmlError(4832);
        TovPatch& p = e._patches[e._nbPatchesParsed];
        using Spectrum = Engine::Spectrum;
        if (!e._merge) {
            if (name == "f1") {
                p.flux1 = amountOfLight(parseSpectrum(value, 4832), 4832);
                // A record without "f3" thus ends with zero instead of an older value. It also
                // means that "f3" counts only when it follows "f1".
                p.flux3 = Spectrum();
            } else if (name == "f2") {
                p.flux2 = amountOfLight(parseSpectrum(value, 4832), 4832);
            } else if (name == "f3") {
                p.flux3 = amountOfLight(parseSpectrum(value, 4832), 4832);
            } else if (name == "o1") {
                p.radiosity = amountOfLight(parseSpectrum(value, 4832), 4832);
            } else if (name == "o2") {
            } else if (name == "r") {
                p.sampleIndex = parseNumber<std::uint32_t>(value, 4832);
            } else {
                xmlError(4832);
            }
            return;
        }
        // Index 0, 1 or 2 of the weights goes with flux1, flux2 or flux3. Other attributes fall
        // through unread in a merge, so radiosity and sample index keep the engine's values.
        const float* c = e._currentWeights;
        const float* l = e._loadedWeights;
        if (name == "f1") {
            // With weights 0.25 and 0.75, a current 2 and a loaded 6 give 0.5 + 4.5 = 5.
            p.flux1 = p.flux1 * c[0] + amountOfLight(parseSpectrum(value, 4832), 4832) * l[0];
            p.flux3 = Spectrum();
        } else if (name == "f2") {
            p.flux2 = p.flux2 * c[1] + amountOfLight(parseSpectrum(value, 4832), 4832) * l[1];
        } else if (name == "f3") {
            p.flux3 = p.flux3 * c[2] + amountOfLight(parseSpectrum(value, 4832), 4832) * l[2];
        }
    }

    Engine& _e;
    // Counts as the document states them. The tables may be shorter during the parse, so readXml
    // compares these with the records parsed once it is over.
    std::uint64_t _declaredPatches = 0, _declaredSources = 0;
    bool _patchesDeclared = false, _sourcesDeclared = false;
};

namespace {

// The value "v" of the one element of that name.
LiString simpleValue(const XmlDocument& document, const char* name, int cardinalityLine, int valueLine) {
    // A missing element, a duplicate and an empty "v" are all errors; the two numbers passed in
    // tell the cardinality rule from the value rule.
    XmlElementIterator iter = document.getElementsByTagName(name);
    requireXml(cardinalityLine, iter.getCardinality() == 1);
    const LiString value = iter.item()->getAttribute("v");
    requireXml(valueLine, ! value.isEmpty());
    return value;
}

// The value of an element that may be absent (false then).
bool optionalValue(const XmlDocument& document, const char* name, int cardinalityLine, int valueLine,
                   LiString& out) {
    XmlElementIterator iter = document.getElementsByTagName(name);
    requireXml(cardinalityLine, iter.getCardinality() <= 1);
    // Only absence returns false, and it leaves the output untouched. An element that is present
    // with an empty "v" is an error.
    if (iter.getCardinality() == 0) return false;
    const LiString value = iter.item()->getAttribute("v");
    requireXml(valueLine, ! value.isEmpty());
    out = value;
    return true;
}

} // namespace

bool tovBeginEngineRead(Engine& engine, bool merge) { return TovEngineXmlReader::beginRead(engine, merge); }

// Parsing fills the patch and source tables; the checks and the scalar settings follow from the
// document tree. Nothing is rolled back, so after an exception the engine keeps what was already
// stored.
void Engine::readXml(std::istream& in, bool merge) {
    // Needed before the parse: a read that threw may have left _parseState in the middle of a
    // record.
    tovBeginEngineRead(*this, merge);

    TovEngineXmlReader reader(*this);
    XmlDocument document;
    reader.parse(in, document);

    {
        XmlElementIterator iter = document.getElementsByTagName("base_engine");
        requireXml(4067, iter.getCardinality() == 1);
        readBaseXml(*iter.item(), _merge);
    }
    // A declared count the document did not fill is as incomplete as a
    // table of that size would be.
    std::uint64_t declared = 0;
    if (reader.declaredPatches(declared)) {
        if (declared != _nbPatchesParsed)
            xmlError(4071);
        _patches.resize(_nbPatchesParsed);
    }
    // With a scene attached no count was declared to the reader, so this is the check that the
    // document has exactly one record per patch of the table.
    requireXml(4071, _nbPatchesParsed == UInt32( _patches.size() ));
    // Every patch the base tables count must have its record.
    requireXml(4071, _merge || _patches.size() == 0 || _nbPatches <= _patches.size());
    // Unlike patches, sources may fall short of their count: 10 declared and 7 present leave 3
    // records to be added.
    if (reader.declaredSources(declared) && declared > _nbSourcesParsed) {
        // Records the document declares but does not fill start as new
        // ones; a count far beyond what it holds is corrupt data.
        if (declared - _nbSourcesParsed > (std::uint64_t(1) << 20)) xmlError(4072);
        _sources.resize(std::size_t(declared));
        _nbSources = std::uint32_t(_sources.size());
    }
    // With a scene there must be one source record per light, in a merge as well.
    requireXml(4072, getScene().isNull() || _nbSourcesParsed == getScene()->getNbLights());
    const UnownedObjPtr<XmlElement> rootElement = document.getRoot();
    if (!rootElement) xmlError(4074);
    requireXml(4074, rootElement->getNodeName() == TAG_TOV_ENGINE);

    if (_merge) {
        // Added only now, because computeWeights needed the engine's earlier totals during the
        // parse.
        for (int c = 0; c < 3; ++c) _totalNbRaysShot[c] += _parsedNbRaysShot[c];
        const LiString steps = simpleValue(document, "nb_refinement_steps", 4254, 4256);
        // One is added on top of the loaded steps: 4 in the engine and 3 in the document give 8.
        _nbRefinementSteps += parseNumber<std::uint32_t>(steps, 4254) + 1;
        const std::uint32_t state = parseNumber<std::uint32_t>(simpleValue(document, "state", 4268, 4270), 4268);
        // The document's state is checked but not stored here. The ray budgets and thresholds read
        // further down are not taken over by a merge either.
        requireXml(4278, state == RESET || state == REGULAR);
        LiString comp;
        const int illumComp = optionalValue(document, "illumComp", 4285, 4288, comp) ? parseNumber<int>(comp, 4285) : 1;
        // Checked before it is stored: the component indexes the passes.
        if (illumComp < 0 || illumComp > 2) xmlError(4285);
        _illumComp = illumComp;
        return;
    }

    {
        XmlElementIterator iter = document.getElementsByTagName("total_flux_out");
        requireXml(4082, iter.getCardinality() == 1);
        const LiString value = iter.item()->getAttribute("v");
        // The element is required, but an empty value is allowed and stands for zero flux.
        _totalFluxOut = value.isEmpty() ? Spectrum() : parseSpectrum(value, 4082);
    }
    {
        XmlElementIterator iter = document.getElementsByTagName("ray_calc_builder");
        requireXml(4092, iter.getCardinality() == 1);
        _rayCalc.readXml(*iter.item());
    }
    for (int c = 0; c < 3; ++c) _totalNbRaysShot[c] = _parsedNbRaysShot[c];
    _fractionalUnshotFluxThreshold =
        parseNumber<float>(simpleValue(document, "fractional_unshot_flux_threshold", 4111, 4113), 4111);
    _nbRaysPerFirstIncrementalStep =
        parseNumber<std::uint32_t>(simpleValue(document, "nb_rays_per_first_incremental_step", 4124, 4126), 4124);
    _maxNbRaysPerIncrementalStep =
        parseNumber<std::uint32_t>(simpleValue(document, "max_nb_rays_per_incremental_step", 4137, 4139), 4137);
    _nbRaysPerRefinementStep =
        parseNumber<std::uint32_t>(simpleValue(document, "nb_rays_per_refinement_step", 4150, 4152), 4150);
    {
        // Written from a signed counter: a negative count means none.
        const long long steps = parseNumber<long long>(simpleValue(document, "nb_incremental_steps", 4161, 4163), 4161);
        // The low 32 bits are read as a signed number, so -1 and 4294967295 both become 0, while
        // 12 stays 12.
        _nbIncrementalSteps = std::int32_t(std::uint32_t(steps)) < 0 ? 0u : std::uint32_t(steps);
    }
    _nbRefinementSteps = parseNumber<std::uint32_t>(simpleValue(document, "nb_refinement_steps", 4174, 4176), 4174);
    _nbRaysPerPatchPerGather =
        parseNumber<std::uint32_t>(simpleValue(document, "nb_rays_per_patch_per_gather", 4187, 4189), 4187);
    LiString permutation;
    setPrimes(optionalValue(document, "primes_permutation", 4200, 4204, permutation)
                  ? parseNumber<std::uint32_t>(permutation, 4200)
                  : 0u);
    const std::uint32_t state = parseNumber<std::uint32_t>(simpleValue(document, "state", 4215, 4217), 4215);
    // The state indexes the engine's passes: out of range is corrupt data.
    if (state > GATHERING) xmlError(4215);
    LiString comp;
    const int illumComp = optionalValue(document, "illumComp", 4228, 4231, comp) ? parseNumber<int>(comp, 4228) : 1;
    if (illumComp < 0 || illumComp > 2) xmlError(4228);
    // Both members are set after both range checks, so a refused state or component is never
    // stored here.
    _state = state;
    _illumComp = illumComp;
}

} // namespace Xo
