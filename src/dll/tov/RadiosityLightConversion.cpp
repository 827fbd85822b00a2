/*
 * Turns host light nodes into engine lights and tests whether a light converted earlier still
 * matches its node. Both paths start from describeHostLight, which reduces a node to a kind, a
 * frame, a flux and the values of its distribution and shape. ConvertLight builds from that
 * description, and LightStillMatches compares it with the record and the engine light. A rule
 * changed for only one of the two would make untouched lights look changed, or hide a real change.
 * A kind combines distribution, shape and a switched-off mark; 0 means there is nothing to
 * convert.
 */
#include "dll/tov/RadiosityLightConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dll/tov/MeshingParameters.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiSpotDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "platform/host/CustAttrib.h"
#include "platform/host/GenLight.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/SkyLight.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtWeb.h"
#include "platform/win/MbsICmp.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;
using Vector = GeVector3<float>;
using Quaternion = GeQuaternion3<float>;

// Halves a full cone angle and converts it to radians in one step: 90 degrees becomes about 0.785,
// which is 45 degrees.
constexpr double kPiOver360 = 0.008726646;
constexpr double kDegreesToRadians = 0.017453292;
constexpr double kFourPi = 12.566371;
constexpr double kTwoPi = 6.283185307179586;

Vector toVector(const Point3& p) { return Vector(p.x, p.y, p.z); }

GePoint3<float> toPoint(const Point3& p) { return GePoint3<float>(p.x, p.y, p.z); }

