/*
 * Gives the emitting shapes of lights their sample points, bounds, areas, saved form and light
 * instances. A shape is built from a luminous face's corners or read back from a stream, where the
 * tag chunk picks the class and that class's constructor then reads the data chunk at the same
 * level. Reading therefore depends on the tag being written before the data. The shapes made of
 * corners share small helpers that take a point array and a count. When a light instance is
 * requested, triangles and quadrilaterals become area lights if there is an emitter, and otherwise
 * parallel beams that keep only the area and direction.
 */
#include "dll/tov/core/radiosity/scene/SdSourceGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/core/radiosity/scene/SdPersistenceContext.h"
#include "dll/tov/support/IOError.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtLight.h"

namespace Xo {

namespace {

using Spectrum = SdSourceGeometry::Spectrum;

// Longest tag accepted on reading, NUL included.
constexpr std::size_t MaxTagBytes = 256;

// Ties need no special care because equal channels give the same answer. For (0.2, 0.8, 0.5) the
// first test fails and the second picks 0.8.
float largestChannel(const Spectrum& c)
{
    if (c.r >= c.g && c.r >= c.b) return c.r;
    return c.g >= c.b ? c.g : c.b;
}

// The cross product's length is the area of the parallelogram on the two edges, so half of it is
// the triangle. Perpendicular edges of 2 and 3 give 0.5 * 6 = 3. Collinear corners give 0, and the
// winding does not matter.
float triangleArea(const GePoint3<float>& a, const GePoint3<float>& b, const GePoint3<float>& c)
{
    return 0.5f * (b - a).cross(c - a).length();
}

// The null case relies on a default-constructed matrix being the identity.
GeLinearMatrix3<float> orientationOrIdentity(const GeLinearMatrix3<float>* orientation)
{
    return orientation ? *orientation : GeLinearMatrix3<float>();
}

// A parallel beam standing for a shape without emitter: the flux of the
// colour's largest channel spread over the shape's area. The beam travels
// along the emitter frame's +z axis brought back to the world: the
// orientation maps (w.x, -w.y, -w.z) into that frame, so the world axis is
// the half turn of the orientation's third row.
LtCastable* createDiffuseArea(const Spectrum& unitColour, const Spectrum& colour,
                              const GeLinearMatrix3<float>* orientation, bool componentFlag, bool groupSet,
                              bool groupClear, float area)
{
    // Written as a negated comparison so that a NaN area is turned away together with zero and
    // negative ones, before the division by area below.
    if (!(area > 0.0f)) return nullptr;
    Spectrum c = colour;
    const float m = largestChannel(c);
    // Splits the colour into a tint whose largest channel is 1 and a strength m, which goes into m
    // / area. Colour (2, 4, 1) over area 8 gives tint (0.5, 1, 0.25) and density 0.5. A black
    // colour skips the division and stays black.
    if (m > 0.0f) c *= 1.0f / m;
    LtCastablePtr<> component(ComponentManager::create(kLtDiffuseAreaLightId));
    LtCastablePtr<LtDiffuseAreaLight> light(
        LtCastTo<LtDiffuseAreaLight>(component.get(), kLtDiffuseAreaLightInterfaceId));
    // Without an orientation the row is (0, 0, 1), so the beam runs along (0, 0, -1), just as it
    // would with an identity matrix.
    const GeVector3<float> v = orientation ? orientation->getRow(2) : GeVector3<float>(0.0f, 0.0f, 1.0f);
    GeVector3<float> d(v.x, -v.y, -v.z);
    d.normalize();
    light->setup(unitColour, c, componentFlag, groupSet, groupClear, m / area, d);
    // Detaching hands the held reference to the caller; returning the raw pointer without it would
    // let the smart pointer release the light on the way out.
    return light.detach();
}

// An area light over the three or four corners p, for a shape with an
// emitter.
LtCastable* createAreaLight(const Spectrum& unitColour, const Spectrum& colour, LtEmitter* emitter, bool flip,
                            const GeLinearMatrix3<float>* orientation, const void* reserved, bool componentFlag,
                            bool groupSet, bool groupClear, const GePoint3<float>* p, int n)
{
    LtCastablePtr<> component(ComponentManager::create(kLtAreaLightId));
    LtCastablePtr<LtAreaLight> light(LtCastTo<LtAreaLight>(component.get(), kLtAreaLightInterfaceId));
    const GeLinearMatrix3<float> matrix = orientationOrIdentity(orientation);
    // Exactly four corners select the longer setup; any other count is treated as three, so p must
    // hold at least three points.
    if (n == 4)
        light->setup(unitColour, colour, emitter, flip, matrix, reserved, componentFlag, groupSet, groupClear, p[0],
                     p[1], p[2], p[3]);
    else
        light->setup(unitColour, colour, emitter, flip, matrix, reserved, componentFlag, groupSet, groupClear, p[0],
                     p[1], p[2]);
    return light.detach();
}

// Scales about the world origin, so a shape away from the origin moves as well as grows: factor 2
// takes (1, 0, 3) to (2, 0, 6). Areas change by the square of the factor.
void scalePoints(GePoint3<float>* p, int n, float factor)
{
    for (int i = 0; i < n; ++i) p[i] *= factor;
}

// Starts from a default box and grows it point by point, so the result depends on that default
// being empty rather than a box at the origin.
GeAlignedBox3<float> boxOf(const GePoint3<float>* p, int n)
{
    GeAlignedBox3<float> box;
    for (int i = 0; i < n; ++i) box.extend(p[i]);
    return box;
}

} // namespace

// ------------------------------------------------------------------ base

SdSourceGeometry::~SdSourceGeometry() = default;

void SdSourceGeometry::saveTagged(ISave* save, const char* tag, std::uint16_t dataId, const void* data,
                                  std::uint32_t n)
{
    {
        // The enclosing scope closes the tag chunk before the data chunk is opened. Without it the
        // data would be nested inside the tag, and loadData, which looks at the level of the tag,
        // would not find it.
        DiSaveChunk chunk(save, SdGeometryChunk::Tag);
        diWrite(save, tag, static_cast<ULONG>(std::strlen(tag) + 1));
    }
    diWriteFieldChunk(save, dataId, data, n);
}

void SdSourceGeometry::savePoints(ISave* save, const char* tag, std::uint16_t dataId, const GePoint3<float>* p,
                                  int n)
{
    // Room for four points of three floats, so n must not exceed 4. Copying component by component
    // makes the stored form plain x, y, z floats, independent of how the point class is laid out.
    float data[12];
    for (int i = 0; i < n; ++i) {
        data[3 * i] = p[i].x;
        data[3 * i + 1] = p[i].y;
        data[3 * i + 2] = p[i].z;
    }
    saveTagged(save, tag, dataId, data, std::uint32_t(3 * n * sizeof(float)));
}

void SdSourceGeometry::loadPoints(ILoad* load, std::uint16_t dataId, GePoint3<float>* p, int n)
{
    float data[12];
    // The byte count follows from n, 36 for three points and 48 for four, so n must match the
    // count used when saving. The points are assigned only after the read has succeeded.
    loadData(load, dataId, data, std::uint32_t(3 * n * sizeof(float)));
    for (int i = 0; i < n; ++i) p[i] = GePoint3<float>(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
}

void SdSourceGeometry::loadData(ILoad* load, std::uint16_t dataId, void* data, std::uint32_t n)
{
    bool found = false;
    // Runs to the end of the level instead of stopping at the first match. This lets a later data
    // chunk win, and it also means nothing after the geometry at this level is left for the caller
    // to read.
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() != dataId) continue;
        sdReadRecord(load, data, n);
        found = true;
    }
    // The buffers passed in are uninitialised locals, so returning without a match would hand
    // indeterminate floats to the shape.
    if (!found) throwIOError(IO_ERROR);
}

