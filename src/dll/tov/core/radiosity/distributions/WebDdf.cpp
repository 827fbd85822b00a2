/*
 * Turns the measured intensity of a photometric web into a light distribution that can be
 * evaluated and sampled. A file name goes through the cache, then the reader, then
 * WebData::create, which tabulates the intensity over cosine of the polar angle and azimuth before
 * the result is shared. A WebDdf holds a reference to that shared data and adds a local and a
 * world rotation, from which updateOrientation derives the two quaternions used for evaluation and
 * sampling. The cache map, its lock and the web's multiplier are shared by the lights of one file,
 * while the rotations belong to each light.
 */
#include "dll/tov/core/radiosity/distributions/WebDdf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/support/BitmapPaths.h"
#include "dll/tov/support/IOError.h"
#include "dll/tov/support/Settings.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/BitmapManager.h"
#include "platform/host/CoreInterface.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtBadCast.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtWeb.h"
#include "platform/win/CRuntimeRand.h"
#include "platform/win/MbsICmp.h"
#include "resmgt/LkGuard.h"
#include "resmgt/LkLock.h"

namespace Xo {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoPi = 6.2831855f;

// Upper bounds of the settings that size the sampler, so that a settings
// file cannot ask for an unbounded table or fill.
constexpr int kMaxSplit = 16;
constexpr int kMaxMinimumSamples = 1000;

// The sampler's own resolution and fill, whatever the file's: a web
// measured at every half degree on both axes still builds in about a tenth
// of a second. Finer files are sampled over merged cells; the density
// stays exact, only its match to the intensity is coarser.
constexpr std::size_t kMaxSamplerBands = 160;
constexpr std::size_t kMaxSamplerSectors = 160;
constexpr double kMaxSamplerEvaluations = 1.5e6;

// Resource string ids of the loader's messages.
constexpr std::uint32_t kTitleId = 1;
constexpr std::uint32_t kNotAWebId = 71;
constexpr std::uint32_t kInvalidWebId = 72;
constexpr std::uint32_t kNoReaderId = 73;

// Interface idOf a component, with a new reference, or null (never throws).
template <class I>
I* tryCast(LtCastable* component, const LtInterfaceId& id) {
    // The component's own cast is tried first, and the translation is only the fallback. The
    // reference to component stays with the caller.
    if (!component) return nullptr;
    LtCastable* p = component->cast(id);
    if (!p) p = LtTranslateInterface(component, id);
    return static_cast<I*>(p);
}

// The temporary component reference is dropped on return, so the result lives on the reference
// obtained by the cast. A web without photometric data gives an empty pointer, which callers use
// to choose another path.
LtCastablePtr<LtPhotometricData> photometricDataOf(const LtWeb* web) {
    LtCastablePtr<> component(web->getPhotometricData());
    return LtCastablePtr<LtPhotometricData>(
        tryCast<LtPhotometricData>(component.get(), kLtPhotometricDataInterfaceId));
}

void reportLoadError(std::uint32_t messageId, const char* fileName) {
    // The string service answers one shared buffer: keep the title first.
    char title[StringTable::BUFFER_SIZE] = {0};
    StringTable::copyText(LoadResourceString(kTitleId), title, sizeof title);
    const char* format = LoadResourceString(messageId);
    // The name is only ever an argument: a '%' in it is printed as it is.
    GetCOREInterface()->Log()->LogEntry(LOG_TYPE_ERROR, true, title, format ? format : "", fileName);
}

// Must agree with NameEqual: names that compare equal have to hash alike, which holds because the
// hash upper-cases each character. Changing the case rule in one means changing it in the other.
struct NameHash {
    std::size_t operator()(const std::string& name) const { return std::size_t(WebDdf::WebCache::hash(name.c_str())); }
};

struct NameEqual {
    bool operator()(const std::string& a, const std::string& b) const { return Win::mbsicmp(a.c_str(), b.c_str()) == 0; }
};

// The map holds plain pointers and no references, so an entry is valid only until its web data is
// destroyed, and the destructor removes it. The lock must be recursive, because decReferenceCount
// holds it while the destructor takes it again in erase.
struct CacheState {
    LkRecLock lock{"WebDdf::WebCache"};
    std::unordered_map<std::string, WebDdf::WebData*, NameHash, NameEqual> map;
};

// Never destroyed: web data released during static destruction still finds it.
CacheState& cache() {
    static CacheState* state = new CacheState;
    return *state;
}

// v is the polar angle from +z and h the azimuth from +x towards +y: v = 0 gives (0, 0, 1), and v
// = pi/2 with h = 0 gives (1, 0, 0) up to rounding.
GeVector3<float> webDirection(float v, float h) {
    const float s = std::sin(v);
    return GeVector3<float>(s * std::cos(h), s * std::sin(h), std::cos(v));
}

// Rounding in an interpolated cosine can step just past 1 or -1, where acos would return NaN.
float clampCosine(float c) { return std::min(1.0f, std::max(-1.0f, c)); }

// Appends the edges for angles a placed at lo + a (or, mirrored, at hi - a
// in reverse order), each interval split into `split` parts, then the parts
// from the last edge towards hi (hi itself is left to the next range).
void appendAngles(std::vector<float>& edges, const float* angles, int nb, float lo, float hi, int split,
                  bool mirror) {
    // Example in degrees with angles 0, 45, 90 and split 2: the range 0 to 90 appends 0, 22.5, 45,
    // 67.5, and the mirrored range 90 to 180 appends 90, 112.5, 135, 157.5.
    edges.push_back(lo);
    auto addEdge = [&](float e) {
        const float prev = edges.back();
        for (int j = 1; j <= split; ++j) edges.push_back(prev + (e - prev) * float(j) / float(split));
    };
    const float span = hi - lo;
    for (int n = 0; n < nb; ++n) {
        const int i = mirror ? nb - 1 - n : n;
        // An angle that coincides with an end of the range is skipped, since that end is supplied
        // as lo or by the next range. Keeping it would add cells of zero or nearly zero width.
        if (i == 0 && angles[0] < 0.01f) continue;
        if (i == nb - 1 && std::fabs(angles[nb - 1] - span) < 0.01f) continue;
        addEdge(mirror ? hi - angles[i] : lo + angles[i]);
    }
    const float last = edges.back();
    for (int j = 1; j < split; ++j) edges.push_back(last + (hi - last) * float(j) / float(split));
}

// Keeps every k-th edge (the first and the last always), so that at most
// maxCells cells remain.
void coarsenEdges(std::vector<float>& edges, std::size_t maxCells) {
    if (edges.size() < 2 || edges.size() - 1 <= maxCells) return;
    const std::size_t cells = edges.size() - 1;
    // Rounding the step up is what keeps the result within maxCells. With 360 cells and a limit of
    // 160 the step is 519 / 160 = 3, which leaves 120 cells.
    const std::size_t step = (cells + maxCells - 1) / maxCells;
    std::vector<float> kept;
    kept.reserve(cells / step + 2);
    for (std::size_t i = 0; i < cells; i += step) kept.push_back(edges[i]);
    kept.push_back(edges.back());
    edges = std::move(kept);
}

// loadWebData catches this exception and turns it into a log entry, while a direct caller of
// WebData::create or buildSampler receives it.
[[noreturn]] void throwNotSamplable(int line, const char* reason) {
    ExHistogramNotSamplable ex("webddf", line);
    ex.setReason(reason);
    throw ex;
}

} // namespace

