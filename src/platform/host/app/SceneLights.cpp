/*
 * Builds the host light object for a node's "light" member. ReadLight picks a reader by type: the
 * standard reader turns candelas, lumens or lux into a multiplier relative to the physical scale,
 * the photometric one turns candelas into lumens, and the sky reader stores its multiplier without
 * conversion. Readers first limit the keys to those their kind takes, then fill a new object. Both
 * conversions for spots go through SpotLumensPerCandela, so they assume the same lobe. No state is
 * kept between calls.
 */
#include "platform/host/app/SceneLights.h"

#include <cmath>
#include <vector>

#include "platform/host/GenLight.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/SkyLight.h"
#include "platform/host/app/JsonDocument.h"
#include "platform/host/app/SceneFiles.h"
#include "platform/host/app/SceneValues.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxIntensity = 1e12;

// The values double as indices into names and the choice list in readUnits, so the three must keep
// one order.
enum Units { MULTIPLIER, CANDELA, LUMEN, LUX };

// The "units" member among the allowed ones (the first is the default).
Units readUnits(const JsonRef& light, std::initializer_list<Units> allowed)
{
    static const char* const names[] = {"multiplier", "cd", "lm", "lx"};
    const Units fallback = *allowed.begin();
    auto u = light.find("units");
    if (!u)
        return fallback;
    // Tests against all four names first, so a known unit that does not suit the light gets its
    // own message: lux on a spot answers with "multiplier", "cd" and "lm".
    const int i = u->choice({"multiplier", "cd", "lm", "lx"});
    for (Units a : allowed)
        if (a == i)
            return a;
    std::string list;
    for (Units a : allowed)
        list += (list.empty() ? "\"" : ", \"") + std::string(names[a]) + "\"";
    u->fail("this light takes " + list);
}

// Hotspot and falloff (full cone angles in degrees), hotspot within falloff.
void readCone(const JsonRef& light, double defaultHot, double defaultFall, double& hot, double& fall)
{
    hot = light.numberOr("hotspot", defaultHot, 0.001, 179.0);
    // The default falloff widens with the hotspot: a hotspot of 60 alone on a standard spot gives
    // a falloff of 60, not 45. The check below can therefore fail only for a falloff that was
    // written.
    fall = light.numberOr("falloff", std::max(hot, defaultFall), 0.001, 179.0);
    if (fall < hot)
        light.at("falloff").fail("the falloff cone is narrower than the hotspot");
}

// The number of points carries the shape: none for a point, two for a line, four for a rectangle;
// given points pass as they are, one to four of them. Lengths are halved to centre the shape on
// the origin, so a line of length 2 runs from x = -1 to 1.
std::vector<Point3> readShape(const JsonRef& v)
{
    if (v.isString()) {
        if (v.choice({"point"}) == 0)
            return {};
    }
    v.expectObject();
    v.allowKeys({"type", "length", "width", "points"});
    const int type = v.at("type").choice({"point", "line", "rectangle", "points"});
    if (type == 0)
        return {};
    if (type == 3) {
        const JsonRef pts = v.at("points");
        pts.expectSize(1, 4);
        std::vector<Point3> out;
        for (std::size_t i = 0; i < pts.size(); ++i)
            out.push_back(ReadPoint3(pts[i]));
        return out;
    }
    const float l = float(v.at("length").number(1e-9, kMaxCoordinate)) * 0.5f;
    if (type == 1)
        return {Point3(-l, 0.0f, 0.0f), Point3(l, 0.0f, 0.0f)};
    const float w = float(v.at("width").number(1e-9, kMaxCoordinate)) * 0.5f;
    return {Point3(-l, -w, 0.0f), Point3(l, -w, 0.0f), Point3(l, w, 0.0f), Point3(-l, w, 0.0f)};
}

