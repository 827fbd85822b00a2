// Worker-side kernels of the shooting passes: allocation walks, ray
// sampling from patches and lights, tracing with deposits, surface
// scattering and Russian roulette.
#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/InSingleton.h"
#include "base/RnHalton.h"
#include "base/RnRng.h"
#include "base/RnSphericalRng.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovEngineTrace.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/Mesh.h"
#include "resmgt/LkGuard.h"
#include "resmgt/TsWorkGroup.h"

namespace Xo {

// The workers' deposit arrays of the shooting passes, kept from pass to
// pass: all zero between passes, each touched block noted by its worker so
// that the merge reads and clears only those.
struct TovPassDeposits {
    using Spectrum = Engine::Spectrum;
    static constexpr std::uint32_t kBlock = 64;  // patches per touched flag

    struct Array {
        std::vector<Spectrum> flux;
        std::vector<std::uint8_t> touched;  // per block of kBlock patches
        void add(std::uint32_t patch, const Spectrum& f) {
            flux[patch] += f;
            touched[patch / kBlock] = 1;
        }
    };

    // Arrays of `nbPatches` for `nbWorkers` workers; false when memory is
    // short (then there are none).
    bool prepare(std::size_t nbWorkers, std::uint32_t nbPatches) {
        try {
            if (nbPatches != _nbPatches) {
                arrays.clear();
                _nbPatches = nbPatches;
            }
            const std::size_t nbBlocks = (std::size_t(nbPatches) + kBlock - 1) / kBlock;
            while (arrays.size() > nbWorkers) arrays.pop_back();
            while (arrays.size() < nbWorkers) {
                Array& a = arrays.emplace_back();
                a.flux.assign(nbPatches, Spectrum());
                a.touched.assign(nbBlocks, 0);
            }
            return true;
        } catch (const std::bad_alloc&) {
            arrays = std::deque<Array>();
            _nbPatches = 0;
            return false;
        }
    }

    // Adds the arrays' sums of patches [begin, end) into `passFlux` of the
    // patches, in array order, and clears them. begin is a multiple of kBlock.
    template <class Patches>
    void mergeInto(Patches& patches, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t b0 = begin; b0 < end; b0 += kBlock) {
            const std::uint32_t b1 = std::min(end, b0 + kBlock);
            const std::size_t block = b0 / kBlock;
            for (Array& a : arrays) {
                if (!a.touched[block]) continue;
                a.touched[block] = 0;
                for (std::uint32_t i = b0; i < b1; ++i) {
                    Spectrum& f = a.flux[i];
                    if (f.r != 0.0f || f.g != 0.0f || f.b != 0.0f) {
                        patches[i].passFlux += f;
                        f = Spectrum();
                    }
                }
            }
        }
    }

    std::deque<Array> arrays;  // per worker, stable addresses

private:
    std::uint32_t _nbPatches = 0;
};

namespace {

constexpr float kPi = 3.1415927f;
constexpr std::uint32_t kNoPatch = 0xFFFFFFFFu;

// Redraws of a sampler that keeps failing are bounded by this many per
// wanted sample (plus a constant), so a degenerate shooter cannot hang a pass.
std::uint32_t redrawCap(std::uint32_t wanted) { return 64u + 8u * wanted; }

// ---- quasi-random draws
//
// Every ray takes four radical inverses, in the small prime bases of the
// engine, without a branch per digit. The digits of every 32-bit index are
// reversed over a fixed count of n digits, padding with leading zeros, a
// chunk of digits at a time through a table: that gives rev base^(n - k)
// for an index of k digits, over the denominator base^n instead of base^k.
// The fraction is the same, and both integers are exact in double
// precision (base^n < 2^53), so the correctly rounded quotient, and the
// value after rounding to float, are those of rnRadicalInverseT<float>.
constexpr std::uint64_t integerPower(std::uint64_t base, std::uint32_t exponent) {
    std::uint64_t p = 1;
    for (std::uint32_t k = 0; k < exponent; ++k) p *= base;
    return p;
}

template <std::uint32_t Base, std::uint32_t ChunkDigits, std::uint32_t Chunks>
struct DigitReverser {
    static constexpr std::uint32_t kChunk = std::uint32_t(integerPower(Base, ChunkDigits));
    static constexpr std::uint64_t kDenominator = integerPower(Base, ChunkDigits * Chunks);
    static_assert(kDenominator > 0xFFFFFFFFull, "every digit of a 32-bit index");
    static_assert(kDenominator <= (std::uint64_t(1) << 53), "exact in double precision");
    static_assert(kChunk <= 65536u, "chunk reversals fit the table");

    std::uint16_t table[kChunk] = {};  // each chunk's digits reversed

    constexpr DigitReverser() {
        for (std::uint32_t c = 0; c < kChunk; ++c) {
            std::uint32_t r = 0, i = c;
            for (std::uint32_t d = 0; d < ChunkDigits; ++d, i /= Base) r = r * Base + i % Base;
            table[c] = std::uint16_t(r);
        }
    }

    std::uint64_t operator()(std::uint32_t index) const {
        std::uint64_t rev = 0;
        for (std::uint32_t c = 0; c < Chunks; ++c, index /= kChunk) rev = rev * kChunk + table[index % kChunk];
        return rev;
    }
};

constexpr DigitReverser<2, 8, 4> kReverse2{};
constexpr DigitReverser<3, 7, 3> kReverse3{};
constexpr DigitReverser<5, 5, 3> kReverse5{};
constexpr DigitReverser<7, 4, 3> kReverse7{};
constexpr DigitReverser<11, 3, 4> kReverse11{};
constexpr DigitReverser<13, 3, 3> kReverse13{};

// phi_base of one index, and of a run of consecutive indices (their
// numerators as doubles), over a base's fixed denominator.
struct BaseReverser {
    std::uint64_t (*one)(std::uint32_t index);
    void (*run)(std::uint32_t first, std::uint32_t n, double* numerators);
    double denominator;
};

template <const auto& Reverser>
std::uint64_t reverseOne(std::uint32_t index) {
    return Reverser(index);
}

template <const auto& Reverser>
void reverseRun(std::uint32_t first, std::uint32_t n, double* numerators) {
    for (std::uint32_t j = 0; j < n; ++j) numerators[j] = static_cast<double>(Reverser(first + j));
}

template <const auto& Reverser>
constexpr BaseReverser kBaseReverser{reverseOne<Reverser>, reverseRun<Reverser>, double(Reverser.kDenominator)};

// The reverser of an engine prime, null for another base.
const BaseReverser* baseReverser(std::uint32_t base) {
    switch (base) {
    case 2: return &kBaseReverser<kReverse2>;
    case 3: return &kBaseReverser<kReverse3>;
    case 5: return &kBaseReverser<kReverse5>;
    case 7: return &kBaseReverser<kReverse7>;
    case 11: return &kBaseReverser<kReverse11>;
    case 13: return &kBaseReverser<kReverse13>;
    default: return nullptr;
    }
}

float unitFraction(double numerator, double denominator) {
    const float v = static_cast<float>(numerator / denominator);
    return v >= 1.0f ? std::nextafter(1.0f, 0.0f) : v;
}

// phi_base(index) rounded to float: the reverser of an engine prime, the
// generator's digit loop for another base.
class RadicalInverse {
public:
    explicit RadicalInverse(std::uint32_t base) : _base(base), _reverser(baseReverser(base)) {}
    float operator()(std::uint32_t index) const {
        return _reverser ? unitFraction(static_cast<double>(_reverser->one(index)), _reverser->denominator)
                         : rnRadicalInverseT<float>(index, _base);
    }
    std::uint32_t base() const { return _base; }
    const BaseReverser* reverser() const { return _reverser; }

private:
    std::uint32_t _base;
    const BaseReverser* _reverser;
};

float radicalInverse(std::uint32_t index, std::uint32_t base) { return RadicalInverse(base)(index); }

// Halton pairs (phi_b0(i), phi_b1(i)) like RnHaltonBiRng<float>: the next
// draw uses the index given to restart, then one more.
class HaltonPair final : public RnBiRng<float> {
public:
    HaltonPair(std::uint32_t base0, std::uint32_t base1) : _x(base0), _y(base1) {}
    void restart(std::uint32_t index) { _index = index; }
    void getSample(float& x, float& y) override {
        x = _x(_index);
        y = _y(_index);
        ++_index;
    }
    const char* getName() const override { return "Halton bi-dimensional generator"; }
    const RadicalInverse& x() const { return _x; }
    const RadicalInverse& y() const { return _y; }

private:
    RadicalInverse _x, _y;
    std::uint32_t _index = 1;
};

// ---- lane-wise division and square root
//
// A run of rays takes its divisions and square roots lane by lane: IEEE
// division and square root are correctly rounded, so a lane gives the very
// value the scalar operation gives. Multiplications and additions stay in
// the scalar order and -ffp-contract=off keeps them unfused.
constexpr std::uint32_t kRayRun = 8;  // rays of a patch drawn at once (a multiple of 4)

inline void divideLanes(const double* a, const double* b, double* q) {
#if defined(__SSE2__)
    for (std::uint32_t j = 0; j < kRayRun; j += 2)
        _mm_storeu_pd(q + j, _mm_div_pd(_mm_loadu_pd(a + j), _mm_loadu_pd(b + j)));
#else
    for (std::uint32_t j = 0; j < kRayRun; ++j) q[j] = a[j] / b[j];
#endif
}

inline void divideLanes(const float* a, const float* b, float* q) {
#if defined(__SSE2__)
    for (std::uint32_t j = 0; j < kRayRun; j += 4)
        _mm_storeu_ps(q + j, _mm_div_ps(_mm_loadu_ps(a + j), _mm_loadu_ps(b + j)));
#else
    for (std::uint32_t j = 0; j < kRayRun; ++j) q[j] = a[j] / b[j];
#endif
}

inline void sqrtLanes(const double* a, double* r) {
#if defined(__SSE2__)
    for (std::uint32_t j = 0; j < kRayRun; j += 2) _mm_storeu_pd(r + j, _mm_sqrt_pd(_mm_loadu_pd(a + j)));
#else
    for (std::uint32_t j = 0; j < kRayRun; ++j) r[j] = std::sqrt(a[j]);
#endif
}

inline void sqrtLanes(const float* a, float* r) {
#if defined(__SSE2__)
    for (std::uint32_t j = 0; j < kRayRun; j += 4) _mm_storeu_ps(r + j, _mm_sqrt_ps(_mm_loadu_ps(a + j)));
#else
    for (std::uint32_t j = 0; j < kRayRun; ++j) r[j] = std::sqrt(a[j]);
#endif
}

// ---- shooting points and directions of one patch
//
// Draws the shooting rays of one patch. The corner positions and normals of
// the patch's face are looked up once (through the host mesh) instead of
// twice per ray; blended in the same order as SdFace::evalPosition and
// SdFace::evalNormal, they give the same origins and directions.
//
// `sample` draws one ray. `next` gives the same ray from a run of up to
// kRayRun consecutive indices drawn at once, with the divisions and square
// roots of the run in lanes; an index outside the run (the first draw, or
// a Russian roulette draw that moved the index on) starts a new run there.
class PatchRaySampler {
public:
    PatchRaySampler(const TovPatch& patch, const std::array<std::uint32_t, 6>& primes)
        : _patch(&patch), _a(primes[0], primes[2]), _b(primes[1], primes[3]),
          _front((patch.flags & TovPatch::FrontSide) != 0) {
        // u, v on the patch, then the sphere's pair.
        const RadicalInverse* inverses[4] = {&_a.x(), &_a.y(), &_b.x(), &_b.y()};
        for (int c = 0; c < 4; ++c) _inverse[c] = inverses[c];
        const SdFace* face = patch.element->_face;
        _faceTriangle = face->isTriangle();
        _elementTriangle = patch.element->isTriangle();
        _nbCorners = face->getNbCorners();
        for (int k = 0; k < _nbCorners; ++k) {
            _position[k] = SdFace::getCornerPosition(face, k).toVector();
            _normal[k] = SdFace::getCornerNormal(face, k);
        }
    }