bool isZero(const Vector& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

Quaternion axisAngle(const Vector& axis, double radians)
{
    Quaternion q;
    q.setAxisAngle(axis, float(radians));
    return q;
}

// The web's rotation in the light frame: about x, then y, then z.
Quaternion webRotation(const PhotometricLight& light)
{
    const Quaternion qx = axisAngle(Vector(1, 0, 0), light.GetWebRotateX() * kDegreesToRadians);
    const Quaternion qy = axisAngle(Vector(0, 1, 0), light.GetWebRotateY() * kDegreesToRadians);
    const Quaternion qz = axisAngle(Vector(0, 0, 1), light.GetWebRotateZ() * kDegreesToRadians);
    return qz * qy * qx;
}

// The file name a loaded web was read under; empty when unknown.
std::string webFileName(const WebDdf& web)
{
    const RCShdPtr<WebDdf::WebData>& data = web.getWebData();
    if (!data) return {};
    LtWeb* component = WebDdf::WebData::getComponent(data);
    if (!component) return {};
    LtCastablePtr<> photometric(component->getPhotometricData());
    if (!photometric) return {};
    // The object is asked for the interface directly first; the translation is tried only if it
    // does not offer it.
    LtCastable* cast = photometric->cast(kLtPhotometricDataInterfaceId);
    if (!cast) cast = LtTranslateInterface(photometric.get(), kLtPhotometricDataInterfaceId);
    LtCastablePtr<LtPhotometricData> info(static_cast<LtPhotometricData*>(cast));
    return info && info->getFileName() ? std::string(info->getFileName()) : std::string();
}

Spectrum scaled(const Color& c, double flux)
{
    return Spectrum(float(c.r * flux), float(c.g * flux), float(c.b * flux));
}

// What the host light asks for, as far as creation and the update test
// share it.
struct HostLight {
    std::uint16_t kind = 0;  // 0: not convertible (no light, off, no emitter)
    LightFrame frame;
    Spectrum flux;
    bool exposureDependent = false;
    float exponent = 0.0f;  // spot lobes
    float maximumAngle = 0.0f;
    // Photometric webs: the file and the web's rotation in the light frame.
    std::string webFile;
    Quaternion webRotation;
    // Shaped photometric lights: the points in world space.
    int nbShapePoints = 0;
    GePoint3<float> shape[4];
    // Directional lights: the emitter.
    std::unique_ptr<SdQuadrilateralSourceGeometry> emitter;
    bool sky = false;
};

// The lobe values must be set before the flux, which is integrated over exactly that lobe. Only
// standard spots come through here; photometric ones take their flux from the host and no
// exposure.
void describeSpot(HostLight& h, float hotspot, float falloff, double intensity, double exposure, Color colour)
{
    h.exponent = spotExponent(hotspot);
    h.maximumAngle = spotMaximumAngle(falloff);
    h.flux = scaled(colour, spotFlux(intensity, h.exponent, h.maximumAngle) * exposure);
}

// Each early return before a kind is set leaves it at 0, which callers read as nothing to convert.
// The validity interval is narrowed by the frame and, for standard lights, by the evaluated light
// state.
HostLight describeHostLight(INode* node, TimeValue t, float unitScale, double exposure,
                            const std::vector<const SdObject*>& objects, Interval& validity)
{
    HostLight h;
    Object* object = node ? node->EvalWorldState(t).obj : nullptr;
    auto* light = dynamic_cast<LightObject*>(object);
    if (!light || light->SuperClassID() != LIGHT_CLASS_ID) return h;
    h.frame = computeLightFrame(node, t, unitScale, validity);

    // A light that is both a GenLight and photometric is left to the photometric branch further
    // down, which does not apply the exposure scale.
    if (auto* standard = dynamic_cast<GenLight*>(light); standard && !PhotometricLight::IsPhotometric(light)) {
        LightState state;
        standard->EvalLightState(t, validity, &state);
        if (!state.on) return h;
        const Color colour = standard->GetRGBColor(t);
        const double intensity = standard->GetIntensity(t);
        if (state.type == SPOT_LGT) {
            describeSpot(h, standard->GetHotspot(t), standard->GetFallsize(t), intensity, exposure, colour);
            h.kind = LightKind::StandardSpot;
            h.exposureDependent = true;
        } else if (state.type == DIRECT_LGT) {
            auto* placement =
                static_cast<IDirectionalPlacement*>(light->GetInterface(DIRECTIONAL_PLACEMENT_INTERFACE));
            // A copy, because fitting the emitter may move it. The frame keeps the node's own
            // position, which is what the engine light stores and the update test compares.
            GePoint3<float> emitterPosition = h.frame.position;
            h.emitter = BuildDirectionalEmitter(objects, emitterPosition, h.frame.orientation,
                                                placement && placement->IsMovable());
            if (!h.emitter) return h;
            // A light without the placement interface counts as scaled by exposure and as not
            // movable.
            const bool scales = !placement || placement->ScalesFlux();
            // Intensity is taken per unit of emitter area: a 10 by 20 emitter at intensity 0.5
            // gives 100 times the colour, before exposure.
            h.flux = scaled(colour, double(h.emitter->getArea()) * intensity * (scales ? exposure : 1.0));
            h.kind = LightKind::Directional | (scales ? LightKind::DirectionalScaled : LightKind::DirectionalUnscaled);
            h.exposureDependent = scales;
        } else {
            // An omni light sends its intensity over the full sphere, so intensity 1 gives a flux
            // of about 12.57 before exposure.
            h.flux = scaled(colour, exposure * intensity * kFourPi);
            h.kind = LightKind::StandardOmni;
            h.exposureDependent = true;
        }
        return h;
    }

    if (!light->GetUseLight()) return h;
    if (auto* sky = static_cast<ISkyLight*>(light->GetInterface(SKY_LIGHT_INTERFACE))) {
        // A sky light needs no flux or shape here. The two modes are separate kinds, so switching
        // the mode shows up as a changed kind in the update test.
        h.sky = true;
        h.kind = sky->GetMode() ? LightKind::SkyModeOn : LightKind::SkyModeOff;
        return h;
    }
    auto* photometric = dynamic_cast<PhotometricLight*>(light);
    if (!photometric) return h;

    Color colour = photometric->GetRGBColor(t);
    const Color filter = photometric->GetRGBFilter(t);
    // The filter acts channel by channel: colour 0.5 through filter 0.5 leaves 0.25 of the flux in
    // that channel.
    colour = Color(colour.r * filter.r, colour.g * filter.g, colour.b * filter.b);
    const double flux = photometric->GetResultingFlux(t);
    h.flux = scaled(colour, flux);
    switch (photometric->GetDistribution()) {
    case PhotometricLight::SPOTLIGHT_DIST:
        h.exponent = spotExponent(photometric->GetHotspot(t));
        h.maximumAngle = spotMaximumAngle(photometric->GetFallsize(t));
        h.kind = LightKind::Spot;
        break;
    case PhotometricLight::DIFFUSE_DIST: h.kind = LightKind::Diffuse; break;
    case PhotometricLight::WEB_DIST:
        h.kind = LightKind::Web;
        h.webFile = photometric->GetWebFileName();
        h.webRotation = webRotation(*photometric);
        break;
    default: h.kind = LightKind::Isotropic; break;
    }

    // At most four shape points; one or none is a point light.
    Point3 points[4];
    // The limit protects the four-element arrays should the light report more points than were
    // asked for.
    const int n = std::min(photometric->GetShape(points, 4), 4);
    if (n <= 1) {
        h.kind |= LightKind::PointShape;
    } else {
        Matrix3 tm = node->GetObjectTM(t);
        for (int i = 0; i < n; ++i) {
            // The points go to world space first and are scaled after that, as the light's
            // position is, so both end up in the same units.
            const Point3 world = tm.PointTransform(points[i]) * unitScale;
            h.shape[i] = toPoint(world);
        }
        h.nbShapePoints = n;
        h.kind |= std::uint16_t(n);  // 2 line, 3 triangle, 4 quadrilateral
    }
    return h;
}

std::unique_ptr<SdSourceGeometry> shapeGeometry(const HostLight& h)
{
    switch (h.nbShapePoints) {
    case 2: return std::make_unique<LineSourceGeometry>(h.shape[0], h.shape[1]);
    case 3: return std::make_unique<SdTriangularSourceGeometry>(h.shape[0], h.shape[1], h.shape[2]);
    case 4: return std::make_unique<SdQuadrilateralSourceGeometry>(h.shape[0], h.shape[1], h.shape[2], h.shape[3]);
    // Point lights and standard lights have no geometry, and the engine light is then built with
    // none.
    default: return nullptr;
    }
}

// The shape points a geometry holds, in the order the shape gave them.
int geometryPoints(const SdSourceGeometry* geometry, GePoint3<float> (&out)[4])
{
    // The ends of the line are read at parameters 0 and 1, matching the two points shapeGeometry
    // was given. A null or unknown geometry ends in 0 points, which the update test sees as a
    // changed shape.
    if (auto* line = dynamic_cast<const LineSourceGeometry*>(geometry)) {
        out[0] = line->getPoint(0.0f, 0.0f);
        out[1] = line->getPoint(1.0f, 0.0f);
        return 2;
    }
    if (auto* triangle = dynamic_cast<const SdTriangularSourceGeometry*>(geometry)) {
        std::copy_n(triangle->_p, 3, out);
        return 3;
    }
    if (auto* quad = dynamic_cast<const SdQuadrilateralSourceGeometry*>(geometry)) {
        std::copy_n(quad->_p, 4, out);
        return 4;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------- change tests

bool quaternionsDiffer(const Quaternion& a, const Quaternion& b)
{
    // An absolute tolerance is enough because the components of a unit quaternion lie between -1
    // and 1.
    return std::fabs(a.x - b.x) > 1e-6f || std::fabs(a.y - b.y) > 1e-6f || std::fabs(a.z - b.z) > 1e-6f ||
           std::fabs(a.w - b.w) > 1e-6f;
}

bool pointsDiffer(const GePoint3<float>& a, const GePoint3<float>& b)
{
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i) largest = std::max({largest, std::fabs(a[i]), std::fabs(b[i])});
    // One tolerance serves all three axes, taken from the largest coordinate of either point.
    // Around 1000 a shift of up to 0.001 is ignored even on an axis whose value is near zero. Two
    // points at the origin have tolerance 0 and still count as equal, since the comparison is
    // strict.
    const float tolerance = 1e-6f * largest;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance) return true;
    return false;
}

// The tolerance is relative, so there is no lower limit near zero: 0 and 1e-9 differ, while 0 and
// 0 are equal because the comparison is strict.
bool floatsDiffer(float a, float b)
{
    // On the larger magnitude: with the larger value, two equal negative
    // numbers would have a negative tolerance and always differ.
    return std::fabs(a - b) > 1e-6f * std::max(std::fabs(a), std::fabs(b));
}

bool spectraDiffer(const Spectrum& a, const Spectrum& b)
{
    return floatsDiffer(a.r, b.r) || floatsDiffer(a.g, b.g) || floatsDiffer(a.b, b.b);
}

// ---------------------------------------------------------------- spot lobes

float clampSpotAngle(float degrees)
{
    if (!(degrees > 0.5f)) return 0.5f;  // NaN too
    return degrees < 180.0f ? degrees : 180.0f;
}

// Solves cos(a)^n = 0.5 for n, where a is half the hotspot angle, so the lobe has half its peak
// intensity at the edge of the hotspot. A hotspot of 90 degrees gives log(0.5) / log(0.7071) = 2.
float spotExponent(float hotspotDegrees)
{
    // The clamp keeps the division finite. At 0.5 degrees the cosine is still below 1, so its
    // logarithm is not zero; at 180 degrees the rounded constant lands just under a quarter turn
    // and the cosine stays positive.
    const double c = std::cos(double(clampSpotAngle(hotspotDegrees)) * kPiOver360);
    return float(std::log(0.5) / std::log(c));
}

float spotMaximumAngle(float falloffDegrees)
{
    return float(double(clampSpotAngle(falloffDegrees)) * kPiOver360);
}

// Integral of intensity * cos^n over the cone up to the maximum angle. Intensity 1, exponent 2 and
// a 60 degree half angle give 2 pi / 3 * (1 - 0.125), about 1.83.
double spotFlux(double intensity, float exponent, float maximumAngle)
{
    const double e1 = double(exponent) + 1.0;
    return kTwoPi * intensity / e1 * (1.0 - std::pow(std::cos(double(maximumAngle)), e1));
}

// ---------------------------------------------------------------- frame

LightFrame computeLightFrame(INode* node, TimeValue t, float unitScale, Interval& validity)
{
    const Matrix3 tm = node->GetObjectTM(t, &validity);
    const Vector row0 = toVector(tm.GetRow(0));
    const Vector row1 = toVector(tm.GetRow(1));
    // The host light shines along its negative z axis. If scaling has flattened that row to zero,
    // the cross product of the other two gives the direction, and if that is zero too the light
    // points straight down.
    Vector direction = -toVector(tm.GetRow(2));
    if (isZero(direction)) direction = row1.cross(row0);
    if (isZero(direction)) direction = Vector(0, 0, -1);

    LightFrame frame;
    const Point3 position = tm.GetTrans() * unitScale;
    // Only the position is scaled to system units; the orientation needs just the directions of
    // the rows.
    frame.position = toPoint(position);

    Quaternion aim;
    // aim alone turns -z onto the light direction but leaves the turn about that direction open.
    // The roll is therefore measured from the node's x axis as seen in the aimed frame: an x axis
    // found along +y there means a quarter turn.
    aim.aim(Vector(0, 0, -1), direction);
    const Quaternion toAimFrame = aim.inverse();
    const Vector x = toAimFrame.rotate(row0);
    double roll;
    if (x.x != 0.0f || x.y != 0.0f) {
        roll = std::atan2(double(x.y), double(x.x));
    } else {
        // The x axis lies along the light: the y axis, turned back a
        // quarter, stands in for it.
        const Vector y = toAimFrame.rotate(row1);
        roll = std::atan2(-double(y.x), double(y.y));
    }
    const Quaternion spin = axisAngle(Vector(0, 0, 1), roll);
    const Quaternion halfTurn(1.0f, 0.0f, 0.0f, 0.0f);  // pi about x, exactly
    // Applied from right to left. The half turn sends +z to -z, the spin leaves that axis alone
    // and the aim brings it onto the light direction, so in the finished frame the light shines
    // along +z. BuildDirectionalEmitter relies on this when it treats negative z as behind the
    // light.
    frame.orientation = aim * spin * halfTurn;
    return frame;
}

// ---------------------------------------------------------------- custom attribute

void ReadLightCustomAttribute(Object* light, TimeValue t, bool& switchedOff, std::uint16_t& sampleCount,
                              Interval& validity)
{
    // Without a matching attribute the outputs keep the caller's values, so they must be set to
    // their defaults beforehand. The first attribute that offers the interface decides; later ones
    // are not read.
    ICustAttribContainer* container = light ? light->GetCustAttribContainer() : nullptr;
    if (!container) return;
    for (int i = 0; i < container->GetNumCustAttribs(); ++i) {
        CustAttrib* attrib = container->GetCustAttrib(i);
        auto* radiosity = attrib ? static_cast<ILightRadiosityAttribute*>(
                                       attrib->GetInterface(LIGHT_RADIOSITY_ATTRIBUTE_INTERFACE))
                                 : nullptr;
        if (!radiosity) continue;
        switchedOff = !radiosity->IsIncluded(t, validity);
        const int n = radiosity->GetSampleCount(t, validity);
        // Kept within what 16 bits hold and never zero: 0 becomes 1, and 70000 becomes 65535.
        sampleCount = std::uint16_t(std::clamp(n, 1, 65535));
        return;
    }
}

// ---------------------------------------------------------------- directional emitter

std::vector<const SdObject*> sceneObjects(const SdScene* scene)
{
    std::vector<const SdObject*> objects;
    // No scene gives an empty list, with which a directional light finds no emitter. Null entries
    // may occur in the list; the emitter fitting skips them.
    if (!scene) return objects;
    objects.reserve(scene->getNbObjects());
    for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i) objects.push_back(scene->getObject(i));
    return objects;
}

