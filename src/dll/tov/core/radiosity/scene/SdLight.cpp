/*
 * Carries a scene light from construction, out of explicit data or a face, through sampling and
 * scaling to a light-library instance, and saves and loads it in chunks. All constructors end in
 * the first one, which derives the preshoot flag last. The distribution supplies the emission
 * pattern and the optional geometry the shape; without geometry the light sits at its position.
 * createLightInstance joins both with the intensity into an LtLightInstance. load gathers the
 * chunks first and checks them before it constructs a light.
 */
#include "dll/tov/core/radiosity/scene/SdLight.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/ExBase.h"
#include "dll/tov/core/radiosity/distributions/DiFactories.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/support/IOError.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtLight.h"

namespace Xo {

namespace {

// Accuracy a ln(n) + b: 0.2 at 2 samples, 0.8 at 1024. Computed once, a
// before b.
const float kAccuracySlope = 0.6f / (std::log(1024.0f) - std::log(2.0f));
// Each doubling of the samples adds 0.6 / 9, about 0.067. The offset is therefore about 0.133, and
// the default of 32 samples gives about 0.467.
const float kAccuracyOffset = 0.2f - kAccuracySlope * std::log(2.0f);

float largestChannel(const SdLight::Spectrum& c)
{
    if (c.r >= c.g && c.r >= c.b) return c.r;
    return c.g >= c.b ? c.g : c.b;
}

// The fields of one fields chunk, with the defaults of what older chunk
// forms lack.
struct Fields {
    std::uint32_t id = 0;
    float position[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 1};
    float intensity[3] = {0, 0, 0};
    std::uint8_t isSource = 0;
    std::uint8_t componentFlag = 0;
    std::uint8_t lightGroup = 0;
    std::uint8_t preshoot = 0;
    float reservedValue = 0.0f;
    std::uint8_t pointSource = 0;
    std::uint16_t nbSamples = 32;
};

Fields readFields(ILoad* load, std::uint16_t id)
{
    std::uint32_t size = 0;
    switch (id) {
    // The sizes are packed sums: V0 has ten floats and three bytes, 43; V1 adds the 4-byte id, 47;
    // V2 a byte and a float, 52; V3 a byte and a 16-bit count, 55. They must agree with the reads
    // below, which follow the order in which save puts the fields.
    case SdLightChunk::FieldsV0: size = 43; break;
    case SdLightChunk::FieldsV1: size = 47; break;
    case SdLightChunk::FieldsV2: size = 52; break;
    default: size = 55; break;
    }
    SdRecordReader c(load, size);
    Fields f;
    if (id != SdLightChunk::FieldsV0) f.id = c.get<std::uint32_t>();
    for (float& x : f.position) x = c.get<float>();
    for (float& x : f.orientation) x = c.get<float>();
    for (float& x : f.intensity) x = c.get<float>();
    f.isSource = c.get<std::uint8_t>();
    f.componentFlag = c.get<std::uint8_t>();
    f.lightGroup = c.get<std::uint8_t>();
    if (id == SdLightChunk::FieldsV2 || id == SdLightChunk::FieldsV3) {
        f.preshoot = c.get<std::uint8_t>();
        f.reservedValue = c.get<float>();
    }
    if (id == SdLightChunk::FieldsV3) {
        f.pointSource = c.get<std::uint8_t>();
        f.nbSamples = c.get<std::uint16_t>();
    }
    return f;
}

// A face light looks along the normal of the host face of its corner-0 node.
GeQuaternion3<float> faceOrientation(const SdFace* face)
{
    GeQuaternion3<float> q;
    q.aim(GeVector3<float>(0.0f, 0.0f, 1.0f), SdFace::getPlaneNormal(face));
    return q;
}

} // namespace

// _rotation caches the matrix of _orientation for sampleEmission, so code that changes one has to
// update the other. finishFlags runs in the body because it reads _isSource and _intensity, which
// must be set by then.
SdLight::SdLight(const LiString& name, const GePoint3<float>& position, const GeQuaternion3<float>& orientation,
                 std::unique_ptr<SdSourceGeometry> geometry, std::unique_ptr<DiDdf> distribution,
                 const Spectrum& intensity, std::uint8_t preshoot, float reservedValue, std::uint8_t isSource,
                 std::uint8_t componentFlag, std::uint8_t lightGroup, std::uint8_t pointSource,
                 std::uint16_t nbSamples)
    : _name(name),
      _id(0),
      _position(position),
      _orientation(orientation),
      _rotation(orientation.getMatrix()),
      _geometry(std::move(geometry)),
      _distribution(std::move(distribution)),
      _intensity(intensity),
      _isSource(isSource),
      _componentFlag(componentFlag),
      _lightGroup(lightGroup),
      _inPreshoot(0),
      _pointSource(pointSource),
      _nbSamples(nbSamples),
      _reservedValue(reservedValue),
      _face(nullptr)
{
    finishFlags(preshoot);
}

// Takes over the caller's distribution and leaves that pointer empty. There is no geometry, so
// getPosition gives the same point for any (u, v).
SdLight::SdLight(const LiString& name, const GePoint3<float>& position, const GeQuaternion3<float>& orientation,
                 std::unique_ptr<DiDdf>& distribution, const Spectrum& intensity, std::uint8_t preshoot,
                 float reservedValue, std::uint8_t isSource, std::uint8_t componentFlag, std::uint8_t lightGroup,
                 std::uint8_t pointSource, std::uint16_t nbSamples)
    : SdLight(name, position, orientation, nullptr, std::move(distribution), intensity, preshoot, reservedValue,
              isSource, componentFlag, lightGroup, pointSource, nbSamples)
{
}

// The face must already have its owner, area and corner nodes, since the position, orientation and
// intensity are computed from them. Emission is multiplied by the area: (2, 1, 0) on an area of 3
// gives intensity (6, 3, 0).
SdLight::SdLight(SdFace* face, std::uint8_t preshoot, float reservedValue, std::uint8_t isSource,
                 std::uint8_t componentFlag, std::uint8_t lightGroup, std::uint8_t pointSource,
                 std::uint16_t nbSamples)
    : SdLight(LiString(), SdFace::getCentroid(face), faceOrientation(face), SdSourceGeometry::createFromFace(face),
              std::make_unique<DiLambertianDdf>(), face->_object->getFaceEmission(face) * face->_area, preshoot,
              reservedValue, isSource, componentFlag, lightGroup, pointSource, nbSamples)
{
    // Set after the delegation, which clears it. The destructor does not release the face.
    _face = face;
}

SdLight::~SdLight()
{
    _distribution.reset();
    _geometry.reset();
}

void SdLight::finishFlags(std::uint8_t preshoot)
{
    _inPreshoot = (preshoot && _isSource) ? 1 : 0;
    // The negated test also clears the flag for a NaN sum. Magnitudes are added so that channels
    // of opposite sign cannot cancel: (1, -1, 0) sums to 2 and keeps the flag.
    if (!(std::fabs(_intensity.r) + std::fabs(_intensity.g) + std::fabs(_intensity.b) > 0.0f)) _inPreshoot = 0;
}

GePoint3<float> SdLight::getPosition(float u, float v) const
{
    return _geometry ? _geometry->getPoint(u, v) : _position;
}

std::uint32_t SdLight::getType() const
{
    // A distribution that is not continuous makes the light directional whatever its geometry.
    if (_distribution && !_distribution->isContinuous()) return TypeDirectional;
    return _geometry ? _geometry->getKind() : TypePoint;
}

GeVector3<float> SdLight::sampleEmission(float u, float v, float& weight) const
{
    float value = 0.0f, density = 0.0f;
    const GeVector3<float> local = _distribution->sampleLocal(u, v, value, density);
    // A value of 0.5 drawn with density 0.25 weighs 2; a zero density gives weight 0 instead of a
    // division by zero. The direction is sampled in the light's own frame and turned by _rotation
    // on return.
    weight = density != 0.0f ? value / density : 0.0f;
    return _rotation * local;
}

void SdLight::scale(float factor)
{
    // Scales about the origin; intensity and orientation keep their values.
    _position *= factor;
    if (_geometry) _geometry->scale(factor);
}

float SdLight::accuracyForSamples(std::uint16_t nbSamples)
{
    // Zero samples count as one, which keeps the logarithm finite and gives just the offset, about
    // 0.133.
    const float n = nbSamples > 0 ? float(nbSamples) : 1.0f;
    return kAccuracySlope * std::log(n) + kAccuracyOffset;
}

LtLightInstance* SdLight::createLightInstance() const
{
    // A null result means the light has nothing to hand to the light library. Otherwise the caller
    // receives the pointer that detach() gives up, and has to release it.
    if (!_distribution) return nullptr;
    LtCastablePtr<LtEmitter> emitter(_distribution->createEmitter());

    Spectrum colour = _intensity;
    if (emitter) {
        // The emitter carries the largest channel; the colour keeps the
        // ratios. A light that is nowhere positive has nothing to preshoot.
        const float m = largestChannel(colour);
        if (!(m > 0.0f)) return nullptr;
        // Intensity (4, 2, 1) gives the emitter 4 and leaves the colour (1, 0.5, 0.25). Without an
        // emitter the colour keeps the full intensity.
        emitter->setIntensity(m);
        colour = Spectrum(colour.r / m, colour.g / m, colour.b / m);
    }

    // World to emitter frame: the distribution's own orientation after the
    // inverse of the light's. The light library expects it with a half turn
    // about x appended; a rotation that is itself that half turn is passed as
    // the flip flag alone.
    const GeQuaternion3<float> qd = _distribution->getOrientation();
    GeQuaternion3<float> qr;
    qr.multiply(qd, _orientation.inverse());
    GeLinearMatrix3<float> matrix;
    bool flip = false;
    // In a unit quaternion an x near 1 or -1 is a half turn about x, and both signs mean the same
    // rotation. Appending another half turn would give the identity, so matrix stays as
    // constructed.
    if (std::fabs(qr.x) > 0.99999f) {
        flip = true;
    } else {
        GeQuaternion3<float> q;
        q.multiply(qr, GeQuaternion3<float>(1.0f, 0.0f, 0.0f, 0.0f));
        matrix = q.getMatrix();
    }

    const Spectrum unit(1.0f, 1.0f, 1.0f);
    const bool groupSet = _lightGroup != 0;
    LtCastablePtr<LtLightInstance> instance;
    // _pointSource wins over the geometry: such a light takes the point branch, placed at
    // _position, even when it has a shape. That branch needs an emitter.
    if (!_pointSource && _geometry) {
        LtCastablePtr<> component(_geometry->createEmitter(unit, colour, emitter.get(), flip, &matrix, nullptr,
                                                           _componentFlag != 0, groupSet, !groupSet));
        if (!component) {
            // A shape without emitter and without area gives no light.
            if (!emitter && _geometry->getKind() == SdSourceGeometry::KindArea) return nullptr;
            // Any other shape that yields no component is an error and throws instead of returning
            // null.
            LtCastable::throwBadCast();
        }
        instance.reset(LtCastTo<LtLightInstance>(component.get(), kLtLightInstanceInterfaceId));
    } else if (emitter) {
        LtCastablePtr<> component(ComponentManager::create(kLtPointLightId));
        LtCastablePtr<LtPointLight> point(LtCastTo<LtPointLight>(component.get(), kLtPointLightInterfaceId));
        point->setup(unit, colour, emitter.get(), flip, matrix, nullptr, _componentFlag != 0, groupSet, !groupSet,
                     _position);
        instance.reset(point.detach());
    } else {
        return nullptr;
    }

    // Sampling settings are optional: the instance is asked first, then the interface translation,
    // and if both give null nothing is adjusted. With 32 samples the accuracy becomes about 0.467
    // and the sample value is divided by 32.
    LtCastable* settings = instance->cast(kLtSamplingSettingsInterfaceId);
    if (!settings) settings = LtTranslateInterface(instance.get(), kLtSamplingSettingsInterfaceId);
    if (settings) {
        LtCastablePtr<LtSamplingSettings> s(static_cast<LtSamplingSettings*>(settings));
        const float n = _nbSamples > 0 ? float(_nbSamples) : 1.0f;
        s->setAccuracy(accuracyForSamples(_nbSamples));
        s->setSampleValue(s->getSampleValue() / n);
    }
    return instance.detach();
}

void SdLight::save(SdPersistenceContext&, ISave* save) const
{
    if (!_distribution) Assertions::throwAssertionFailed(sourceBaseName(__FILE__), __LINE__, "!_distribution.isNull()");

    {
        DiSaveChunk chunk(save, SdLightChunk::Name);
        // The written length includes the terminating zero.
        diWrite(save, _name.getChars(), static_cast<ULONG>(_name.getLength() + 1));
    }
    {
        // The order has to match readFields, and the record is written in the newest form.
        // _inPreshoot is the derived flag, not the value once requested. _face is not stored, so a
        // loaded light has none.
        SdRecordWriter w;
        w.put(_id).put(_position.x).put(_position.y).put(_position.z);
        w.put(_orientation.x).put(_orientation.y).put(_orientation.z).put(_orientation.w);
        w.putSpectrum(_intensity);
        w.put(_isSource).put(_componentFlag).put(_lightGroup).put(_inPreshoot).put(_reservedValue);
        w.put(_pointSource).put(_nbSamples);
        diWriteFieldChunk(save, SdLightChunk::FieldsV3, w.data(), w.size());
    }
    // Without geometry the chunk is left out, and load then leaves the geometry null.
    if (_geometry) {
        DiSaveChunk chunk(save, SdLightChunk::Geometry);
        _geometry->save(save);
    }
    {
        DiSaveChunk chunk(save, SdLightChunk::Distribution);
        DiDdfFactory::save(*_distribution, save);
    }
}

std::unique_ptr<SdLight> SdLight::load(SdPersistenceContext& context, ILoad* load)
{
    std::string name;
    Fields fields;
    bool haveFields = false;
    std::unique_ptr<SdSourceGeometry> geometry;
    std::unique_ptr<DiDdf> distribution;

    // Chunks may come in any order; a repeated one replaces the earlier, and an unknown id is
    // passed over. The light is built after the loop because its constructor needs the fields,
    // shape and distribution together.
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        switch (chunk.id()) {
        case SdLightChunk::Name:
            name = diReadChunkString(load, kSdMaxNameBytes);
            break;
        case SdLightChunk::FieldsV0:
        case SdLightChunk::FieldsV1:
        case SdLightChunk::FieldsV2:
        case SdLightChunk::FieldsV3:
            fields = readFields(load, chunk.id());
            haveFields = true;
            break;
        case SdLightChunk::Geometry:
            geometry = SdSourceGeometry::load(context, load);
            break;
        case SdLightChunk::Distribution:
            distribution = DiDdfFactory::load(context, load);
            break;
        default:
            break;
        }
    }
    // Name and geometry may be missing; the fields and the distribution may not.
    if (!haveFields || !distribution) throwIOError(IO_ERROR);