    PatchRaySampler(const PatchRaySampler&) = delete;
    PatchRaySampler& operator=(const PatchRaySampler&) = delete;

    // One sampling attempt at the patch's sample index, which it advances.
    bool sample(std::uint32_t& sampleIndex, GePoint3<float>& origin, GeVector3<float>& direction) {
        _a.restart(sampleIndex);
        _b.restart(sampleIndex);
        ++sampleIndex;
        RnUniformSphericalRng<float> sphere(_b);
        float u = 0.0f, v = 0.0f;
        _a.getSample(u, v);
        float fu, fv;
        tovElementToFaceParams(*_patch, u, v, fu, fv);
        float w[4];
        SdFace::cornerWeights(_faceTriangle, fu, fv, w);
        GeVector3<float> position, normal;
        for (int k = 0; k < _nbCorners; ++k) position += _position[k] * w[k];
        origin = GePoint3<float>(position);
        float x, y, z;
        sphere.getSampleXYZ(x, y, z);
        for (int k = 0; k < _nbCorners; ++k) normal += _normal[k] * w[k];
        // Corner normals that cancel at this point (opposite ones, zero or
        // NaN ones from a loaded mesh) give no direction: the attempt fails
        // like a degenerate direction does.
        if (!(normal.length() > 0.0f)) return false;
        normal.normalize();
        const GeVector3<float> s(x, y, z);
        const GeVector3<float> d = _front ? s + normal : s - normal;
        const float len = d.length();
        if (!(len > 0.0f)) return false;
        direction = d / len;
        return true;
    }

    // What sample gives at sampleIndex, which it advances; `wanted` (the
    // rays still to come, at least 1) bounds a new run.
    bool next(std::uint32_t& sampleIndex, std::uint32_t wanted, GePoint3<float>& origin,
              GeVector3<float>& direction) {
        std::uint32_t k = sampleIndex - _runFirst;
        if (k >= _runCount) {
            drawRun(sampleIndex, std::max(1u, std::min(kRayRun, wanted)));
            k = 0;
        }
        ++sampleIndex;
        if (!_drawn[k]) return false;
        origin = GePoint3<float>(_ox[k], _oy[k], _oz[k]);
        direction = GeVector3<float>(_dx[k], _dy[k], _dz[k]);
        return true;
    }

private:
    // The rays of indices first .. first + count - 1 (count <= kRayRun),
    // operation for operation as sample draws them.
    void drawRun(std::uint32_t first, std::uint32_t count) {
        _runFirst = first;
        _runCount = count;
        // The four radical inverses: u, v on the patch, then the sphere's.
        alignas(16) double num[4][kRayRun], den[4][kRayRun], quot[kRayRun];
        for (int c = 0; c < 4; ++c) {
            const RadicalInverse& inverse = *_inverse[c];
            if (const BaseReverser* reverser = inverse.reverser()) {
                reverser->run(first, count, num[c]);
                for (std::uint32_t j = count; j < kRayRun; ++j) num[c][j] = 0.0;
                for (std::uint32_t j = 0; j < kRayRun; ++j) den[c][j] = reverser->denominator;
                continue;
            }
            // Another base: the generator's digit loop.
            for (std::uint32_t j = 0; j < kRayRun; ++j) {
                std::uint64_t rev = 0, denom = 1;
                for (std::uint32_t i = j < count ? first + j : 0u; i > 0; i /= inverse.base()) {
                    rev = rev * inverse.base() + i % inverse.base();
                    denom *= inverse.base();
                }
                num[c][j] = static_cast<double>(rev);
                den[c][j] = static_cast<double>(denom);
            }
        }
        alignas(16) float q[4][kRayRun];
        for (int c = 0; c < 4; ++c) {
            divideLanes(num[c], den[c], quot);
            for (std::uint32_t j = 0; j < kRayRun; ++j) {
                const float f = static_cast<float>(quot[j]);
                q[c][j] = f >= 1.0f ? std::nextafter(1.0f, 0.0f) : f;
            }
        }

        // The point on the face and the blended normal, lane by lane (the
        // selects and sums vectorise), in the order of sample.
        const TovPatch& patch = *_patch;
        alignas(16) float w[4][kRayRun];
        for (std::uint32_t j = 0; j < kRayRun; ++j) {
            float u = q[0][j], v = q[1][j];
            const bool fold = _elementTriangle && u + v > 1.0f;
            u = fold ? 1.0f - u : u;
            v = fold ? 1.0f - v : v;
            q[0][j] = patch.uo + patch.size * u;
            q[1][j] = patch.vo + patch.size * v;
        }
        if (_faceTriangle) {
            for (std::uint32_t j = 0; j < kRayRun; ++j) {
                float u = q[0][j], v = q[1][j];
                float b = 1.0f - u - v;
                const bool fold = b < 0.0f;
                b = fold ? u + v - 1.0f : b;
                u = fold ? 1.0f - u : u;
                v = fold ? 1.0f - v : v;
                w[0][j] = b;
                w[1][j] = u;
                w[2][j] = v;
                w[3][j] = 0.0f;
            }
        } else {
            for (std::uint32_t j = 0; j < kRayRun; ++j) {
                const float u = q[0][j], v = q[1][j];
                w[0][j] = (1.0f - u) * (1.0f - v);
                w[1][j] = u * (1.0f - v);
                w[2][j] = u * v;
                w[3][j] = (1.0f - u) * v;
            }
        }
        alignas(16) float px[kRayRun] = {}, py[kRayRun] = {}, pz[kRayRun] = {};
        alignas(16) float nx[kRayRun] = {}, ny[kRayRun] = {}, nz[kRayRun] = {};
        for (int k = 0; k < _nbCorners; ++k) {
            const GeVector3<float> p = _position[k], n = _normal[k];
            for (std::uint32_t j = 0; j < kRayRun; ++j) {
                px[j] = px[j] + p.x * w[k][j];
                py[j] = py[j] + p.y * w[k][j];
                pz[j] = pz[j] + p.z * w[k][j];
                nx[j] = nx[j] + n.x * w[k][j];
                ny[j] = ny[j] + n.y * w[k][j];
                nz[j] = nz[j] + n.z * w[k][j];
            }
        }

        // The sphere's direction, in double precision like
        // RnUniformSphericalRng; the sine and cosine stay the library's.
        alignas(16) double cz[kRayRun], rr[kRayRun];
        for (std::uint32_t j = 0; j < kRayRun; ++j) {
            cz[j] = 1.0 - 2.0 * double(q[2][j]);
            const double t = 1.0 - cz[j] * cz[j];
            rr[j] = 0.0 < t ? t : 0.0;
        }
        sqrtLanes(rr, rr);
        alignas(16) float sx[kRayRun], sy[kRayRun], sz[kRayRun];
        for (std::uint32_t j = 0; j < kRayRun; ++j) {
            const double phi = 6.283185307179586 * double(q[3][j]);
            sx[j] = float(rr[j] * std::cos(phi));
            sy[j] = float(rr[j] * std::sin(phi));
            sz[j] = float(cz[j]);
        }

        // Normalised normal, then the direction around it.
        alignas(16) float len[kRayRun];
        for (std::uint32_t j = 0; j < kRayRun; ++j) len[j] = nx[j] * nx[j] + ny[j] * ny[j] + nz[j] * nz[j];
        sqrtLanes(len, len);
        bool redo[kRayRun];
        for (std::uint32_t j = 0; j < kRayRun; ++j) {
            _drawn[j] = len[j] > 0.0f;
            // An overflowing length is scaled down first by normalize().
            redo[j] = std::isinf(len[j]);
            if (!_drawn[j]) len[j] = 1.0f;
        }
        divideLanes(nx, len, nx);
        divideLanes(ny, len, ny);
        divideLanes(nz, len, nz);
        for (std::uint32_t j = 0; j < kRayRun; ++j) {
            if (_front) {
                _dx[j] = sx[j] + nx[j];
                _dy[j] = sy[j] + ny[j];
                _dz[j] = sz[j] + nz[j];
            } else {
                _dx[j] = sx[j] - nx[j];
                _dy[j] = sy[j] - ny[j];
                _dz[j] = sz[j] - nz[j];
            }
            len[j] = _dx[j] * _dx[j] + _dy[j] * _dy[j] + _dz[j] * _dz[j];
        }
        sqrtLanes(len, len);
        for (std::uint32_t j = 0; j < kRayRun; ++j) {
            _drawn[j] = _drawn[j] && len[j] > 0.0f;
            if (!_drawn[j]) len[j] = 1.0f;
        }
        divideLanes(_dx, len, _dx);
        divideLanes(_dy, len, _dy);
        divideLanes(_dz, len, _dz);
        for (std::uint32_t j = 0; j < count; ++j) {
            _ox[j] = px[j], _oy[j] = py[j], _oz[j] = pz[j];
            if (!redo[j]) continue;
            std::uint32_t index = first + j;
            GePoint3<float> o;
            GeVector3<float> d;
            _drawn[j] = sample(index, o, d);
            _ox[j] = o.x, _oy[j] = o.y, _oz[j] = o.z;
            _dx[j] = d.x, _dy[j] = d.y, _dz[j] = d.z;
        }
    }