std::unique_ptr<SdQuadrilateralSourceGeometry> BuildDirectionalEmitter(const std::vector<const SdObject*>& objects,
                                                                       GePoint3<float>& position,
                                                                       const Quaternion& orientation, bool movable)
{
    // The mesh vertices are bounded in the light's own frame, where z runs along the rays. The x
    // and y bounds give the rectangle from which parallel rays cover all the geometry, and z tells
    // whether any of it lies behind the emitter plane.
    const Quaternion toLight = orientation.inverse();
    constexpr float inf = std::numeric_limits<float>::infinity();
    float lo[3] = {inf, inf, inf};
    float hi[3] = {-inf, -inf, -inf};
    bool any = false;
    for (const SdObject* object : objects) {
        if (!object || (object->_flags & SdObject::NoFaces) || !object->_meshPtr) continue;
        const Mesh& mesh = *object->_meshPtr;
        for (int i = 0; i < mesh.getNumVerts(); ++i) {
            const Point3& v = mesh.verts[std::size_t(i)];
            const Vector local = toLight.rotate(Vector(v.x - position.x, v.y - position.y, v.z - position.z));
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], local[a]);
                hi[a] = std::max(hi[a], local[a]);
            }
            any = true;
        }
    }
    // No geometry, or none with an extent across the light: no emitter.
    if (!any || !(hi[0] > lo[0]) || !(hi[1] > lo[1])) return nullptr;
    // One sum tests all six bounds, since a single infinite or NaN value makes it non-finite.
    if (!std::isfinite(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) return nullptr;

    if (lo[2] <= 0.0f) {
        if (!movable) return nullptr;
        // Something lies at or behind the plane, so the emitter backs off until the nearest vertex
        // is one unit in front. With a lowest z of -4 it moves by -5, which puts that vertex at 1.
        // The shift runs along the rays, so the x and y bounds stay valid. A light that may not
        // move gets no emitter instead.
        const Vector back = orientation.rotate(Vector(0.0f, 0.0f, lo[2] - 1.0f));
        position = GePoint3<float>(position.x + back.x, position.y + back.y, position.z + back.z);
    }
    auto corner = [&](float x, float y) {
        const Vector w = orientation.rotate(Vector(x, y, 0.0f));
        return GePoint3<float>(position.x + w.x, position.y + w.y, position.z + w.z);
    };
    // The corners go round the rectangle in order, not crosswise.
    return std::make_unique<SdQuadrilateralSourceGeometry>(corner(lo[0], lo[1]), corner(hi[0], lo[1]),
                                                           corner(hi[0], hi[1]), corner(lo[0], hi[1]));
}