std::unique_ptr<SdSourceGeometry> SdSourceGeometry::load(SdPersistenceContext& context, ILoad* load)
{
    if (!diOpenNextChunk(load)) throwIOError(IO_ERROR);
    std::string tag;
    {
        // This scope must end before a constructor is called, because the constructor opens the
        // next chunk itself and expects to be back at the level of the tag.
        DiLoadChunk chunk(load);
        if (chunk.id() != SdGeometryChunk::Tag) throwIOError(IO_ERROR);
        tag = diReadChunkString(load, MaxTagBytes);
    }
    if (tag == SdTriangularSourceGeometry::TypeTag) return std::make_unique<SdTriangularSourceGeometry>(load);
    if (tag == SdQuadrilateralSourceGeometry::TypeTag) return std::make_unique<SdQuadrilateralSourceGeometry>(load);
    if (tag == SdSphericalSourceGeometry::TypeTag) return std::make_unique<SdSphericalSourceGeometry>(load);
    // The line shape's tag is not among the three tests above, so it also goes to the context. The
    // result can be null, which callers have to check.
    return context.createSourceGeometry(tag.c_str(), load);
}

std::unique_ptr<SdSourceGeometry> SdSourceGeometry::createFromFace(const SdFace* face)
{
    // No triangle bit set means four corners. The positions are copied into the shape, so later
    // changes to the face do not reach it.
    if ((face->_flags & SdFace::TriangleMask) == 0)
        return std::make_unique<SdQuadrilateralSourceGeometry>(
            SdFace::getCornerPosition(face, 0), SdFace::getCornerPosition(face, 1),
            SdFace::getCornerPosition(face, 2), SdFace::getCornerPosition(face, 3));
    return std::make_unique<SdTriangularSourceGeometry>(
        SdFace::getCornerPosition(face, 0), SdFace::getCornerPosition(face, 1), SdFace::getCornerPosition(face, 2));
}