std::shared_ptr<Object> readStandard(const JsonRef& v, LightStateType type, double physicalScale)
{
    if (type == SPOT_LGT)
        v.allowKeys({"type", "on", "color", "intensity", "units", "hotspot", "falloff"});
    else if (type == DIRECT_LGT)
        v.allowKeys({"type", "on", "color", "intensity", "units", "movable", "scalesFlux"});
    else
        v.allowKeys({"type", "on", "color", "intensity", "units"});
    auto light = std::make_shared<GenLight>(type);
    light->SetUseLight(v.booleanOr("on", true));
    if (auto c = v.find("color"))
        light->SetRGBColor(ReadColor(*c, kMaxEmissiveColor));
    double hot = 0.0, fall = 0.0;
    if (type == SPOT_LGT) {
        readCone(v, 43.0, 45.0, hot, fall);
        light->SetHotspot(float(hot));
        light->SetFallsize(float(fall));
    }
    const Units units = type == DIRECT_LGT ? readUnits(v, {MULTIPLIER, LUX}) : readUnits(v, {MULTIPLIER, CANDELA, LUMEN});
    // In cd, or in lx that follows the exposure, the default is the physical scale itself, so
    // after the division below it becomes 1, like the plain multiplier's default.
    double value = v.numberOr("intensity", units == MULTIPLIER ? 1.0 : physicalScale, 0.0, kMaxIntensity);
    // Lumens become candelas before the scale is divided out. An omni of 1256.6 lm over the full
    // sphere is 100 cd, and with a scale of 1500 is stored as 0.0667.
    if (units == LUMEN)
        value /= type == SPOT_LGT ? SpotLumensPerCandela(hot, fall) : 4.0 * kPi;
    // A directional light that does not follow the exposure takes its lux as they stand.
    const bool scalesFlux = type != DIRECT_LGT || v.booleanOr("scalesFlux", true);
    if (units != MULTIPLIER && scalesFlux)
        value /= physicalScale;
    light->SetIntensity(float(value));
    if (type == DIRECT_LGT)
        light->SetPlacement(v.booleanOr("movable", true), scalesFlux);
    return light;
}

std::shared_ptr<Object> readPhotometric(const JsonRef& v, const SceneFiles& files)
{
    v.allowKeys({"type", "on", "color", "filter", "intensity", "units", "distribution", "hotspot", "falloff", "web",
                 "webRotation", "shape"});
    auto light = std::make_shared<PhotometricLight>();
    light->SetUseLight(v.booleanOr("on", true));
    if (auto c = v.find("color"))
        light->SetRGBColor(ReadColor(*c, kMaxEmissiveColor));
    if (auto c = v.find("filter"))
        light->SetRGBFilter(ReadColor(*c));
    int dist = PhotometricLight::ISOTROPIC_DIST;
    if (auto d = v.find("distribution")) {
        static const int kinds[] = {PhotometricLight::ISOTROPIC_DIST, PhotometricLight::SPOTLIGHT_DIST,
                                    PhotometricLight::DIFFUSE_DIST, PhotometricLight::WEB_DIST};
        dist = kinds[d->choice({"isotropic", "spot", "diffuse", "web"})];
    }
    light->SetDistribution(dist);
    double hot = 30.0, fall = 60.0;
    if (dist == PhotometricLight::SPOTLIGHT_DIST) {
        readCone(v, 30.0, 60.0, hot, fall);
        light->SetHotspot(float(hot));
        light->SetFallsize(float(fall));
    } else if (v.has("hotspot") || v.has("falloff")) {
        (v.has("hotspot") ? v.at("hotspot") : v.at("falloff")).fail("only spot distributions have cones");
    }
    if (dist == PhotometricLight::WEB_DIST) {
        const JsonRef web = v.at("web");
        std::string error;
        // The light opens the web later, so the file is checked now, while the scene line can
        // still be named in the error.
        if (!files.exists(web.string(), error))
            web.fail("cannot open \"" + web.string() + "\": " + error);
        light->SetWebFileName(files.resolve(web.string()));
        if (auto r = v.find("webRotation")) {
            r->expectSize(3, 3);
            light->SetWebRotation(float((*r)[0].number(-360.0, 360.0)), float((*r)[1].number(-360.0, 360.0)),
                                  float((*r)[2].number(-360.0, 360.0)));
        }
    } else if (v.has("web") || v.has("webRotation")) {
        (v.has("web") ? v.at("web") : v.at("webRotation")).fail("only web distributions have a web");
    }
    if (auto s = v.find("shape"))
        light->SetShape(readShape(*s));

    const Units units = readUnits(v, {LUMEN, CANDELA});
    double value = v.numberOr("intensity", 1500.0, 0.0, kMaxIntensity);
    if (units == CANDELA) {
        // Candelas become lumens according to the distribution: 100 cd is 1256.6 lm isotropic and
        // 314.2 lm diffuse. The web case needs no break because fail throws; its "units" key must
        // exist, as the default is lumens.
        switch (dist) {
        case PhotometricLight::SPOTLIGHT_DIST: value *= SpotLumensPerCandela(hot, fall); break;
        case PhotometricLight::DIFFUSE_DIST: value *= kPi; break;
        case PhotometricLight::WEB_DIST: v.at("units").fail("a web light's intensity is its flux in lm");
        default: value *= 4.0 * kPi; break;
        }
    }
    light->SetFlux(float(value));
    return light;
}