// ---------------------------------------------------------------------------
// Generator of the sampler fill.

float RnStdUniformRng<float>::sample() { return float(Win::rand()) * 3.051851e-5f; }

void RnStdUniformRng<float>::getSamples(std::size_t n, float* values) {
    for (std::size_t i = 0; i < n; ++i) values[i] = sample();
}

void RnStdUniformRng<float>::seed() { Win::srand(_seed); }

// ---------------------------------------------------------------------------
// Web cache.

std::uint64_t WebDdf::WebCache::hash(const char* fileName) {
    // A null or empty name hashes to 0. For "ab" the first step gives 65, and the second gives (66
    // * 65) xor 66 = 4224.
    std::uint64_t h = 0;
    for (const char* p = fileName; p && *p; ++p) {
        const std::uint64_t c = std::uint64_t(std::int64_t(static_cast<signed char>(Win::toupper(*p))));
        h = (c * h) ^ c;
    }
    return h;
}

RCShdPtr<WebDdf::WebData> WebDdf::WebCache::find(const char* fileName) {
    CacheState& state = cache();
    // The returned pointer takes its reference before this guard unlocks. Releases run under the
    // same lock, so the count cannot reach zero between the look-up and that moment.
    LkRecLockGuard guard(state.lock);
    const auto it = state.map.find(fileName ? fileName : "");
    // Entries are removed under this lock before their web data goes, so a
    // found entry always holds at least one reference.
    return it == state.map.end() ? RCShdPtr<WebData>() : RCShdPtr<WebData>(it->second);
}