// ------------------------------------------------------------------ triangle

SdTriangularSourceGeometry::SdTriangularSourceGeometry(const GePoint3<float>& p0, const GePoint3<float>& p1,
                                                       const GePoint3<float>& p2)
    : _p{p0, p1, p2}
{
}

SdTriangularSourceGeometry::SdTriangularSourceGeometry(ILoad* load) { loadPoints(load, SdGeometryChunk::Data, _p, 3); }

GePoint3<float> SdTriangularSourceGeometry::getPoint(float u, float v) const
{
    // Mirrors the far half of the unit square onto the near half, so evenly spread (u, v) stay
    // evenly spread on the triangle and no sample is rejected. (0.75, 0.5) sums to 1.25 and
    // becomes (0.25, 0.5).
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    return _p[0] + (_p[1] - _p[0]) * u + (_p[2] - _p[0]) * v;
}

GeAlignedBox3<float> SdTriangularSourceGeometry::getBounds() const { return boxOf(_p, 3); }

float SdTriangularSourceGeometry::getArea() const { return triangleArea(_p[0], _p[1], _p[2]); }

void SdTriangularSourceGeometry::save(ISave* save) const { savePoints(save, TypeTag, SdGeometryChunk::Data, _p, 3); }

void SdTriangularSourceGeometry::scale(float factor) { scalePoints(_p, 3, factor); }

LtCastable* SdTriangularSourceGeometry::createEmitter(const Spectrum& unitColour, const Spectrum& colour,
                                                      LtEmitter* emitter, bool flip,
                                                      const GeLinearMatrix3<float>* orientation,
                                                      const void* reserved, bool componentFlag, bool groupSet,
                                                      bool groupClear) const
{
    // The beam receives no corners, only the area; with an emitter the corners themselves go to
    // the light.
    if (!emitter)
        return createDiffuseArea(unitColour, colour, orientation, componentFlag, groupSet, groupClear,
                                 triangleArea(_p[0], _p[1], _p[2]));
    return createAreaLight(unitColour, colour, emitter, flip, orientation, reserved, componentFlag, groupSet,
                           groupClear, _p, 3);
}

// ------------------------------------------------------------------ quadrilateral

SdQuadrilateralSourceGeometry::SdQuadrilateralSourceGeometry(const GePoint3<float>& p0, const GePoint3<float>& p1,
                                                             const GePoint3<float>& p2, const GePoint3<float>& p3)
    : _p{p0, p1, p2, p3}
{
}

SdQuadrilateralSourceGeometry::SdQuadrilateralSourceGeometry(ILoad* load)
{
    loadPoints(load, SdGeometryChunk::Data, _p, 4);
}

GePoint3<float> SdQuadrilateralSourceGeometry::getPoint(float u, float v) const
{
    const GePoint3<float> a = _p[0] + (_p[1] - _p[0]) * u;
    // Runs from p3 to p2, the same direction as p0 to p1 above. Reversing it would make the
    // connecting lines cross. At u = v = 0.5 the result is the mean of the four corners.
    const GePoint3<float> b = _p[3] + (_p[2] - _p[3]) * u;
    return a + (b - a) * v;
}

GeAlignedBox3<float> SdQuadrilateralSourceGeometry::getBounds() const { return boxOf(_p, 4); }

float SdQuadrilateralSourceGeometry::getArea() const
{
    auto mid = [this](int a, int b) { return GePoint3<float>((_p[a].toVector() + _p[b].toVector()) * 0.5f); };
    // Crosses the two segments that join midpoints of opposite sides; for a planar quadrilateral
    // the length is the area itself, with no factor of one half. A 4 by 2 rectangle gives segments
    // of 4 and 2, hence 8.
    return ((mid(1, 2) - mid(0, 3)).cross(mid(2, 3) - mid(0, 1))).length();
}

void SdQuadrilateralSourceGeometry::save(ISave* save) const
{
    savePoints(save, TypeTag, SdGeometryChunk::Data, _p, 4);
}

void SdQuadrilateralSourceGeometry::scale(float factor) { scalePoints(_p, 4, factor); }