// ---------------------------------------------------------------- conversion

ConvertedLight ConvertLight(INode* node, const LightConversionContext& ctx)
{
    ConvertedLight result;
    HostLight h = describeHostLight(node, ctx.time, ctx.unitScale, ctx.exposureScale, ctx.objects, result.validity);
    // This also covers a null node, which must not reach the evaluation that follows.
    if (h.kind == 0) return result;
    Object* object = node->EvalWorldState(ctx.time).obj;

    bool switchedOff = false;
    ReadLightCustomAttribute(object, ctx.time, switchedOff, result.sampleCount, result.validity);
    result.exposureDependent = h.exposureDependent;

    if (h.sky) {
        result.kind = h.kind | (switchedOff ? LightKind::SwitchedOff : 0);
        // A sky light lives in the sky environment and returns no engine light. Without an
        // environment only the kind is reported, and the caller can tell from addedSkyLight.
        if (ctx.sky) {
            ctx.sky->addSkyLight(node, std::uint8_t(ctx.shooting ? 1 : 0));
            result.addedSkyLight = true;
        }
        return result;
    }

    Quaternion orientation = h.frame.orientation;
    std::unique_ptr<DiDdf> distribution;
    std::unique_ptr<SdSourceGeometry> geometry;
    const std::uint16_t shape = h.kind & LightKind::ShapeMask;
    switch (h.kind & LightKind::DistributionMask) {
    case LightKind::Spot: distribution = std::make_unique<DiSpotDdf>(h.exponent, h.maximumAngle); break;
    case LightKind::Diffuse: distribution = std::make_unique<DiLambertianDdf>(); break;
    case LightKind::Web: {
        RCShdPtr<WebDdf::WebData> web = WebDdf::loadWebData(h.webFile.c_str(), ctx.mapPaths);
        if (web) {
            distribution = std::make_unique<WebDdf>(web, h.webRotation, orientation);
        } else {
            // A web that cannot be read: a diffuse emitter turned as the web would be.
            orientation = orientation * h.webRotation;
            distribution = std::make_unique<DiLambertianDdf>();
            // The kind must say what was really built, because the record keeps it and
            // LightStillMatches makes the same substitution.
            h.kind = std::uint16_t(LightKind::Diffuse | shape);
        }
        break;
    }
    case LightKind::Directional:
        distribution = std::make_unique<DirectionalDdf>();
        // The fitted emitter becomes the light's geometry, so shapeGeometry is not asked for one.
        geometry = std::move(h.emitter);
        break;
    default: distribution = std::make_unique<DiIsotropicDdf>(); break;
    }
    if (!geometry) geometry = shapeGeometry(h);
    // Put together only after the switch, which may have replaced a web by a diffuse kind.
    result.kind = h.kind | (switchedOff ? LightKind::SwitchedOff : 0);

    auto* lightObject = static_cast<LightObject*>(object);
    // A light switched off by its attribute is still built and carries the flag, so it keeps its
    // place and record in the scene.
    result.light = std::make_unique<SdLight>(
        LiString(node->GetName()), h.frame.position, orientation, std::move(geometry), std::move(distribution),
        h.flux, std::uint8_t(0), 0.0f, std::uint8_t(lightObject->GetUseLight() ? 1 : 0), std::uint8_t(1),
        std::uint8_t(ctx.shooting ? 0 : 1), std::uint8_t(switchedOff ? 1 : 0), result.sampleCount);
    return result;
}

