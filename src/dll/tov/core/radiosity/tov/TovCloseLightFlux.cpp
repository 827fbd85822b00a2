#include "dll/tov/core/radiosity/tov/TovCloseLightFlux.h"

#include <algorithm>
#include <cmath>

#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/tov/TovEngineImp.h"
#include "dll/tov/core/radiosity/tov/TovLightInstance.h"
#include "platform/lights/LtLight.h"
#include "resmgt/BlockArray.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;
using P3 = GePoint3<double>;
using V3 = GeVector3<double>;

// A light counts as close to an element nearer than this many element
// diameters: farther, the corner mean is within a fraction of a percent
// even where a low light's irradiance falls off as 1 / r^3.
constexpr double kCloseDiameters = 5.0;
// The integration splits a triangle larger than this share of its distance
// from the light, at most kPointDepth times (a point light's irradiance
// peaks on the scale of its height).
constexpr double kSplitRatio = 0.5;
constexpr int kPointDepth = 10;
// Corners are bounded by the sum over the preshot lights only while they
// are few.
constexpr std::size_t kMaxBoundingLights = 32;

P3 toDouble(const GePoint3<float>& p) { return P3(p.x, p.y, p.z); }
GePoint3<float> toFloat(const P3& p) { return GePoint3<float>(float(p.x), float(p.y), float(p.z)); }

double channelSum(const Spectrum& s) { return double(s.r) + double(s.g) + double(s.b); }

// A preshot light: point lights get terms, every light bounds the corners.
struct PreshotLight {
    LtLightInstance* instance;  // one reference owned here
    bool point;
    P3 position;                // of a point light
};

// Seven-point rule of degree 5 on a triangle.
struct Rule7 {
    double a[7], b[7], w[7];
    Rule7() {
        const double s = std::sqrt(15.0);
        const double a1 = (6.0 - s) / 21.0, b1 = (9.0 + 2.0 * s) / 21.0, w1 = (155.0 - s) / 1200.0;
        const double a2 = (6.0 + s) / 21.0, b2 = (9.0 - 2.0 * s) / 21.0, w2 = (155.0 + s) / 1200.0;
        const double pa[7] = {1.0 / 3, a1, a1, b1, a2, a2, b2};
        const double pb[7] = {1.0 / 3, a1, b1, a1, a2, b2, a2};
        const double pw[7] = {9.0 / 40, w1, w1, w1, w2, w2, w2};
        for (int i = 0; i < 7; ++i) a[i] = pa[i], b[i] = pb[i], w[i] = pw[i];
    }
};

const Rule7& rule7() {
    static const Rule7 rule;
    return rule;
}

Spectrum unshadowed(const PreshotLight& l, const P3& p, const GeVector3<float>& n) {
    return l.instance->unshadowed(toFloat(p), n);
}