RCShdPtr<WebDdf::WebData> WebDdf::WebCache::insert(const char* fileName, WebData* data) {
    CacheState& state = cache();
    LkRecLockGuard guard(state.lock);
    const std::string key = fileName ? fileName : "";
    // An existing key leaves the map untouched, so the first web data entered under a name stays
    // and the caller's object remains uncached.
    const auto [it, inserted] = state.map.emplace(key, data);
    if (inserted && data) {
        // The flag tells the destructor to remove the entry, and the stored key lets it find that
        // entry without asking the web for its name again.
        data->_cached = true;
        data->_cacheKey = key;
    }
    return RCShdPtr<WebData>(it->second);
}

std::size_t WebDdf::WebCache::size() {
    CacheState& state = cache();
    LkRecLockGuard guard(state.lock);
    return state.map.size();
}

void WebDdf::WebCache::erase(WebData* data) {
    CacheState& state = cache();
    LkRecLockGuard guard(state.lock);
    const auto it = state.map.find(data->_cacheKey);
    // The pointer is compared as well as the key, so that an entry belonging to another web data
    // of the same name is never removed.
    if (it != state.map.end() && it->second == data) state.map.erase(it);
    data->_cached = false;
}

// ---------------------------------------------------------------------------
// Web data.

WebDdf::WebData::WebData(LtWeb* web, bool horizontalRangeFlag)
    : _web(web), _horizontalRangeFlag(horizontalRangeFlag) {
    if (!_web) RCExUtil::throwExNullPtr("webddf", __LINE__);
    _web->setMultiplier(1.0f);
}

WebDdf::WebData::~WebData() {
    // The entry goes first, while the object is still whole. The web's reference, taken over in
    // the constructor, is given back last.
    if (_cached) WebCache::erase(this);
    _sampler.reset();
    _web->release();
}

void WebDdf::WebData::decReferenceCount() const {
    // The guard refers to the cache's lock and not to a member, so it can still unlock after the
    // base call has destroyed this object. Nothing here may touch the object after that call.
    LkRecLockGuard guard(cache().lock);
    RCBase::decReferenceCount();
}

LtWeb* WebDdf::WebData::getComponent(const RCShdPtr<WebData>& data) { return data->_web; }

RCShdPtr<WebDdf::WebData> WebDdf::WebData::create(LtWeb* web) {
    // Ownership is taken before anything can fail, so an early return or an exception from the
    // steps that follow releases the web.
    LtCastablePtr<LtWeb> webRef(web);
    if (!web) RCExUtil::throwExNullPtr("webddf", __LINE__);
    LtCastablePtr<LtPhotometricData> data = photometricDataOf(web);
    // Without photometric data there is no file name to use as a key, so each such web gets its
    // own uncached web data.
    if (!data) {
        RCShdPtr<WebData> fresh(new WebData(webRef.detach(), true));
        fresh->buildSampler();
        return fresh;
    }
    const std::string name = data->getFileName() ? data->getFileName() : "";
    // A web of that file exists: the new web object is released unused.
    if (RCShdPtr<WebData> cached = WebCache::find(name.c_str())) return cached;
    RCShdPtr<WebData> fresh(new WebData(webRef.detach(), data->getHorizontalRangeFlag()));
    // Built before it is entered, so a cached web data is always complete.
    fresh->buildSampler();
    // Another thread may have entered the same file meanwhile; its web data wins.
    return WebCache::insert(name.c_str(), fresh.getPtr());
}