std::shared_ptr<Object> readSky(const JsonRef& v)
{
    v.allowKeys({"type", "on", "model", "color", "multiplier", "horizon", "ground", "rays", "scaled", "mode"});
    const SkyModel model = v.has("model") && v.at("model").choice({"uniform", "gradient"}) == 1 ? SkyModel::Gradient
                                                                                                  : SkyModel::Uniform;
    auto sky = std::make_shared<SkyLightObject>(model);
    sky->SetUseLight(v.booleanOr("on", true));
    if (auto c = v.find("color"))
        sky->SetColor(ReadColor(*c, kMaxEmissiveColor));
    if (auto c = v.find("horizon"))
        sky->SetHorizonColor(ReadColor(*c, kMaxEmissiveColor));
    if (auto c = v.find("ground"))
        sky->SetGroundColor(ReadColor(*c, kMaxEmissiveColor));
    sky->SetMultiplier(float(v.numberOr("multiplier", 1.0, 0.0, kMaxIntensity)));
    sky->SetRays(int(v.integerOr("rays", 15, 1, 1000)));
    sky->SetScaled(v.booleanOr("scaled", true));
    sky->SetMode(v.booleanOr("mode", false));
    return sky;
}

} // namespace

// Solves cos(hotspot / 2)^e = 0.5, so intensity falls to half at the edge of the hotspot. Dividing
// by 360 halves the full angle and converts to radians at once. A hotspot of 60 gives e = 4.82;
// one of 0 would divide by ln 1 = 0, which readCone's lower limit prevents.
double SpotExponent(double hotspotDegrees)
{
    return std::log(0.5) / std::log(std::cos(hotspotDegrees * kPi / 360.0));
}

// Integral of cos^e over the cone out to the falloff edge, for one candela on the axis. Hotspot 60
// and falloff 90 give about 0.936 lm per cd, so 936 lm correspond to 1000 cd.
double SpotLumensPerCandela(double hotspotDegrees, double falloffDegrees)
{
    const double e = SpotExponent(hotspotDegrees);
    const double a = falloffDegrees * kPi / 360.0;
    return 2.0 * kPi / (e + 1.0) * (1.0 - std::pow(std::cos(a), e + 1.0));
}

std::shared_ptr<Object> ReadLight(const JsonRef& v, const SceneFiles& files, double physicalScale)
{
    v.expectObject();
    // The case numbers follow the order of the names; default is "sky". The physical scale goes
    // only to the standard lights.
    switch (v.at("type").choice({"omni", "spot", "directional", "photometric", "sky"})) {
    case 0: return readStandard(v, OMNI_LGT, physicalScale);
    case 1: return readStandard(v, SPOT_LGT, physicalScale);
    case 2: return readStandard(v, DIRECT_LGT, physicalScale);
    case 3: return readPhotometric(v, files);
    default: return readSky(v);
    }
}