// The light's unshadowed irradiance integrated over triangle a b c.
Spectrum integrate(const PreshotLight& l, const P3& a, const P3& b, const P3& c, const GeVector3<float>& n,
                   int depth) {
    const double diameter = std::max({(b - a).length(), (c - b).length(), (a - c).length()});
    const P3 centre((a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0, (a.z + b.z + c.z) / 3.0);
    if (depth < kPointDepth && diameter > kSplitRatio * (centre - l.position).length()) {
        const P3 ab = a + (b - a) * 0.5, bc = b + (c - b) * 0.5, ca = c + (a - c) * 0.5;
        return integrate(l, a, ab, ca, n, depth + 1) + integrate(l, ab, b, bc, n, depth + 1) +
               integrate(l, ca, bc, c, n, depth + 1) + integrate(l, ab, bc, ca, n, depth + 1);
    }
    const double area = 0.5 * (b - a).cross(c - a).length();
    if (!(area > 0.0)) return Spectrum();
    const Rule7& r = rule7();
    double sr = 0.0, sg = 0.0, sb = 0.0;
    for (int i = 0; i < 7; ++i) {
        const double u = r.a[i], v = r.b[i], t = 1.0 - u - v;
        const P3 q(t * a.x + u * b.x + v * c.x, t * a.y + u * b.y + v * c.y, t * a.z + u * b.z + v * c.z);
        const Spectrum e = unshadowed(l, q, n);
        sr += r.w[i] * double(e.r), sg += r.w[i] * double(e.g), sb += r.w[i] * double(e.b);
    }
    return Spectrum(float(sr * area), float(sg * area), float(sb * area));
}

// The corners of a patch's element, in the order of its vertex ids.
int elementCorners(const TovPatch& patch, P3* out) {
    const SdFlatNode* e = patch.element;
    const int n = e->getNbCorners();
    static const float params[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    static const float triangleParams[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    for (int k = 0; k < n; ++k) {
        const float* uv = n == 3 ? triangleParams[k] : params[k];
        float fu, fv;
        tovElementToFaceParams(patch, uv[0], uv[1], fu, fv);
        out[k] = toDouble(SdFace::evalPosition(e->_face, fu, fv));
    }
    return n;
}

} // namespace

void TovCloseLightFlux::rebuild(const SdScene& scene, const BlockArray<TovPatch>& patches) {
    _entries.clear();
    if (!scene.usesShootingMeshes()) return;
    // Every preshot light bounds the corners; point lights get terms.
    // Luminous faces light no point beyond their exitance, and a lit room
    // has many of them: they get none.
    std::vector<PreshotLight> lights;
    bool anyPoint = false;
    auto releaseAll = [&lights] {
        for (PreshotLight& l : lights) l.instance->release();
    };
    for (std::uint32_t i = 0; i < scene.getNbLights(); ++i) {
        const SdLight* light = scene.getLight(i);
        if (!light || !light->isInPreshoot()) continue;
        LtLightInstance* instance = tovCreateLightInstance(*light);
        if (!instance) continue;
        const bool point = !light->_face || light->_pointSource;
        lights.push_back({instance, point, toDouble(light->_position)});
        anyPoint = anyPoint || point;
    }
    // The sky adds to the corners what no light bounds.
    const SdEnvironment* sky = scene.getEnvironment();
    const bool boundCorners = !(sky && sky->getMode() != 0) && lights.size() <= kMaxBoundingLights;

    try {
        for (std::uint32_t i = 0; i < patches.size() && anyPoint; ++i) {
            const TovPatch& patch = patches[i];
            const SdFlatNode* e = patch.element;
            if (!e || !e->_face || e->isExcluded() || !(e->_area > 0.0f)) continue;
            const SdObject* object = e->_face->_object;
            if (!object || object->_directValues.empty()) continue;
            const bool backSide = !(patch.flags & TovPatch::FrontSide);

            P3 c[4];
            const int n = elementCorners(patch, c);
            double diameter = 0.0;
            for (int a = 0; a < n; ++a)
                for (int b = a + 1; b < n; ++b) diameter = std::max(diameter, (c[a] - c[b]).length());
            P3 centre(0.0, 0.0, 0.0);
            for (int k = 0; k < n; ++k) centre = centre + c[k].toVector() * (1.0 / n);
            GeVector3<float> normal = SdFace::getPlaneNormal(e->_face);
            if (backSide) normal = -normal;

            Entry* entry = nullptr;
            for (const PreshotLight& l : lights) {
                if (!l.point || !((centre - l.position).length() < kCloseDiameters * diameter)) continue;
                Spectrum corners;
                for (int k = 0; k < n; ++k) corners += unshadowed(l, c[k], normal);
                const Spectrum cornerMean = corners * (e->_area / float(n));
                Spectrum integral = integrate(l, c[0], c[1], c[2], normal, 0);
                if (n == 4) integral += integrate(l, c[0], c[2], c[3], normal, 0);
                // Nothing reaches the element (it faces away, or the light
                // lies in its plane).
                if (!(channelSum(cornerMean) > 0.0) && !(channelSum(integral) > 0.0)) continue;
                // The triangles' area against the element's own (a warped
                // quadrilateral's two halves differ from it).
                double triangles = 0.5 * (c[1] - c[0]).cross(c[2] - c[0]).length();
                if (n == 4) triangles += 0.5 * (c[2] - c[0]).cross(c[3] - c[0]).length();
                if (triangles > 0.0) integral = integral * float(double(e->_area) / triangles);
                if (!entry) entry = &_entries[key(e, backSide)];
                entry->terms.push_back({cornerMean, integral, l.instance->countsInSecondSet()});
            }
            if (entry && boundCorners) {
                for (int k = 0; k < n; ++k)
                    for (const PreshotLight& l : lights) entry->cornerBound += unshadowed(l, c[k], normal);
                entry->bounded = true;
            }
        }
    } catch (...) {
        releaseAll();
        throw;
    }
    releaseAll();
}

TovCloseLightFlux::Spectrum TovCloseLightFlux::correct(const Entry& entry, int valueSet, const Spectrum* corners,
                                                       int n, float area) {
    Spectrum sum;
    for (int k = 0; k < n; ++k) sum += corners[k];
    if (entry.bounded && valueSet == 0) {
        const Spectrum& b = entry.cornerBound;
        sum = Spectrum(std::min(sum.r, b.r), std::min(sum.g, b.g), std::min(sum.b, b.b));
    }
    const Spectrum plain = sum * (area / float(n));
    Spectrum t, f;
    for (const Term& term : entry.terms)
        if (valueSet == 0 || term.inSecondSet) {
            t += term.cornerMean;
            f += term.integral;
        }
    // est: what the corners give, t and f: the close lights' corner mean
    // and integral. Corners holding less than t are in part shadowed: the
    // element gets f in the proportion they are lit. Corners holding more
    // keep the rest as it is when it is bounded (other lights' light);
    // unbounded, it may be the close lights' interpolated overshoot too, so
    // an overshoot f < t scales the whole estimate down.
    auto correct = [&entry, valueSet](double est, double t, double f) {
        if (!(t > 0.0)) return est;  // corners that see none of the close lights
        if (est <= t) return f * (est / t);
        if ((entry.bounded && valueSet == 0) || f >= t) return est + (f - t);
        return est * (f / t);
    };
    return Spectrum(float(std::max(correct(plain.r, t.r, f.r), 0.0)), float(std::max(correct(plain.g, t.g, f.g), 0.0)),
                    float(std::max(correct(plain.b, t.b, f.b), 0.0)));
}

} // namespace Xo