    const Fields& f = fields;
    // What the solver and the light library do with a light must not fail
    // later for what the file holds: positions and intensities are finite,
    // the orientation is a rotation, the shape is finite, and a light that
    // is not a point source has a shape that can emit its distribution.
    auto finite = [](const float* v, int n) {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(v[i])) return false;
        return true;
    };
    // The squares are summed in double, where even the largest float squared does not overflow.
    // The range test below is negated so that NaN fails it, and an all-zero orientation is
    // rejected as well.
    const double normSq = double(f.orientation[0]) * f.orientation[0] + double(f.orientation[1]) * f.orientation[1] +
                          double(f.orientation[2]) * f.orientation[2] + double(f.orientation[3]) * f.orientation[3];
    if (!finite(f.position, 3) || !finite(f.intensity, 3) || !(normSq > 1e-12 && normSq < 1e12))
        throwIOError(IO_ERROR);
    if (geometry) {
        const GeAlignedBox3<float> box = geometry->getBounds();
        const float corners[6] = {box.getMin().x, box.getMin().y, box.getMin().z,
                                  box.getMax().x, box.getMax().y, box.getMax().z};
        if (!finite(corners, 6) || !std::isfinite(geometry->getArea())) throwIOError(IO_ERROR);
        if (!f.pointSource) {
            // A sphere only ever emits as a point; a line needs an emitter.
            if (geometry->getKind() == SdSourceGeometry::KindSphere) throwIOError(IO_ERROR);
            if (geometry->getKind() == SdSourceGeometry::KindLine) {
                // This emitter is created just for the null test and is not kept for the light.
                LtCastablePtr<LtEmitter> emitter(distribution->createEmitter());
                if (!emitter) throwIOError(IO_ERROR);
            }
        }
    }
    // The constructor derives the preshoot flag again, so a stored flag is dropped if the light is
    // no source or its intensity is zero.
    auto light = std::make_unique<SdLight>(
        LiString(name), GePoint3<float>(f.position[0], f.position[1], f.position[2]),
        GeQuaternion3<float>(f.orientation[0], f.orientation[1], f.orientation[2], f.orientation[3]),
        std::move(geometry), std::move(distribution), Spectrum(f.intensity[0], f.intensity[1], f.intensity[2]),
        f.preshoot, f.reservedValue, f.isSource, f.componentFlag, f.lightGroup, f.pointSource, f.nbSamples);
    // The constructor sets the id to 0, so the stored one is put back here; a V0 record has none
    // and keeps 0.
    light->_id = f.id;
    return light;
}

} // namespace Xo