LtCastable* SdQuadrilateralSourceGeometry::createEmitter(const Spectrum& unitColour, const Spectrum& colour,
                                                         LtEmitter* emitter, bool flip,
                                                         const GeLinearMatrix3<float>* orientation,
                                                         const void* reserved, bool componentFlag, bool groupSet,
                                                         bool groupClear) const
{
    // The area here is the sum of two triangles split along p0-p2. It equals getArea for a planar
    // convex shape, but the two can differ for a bent one.
    if (!emitter)
        return createDiffuseArea(unitColour, colour, orientation, componentFlag, groupSet, groupClear,
                                 triangleArea(_p[0], _p[1], _p[2]) + triangleArea(_p[0], _p[2], _p[3]));
    return createAreaLight(unitColour, colour, emitter, flip, orientation, reserved, componentFlag, groupSet,
                           groupClear, _p, 4);
}

// ------------------------------------------------------------------ sphere

SdSphericalSourceGeometry::SdSphericalSourceGeometry(const GePoint3<float>& centre, float radius)
    : _centre(centre), _radius(radius)
{
}

SdSphericalSourceGeometry::SdSphericalSourceGeometry(ILoad* load)
{
    float data[4];
    loadData(load, SdGeometryChunk::Data, data, sizeof(data));
    // The order x, y, z, radius must stay the same as in save.
    _centre = GePoint3<float>(data[0], data[1], data[2]);
    _radius = data[3];
}

GePoint3<float> SdSphericalSourceGeometry::getPoint(float u, float v) const
{
    // Equal steps in z cut equal areas from a sphere, so a uniform u spreads points evenly instead
    // of crowding the poles. u = 0.5, v = 0 gives the point one radius along +x from the centre.
    const float z = 2.0f * u - 1.0f;
    // The max keeps the square root real should z fall slightly outside [-1, 1].
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float phi = 6.2831855f * v;
    return _centre + GeVector3<float>(r * std::cos(phi), r * std::sin(phi), z) * _radius;
}

GeAlignedBox3<float> SdSphericalSourceGeometry::getBounds() const
{
    const GeVector3<float> r(_radius, _radius, _radius);
    return GeAlignedBox3<float>(_centre - r, _centre + r);
}

float SdSphericalSourceGeometry::getArea() const
{
    // The product is formed in double and rounded to float once at the end.
    const double r = _radius;
    return float(4.0 * 3.14159265358979323846 * r * r);
}

void SdSphericalSourceGeometry::save(ISave* save) const
{
    const float data[4] = {_centre.x, _centre.y, _centre.z, _radius};
    saveTagged(save, TypeTag, SdGeometryChunk::Data, data, sizeof(data));
}

void SdSphericalSourceGeometry::scale(float factor)
{
    // The centre is scaled too, matching the corner shapes, which also scale about the origin.
    _centre *= factor;
    _radius *= factor;
}

LtCastable* SdSphericalSourceGeometry::createEmitter(const Spectrum&, const Spectrum&, LtEmitter*, bool,
                                                     const GeLinearMatrix3<float>*, const void*, bool, bool,
                                                     bool) const
{
    // Null holds for any arguments, with or without an emitter, so callers must be ready for a
    // sphere that yields no light.
    return nullptr;
}

// ------------------------------------------------------------------ line

LineSourceGeometry::LineSourceGeometry(const GePoint3<float>& p0, const GePoint3<float>& p1) : _p{p0, p1} {}

// Lines use their own data id instead of the one the other shapes share; save must write the same
// id or loading throws.
LineSourceGeometry::LineSourceGeometry(ILoad* load) { loadPoints(load, SdGeometryChunk::LineData, _p, 2); }

GePoint3<float> LineSourceGeometry::getPoint(float u, float) const { return _p[0] + (_p[1] - _p[0]) * u; }

GeAlignedBox3<float> LineSourceGeometry::getBounds() const { return boxOf(_p, 2); }

void LineSourceGeometry::save(ISave* save) const { savePoints(save, TypeTag, SdGeometryChunk::LineData, _p, 2); }

void LineSourceGeometry::scale(float factor) { scalePoints(_p, 2, factor); }

LtCastable* LineSourceGeometry::createEmitter(const Spectrum& unitColour, const Spectrum& colour,
                                              LtEmitter* emitter, bool flip,
                                              const GeLinearMatrix3<float>* orientation, const void* reserved,
                                              bool componentFlag, bool groupSet, bool groupClear) const
{
    // A segment has no area over which to spread flux, so there is no beam fallback as for the
    // polygons.
    if (!emitter) return nullptr;
    LtCastablePtr<> component(ComponentManager::create(kLtLinearLightId));
    LtCastablePtr<LtLinearLight> light(LtCastTo<LtLinearLight>(component.get(), kLtLinearLightInterfaceId));
    light->setup(unitColour, colour, emitter, flip, orientationOrIdentity(orientation), reserved, componentFlag,
                 groupSet, groupClear, _p[0], _p[1]);
    return light.detach();
}

} // namespace Xo