// Chooses the cell edges and leaves the filling to fillSampler. With photometric data the edges
// follow the measured angles, so cells line up with the measured intervals; otherwise a regular
// grid covers the web's own range.
void WebDdf::WebData::buildSampler() {
    const int symmetry = _web->getSymmetry();
    float p0 = 0.0f, p1 = kTwoPi, width = kTwoPi;
    if (_horizontalRangeFlag && symmetry >= 0 && symmetry <= 2) {
        _web->getHorizontalRange(p0, p1);
        // Symmetry 0, 1 or 2 means 1, 2 or 4 copies of the stored range make up the circle. A
        // quarter web of width pi/2 thus counts as pi/2 * 4 = 2 pi. The condition above also keeps
        // the shift count valid.
        width = (p1 - p0) * float(1 << symmetry);
    }
    float v0 = 0.0f, v1 = kPi;
    _web->getVerticalRange(v0, v1);
    // The cosine falls as the polar angle grows, so the end of the vertical range gives the lower
    // edge c0.
    const float c0 = std::cos(v1);
    const float c1 = std::cos(v0);

    LtCastablePtr<LtPhotometricData> data = photometricDataOf(_web);
    std::unique_ptr<HistogramSphericalSector<float>> histogram;
    if (!data) {
        const float cosWidth = c1 - c0;
        const float angleWidth = p1 - p0;
        // Written as negated comparisons so that NaN is refused too, before the widths are
        // converted to cell counts.
        if (!(cosWidth > 0.0f) || !(angleWidth > 0.0f)) throwNotSamplable(__LINE__, "Empty web range");
        // The counts scale with the range. A polar range of 0 to pi has cosine width 2 and gives
        // 15 bands; a quarter circle gives 7.5 sectors, rounded up to 8.
        const auto nbBands = std::uint32_t(std::ceil(7.5f * cosWidth));
        const auto nbSectors = std::uint32_t(std::ceil(double(30.0f * angleWidth) * 0.15915494309189535));
        histogram = std::make_unique<HistogramSphericalSector<float>>(nbBands, nbSectors, c0, c1, p0, p1);
    } else {
        // splitHorz divides the vertical angle intervals into bands, and splitVert divides the
        // horizontal angle intervals into sectors.
        const int splitHorz = std::min(GetWebSplitHorz(), kMaxSplit);
        const int splitVert = std::min(GetWebSplitVert(), kMaxSplit);
        const int nbV = data->getNbVerticalAngles();
        const float* vertical = data->getVerticalAngles();
        const int nbH = data->getNbHorizontalAngles();
        const float* horizontal = data->getHorizontalAngles();
        if (nbV < 2 || !vertical) throwNotSamplable(__LINE__, "Web without vertical intervals");
        if (nbH > 0 && !horizontal) throwNotSamplable(__LINE__, "Web without horizontal angles");

        std::vector<float> cosEdges;
        cosEdges.reserve(std::size_t(nbV - 1) * splitHorz + 1);
        // Runs from the last vertical angle to the first so that ascending angles give ascending
        // cosines. The split is even in cosine, not in angle: for 0 and 90 degrees with split 2
        // the edges are 0, 0.5 and 1, and 0.5 lies at 60 degrees.
        for (int i = nbV - 1; i >= 1; --i) {
            const float a = std::cos(vertical[i]);
            const float b = std::cos(vertical[i - 1]);
            for (int j = 0; j < splitHorz; ++j) cosEdges.push_back(a + (b - a) * float(j) / float(splitHorz));
        }
        cosEdges.push_back(std::cos(vertical[0]));

        std::vector<float> angleEdges;
        // Here only the stored range is tabulated, and sampleLocal adds the mirrored images. The
        // other branch unfolds the symmetry into the edges, so its histogram covers the whole
        // circle and needs no images.
        if (_horizontalRangeFlag && symmetry != 3) {
            if (nbH < 2) throwNotSamplable(__LINE__, "Web without horizontal intervals");
            angleEdges.push_back(horizontal[0]);
            for (int i = 1; i < nbH; ++i) {
                const float a = horizontal[i - 1];
                const float b = horizontal[i];
                for (int j = 1; j <= splitVert; ++j) angleEdges.push_back(a + (b - a) * float(j) / float(splitVert));
            }
        } else {
            // Each range stops short of its upper end because the next one begins there, and the
            // push after the switch closes the circle. Alternate ranges are mirrored so the edges
            // match the folded intensity.
            switch (symmetry) {
            case 0:
                appendAngles(angleEdges, horizontal, nbH, 0.0f, kTwoPi, splitVert, false);
                break;
            case 1:
                appendAngles(angleEdges, horizontal, nbH, 0.0f, kPi, splitVert, false);
                appendAngles(angleEdges, horizontal, nbH, kPi, kTwoPi, splitVert, true);
                break;
            case 2:
                appendAngles(angleEdges, horizontal, nbH, 0.0f, kHalfPi, splitVert, false);
                appendAngles(angleEdges, horizontal, nbH, kHalfPi, kPi, splitVert, true);
                appendAngles(angleEdges, horizontal, nbH, kPi, kThreeHalfPi, splitVert, false);
                appendAngles(angleEdges, horizontal, nbH, kThreeHalfPi, kTwoPi, splitVert, true);
                break;
            default:
                // A single sector spans the whole circle.
                angleEdges.push_back(0.0f);
                break;
            }
            angleEdges.push_back(kTwoPi);
        }
        coarsenEdges(cosEdges, kMaxSamplerBands);
        coarsenEdges(angleEdges, kMaxSamplerSectors);
        histogram = std::make_unique<HistogramSphericalSector<float>>(
            std::uint32_t(cosEdges.size() - 1), std::uint32_t(angleEdges.size() - 1), cosEdges.data(),
            angleEdges.data());
    }
    // The cosine width times the azimuth width is a solid angle: 2 * 2 pi = 4 pi for a full
    // sphere.
    fillSampler((c1 - c0) * width, *histogram);
}