    const TovPatch* _patch;
    HaltonPair _a, _b;
    // The radical inverses of a ray: u, v, then the sphere's two.
    const RadicalInverse* _inverse[4] = {};
    bool _front;
    bool _faceTriangle = false;
    bool _elementTriangle = false;
    int _nbCorners = 0;
    GeVector3<float> _position[4];
    GeVector3<float> _normal[4];
    // The run: indices _runFirst .. _runFirst + _runCount - 1.
    std::uint32_t _runFirst = 0, _runCount = 0;
    bool _drawn[kRayRun] = {};
    alignas(16) float _ox[kRayRun] = {}, _oy[kRayRun] = {}, _oz[kRayRun] = {};
    alignas(16) float _dx[kRayRun] = {}, _dy[kRayRun] = {}, _dz[kRayRun] = {};
};

// ---- what one worker keeps for the pass body it runs
//
// Deposits. A worker adds the flux its rays deposit into an array of its
// own, kept by the engine from pass to pass; after the pass the arrays are
// added into the patches in worker order, a range of patches per merging
// worker, and cleared where they were touched: a deposit then takes no
// pool lock and writes no patch record that other workers write too, and
// no array is allocated or swept whole per pass. Every pass starts from
// cleared patch fluxes (+0), so with one worker each patch ends with the
// very sum it would get deposit by deposit, in the same order; sums still
// zero are not added (adding them would change nothing).
//
// Ray counts. The shared counter of the pass's component gets the worker's
// rays in batches, not per shooter, and all that is left when the walk ends
// (or a failure leaves it).
//
// Engine fields the kernels would read per deposit are read once here, so
// that counters which other workers keep changing do not pull their cache
// lines away.
class PassContext;
thread_local PassContext* tlsPassContext = nullptr;

class PassContext {
public:
    using Spectrum = Engine::Spectrum;

    PassContext(Engine& engine, bool regular, std::uint32_t nbPatches)
        : _engine(&engine), _previous(tlsPassContext), _regular(regular), _nbPatches(nbPatches) {
        tlsPassContext = this;
    }
    ~PassContext() {
        flushRays();
        tlsPassContext = _previous;
    }
    PassContext(const PassContext&) = delete;
    PassContext& operator=(const PassContext&) = delete;

    // The context of the pass body of this engine running on this thread.
    static PassContext* current(const Engine& engine) {
        PassContext* c = tlsPassContext;
        return c && c->_engine == &engine ? c : nullptr;
    }

    bool isRegular() const { return _regular; }
    std::uint32_t getNbPatches() const { return _nbPatches; }
    // The engine's face patches when valid for the pass, else null.
    TovFacePatches* getFacePatches() const { return _facePatches; }
    void useFacePatches(TovFacePatches* table) { _facePatches = table; }
    // Whether the pass traces its rays in blocks: only where no ray may
    // scatter (a scattered ray draws roulette from its shooter's sample
    // index, between two of the shooter's draws).
    bool tracesInBlocks() const { return _tracesInBlocks; }
    void setTracesInBlocks(bool on) { _tracesInBlocks = on; }

    // The worker's deposit array (null: deposits go to the patches under
    // their locks).
    void useDeposits(TovPassDeposits::Array* array) { _deposits = array; }
    bool hasOwnDeposits() const { return _deposits != nullptr; }
    const TovPassDeposits::Array* depositArray() const { return _deposits; }

    void add(std::uint32_t patch, const Spectrum& flux) { _deposits->add(patch, flux); }

    void countRays(LkCounterWindows<long int>& counter, long rays) {
        if (_rayCounter != &counter) {
            flushRays();
            _rayCounter = &counter;
        }
        _pendingRays += rays;
        if (_pendingRays >= kRayBatch) flushRays();
    }
    void flushRays() {
        if (_rayCounter && _pendingRays != 0) *_rayCounter += _pendingRays;
        _pendingRays = 0;
    }

private:
    // Small enough for a smooth progress display (a few milliseconds of
    // one worker's rays).
    static constexpr long kRayBatch = 4096;

    Engine* _engine;
    PassContext* _previous;
    bool _regular;
    std::uint32_t _nbPatches;
    TovPassDeposits::Array* _deposits = nullptr;
    TovFacePatches* _facePatches = nullptr;
    bool _tracesInBlocks = false;
    LkCounterWindows<long int>* _rayCounter = nullptr;
    long _pendingRays = 0;
};

// A worker's own deposit array pays off when its share of the pass's rays
// is not small against the patch count (its merge reads the patches of
// every block it touched).
bool depositsPayOff(std::uint32_t totalRays, std::size_t nbWorkers, std::uint32_t nbPatches) {
    return std::uint64_t(totalRays) * 8u >= std::uint64_t(nbPatches) * std::uint64_t(nbWorkers ? nbWorkers : 1);
}

// Flux for patch i: into the worker's array during a pass, else under the
// patch's pool lock. Zero flux changes no sum and is dropped.
void deposit(Engine& engine, PassContext* context, std::uint32_t patch, const Engine::Spectrum& flux) {
    if (context && context->hasOwnDeposits()) {
        context->add(patch, flux);
        return;
    }
    if (flux.r != 0.0f || flux.g != 0.0f || flux.b != 0.0f) engine.addPatchFlux(patch, flux);
}

// Rays shot, counted through the worker's batch during a pass.
void countRaysShot(const Engine& engine, LkCounterWindows<long int>& counter, std::uint32_t rays) {
    if (PassContext* context = PassContext::current(engine))
        context->countRays(counter, long(rays));
    else
        counter += long(rays);
}

// A shooter's sample index, kept on the worker's stack while it shoots and
// written back when it is done (also when a failure ends it): walking
// workers read the shooter records next to it, and a counter written per
// ray would keep taking their cache lines from them.
class SampleIndexCopy {
public:
    explicit SampleIndexCopy(std::uint32_t& record) : _record(&record), _value(record) {}
    ~SampleIndexCopy() { *_record = _value; }
    SampleIndexCopy(const SampleIndexCopy&) = delete;
    SampleIndexCopy& operator=(const SampleIndexCopy&) = delete;
    std::uint32_t& get() { return _value; }

private:
    std::uint32_t* _record;
    std::uint32_t _value;
};

} // namespace

float tovRadicalInverse(std::uint32_t index, std::uint32_t base) { return radicalInverse(index, base); }