void SetLightShootingFlag(SdLight& light, const MeshingParameters& p)
{
    bool shoots;
    // A light attached to a face follows the switch for self-emitting surfaces, whatever its type.
    if (light.getFace()) {
        shoots = p.includeSelfEmittingLights != 0;
    } else {
        switch (light.getType()) {
        case SdLight::TypePoint: shoots = p.includePointLights != 0; break;
        // A parallel light gives the preshoot no emitter: it would drop the
        // light, and the solver skips lights the preshoot takes. Its rays
        // are shot with the other sources instead.
        case SdLight::TypeDirectional: shoots = false; break;
        case SdLight::TypeArea: shoots = p.includeAreaLights != 0; break;
        case SdLight::TypeLine: shoots = p.includeLinearLights != 0; break;
        default: shoots = false; break;
        }
    }
    const Spectrum& i = light._intensity;
    // Magnitudes are added, so channels of opposite sign cannot cancel out; a fully black light
    // stays out of the preshoot.
    const bool emits = std::fabs(i.r) + std::fabs(i.g) + std::fabs(i.b) > 0.0f;
    light._inPreshoot = std::uint8_t((shoots && light.isSource() && emits) ? 1 : 0);
}

// ---------------------------------------------------------------- update test

LightRecordState lightRecordState(const LightRecord& record)
{
    LightRecordState state;
    state.sceneLight = record.sceneLight;
    state.kind = record.kind;
    state.sampleCount = record.secondKind;
    state.validity = record.validity;
    state.invalidFlags = record.invalidFlags;
    return state;
}