void WebDdf::WebData::fillSampler(float solidAngle, HistogramSphericalSector<float>& histogram) {
    const std::uint32_t nbBands = histogram.getNbBands();
    const std::uint32_t nbSectors = histogram.getNbSectors();
    // About 100 evaluations per cell on average and at least the setting's
    // minimum in each, within the fill's budget (a finer sampler gets fewer
    // per cell).
    const double nbCells = double(nbBands) * double(nbSectors);
    // With 160 by 160 cells the budget allows 1.5e6 / 25600, about 58 evaluations per cell. With
    // 15 by 30 cells the average stays at 100.
    const double perCell = nbCells > 0.0 ? std::min(100.0, kMaxSamplerEvaluations / nbCells) : 100.0;
    // What the budget leaves per cell beyond the average, which caps the minimum setting. It is
    // about 3233 for 450 cells and 0 for 25600, where the minimum therefore drops to 1.
    const double minimumRoom = nbCells > 0.0 ? kMaxSamplerEvaluations / nbCells - perCell : 0.0;
    const int minimumSamples =
        std::max(1, std::min(std::min(GetWebMinimumSamples(), kMaxMinimumSamples), int(std::max(minimumRoom, 1.0))));
    const std::vector<float>& cosEdges = histogram.getCosEdges();
    const std::vector<float>& angleEdges = histogram.getAngleEdges();
    const float range = (cosEdges.back() - cosEdges.front()) * (angleEdges.back() - angleEdges.front());
    if (nbBands == 0 || nbSectors == 0 || !(range > 0.0f)) throwNotSamplable(__LINE__, "Empty web histogram");

    RnStdUniformRng<float> rng;  // never seeded: continues the thread's sequence
    // Evaluations per unit of cosine times angle, so larger cells receive proportionally more: a
    // cell of twice the average area gets about twice perCell.
    const float perArea = float(nbBands) * float(nbSectors) * float(perCell) / range;
    // Each evaluation's share is single precision, as the sampler's tables
    // are; the sums are kept in double, since millions of small shares
    // added to one float total would lose a visible part of the flux.
    double total = 0.0;
    // The loop order decides which random numbers land in which cell, so reordering the loops
    // changes the table for the same generator state.
    for (std::uint32_t b = nbBands; b-- > 0;) {
        const float cosLow = cosEdges[b];
        const float cosWidth = cosEdges[b + 1] - cosLow;
        for (std::uint32_t s = nbSectors; s-- > 0;) {
            const float angleLow = angleEdges[s];
            const float angleWidth = angleEdges[s + 1] - angleLow;
            const float area = cosWidth * angleWidth;
            if (!(area > 0.0f)) continue;
            // The count is capped before the conversion to int, so a large cell cannot overflow
            // it.
            const int n = std::max(int(std::min(std::ceil(perArea * area), 1.0e6f)), minimumSamples);
            double cell = 0.0;
            for (int i = 0; i < n; ++i) {
                const float x = rng.sample();
                const float y = rng.sample();
                // Drawing uniformly in cosine, not in angle, gives equal solid angles equal
                // chance. The mean intensity times the cell's area then estimates the cell's flux.
                const float v = std::acos(clampCosine(cosLow + x * cosWidth));
                const float h = angleLow + y * angleWidth;
                cell += double(_web->intensityAt(v, h) * area / float(n));
            }
            // The weight is added to what the histogram already holds, so passing one that was
            // filled before would mix both fills.
            histogram.weight(b, s) += float(cell);
            total += cell;
        }
    }
    histogram.total() += float(total);

    const float multiplier = _web->getMultiplier();
    // Built before either member changes, so an exception here leaves the previous sampler and
    // integral in place.
    auto sampler = std::make_unique<HistogramSphericalSectorDst<float>>(histogram);
    // total / range is the mean intensity, and solidAngle extends it over the folded copies. A
    // quarter web of constant intensity 1 has total pi over range pi, and the mean of 1 times 4 pi
    // gives 4 pi. A multiplier of 0 is not divided by.
    _integratedIntensity = histogram.total() / range * solidAngle / (multiplier != 0.0f ? multiplier : 1.0f);
    _sampler = std::move(sampler);
}