void tovElementToFaceParams(const TovPatch& patch, float u, float v, float& fu, float& fv) {
    if (patch.element && patch.element->isTriangle() && u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    fu = patch.uo + patch.size * u;
    fv = patch.vo + patch.size * v;
}

bool Engine::isSkyPass() const { return _state == INCREMENTAL && _nbIncrementalSteps == 0 && _illumComp == 1; }

bool Engine::skyMode() const { return tovSkyIsPreshot(_scene->getEnvironment()); }

void Engine::addPatchFlux(std::uint32_t patch, const Spectrum& flux) {
    LkLockGuard guard(_lockPool[patch % _lockPool.getSize()]);
    _patches[patch].passFlux += flux;
}

// ---------------------------------------------------------------- face patches

// The patch of each face that is a single element (or has no patch): one
// patch index whatever point a ray hits. The first pass after the patches
// are set up notes it, for all workers and for the passes that follow
// until the patches are set up again, so that hits need not reach the
// face's element record (a cache miss per hit on a large scene). Objects
// none of whose faces is cut into elements are marked: a hit on them needs
// nothing from the intersector but its face. (An entry still unknown is
// noted by the first worker whose ray hits the face; workers that note the
// same face at once write the same value.)
//
// Each face's entry also holds the two face flags a shot ray reads at
// every hit (whether the face stops it, whether it scatters it), copied
// when the patches are set up: a hit then reads one entry, not the face
// record as well. The table knows whether any face scatters, which the
// light passes ask, so that no pass walks every face.
struct TovFacePatches {
    // An entry: the patch (or kNoPatch, or kUnknown) in its low 30 bits,
    // the ray flags above.
    static constexpr std::uint32_t kIndexMask = 0x3FFFFFFFu;
    static constexpr std::uint32_t kNoPatchIndex = 0x3FFFFFFFu;
    static constexpr std::uint32_t kUnknown = 0x3FFFFFFEu;
    static constexpr std::uint32_t kBlocks = 1u << 30;
    static constexpr std::uint32_t kScatters = 1u << 31;

    static std::uint32_t rayBits(std::uint16_t faceFlags) {
        return ((faceFlags & SdFace::BlocksRays) ? kBlocks : 0u) |
               ((faceFlags & SdFace::ScattersSpecular) ? kScatters : 0u);
    }
    static std::uint16_t faceFlags(std::uint32_t entry) {
        return std::uint16_t(((entry & kBlocks) ? SdFace::BlocksRays : 0) |
                             ((entry & kScatters) ? SdFace::ScattersSpecular : 0));
    }
    // The patch of an entry: kNoPatch, kUnknown, or an index.
    static std::uint32_t patch(std::uint32_t entry) {
        const std::uint32_t index = entry & kIndexMask;
        return index == kNoPatchIndex ? kNoPatch : index;
    }
    // The entry noting a patch (kNoPatch or an index below kUnknown).
    static std::uint32_t withPatch(std::uint32_t entry, std::uint32_t patch) {
        return (entry & ~kIndexMask) | (patch == kNoPatch ? kNoPatchIndex : patch);
    }

    // Numbers the faces of the scene's objects, every entry unknown; false
    // when there are too many faces or patches, or memory is short.
    bool rebuild(const SdScene& scene, std::size_t nbPatches) {
        entries.reset();
        ranges.clear();
        anyScatters = false;
        if (nbPatches >= kUnknown) return false;
        try {
            std::size_t nbFaces = 0;
            for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
                const SdObject* object = scene.getObject(i);
                if (!object || !object->_faces || object->_nbFaces == 0) continue;
                const std::uintptr_t begin = std::uintptr_t(object->_faces.get());
                ranges.push_back({begin, begin + std::uintptr_t(object->_nbFaces) * sizeof(SdFace),
                                  std::uint32_t(nbFaces), false});
                nbFaces += object->_nbFaces;
                if (nbFaces >= 0xFFFFFFFFu) return false;
            }
            std::sort(ranges.begin(), ranges.end(),
                      [](const Range& a, const Range& b) { return a.begin < b.begin; });
            entries.reset(new std::atomic<std::uint32_t>[nbFaces]);
            for (const Range& range : ranges) {
                const SdFace* faces = reinterpret_cast<const SdFace*>(range.begin);
                const std::size_t n = (range.end - range.begin) / sizeof(SdFace);
                for (std::size_t f = 0; f < n; ++f) {
                    const std::uint32_t bits = rayBits(faces[f]._flags);
                    entries[range.base + f].store(kUnknown | bits, std::memory_order_relaxed);
                    anyScatters |= (bits & kScatters) != 0;
                }
            }
            return true;
        } catch (const std::bad_alloc&) {
            entries.reset();
            ranges = std::vector<Range>();
            anyScatters = false;
            return false;
        }
    }
    // The entry of a face, or null when the face is not one of the
    // numbered objects' faces. Found from the face's address alone: the
    // face record itself (not touched by the intersector's walk) would be
    // a cache miss per hit on a large scene.
    std::atomic<std::uint32_t>* slot(const SdFace* face) const {
        bool allNoted;
        return slot(face, allNoted);
    }

    // The entry of a face as slot gives it, and whether every face of its
    // object has its patch noted already (none is cut into elements).
    std::atomic<std::uint32_t>* slot(const SdFace* face, bool& allNoted) const {
        const Range* range = rangeOf(face);
        allNoted = range && range->allNoted;
        return range ? &entries[range->base + (std::uintptr_t(face) - range->begin) / sizeof(SdFace)] : nullptr;
    }

    struct Range {
        std::uintptr_t begin, end;  // an object's face array
        std::uint32_t base;         // number of its first face
        bool allNoted = false;      // every entry of the object holds its patch
    };
    // The object range holding the face, or null.
    const Range* rangeOf(const SdFace* face) const {
        const std::uintptr_t at = std::uintptr_t(face);
        auto it = std::upper_bound(ranges.begin(), ranges.end(), at,
                                   [](std::uintptr_t a, const Range& r) { return a < r.begin; });
        if (it == ranges.begin()) return nullptr;
        --it;
        if (at >= it->end || (at - it->begin) % sizeof(SdFace) != 0) return nullptr;
        return &*it;
    }
    std::unique_ptr<std::atomic<std::uint32_t>[]> entries;
    std::vector<Range> ranges;  // by address
    bool anyScatters = false;
};

void Engine::forgetFacePatches() { _facePatchesValid = false; }

void Engine::prepareFacePatches() {
    if (_facePatchesValid) return;
    if (!_facePatches) _facePatches = std::make_shared<TovFacePatches>();
    TovFacePatches& table = *_facePatches;
    _facePatchesValid = table.rebuild(*_scene, _patches.size());
    if (!_facePatchesValid) return;
    // Every face whose patch does not depend on where it is hit gets it
    // noted now; an object with no face cut into elements is marked.
    for (TovFacePatches::Range& range : table.ranges) {
        const SdFace* faces = reinterpret_cast<const SdFace*>(range.begin);
        const std::size_t n = (range.end - range.begin) / sizeof(SdFace);
        range.allNoted = true;
        for (std::size_t f = 0; f < n; ++f) {
            std::uint32_t index;
            if (!facePatch(faces[f], index)) {
                range.allNoted = false;
                continue;
            }
            std::atomic<std::uint32_t>& entry = table.entries[range.base + f];
            entry.store(TovFacePatches::withPatch(entry.load(std::memory_order_relaxed), index),
                        std::memory_order_relaxed);
        }
    }
}

// ---------------------------------------------------------------- pass plan

// The rays of a shooting pass, shared out once by the thread that runs the
// step: one item per shooter that gets rays, in shooter order, and the items
// grouped into chunks that the workers claim. A light with many rays is cut
// into blocks of consecutive draws, each an item of its own, so that all
// workers shoot it. A draw whose emission weight is not positive gives no
// ray: the blocks together may then trace fewer rays than the light's
// count, and the worker that ends the last block draws on from the end of
// the blocks until the light has its rays, as one worker shooting the light
// whole would. The rays are the same; only the order in which their
// deposits are summed differs.
struct TovPassPlan {
    static constexpr std::uint32_t kWhole = 0xFFFFFFFFu;
    struct Item {
        std::uint32_t shooter = 0;
        std::uint32_t nbRays = 0;  // of the shooter, or the draws of a block
        float expectedNbRays = 0.0f;
        std::uint32_t split = kWhole;  // a block: its light's entry in splits
        std::uint32_t firstDraw = 0;   // a block: its first draw index
    };
    struct Split {
        std::uint32_t firstDraw = 0, nbRays = 0;
        float expectedNbRays = 0.0f, meanWeight = 1.0f;
        std::atomic<std::uint32_t> traced{0};
        std::atomic<std::uint32_t> blocksLeft{0};
    };

    void clear() {
        items.clear();
        chunks.clear();
        splits.clear();
    }
    // Chunks of consecutive items with at least kChunkRays rays (a block is
    // a chunk of its own): one claim per few dozen rays.
    void cutIntoChunks() {
        chunks.clear();
        std::uint32_t rays = 0;
        for (std::size_t k = 0; k < items.size(); ++k) {
            const bool block = items[k].split != kWhole;
            if (block || rays == 0 || rays >= kChunkRays) {
                chunks.push_back(k);
                rays = 0;
            }
            rays = block ? kChunkRays : rays + items[k].nbRays;
        }
        chunks.push_back(items.size());
    }
    std::size_t getNbChunks() const { return chunks.empty() ? 0 : chunks.size() - 1; }

