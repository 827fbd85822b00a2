// Worker-side kernels of the shooting passes: allocation walks, ray
// sampling from patches and lights, tracing with deposits, surface
// scattering and Russian roulette.
#include <cmath>

#include "base/RnHalton.h"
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

namespace Xo {

namespace {

constexpr float kPi = 3.1415927f;
constexpr std::uint32_t kNoPatch = 0xFFFFFFFFu;

// Redraws of a sampler that keeps failing are bounded by this many per
// wanted sample (plus a constant), so a degenerate shooter cannot hang a pass.
std::uint32_t redrawCap(std::uint32_t wanted) { return 64u + 8u * wanted; }

} // namespace

void tovElementToFaceParams(const TovPatch& patch, float u, float v, float& fu, float& fv) {
    if (patch.element && patch.element->isTriangle() && u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    fu = patch.uo + patch.size * u;
    fv = patch.vo + patch.size * v;
}

bool Engine::isSkyPass() const { return _state == INCREMENTAL && _nbIncrementalSteps == 0 && _illumComp == 1; }

bool Engine::skyMode() const {
    const SdEnvironment* sky = _scene->getEnvironment();
    return sky && _sky->getMode(*sky);
}

void Engine::addPatchFlux(std::uint32_t patch, const Spectrum& flux) {
    LkLockGuard guard(_lockPool[patch % _lockPool.getSize()]);
    _patches[patch].passFlux += flux;
}

// ---------------------------------------------------------------- pass bodies

void Engine::shootSecondarySources(SdIntersector& intersector, RayCalc& rayCalc) {
    TOV_ENTRY("Engine::shootSecondarySources", 0);
    const bool skyPass = isSkyPass();
    if (skyPass && skyMode()) return;
    const std::uint32_t n = _patches.size();
    long claimed = _nextPatch++;
    std::uint32_t processed = 0, shot = 0;
    double raySum = 0.0;
    for (std::uint32_t i = 0; i < n && claimed < long(n); ++i) {
        const TovPatch& p = _patches[i];
        bool takesPart;
        Spectrum flux;
        if (skyPass) {
            takesPart = (p.flags & TovPatch::Receiving) != 0;
            flux = _skyFluxPerPatch;
        } else {
            takesPart = (p.flags & (TovPatch::Reflecting | TovPatch::Receiving)) != 0;
            if (p.flags & TovPatch::Reflecting) flux = p.radiosity;
        }
        if (takesPart) rayCalc.allocate(flux);
        if (long(i) != claimed) continue;
        if (takesPart) {
            ++processed;
            const std::uint32_t r = rayCalc.getNbRays();
            if (r > 0) {
                ++shot;
                raySum += r;
                shootFromPatch(i, intersector, r, rayCalc.getExpectedNbRays(), _scatterDepthLimit);
            }
            if (pollStop()) break;
        }
        claimed = _nextPatch++;
    }
    TOV_TRACE(0) << "Processed " << processed << " patches; " << shot << " shot using " << raySum << " rays ";
}

void Engine::shootPrimarySources(SdIntersector& intersector, RayCalc& rayCalc) {
    TOV_ENTRY("Engine::shootPrimarySources", 0);
    const bool groupSet = _illumComp == 0;
    const std::size_t n = _sources.size();
    long claimed = _nextObject++;
    std::uint32_t processed = 0;
    double raySum = 0.0;
    for (std::size_t j = 0; j < n && claimed < long(n); ++j) {
        TovSource& source = _sources[j];
        const bool takesPart = source.light && sourceTakesPart(*source.light);
        if (takesPart) rayCalc.allocate(sourceFlux(*source.light));
        if (long(j) != claimed) continue;
        if (takesPart && (source.light->_lightGroup != 0) == groupSet) {
            ++processed;
            const std::uint32_t r = rayCalc.getNbRays();
            if (r > 0) {
                raySum += r;
                shootFromSource(source, intersector, r, rayCalc.getExpectedNbRays(), _scatterDepthLimit);
            }
            if (pollStop()) break;
        }
        claimed = _nextObject++;
    }
    TOV_TRACE(0) << "Processed " << processed << " sources using " << raySum << " rays ";
}

// ---------------------------------------------------------------- shooters

bool Engine::sampleShootingRay(TovPatch& patch, GePoint3<float>& origin, GeVector3<float>& direction) {
    RnHaltonBiRng<float> a(_primes[0], _primes[2]);
    RnHaltonBiRng<float> b(_primes[1], _primes[3]);
    a.restart(patch.sampleIndex);
    b.restart(patch.sampleIndex);
    ++patch.sampleIndex;
    RnUniformSphericalRng<float> sphere(b);
    float u = 0.0f, v = 0.0f;
    a.getSample(u, v);
    float fu, fv;
    tovElementToFaceParams(patch, u, v, fu, fv);
    const SdFace* face = patch.element->_face;
    origin = SdFace::evalPosition(face, fu, fv);
    float x, y, z;
    sphere.getSampleXYZ(x, y, z);
    const GeVector3<float> n = SdFace::evalNormal(face, fu, fv);
    const GeVector3<float> s(x, y, z);
    GeVector3<float> d = (patch.flags & TovPatch::FrontSide) ? s + n : s - n;
    const float len = d.length();
    if (!(len > 0.0f)) return false;
    direction = d / len;
    return true;
}

void Engine::shootFromPatch(std::uint32_t patchIndex, SdIntersector& intersector, std::uint32_t nbRays,
                            float expectedNbRays, std::uint32_t depthLimit) {
    XO_ASSERT_AT("tovengine", 0, expectedNbRays > 0);
    TovPatch& patch = _patches[patchIndex];
    SourceProxy proxy;
    proxy._shooterRecord = &patch.sampleIndex;
    proxy._patchIndex = patchIndex;
    proxy._fromPatch = true;
    proxy._expectedNbRays = expectedNbRays;
    proxy._meanWeight = 1.0f;
    Ray ray;
    ray.flux = patch.radiosity / expectedNbRays;
    const Spectrum weight(1.0f, 1.0f, 1.0f);
    std::uint32_t traced = 0, failures = 0;
    const std::uint32_t cap = redrawCap(nbRays);
    while (traced < nbRays) {
        if (sampleShootingRay(patch, ray.origin, ray.direction)) {
            intersector._rejectFace0 = nullptr;
            intersector._rejectFace1 = nullptr;
            traceShotRay(proxy, intersector, ray, weight, depthLimit);
            ++traced;
        } else if (++failures > cap) {
            break;
        }
    }
    _nbRaysShot[1] += long(nbRays);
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
        RnHaltonBiRng<float> c(_primes[1], _primes[3]);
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

void Engine::shootFromSource(TovSource& source, SdIntersector& intersector, std::uint32_t nbRays,
                             float expectedNbRays, std::uint32_t depthLimit) {
    RnHaltonBiRng<float> a(_primes[0], _primes[2]);
    RnHaltonBiRng<float> b(_primes[1], _primes[3]);
    a.restart(source.sampleIndex);
    b.restart(source.sampleIndex);
    const SdLight& light = *source.light;
    // Every scene light has a distribution; one that lost it emits nothing.
    if (!light._distribution) {
        source.sampleIndex += nbRays;
        _nbRaysShot[light._lightGroup ? 0 : 2] += long(nbRays);
        return;
    }
    const SourceProxy proxy = makeSourceProxy(source, nbRays, expectedNbRays);
    source.sampleIndex += nbRays;
    XO_ASSERT_AT("tovengine", 0, expectedNbRays > 0);
    const Spectrum base = sourceFlux(light) / expectedNbRays;
    const Spectrum weight(1.0f, 1.0f, 1.0f);
    std::uint32_t traced = 0, failures = 0;
    const std::uint32_t cap = redrawCap(nbRays);
    while (traced < nbRays) {
        float s1, s2, t1, t2, w;
        a.getSample(s1, s2);
        b.getSample(t1, t2);
        Ray ray;
        ray.origin = light.getPosition(s1, s2);
        ray.direction = light.sampleEmission(t1, t2, w);
        if (w > 0.0f) {
            ray.flux = base * (w / proxy._meanWeight);
            intersector._rejectFace0 = nullptr;
            intersector._rejectFace1 = nullptr;
            traceShotRay(proxy, intersector, ray, weight, depthLimit);
            ++traced;
        } else if (++failures > cap) {
            break;
        }
    }
    _nbRaysShot[light._lightGroup ? 0 : 2] += long(nbRays);
}

// ---------------------------------------------------------------- tracing

std::uint32_t Engine::hitPatchIndex(SdIntersector& intersector) const {
    SdFace* face = intersector._hitFace;
    if (!face || !face->_root || face->_root->isPooled()) return kNoPatch;
    const SdObject* object = face->_object;
    if (!object || (object->_flags & SdObject::NoFaces) || object->_id >= _firstPatch.size()) return kNoPatch;
    float u, v;
    if (face->isTriangle()) {
        u = intersector._hitU;
        v = intersector._hitV;
    } else {
        intersector.getHitParams(u, v);
    }
    SdShootingNode* leaf = SdShootingNode::locate(face->_root, u, v);
    const std::uint32_t index = getPatchIndex(SdFlatNode::from(leaf));
    return index < _patches.size() ? index : kNoPatch;
}

void Engine::traceShotRay(const SourceProxy& proxy, SdIntersector& intersector, const Ray& ray,
                          const Spectrum& weight, std::uint32_t depth) {
    bool first = true;
    GePoint3<float> origin = ray.origin;
    const GeVector3<float> direction = ray.direction;
    for (;;) {
        if (!intersector.intersect(origin, direction, 3.4028235e38f, nullptr)) break;
        SdFace* face = intersector._hitFace;
        const GePoint3<float> hitPoint = intersector._hitPoint;
        depositFlux(proxy, intersector, hitPatchIndex(intersector), ray.flux, weight);
        if (first && _scatterAtFlaggedFaces && (face->_flags & SdFace::ScattersSpecular) && depth > 0) {
            GeVector3<float> newDirection(0.0f, 0.0f, 1.0f);
            Spectrum ws;
            scatterAtSurface(intersector, direction, newDirection, ws);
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
        if (face->_flags & SdFace::BlocksRays) return;
        origin = hitPoint;
        intersector._rejectFace0 = face;
        intersector._rejectFace1 = nullptr;
        first = false;
    }
    // The ray left the scene: rays of patches collect sky light.
    if (!proxy._fromPatch) return;
    TovPatch& shooter = _patches[proxy._patchIndex];
    const float f = shooter.element->_area / proxy._expectedNbRays * kPi;
    const SdEnvironment* sky = _scene->getEnvironment();
    Spectrum a, b;
    if (sky && !_sky->getMode(*sky) && !(_state == INCREMENTAL && _nbIncrementalSteps > 0)) {
        a = _sky->evalRadiance(*sky, origin, direction, 1);
        b = _sky->evalRadiance(*sky, origin, direction, 0);
    }
    LkLockGuard guard(_lockPool[proxy._patchIndex % _lockPool.getSize()]);
    shooter.passFlux += a * weight * f;
    shooter.stepSkyFlux += b * weight * f;
}

void Engine::depositFlux(const SourceProxy& proxy, SdIntersector& intersector, std::uint32_t hit,
                         const Spectrum& flux, const Spectrum& weight) {
    if (hit >= _patches.size()) return;
    if (intersector._hitBackFacing) {
        if (!(_patches[hit].flags & TovPatch::HasTwin)) return;
        hit = _patches[hit].twinIndex;
        if (hit >= _patches.size()) return;
    }
    if (_state == REGULAR && proxy._fromPatch) {
        const std::uint32_t s = proxy._patchIndex;
        const float as = _patches[s].element->_area;
        const float ah = _patches[hit].element->_area;
        if (!(as + ah > 0.0f)) return;
        const float ws = as / (as + ah);
        if (_patches[s].flags & TovPatch::Reflecting) addPatchFlux(hit, flux * weight * ws);
        if ((_patches[hit].flags & TovPatch::Reflecting) && ah > 0.0f) {
            XO_ASSERT_AT("tovengine", 0, proxy._expectedNbRays > 0);
            addPatchFlux(s, _patches[hit].radiosity * weight * (ws * (as / ah) / proxy._expectedNbRays));
        }
        return;
    }
    if (proxy._fromPatch && !(_patches[proxy._patchIndex].flags & TovPatch::Reflecting)) return;
    addPatchFlux(hit, flux * weight);
}

// ---------------------------------------------------------------- scattering

bool Engine::applyRussianRoulette(std::uint32_t& counter, Spectrum& weight) {
    const float power = std::fabs(weight.b) * 0.33333334f + std::fabs(weight.g) * 0.33333334f +
                        std::fabs(weight.r) * 0.33333334f;
    if (!(power > 0.0f)) return false;
    if (power >= _roulettePowerThreshold) return true;
    RnVanDerCorputRng<float> draw(3, counter);
    ++counter;
    const float x = draw.sample();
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
    if (face->isTriangle()) {
        u = intersector._hitU;
        v = intersector._hitV;
    } else {
        intersector.getHitParams(u, v);
    }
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
        RnVanDerCorputRng<float> draw(5, std::uint32_t(_scatterSampleIndex++));
        const float x = draw.sample();
        transmit = x >= pr;
        pChoice = transmit ? 1.0f - pr : pr;
    }
    RnHaltonBiRng<float> generator(_primes[2], _primes[0]);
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