// ---------------------------------------------------------------------------
// Loading.

RCShdPtr<WebDdf::WebData> WebDdf::loadWebData(const char* fileName, const char* searchDirectories) {
    if (!fileName || !*fileName) return {};
    // This looks up the name as passed, while create uses the name reported by the photometric
    // data. If the two differ, the file is read again, and create still returns the web data
    // already shared under the reported name.
    if (RCShdPtr<WebData> cached = WebCache::find(fileName)) return cached;

    LtCastablePtr<LtWebReader> reader;
    {
        LtCastablePtr<> component(ComponentManager::create(kLtWebReaderId));
        reader.reset(tryCast<LtWebReader>(component.get(), kLtWebReaderInterfaceId));
    }
    if (!reader) {
        reportLoadError(kNoReaderId, fileName);
        return {};
    }
    LtCastablePtr<LtWeb> web;
    {
        LtCastablePtr<> component(ComponentManager::create(kLtWebObjectId));
        web.reset(tryCast<LtWeb>(component.get(), kLtWebInterfaceId));
    }
    if (!web) {
        reportLoadError(kNotAWebId, fileName);
        return {};
    }

    LtCastablePtr<> data;
    bool found = false;
    try {
        data.reset(reader->read(fileName, searchDirectories, found));
    } catch (const std::bad_alloc&) {
        // Running out of memory is passed on, so that it is not logged as an invalid file.
        throw;
    } catch (...) {
        reportLoadError(kInvalidWebId, fileName);
        return {};
    }
    // Tested before data, because a missing file is silent while a file that was found but yields
    // nothing is logged.
    if (!found) return {};
    if (!data) {
        reportLoadError(kNotAWebId, fileName);
        return {};
    }
    try {
        web->setPhotometricData(data.get());
    } catch (const LtBadCastEx&) {
        reportLoadError(kNotAWebId, fileName);
        return {};
    }
    try {
        // detach hands the reference to create, which releases the web itself if sampling fails.
        return WebData::create(web.detach());
    } catch (const ExHistogramNotSamplable&) {
        reportLoadError(kInvalidWebId, fileName);
        return {};
    }
}

void WebDdf::loadWebData(RCShdPtr<WebData>& result, const char* fileName, const char* searchDirectories) {
    result = loadWebData(fileName, searchDirectories);
}

// ---------------------------------------------------------------------------
// Distribution.

WebDdf::WebDdf(const RCShdPtr<WebData>& data, const GeQuaternion3<float>& local, const GeQuaternion3<float>& world)
    : _data(data), _local(local), _world(world) {
    // data must not be empty: updateOrientation reaches the web through getComponent, which throws
    // for an empty pointer.
    updateOrientation();
}