    static constexpr std::uint32_t kChunkRays = 32;
    // Draws per block of a light: a few milliseconds of one worker's rays.
    static constexpr std::uint32_t kBlockDraws = 2048;

    bool fromPatches = false;
    bool ownDeposits = false;
    std::vector<Item> items;
    std::vector<std::size_t> chunks;  // first item of each chunk, then items.size()
    std::deque<Split> splits;
};

void Engine::runShootingPass() {
    _stopped.store(false);
    // Nothing is left over from an earlier pass; this only guards the arrays.
    settlePassDeposits(true);
    clearPassFlux();
    _nextPatch = 0;
    _nextObject = 0;
    planPass();
    _shooterFluxValid = false;
    struct ClearPlan {
        TovPassPlan& plan;
        ~ClearPlan() { plan.clear(); }
    } clearPlan{*_passPlan};
    _depositsPending = _passPlan->ownDeposits && _passDeposits;
    _passShotRays = _passPlan->getNbChunks() > 0;
    // A pass with nothing to shoot wakes no worker: none would poll the
    // stop request or deposit anything.
    if (!_passShotRays && !_workers.empty() && InSingleton<TsWorkGroup>::instance().isRunning()) return;
    try {
        runPass();
    } catch (...) {
        // What the workers deposited before the failure, as they left it.
        settlePassDeposits(true);
        throw;
    }
    // A stopped pass gets no merge, but its arrays must be clear for the
    // next one.
    if (_stopped.load()) settlePassDeposits(false);
}

void Engine::takePassDeposits(std::uint32_t begin, std::uint32_t end) {
    static_assert(kMergeBlock % TovPassDeposits::kBlock == 0, "merge blocks hold whole deposit blocks");
    if (_depositsPending && _passDeposits) _passDeposits->mergeInto(_patches, begin, end);
}

void Engine::settlePassDeposits(bool serial) {
    if (!_depositsPending) return;
    const auto body = [&](std::uint32_t begin, std::uint32_t end) { takePassDeposits(begin, end); };
    if (serial)
        body(0, _patches.size());
    else
        forEachPatchBlock(body, kMergeBlock, mergeBlocksRunInParallel());
    _depositsPending = false;
}

void Engine::planPass() {
    prepareFacePatches();
    if (!_passPlan) _passPlan = std::make_shared<TovPassPlan>();
    TovPassPlan& plan = *_passPlan;
    plan.clear();
    RayCalc rayCalc(_rayCalc, _state == INCREMENTAL ? 1.0f : _stepShootingWeight);
    if (_illumComp == 1)
        planSecondarySources(rayCalc);
    else
        planPrimarySources(rayCalc);
    plan.ownDeposits = depositsPayOff(rayCalc.getTotalNbRays(), _workers.size(), _patches.size());
    if (plan.ownDeposits) {
        if (!_passDeposits) _passDeposits = std::make_shared<TovPassDeposits>();
        plan.ownDeposits = _passDeposits->prepare(_workers.size(), _patches.size());
    }
    plan.cutIntoChunks();
}

// The walk that shares the step's rays out over all shooters that take
// part, in shooter order; part(i, flux) says how shooter i takes part and
// sets its flux. Shot shooters with rays become items of the plan.
template <class Part>
Engine::PassCount Engine::planClaims(std::size_t n, bool fromPatches, RayCalc& rayCalc, Part part) {
    TovPassPlan& plan = *_passPlan;
    plan.fromPatches = fromPatches;
    PassCount count;
    for (std::size_t i = 0; i < n; ++i) {
        Spectrum flux;
        const PassPart how = part(i, flux);
        if (how == PassPart::None) continue;
        rayCalc.allocate(flux);
        if (how != PassPart::Shoots) continue;
        ++count.processed;
        const std::uint32_t r = rayCalc.getNbRays();
        if (r == 0) continue;
        ++count.shot;
        count.raySum += r;
        TovPassPlan::Item item;
        item.shooter = std::uint32_t(i);
        item.nbRays = r;
        item.expectedNbRays = rayCalc.getExpectedNbRays();
        plan.items.push_back(item);
    }
    return count;
}

void Engine::planSecondarySources(RayCalc& rayCalc) {
    TOV_ENTRY("Engine::shootSecondarySources", 0);
    const bool skyPass = isSkyPass();
    if (skyPass && skyMode()) return;
    // The flags and flux the step's count gathered, while still the patches'.
    if (!skyPass && _shooterFluxValid && _shooterFlux.size() == _patches.size()) {
        const PassCount count = planClaims(_patches.size(), true, rayCalc, [&](std::size_t i, Spectrum& flux) {
            const TovShooterFlux& s = _shooterFlux[i];
            if (s.flags & TovPatch::Reflecting) flux = s.flux;
            return (s.flags & (TovPatch::Reflecting | TovPatch::Receiving)) ? PassPart::Shoots : PassPart::None;
        });
        TOV_TRACE(0) << "Processed " << count.processed << " patches; " << count.shot << " shot using "
                     << count.raySum << " rays ";
        return;
    }
    const PassCount count = planClaims(_patches.size(), true, rayCalc, [&](std::size_t i, Spectrum& flux) {
        const TovPatch& p = _patches[i];
        if (skyPass) {
            flux = _skyFluxPerPatch;
            return (p.flags & TovPatch::Receiving) ? PassPart::Shoots : PassPart::None;
        }
        if (p.flags & TovPatch::Reflecting) flux = p.radiosity;
        return (p.flags & (TovPatch::Reflecting | TovPatch::Receiving)) ? PassPart::Shoots : PassPart::None;
    });
    TOV_TRACE(0) << "Processed " << count.processed << " patches; " << count.shot << " shot using " << count.raySum
                 << " rays ";
}

void Engine::planPrimarySources(RayCalc& rayCalc) {
    TOV_ENTRY("Engine::shootPrimarySources", 0);
    const bool groupSet = _illumComp == 0;
    const PassCount count = planClaims(_sources.size(), false, rayCalc, [&](std::size_t j, Spectrum& flux) {
        const TovSource& source = _sources[j];
        if (!source.light || !sourceTakesPart(*source.light)) return PassPart::None;
        flux = sourceFlux(*source.light);
        return (source.light->_lightGroup != 0) == groupSet ? PassPart::Shoots : PassPart::Allocates;
    });
    TOV_TRACE(0) << "Processed " << count.processed << " sources using " << count.raySum << " rays ";

    // Lights with many rays into blocks. A ray that scatters draws its
    // Russian roulette from its light's running index, which orders the
    // light's rays: such lights stay whole.
    TovPassPlan& plan = *_passPlan;
    if (_workers.size() < 2) return;
    bool anyLarge = false;
    for (const TovPassPlan::Item& item : plan.items) anyLarge |= item.nbRays > TovPassPlan::kBlockDraws;
    if (!anyLarge || raysMayScatter()) return;
    std::vector<TovPassPlan::Item> whole;
    whole.swap(plan.items);
    for (const TovPassPlan::Item& item : whole) {
        TovSource& source = _sources[item.shooter];
        if (item.nbRays <= TovPassPlan::kBlockDraws || !source.light->_distribution) {
            plan.items.push_back(item);
            continue;
        }
        TovPassPlan::Split& split = plan.splits.emplace_back();
        split.firstDraw = source.sampleIndex;
        split.nbRays = item.nbRays;
        split.expectedNbRays = item.expectedNbRays;
        split.meanWeight = makeSourceProxy(source, item.nbRays, item.expectedNbRays)._meanWeight;
        std::uint32_t blocks = 0;
        for (std::uint32_t d = 0; d < item.nbRays; d += TovPassPlan::kBlockDraws, ++blocks) {
            TovPassPlan::Item block = item;
            block.nbRays = std::min(TovPassPlan::kBlockDraws, item.nbRays - d);
            block.split = std::uint32_t(plan.splits.size() - 1);
            block.firstDraw = split.firstDraw + d;
            plan.items.push_back(block);
        }
        split.blocksLeft.store(blocks);
        // The light's next pass draws on after these rays.
        source.sampleIndex += item.nbRays;
    }
}

bool Engine::raysMayScatter() const {
    if (!_scatterAtFlaggedFaces || _scatterDepthLimit == 0) return false;
    if (_facePatchesValid) return _facePatches->anyScatters;
    for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i) {
        const SdObject* object = _scene->getObject(i);
        if (!object || !object->_faces) continue;
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f)
            if (object->_faces[f]._flags & SdFace::ScattersSpecular) return true;
    }
    return false;
}