// True means the existing conversion can stay. A node without a record matches as long as it would
// not convert to a light either.
bool LightStillMatches(INode* node, const LightRecordState* record, const LightUpdateContext& ctx)
{
    if (ctx.ignoreLightChanges) return true;
    // A record already marked invalid, by an empty interval or by its flag, is not compared again.
    if (record && (record->validity.Empty() || (record->invalidFlags & 4))) return true;
    const bool hasRecord = record != nullptr;

    Object* object = node ? node->EvalWorldState(ctx.time).obj : nullptr;
    if (!object || object->SuperClassID() != LIGHT_CLASS_ID) return !hasRecord;

    Interval validity = FOREVER;
    // A directional light is fitted afresh to this scene's objects, so geometry that changes the
    // emitter's area changes the flux compared at the end.
    const std::vector<const SdObject*> objects = sceneObjects(ctx.scene);
    HostLight h = describeHostLight(node, ctx.time, ctx.unitScale, ctx.exposureScale, objects, validity);
    // Off, or a directional light without an emitter.
    if (h.kind == 0) return !hasRecord;
    if (!hasRecord) return false;

    const SdLight* light = record->sceneLight;
    Quaternion orientation = h.frame.orientation;
    if ((h.kind & LightKind::DistributionMask) == LightKind::Web) {
        const auto* web = light ? dynamic_cast<const WebDdf*>(light->getDistribution()) : nullptr;
        // Repeats the fallback of ConvertLight. If the engine light holds no web read under this
        // name, a diffuse kind is assumed. A record made by the fallback then matches, while a
        // record of kind Web whose file has changed fails the kind comparison below.
        if (!web || Win::mbsicmp(webFileName(*web).c_str(), h.webFile.c_str()) != 0) {
            orientation = orientation * h.webRotation;
            h.kind = std::uint16_t(LightKind::Diffuse | (h.kind & LightKind::ShapeMask));
        }
    }

    bool switchedOff = false;
    // Set beforehand because a light without the attribute leaves both values untouched.
    std::uint16_t sampleCount = DefaultLightSampleCount;
    ReadLightCustomAttribute(object, ctx.time, switchedOff, sampleCount, validity);
    const std::uint16_t kind = h.kind | (switchedOff ? LightKind::SwitchedOff : 0);
    if (sampleCount != record->sampleCount || kind != record->kind) return false;
    // Only sky records may lack an engine light; the comparisons below dereference it.
    if (!light && !LightKind::isSky(kind)) return false;

    const std::uint16_t distribution = kind & LightKind::DistributionMask;
    switch (kind & LightKind::ShapeMask) {
    case LightKind::PointShape:
    case LightKind::StandardShape:
        // An isotropic point source looks the same however it is turned, so rotating it needs no
        // new conversion.
        if (distribution != LightKind::Isotropic && quaternionsDiffer(orientation, light->_orientation)) return false;
        if (pointsDiffer(h.frame.position, light->_position)) return false;
        break;
    case LightKind::LineShape:
    case LightKind::TriangleShape:
    case LightKind::QuadrilateralShape: {
        // The position is not compared for shaped lights, because their points are already in
        // world space and move with the node.
        if (quaternionsDiffer(orientation, light->_orientation)) return false;
        GePoint3<float> points[4];
        const int n = geometryPoints(light->getGeometry(), points);
        if (n != h.nbShapePoints) return false;
        for (int i = 0; i < n; ++i)
            if (pointsDiffer(h.shape[i], points[i])) return false;
        break;
    }
    case LightKind::DirectionalScaled:
    case LightKind::DirectionalUnscaled:
        // The position compared is the node's own, not that of an emitter moved back behind the
        // geometry.
        if (quaternionsDiffer(orientation, light->_orientation) || pointsDiffer(h.frame.position, light->_position))
            return false;
        break;
    case LightKind::SkyModeOn:
    case LightKind::SkyModeOff: {
        auto* sky = ctx.scene ? dynamic_cast<SkyEnvironment*>(ctx.scene->getEnvironment()) : nullptr;
        // The sky environment decides for its own lights, so neither the distribution nor the flux
        // is compared. Without a sky in the scene the light has to be converted again.
        return sky && sky->updateSkyLight(node);
    }
    default: return false;
    }

    if (distribution == LightKind::Spot) {
        const auto* spot = dynamic_cast<const DiSpotDdf*>(light->getDistribution());
        // Exact comparison works because unchanged angles pass through the same functions as at
        // conversion and give the same floats.
        if (!spot || spot->getExponent() != h.exponent || spot->getMaximumAngle() != h.maximumAngle) return false;
    } else if (distribution == LightKind::Web) {
        const auto* web = dynamic_cast<const WebDdf*>(light->getDistribution());
        if (!web || quaternionsDiffer(web->getOrientation(), h.webRotation) || webFileName(*web) != h.webFile)
            return false;
    }
    // Directional lights: the flux of the rebuilt emitter, which the same
    // geometry sizes alike.
    return !spectraDiffer(h.flux, light->_intensity);
}

} // namespace Xo