WebDdf::WebDdf(DiPersistenceContext&, ILoad* load) {
    // A rotation by pi about the x axis. It is applied to orientations read from Field1 and
    // Field2, while Field4 and Field5, the ones save writes, are taken as stored.
    const GeQuaternion3<float> halfTurnX(std::sin(kHalfPi), 0.0f, 0.0f, std::cos(kHalfPi));
    float multiplier = 0.0f;
    // The multiplier is held back until the loop ends, because save writes it before the file name
    // and no web exists yet when it is read.
    bool hasMultiplier = false;
    // A stored orientation is a rotation: finite, and of a length whose
    // inverse exists. Anything else is a corrupt record.
    auto readQuaternion = [load]() {
        float q[4];
        diRead(load, q, sizeof q);
        const double normSq = double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3];
        // The negated test also catches NaN, and computing in double keeps the squares of large
        // floats from overflowing before the comparison.
        if (!(normSq > 1e-12 && normSq < 1e12)) throwIOError(IO_ERROR);
        return GeQuaternion3<float>(q[0], q[1], q[2], q[3]);
    };
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        switch (chunk.id()) {
        case DiChunk::Field0: {
            const std::string name = diReadChunkString(load);
            std::unique_ptr<char[]> directories;
            {
                char* paths = nullptr;
                collectBitmapPaths(paths);
                directories.reset(paths);
            }
            BitmapInfo info(name.c_str());
            // Cleared first, so a name that cannot be resolved leaves no web from an earlier
            // chunk, and the check after the loop throws.
            _data.reset();
            if (!name.empty() && BMMGetFullFilename(&info)) _data = loadWebData(info.Name(), directories.get());
            break;
        }
        case DiChunk::Field3:
            diRead(load, &multiplier, sizeof multiplier);
            // Scales every intensity of the shared web.
            if (!(multiplier >= 0.0f) || !std::isfinite(multiplier)) throwIOError(IO_ERROR);
            hasMultiplier = true;
            break;
        case DiChunk::Field4:
            _world = readQuaternion();
            break;
        case DiChunk::Field5:
            _local = readQuaternion();
            break;
        case DiChunk::Field1:
            _world = readQuaternion();
            _world *= halfTurnX;
            break;
        case DiChunk::Field2:
            _local = readQuaternion();
            _local *= halfTurnX;
            break;
        default:
            break;
        }
        chunk.close();
    }
    if (!_data) throwIOError(IO_ERROR);
    if (hasMultiplier) _data->getWeb()->setMultiplier(multiplier);
    updateOrientation();
}

// Must run after any change of _data, _local or _world, since evaluate and sampleLocal use only
// the derived values. The web's own rotation enters _fromWeb alone: sampleLocal starts from the
// web's angles and has to undo it, while intensity hands intensityFor a direction without it.
void WebDdf::updateOrientation() {
    _toWeb = _local * _world.inverse();
    LtWeb* web = WebData::getComponent(_data);
    if (!web->isUnrotated()) {
        GeQuaternion3<float> r;
        r.setMatrix(web->getRotation(), 1.0f);
        _fromWeb = _local.inverse() * r.inverse();
    } else {
        _fromWeb = _local.inverse();
    }
}

float WebDdf::getScale() const { return _data->getIntegratedIntensity(); }

float WebDdf::intensity(const GeQuaternion3<float>& q, const GeVector3<float>& direction) const {
    LtWeb* web = WebData::getComponent(_data);
    GeVector3<float> d = q.rotate(direction);
    d.normalize();
    // The same factor scales the value in sampleLocal, so the two must change together or sampled
    // and evaluated values disagree.
    return web->intensityFor(d) * _data->getIntegratedIntensity();
}

float WebDdf::evaluate(const GeVector3<float>&, const GeVector3<float>& direction) const {
    return intensity(_toWeb, direction);
}

// The direction is already in the light's frame, so _local alone replaces _toWeb.
float WebDdf::evaluateLocal(const GeVector3<float>& direction) const { return intensity(_local, direction); }