// One worker's part of a pass: it claims chunks of the plan until none is
// left, shooting their items, and hands its deposits over at the end.
void Engine::shootPlanned(SdIntersector& intersector, std::uint32_t worker) {
    TovPassPlan* plan = _passPlan.get();
    if (!plan) return;
    const std::uint32_t nbPatches = _patches.size();
    const long nbChunks = long(plan->getNbChunks());
    PassContext context(*this, _state == REGULAR, nbPatches);
    long claimed = _nextPatch++;
    if (plan->ownDeposits && _passDeposits && worker < _passDeposits->arrays.size())
        context.useDeposits(&_passDeposits->arrays[worker]);
    if (_facePatchesValid) context.useFacePatches(_facePatches.get());
    context.setTracesInBlocks(_shotBlocks && !raysMayScatter());
    for (bool stopped = false; !stopped && claimed < nbChunks; claimed = _nextPatch++) {
        for (std::size_t k = plan->chunks[claimed]; k < plan->chunks[claimed + 1]; ++k) {
            const TovPassPlan::Item& item = plan->items[k];
            if (item.split != TovPassPlan::kWhole)
                shootSourceBlock(k, intersector);
            else if (plan->fromPatches)
                shootFromPatch(item.shooter, intersector, item.nbRays, item.expectedNbRays, _scatterDepthLimit);
            else
                shootFromSource(_sources[item.shooter], intersector, item.nbRays, item.expectedNbRays,
                                _scatterDepthLimit);
            if (pollStop()) {
                stopped = true;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- shooters

bool Engine::sampleShootingRay(TovPatch& patch, GePoint3<float>& origin, GeVector3<float>& direction) {
    PatchRaySampler sampler(patch, _primes);
    return sampler.sample(patch.sampleIndex, origin, direction);
}

void Engine::sampleShootingRun(
    TovPatch& patch, std::uint32_t count,
    const std::function<void(bool, const GePoint3<float>&, const GeVector3<float>&)>& each, bool inRuns) {
    PatchRaySampler sampler(patch, _primes);
    for (std::uint32_t k = 0; k < count; ++k) {
        GePoint3<float> origin;
        GeVector3<float> direction;
        const bool drawn = inRuns ? sampler.next(patch.sampleIndex, count - k, origin, direction)
                                  : sampler.sample(patch.sampleIndex, origin, direction);
        each(drawn, origin, direction);
    }
}

// Rays that cannot scatter, shot a block at a time: the block's rays are
// drawn, then cast one after another, then their hits deposited in ray
// order. Each stage then runs on its own code and data, with no sampler,
// deposit array or patch record between two casts. A ray's hit, the order
// of its shooter's draws and the order of the deposits are those of
// tracing the rays one by one; a ray that crosses a face it is not stopped
// at goes on from there when its deposit comes.
template <class Draw>
std::uint32_t Engine::shootInBlocks(const SourceProxy& proxy, SdIntersector& intersector, std::uint32_t nbRays,
                                    Draw draw) {
    constexpr std::uint32_t kBlockRays = 64;
    struct Shot {
        GePoint3<float> origin;
        GeVector3<float> direction;
        GePoint3<float> hitPoint;
        Spectrum flux;
        SdFace* face;  // null: the ray left the scene
        std::atomic<std::uint32_t>* entry;  // the face's noted patch, read after the casts
        std::uint32_t patch;
        std::uint16_t faceFlags;
        bool backFacing;
    };
    Shot shots[kBlockRays];
    const Spectrum weight(1.0f, 1.0f, 1.0f);
    PassContext* context = PassContext::current(*this);
    const TovPassDeposits::Array* deposits = context ? context->depositArray() : nullptr;
    const std::uint32_t nbPatches = context ? context->getNbPatches() : _patches.size();
    // The deposits of a regular pass from a patch read the hit patch's
    // record and element (its area) as well.
    const bool readsHitPatch = proxy._fromPatch && (context ? context->isRegular() : _state == REGULAR);
    const TovFacePatches* table = context ? context->getFacePatches() : nullptr;
    // Asks for what the deposit of a shot's hit will read.
    const auto prefetchDeposit = [&](const Shot& shot) {
        if (shot.patch >= nbPatches) return;
        if (deposits) __builtin_prefetch(&deposits->flux[shot.patch], 1);
        if (readsHitPatch || shot.backFacing) __builtin_prefetch(&_patches[shot.patch]);
    };
    std::uint32_t traced = 0;
    while (traced < nbRays) {
        std::uint32_t n = 0;
        bool drawsLeft = true;
        while (n < kBlockRays && traced + n < nbRays) {
            Shot& shot = shots[n];
            if (!(drawsLeft = draw(nbRays - traced - n, shot.origin, shot.direction, shot.flux))) break;
            ++n;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            Shot& shot = shots[i];
            intersector._rejectFace0 = nullptr;
            intersector._rejectFace1 = nullptr;
            if (!intersector.intersect(shot.origin, shot.direction, 3.4028235e38f, nullptr)) {
                shot.face = nullptr;
                continue;
            }
            shot.face = intersector._hitFace;
            shot.hitPoint = intersector._hitPoint;
            shot.backFacing = intersector._hitBackFacing;
            // A face whose patch is noted whatever point is hit is looked up
            // once the block is cast; the others need the hit's parameters,
            // which only the intersector holds until the next cast.
            bool noted = false;
            shot.entry = table ? table->slot(shot.face, noted) : nullptr;
            if (shot.entry && noted) {
                __builtin_prefetch(shot.entry);
                continue;
            }
            shot.entry = nullptr;
            shot.patch = hitPatchIndex(intersector, shot.faceFlags);
            prefetchDeposit(shot);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            Shot& shot = shots[i];
            if (!shot.face || !shot.entry) continue;
            const std::uint32_t entry = shot.entry->load(std::memory_order_relaxed);
            shot.patch = TovFacePatches::patch(entry);
            shot.faceFlags = TovFacePatches::faceFlags(entry);
            prefetchDeposit(shot);
        }
        if (readsHitPatch)
            for (std::uint32_t i = 0; i < n; ++i)
                if (shots[i].face && shots[i].patch < nbPatches && !shots[i].backFacing)
                    __builtin_prefetch(&_patches[shots[i].patch].element->_area);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Shot& shot = shots[i];
            if (!shot.face) {
                collectSkyLight(proxy, shot.origin, shot.direction, weight);
                continue;
            }
            depositFlux(proxy, shot.backFacing, shot.patch, shot.flux, weight);
            if (shot.faceFlags & SdFace::BlocksRays) continue;
            intersector._rejectFace0 = shot.face;
            intersector._rejectFace1 = nullptr;
            passThrough(proxy, intersector, shot.hitPoint, shot.direction, shot.flux, weight);
        }
        traced += n;
        if (!drawsLeft) break;
    }
    return traced;
}

void Engine::shootFromPatch(std::uint32_t patchIndex, SdIntersector& intersector, std::uint32_t nbRays,
                            float expectedNbRays, std::uint32_t depthLimit) {
    XO_ASSERT_AT("tovengine", 0, expectedNbRays > 0);
    TovPatch& patch = _patches[patchIndex];
    // Sampling attempts and roulette draws advance the same index.
    SampleIndexCopy sampleIndex(patch.sampleIndex);
    SourceProxy proxy;
    proxy._shooterRecord = &sampleIndex.get();
    proxy._patchIndex = patchIndex;
    proxy._fromPatch = true;
    proxy._expectedNbRays = expectedNbRays;
    proxy._meanWeight = 1.0f;
    Ray ray;
    ray.flux = patch.radiosity / expectedNbRays;
    const Spectrum weight(1.0f, 1.0f, 1.0f);
    PatchRaySampler sampler(patch, _primes);
    std::uint32_t traced = 0, failures = 0;
    const std::uint32_t cap = redrawCap(nbRays);
    const PassContext* context = PassContext::current(*this);
    if (context && context->tracesInBlocks()) {
        shootInBlocks(proxy, intersector, nbRays,
                      [&](std::uint32_t wanted, GePoint3<float>& origin, GeVector3<float>& direction, Spectrum& flux) {
                          while (!sampler.next(sampleIndex.get(), wanted, origin, direction))
                              if (++failures > cap) return false;
                          flux = ray.flux;
                          return true;
                      });
    } else {
        while (traced < nbRays) {
            if (sampler.next(sampleIndex.get(), nbRays - traced, ray.origin, ray.direction)) {
                intersector._rejectFace0 = nullptr;
                intersector._rejectFace1 = nullptr;
                traceShotRay(proxy, intersector, ray, weight, depthLimit);
                ++traced;
            } else if (++failures > cap) {
                break;
            }
        }
    }
    countRaysShot(*this, _nbRaysShot[1], nbRays);
}

Engine::SourceProxy Engine::makeSourceProxy(TovSource& source, std::uint32_t nbRays, float expectedNbRays) {
    SourceProxy proxy;
    proxy._shooterRecord = &source.sampleIndex;
    proxy._patchIndex = 0;
    proxy._fromPatch = false;
    proxy._expectedNbRays = expectedNbRays;
    proxy._meanWeight = 1.0f;
    const SdLight& light = *source.light;
    if (!light._distribution->isNormalized()) {
        HaltonPair c(_primes[1], _primes[3]);
        c.restart(source.sampleIndex);
        double sum = 0.0;
        std::uint32_t found = 0, failures = 0;
        const std::uint32_t cap = redrawCap(nbRays);
        while (found < nbRays) {
            float t1, t2, w;
            c.getSample(t1, t2);
            light.sampleEmission(t1, t2, w);
            if (w > 0.0f) {
                sum += w;
                ++found;
            } else if (++failures > cap) {
                break;
            }
        }
        if (found > 0 && sum > 0.0) proxy._meanWeight = float(sum / double(found));
    }
    return proxy;
}

namespace {
// One draw of a light's ray from a (its point) and b (its direction): false
// where the draw gives no ray (a direction of zero weight).
bool drawLightRay(const SdLight& light, HaltonPair& a, HaltonPair& b, const Engine::Spectrum& base,
                  float meanWeight, GePoint3<float>& origin, GeVector3<float>& direction, Engine::Spectrum& flux) {
    float s1, s2, t1, t2, w;
    a.getSample(s1, s2);
    b.getSample(t1, t2);
    origin = light.getPosition(s1, s2);
    direction = light.sampleEmission(t1, t2, w);
    if (!(w > 0.0f)) return false;
    flux = base * (w / meanWeight);
    return true;
}
} // namespace

void Engine::shootFromSource(TovSource& source, SdIntersector& intersector, std::uint32_t nbRays,
                             float expectedNbRays, std::uint32_t depthLimit) {
    HaltonPair a(_primes[0], _primes[2]);
    HaltonPair b(_primes[1], _primes[3]);
    a.restart(source.sampleIndex);
    b.restart(source.sampleIndex);
    const SdLight& light = *source.light;
    LkCounterWindows<long int>& counter = _nbRaysShot[light._lightGroup ? 0 : 2];
    // Every scene light has a distribution; one that lost it emits nothing.
    if (!light._distribution) {
        source.sampleIndex += nbRays;
        countRaysShot(*this, counter, nbRays);
        return;
    }
    SourceProxy proxy = makeSourceProxy(source, nbRays, expectedNbRays);
    // The batch's draws come from a and b; roulette draws follow them.
    SampleIndexCopy sampleIndex(source.sampleIndex);
    sampleIndex.get() += nbRays;
    proxy._shooterRecord = &sampleIndex.get();
    XO_ASSERT_AT("tovengine", 0, expectedNbRays > 0);
    const Spectrum base = sourceFlux(light) / expectedNbRays;
    const Spectrum weight(1.0f, 1.0f, 1.0f);
    std::uint32_t traced = 0, failures = 0;
    const std::uint32_t cap = redrawCap(nbRays);
    const PassContext* context = PassContext::current(*this);
    if (context && context->tracesInBlocks()) {
        shootInBlocks(proxy, intersector, nbRays,
                      [&](std::uint32_t, GePoint3<float>& origin, GeVector3<float>& direction, Spectrum& flux) {
                          while (!drawLightRay(light, a, b, base, proxy._meanWeight, origin, direction, flux))
                              if (++failures > cap) return false;
                          return true;
                      });
        countRaysShot(*this, counter, nbRays);
        return;
    }
    while (traced < nbRays) {
        Ray ray;
        if (drawLightRay(light, a, b, base, proxy._meanWeight, ray.origin, ray.direction, ray.flux)) {
            intersector._rejectFace0 = nullptr;
            intersector._rejectFace1 = nullptr;
            traceShotRay(proxy, intersector, ray, weight, depthLimit);
            ++traced;
        } else if (++failures > cap) {
            break;
        }
    }
    countRaysShot(*this, counter, nbRays);
}

void Engine::shootSourceBlock(std::size_t k, SdIntersector& intersector) {
    TovPassPlan& plan = *_passPlan;
    const TovPassPlan::Item& item = plan.items[k];
    TovPassPlan::Split& split = plan.splits[item.split];
    const SdLight& light = *_sources[item.shooter].light;
    // Lights are cut only where no ray scatters: no roulette draw is made.
    std::uint32_t rouletteIndex = split.firstDraw + split.nbRays;
    SourceProxy proxy;
    proxy._shooterRecord = &rouletteIndex;
    proxy._expectedNbRays = split.expectedNbRays;
    proxy._meanWeight = split.meanWeight;
    const Spectrum base = sourceFlux(light) / split.expectedNbRays;
    HaltonPair a(_primes[0], _primes[2]);
    HaltonPair b(_primes[1], _primes[3]);
    // The next draw that gives a ray: none is made once mayDraw() says no,
    // and none after a failed one for which failed() says to stop.
    const auto drawRay = [&](auto mayDraw, auto failed, GePoint3<float>& origin, GeVector3<float>& direction,
                             Spectrum& flux) {
        while (mayDraw()) {
            if (drawLightRay(light, a, b, base, proxy._meanWeight, origin, direction, flux)) return true;
            if (failed()) return false;
        }
        return false;
    };
    // Up to maxRays rays, from draw(origin, direction, flux) until it says
    // no more: in blocks in a pass that traces so (lights are cut only
    // where no ray scatters), else one by one.
    const auto trace = [&](std::uint32_t maxRays, auto draw) -> std::uint32_t {
        const PassContext* context = PassContext::current(*this);
        if (context && context->tracesInBlocks())
            return shootInBlocks(proxy, intersector, maxRays,
                                 [&](std::uint32_t, GePoint3<float>& origin, GeVector3<float>& direction,
                                     Spectrum& flux) { return draw(origin, direction, flux); });
        const Spectrum weight(1.0f, 1.0f, 1.0f);
        std::uint32_t traced = 0;
        Ray ray;
        while (traced < maxRays && draw(ray.origin, ray.direction, ray.flux)) {
            intersector._rejectFace0 = nullptr;
            intersector._rejectFace1 = nullptr;
            traceShotRay(proxy, intersector, ray, weight, _scatterDepthLimit);
            ++traced;
        }
        return traced;
    };
    // The block's draws, each giving a ray or none.
    a.restart(item.firstDraw);
    b.restart(item.firstDraw);
    std::uint32_t draws = 0;
    std::uint32_t traced = trace(item.nbRays, [&](GePoint3<float>& origin, GeVector3<float>& direction, Spectrum& flux) {
        return drawRay([&] { return draws++ < item.nbRays; }, [] { return false; }, origin, direction, flux);
    });
    countRaysShot(*this, _nbRaysShot[light._lightGroup ? 0 : 2], item.nbRays);
    split.traced.fetch_add(traced, std::memory_order_relaxed);
    if (split.blocksLeft.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The last block: the draws that gave no ray are made up for after the
    // blocks, with the redraw bound of a light shot whole.
    traced = split.traced.load(std::memory_order_relaxed);
    if (traced >= split.nbRays) return;
    std::uint32_t failures = split.nbRays - traced;
    const std::uint32_t cap = redrawCap(split.nbRays);
    a.restart(split.firstDraw + split.nbRays);
    b.restart(split.firstDraw + split.nbRays);
    trace(split.nbRays - traced, [&](GePoint3<float>& origin, GeVector3<float>& direction, Spectrum& flux) {
        return drawRay([] { return true; }, [&] { return ++failures > cap; }, origin, direction, flux);
    });
}

// ---------------------------------------------------------------- tracing

std::uint32_t Engine::hitPatchIndex(SdIntersector& intersector) const {
    std::uint16_t flags;
    return hitPatchIndex(intersector, flags);
}

std::uint32_t Engine::hitPatchIndex(SdIntersector& intersector, std::uint16_t& faceFlags) const {
    faceFlags = 0;
    SdFace* face = intersector._hitFace;
    if (!face) return kNoPatch;
    const PassContext* context = PassContext::current(*this);
    const TovFacePatches* table =
        context ? context->getFacePatches() : (_facePatchesValid ? _facePatches.get() : nullptr);
    std::atomic<std::uint32_t>* slot = table ? table->slot(face) : nullptr;
    std::uint32_t entry = 0;
    if (slot) {
        entry = slot->load(std::memory_order_relaxed);
        faceFlags = TovFacePatches::faceFlags(entry);
        const std::uint32_t known = TovFacePatches::patch(entry);
        if (known != TovFacePatches::kUnknown) return known;
    } else {
        faceFlags = face->_flags;
    }
    // Every answer but a descent to a leaf depends on the face alone.
    std::uint32_t index;
    if (!facePatch(*face, index)) {
        slot = nullptr;
        float u, v;
        intersector.getHitFaceParams(u, v);
        index = getPatchIndex(SdFlatNode::from(SdShootingNode::locate(face->_root, u, v)));
        if (index >= _patches.size()) index = kNoPatch;
    }
    if (slot) slot->store(TovFacePatches::withPatch(entry, index), std::memory_order_relaxed);
    return index;
}

bool Engine::facePatch(const SdFace& face, std::uint32_t& index) const {
    index = kNoPatch;
    const SdObject* object = face._object;
    SdShootingNode* root = face._root;
    if (!root || root->isPooled() || !object || (object->_flags & SdObject::NoFaces) ||
        object->_id >= _firstPatch.size())
        return true;
    // Only a face cut into elements needs the hit parameters (which cost a
    // point-to-parameter inversion on quadrilaterals).
    if (!root->isLeaf()) return false;
    index = getPatchIndex(SdFlatNode::from(root));
    if (index >= _patches.size()) index = kNoPatch;
    return true;
}

void Engine::traceShotRay(const SourceProxy& proxy, SdIntersector& intersector, const Ray& ray,
                          const Spectrum& weight, std::uint32_t depth) {
    if (!intersector.intersect(ray.origin, ray.direction, 3.4028235e38f, nullptr)) {
        collectSkyLight(proxy, ray.origin, ray.direction, weight);
        return;
    }
    SdFace* face = intersector._hitFace;
    const GePoint3<float> hitPoint = intersector._hitPoint;
    std::uint16_t faceFlags;
    const std::uint32_t hit = hitPatchIndex(intersector, faceFlags);
    depositFlux(proxy, intersector._hitBackFacing, hit, ray.flux, weight);
    // Only the first face a ray meets may scatter it.
    if ((faceFlags & SdFace::ScattersSpecular) && depth > 0 && _scatterAtFlaggedFaces) {
        GeVector3<float> newDirection(0.0f, 0.0f, 1.0f);
        Spectrum ws;
        scatterAtSurface(intersector, ray.direction, newDirection, ws);
        Spectrum w2 = ws * weight;
        if (applyRussianRoulette(*proxy._shooterRecord, w2)) {
            intersector._rejectFace0 = face;
            intersector._rejectFace1 = nullptr;
            Ray scattered;
            scattered.direction = newDirection;
            scattered.origin = hitPoint;
            scattered.flux = ray.flux;
            traceShotRay(proxy, intersector, scattered, w2, depth - 1);
        }
    }
    if (faceFlags & SdFace::BlocksRays) return;
    intersector._rejectFace0 = face;
    intersector._rejectFace1 = nullptr;
    passThrough(proxy, intersector, hitPoint, ray.direction, ray.flux, weight);
}

void Engine::passThrough(const SourceProxy& proxy, SdIntersector& intersector, GePoint3<float> origin,
                         const GeVector3<float>& direction, const Spectrum& flux, const Spectrum& weight) {
    for (;;) {
        if (!intersector.intersect(origin, direction, 3.4028235e38f, nullptr)) break;
        SdFace* face = intersector._hitFace;
        std::uint16_t faceFlags;
        const std::uint32_t hit = hitPatchIndex(intersector, faceFlags);
        depositFlux(proxy, intersector._hitBackFacing, hit, flux, weight);
        if (faceFlags & SdFace::BlocksRays) return;
        origin = intersector._hitPoint;
        intersector._rejectFace0 = face;
        intersector._rejectFace1 = nullptr;
    }
    collectSkyLight(proxy, origin, direction, weight);
}

void Engine::collectSkyLight(const SourceProxy& proxy, const GePoint3<float>& origin,
                             const GeVector3<float>& direction, const Spectrum& weight) {
    // Only rays of patches collect sky light.
    if (!proxy._fromPatch) return;
    TovPatch& shooter = _patches[proxy._patchIndex];
    const float f = shooter.element->_area / proxy._expectedNbRays * kPi;
    const SdEnvironment* sky = _scene->getEnvironment();
    Spectrum a, b;
    if (sky && !skyMode() && !(_state == INCREMENTAL && _nbIncrementalSteps > 0)) {
        a = _sky->evalRadiance(*sky, origin, direction, 1);
        b = _sky->evalRadiance(*sky, origin, direction, 0);
    }
    // Without sky light both terms are zero and take no lock.
    deposit(*this, PassContext::current(*this), proxy._patchIndex, a * weight * f);
    const Spectrum stepSky = b * weight * f;
    if (stepSky.r != 0.0f || stepSky.g != 0.0f || stepSky.b != 0.0f) {
        LkLockGuard guard(_lockPool[proxy._patchIndex % _lockPool.getSize()]);
        shooter.stepSkyFlux += stepSky;
    }
}

void Engine::depositFlux(const SourceProxy& proxy, SdIntersector& intersector, std::uint32_t hit,
                         const Spectrum& flux, const Spectrum& weight) {
    depositFlux(proxy, intersector._hitBackFacing, hit, flux, weight);
}

void Engine::depositFlux(const SourceProxy& proxy, bool backFacing, std::uint32_t hit, const Spectrum& flux,
                         const Spectrum& weight) {
    PassContext* context = PassContext::current(*this);
    const std::uint32_t nbPatches = context ? context->getNbPatches() : _patches.size();
    if (hit >= nbPatches) return;
    if (backFacing) {
        const TovPatch& h = _patches[hit];
        if (!(h.flags & TovPatch::HasTwin)) return;
        hit = h.twinIndex;
        if (hit >= nbPatches) return;
    }
    const bool regular = context ? context->isRegular() : _state == REGULAR;
    if (regular && proxy._fromPatch) {
        const std::uint32_t s = proxy._patchIndex;
        const TovPatch& sp = _patches[s];
        const TovPatch& hp = _patches[hit];
        const float as = sp.element->_area;
        const float ah = hp.element->_area;
        if (!(as + ah > 0.0f)) return;
        const float ws = as / (as + ah);
        if (sp.flags & TovPatch::Reflecting) deposit(*this, context, hit, flux * weight * ws);
        if ((hp.flags & TovPatch::Reflecting) && ah > 0.0f) {
            XO_ASSERT_AT("tovengine", 0, proxy._expectedNbRays > 0);
            deposit(*this, context, s, hp.radiosity * weight * (ws * (as / ah) / proxy._expectedNbRays));
        }
        return;
    }
    if (proxy._fromPatch && !(_patches[proxy._patchIndex].flags & TovPatch::Reflecting)) return;
    deposit(*this, context, hit, flux * weight);
}

// ---------------------------------------------------------------- scattering

bool Engine::applyRussianRoulette(std::uint32_t& counter, Spectrum& weight) {
    const float power = std::fabs(weight.b) * 0.33333334f + std::fabs(weight.g) * 0.33333334f +
                        std::fabs(weight.r) * 0.33333334f;
    if (!(power > 0.0f)) return false;
    if (power >= _roulettePowerThreshold) return true;
    const float x = radicalInverse(counter, 3);
    ++counter;
    const float q = _rouletteKillProbability;
    if (x >= q) {
        weight *= 1.0f / (1.0f - q);
        return true;
    }
    return false;
}

void Engine::scatterAtSurface(SdIntersector& intersector, const GeVector3<float>& incoming,
                              GeVector3<float>& newDirection, Spectrum& weight) {
    SdFace* face = intersector._hitFace;
    SdObject* object = face->_object;
    SdMaterial* material = object->_materials.at(face->_material);
    const DiBrdf* reflection = material->getBrdf();
    const DiBtdf* transmission = material->getBtdf();
    const bool back = intersector._hitBackFacing;
    const bool twoSided = face->isTwoSided();
    if (back && !twoSided && !transmission) {
        weight = Spectrum();
        return;
    }
    float u, v;
    intersector.getHitFaceParams(u, v);
    float lu = u, lv = v;
    SdShootingNode* leaf = SdShootingNode::locate(face->_root, lu, lv);

    float tu, tv;
    SdFace::evalTexCoord(face, u, v, tu, tv);
    GeVector3<float> n = SdFace::evalNormal(face, u, v);
    const GePoint3<float> position = SdFace::evalPosition(face, u, v);
    GeVector3<float> g = n;
    if (object->_meshPtr && face->_cornerNodes[0]) {
        const Point3 hn = object->_meshPtr->getFaceNormal(int(face->_cornerNodes[0]->_hostFace));
        g = GeVector3<float>(hn.x, hn.y, hn.z);
    }
    RadiosityShadeContext context(std::uint32_t(_scene->getTime()), 0);
    std::uint32_t hostFace = 0;
    float s = 0.0f, t = 0.0f;
    SdFace::toHostTriangle(face, u, v, hostFace, s, t);
    context.SetupFromFace(face, hostFace, s, t, Point2(tu, tv), Point3(position.x, position.y, position.z),
                          Point3(g.x, g.y, g.z), Point3(n.x, n.y, n.z), std::uint8_t(back ? 0 : 1));
    if (back) {
        n = -n;
        g = -g;
    }
    DiSurfPoint point;
    point.u = tu;
    point.v = tv;

    bool transmit;
    float pChoice = 1.0f;
    if (back && !twoSided) {
        transmit = true;
    } else if (!transmission) {
        transmit = false;
    } else {
        Spectrum rs = reflection->specularReflectance(point, &context);
        Spectrum ts = transmission->specularReflectance(point, &context);
        const Spectrum limit = material->evaluateLimit(point, &context);
        clampSurfaceTerms(SdFlatNode::from(leaf), rs, ts, limit);
        float pr = 0.0f;
        for (int c = 0; c < 3; ++c) {
            const float sum = std::max(rs[c] + ts[c], 1e-6f);
            pr += std::fabs(rs[c] / sum) * 0.33333334f;
        }
        const float x = radicalInverse(std::uint32_t(_scatterSampleIndex++), 5);
        transmit = x >= pr;
        pChoice = transmit ? 1.0f - pr : pr;
    }
    HaltonPair generator(_primes[2], _primes[0]);
    generator.restart(std::uint32_t(_scatterSampleIndex++));
    Spectrum value;
    float density = 0.0f;
    const GeVector3<float> out = -incoming;
    if (transmit && transmission)
        newDirection = transmission->sampleSpecular(generator, point, n, g, out, &context, value, density);
    else if (!transmit)
        newDirection = reflection->sampleSpecular(generator, point, n, g, out, &context, value, density);
    float c = -n.dot(incoming);
    if (c < 0.0f) c = -g.dot(incoming);
    const float denominator = density * pChoice;
    weight = denominator > 0.0f ? value * (std::fabs(c) / denominator) : Spectrum();
}

} // namespace Xo