// Draws a cell, then a point in it, and converts that point to a direction in the light's frame.
// Value and density refer to the same web angles.
GeVector3<float> WebDdf::sampleLocal(float u1, float u2, float& value, float& density) const {
    LtWeb* web = WebData::getComponent(_data);
    const HistogramSphericalSectorDst<float>* sampler = _data->getSampler();
    if (!sampler) RCExUtil::throwExNullPtr("webddf", __LINE__);

    // A web stored over half or a quarter of the circle: u1 picks the image
    // first and the sampler then draws inside the stored range.
    int image = 0;
    int nbImages = 1;
    const int symmetry = web->getSymmetry();
    if (_data->getHorizontalRangeFlag() && (symmetry == 1 || symmetry == 2)) {
        nbImages = symmetry == 1 ? 2 : 4;
        const float s = u1 * float(nbImages);
        // For four images, u1 = 0.6 gives s = 2.4, image 2 and a remaining u1 of 0.4. The clamp
        // handles u1 = 0, which would give image -1, and u1 = 1 gives image 3 with u1 = 1, so the
        // remainder stays within 0 to 1.
        image = std::clamp(int(std::ceil(s)) - 1, 0, nbImages - 1);
        u1 = s - float(image);
    }

    float cellDensity = 0.0f;
    const HistogramSphericalSectorDst<float>::Sample cell = sampler->sample(u1, u2, cellDensity);
    const std::vector<float>& cosEdges = sampler->getCosEdges();
    const std::vector<float>& angleEdges = sampler->getAngleEdges();
    const float cosLow = cosEdges[cell.band];
    // Interpolates in cosine, just as fillSampler drew its points, so the density is constant
    // across the cell.
    const float v = std::acos(clampCosine(cosLow + cell.fraction * (cosEdges[cell.band + 1] - cosLow)));
    const float angleLow = angleEdges[cell.sector];
    float h = angleLow + cell.second * (angleEdges[cell.sector + 1] - angleLow);
    // An azimuth of 30 degrees becomes 30, 330, 150 or 210 for images 0 to 3. Image 3 passes
    // through both reflections.
    if (image >= 2) {
        image -= 2;
        h = kPi - h;
    }
    if (image >= 1) h = kTwoPi - h;

    value = web->intensityAt(v, h) * _data->getIntegratedIntensity();
    // The cell density covers the stored range only; choosing among equally likely images spreads
    // it over that many copies.
    density = cellDensity / float(nbImages);
    GeVector3<float> direction = _fromWeb.rotate(webDirection(v, h));
    direction.normalize();
    return direction;
}

GeVector3<float> WebDdf::sample(float u1, float u2, const GeVector3<float>&, float& value, float& density) const {
    // sampleLocal fills value and density, which stay valid because a rotation changes neither
    // intensity nor solid angle.
    GeVector3<float> direction = _world.rotate(sampleLocal(u1, u2, value, density));
    direction.normalize();
    return direction;
}

void WebDdf::save(ISave* save) const {
    LtWeb* web = WebData::getComponent(_data);
    LtCastablePtr<> component(web->getPhotometricData());
    // The cast precedes the first write, so a web without photometric data throws before anything
    // reaches the stream.
    LtCastablePtr<LtPhotometricData> data(
        LtCastTo<LtPhotometricData>(component.get(), kLtPhotometricDataInterfaceId));
    const char* name = data->getFileName() ? data->getFileName() : "";

    diWriteTag(save, TAG);
    const float multiplier = web->getMultiplier();
    diWriteFieldChunk(save, DiChunk::Field3, &multiplier, sizeof multiplier);
    // The length includes the terminating NUL.
    diWriteFieldChunk(save, DiChunk::Field0, name, ULONG(std::strlen(name) + 1));
    // The component order x, y, z, w has to match the order in which the loading constructor reads
    // them.
    const float world[4] = {_world.x, _world.y, _world.z, _world.w};
    diWriteFieldChunk(save, DiChunk::Field4, world, sizeof world);
    const float local[4] = {_local.x, _local.y, _local.z, _local.w};
    diWriteFieldChunk(save, DiChunk::Field5, local, sizeof local);
}

// Builds a separate web object around the shared photometric data, so settings later made on the
// emitter itself do not touch the shared web. The caller receives the reference released by
// detach.
LtEmitter* WebDdf::createEmitter() const {
    LtWeb* shared = WebData::getComponent(_data);
    LtCastablePtr<> component(ComponentManager::create(kLtWebObjectId));
    LtCastablePtr<LtWeb> web(LtCastTo<LtWeb>(component.get(), kLtWebInterfaceId));
    LtCastablePtr<> data(shared->getPhotometricData());
    web->setPhotometricData(data.get());
    return web.detach();
}

} // namespace Xo
