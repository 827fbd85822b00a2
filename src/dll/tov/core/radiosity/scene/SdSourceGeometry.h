// Emitting shapes of scene lights: a triangle, a quadrilateral, a sphere or a
// line segment. The solver draws emission points on them, the light library
// gets their corners or end points when a light instance is made, and they are
// saved with their light under a type tag:
//
//   0x1444  the type tag with its NUL
//   0xABCD  triangle p0 p1 p2 (36 bytes), quadrilateral p0..p3 (48 bytes),
//           sphere centre and radius (16 bytes)
//   0x1445  line p0 p1 (24 bytes)
//
// A light without a geometry is a point light at its position.
#pragma once

#include <cstdint>
#include <memory>

#include "primitives/CoSpectrum.h"
#include "primitives/GeAlignedBox3.h"
#include "primitives/GeLinearMatrix3.h"
#include "primitives/GePoint3.h"

class ILoad;
class ISave;

namespace Xo {

class LtCastable;
class LtEmitter;
class SdFace;
class SdPersistenceContext;

namespace SdGeometryChunk {
inline constexpr std::uint16_t Tag = 0x1444;
inline constexpr std::uint16_t Data = 0xABCD;
inline constexpr std::uint16_t LineData = 0x1445;
} // namespace SdGeometryChunk

class SdSourceGeometry {
public:
    using Spectrum = CoSpectrumT<float>;

    // Kinds answered by getKind.
    static constexpr std::uint32_t KindArea = 1;    // triangle or quadrilateral
    static constexpr std::uint32_t KindLine = 2;
    static constexpr std::uint32_t KindSphere = 4;

    SdSourceGeometry() = default;
    SdSourceGeometry(const SdSourceGeometry&) = delete;
    SdSourceGeometry& operator=(const SdSourceGeometry&) = delete;
    virtual ~SdSourceGeometry();

    // The point at parameters (u, v) in [0, 1]^2.
    virtual GePoint3<float> getPoint(float u, float v) const = 0;
    virtual GeAlignedBox3<float> getBounds() const = 0;
    virtual float getArea() const = 0;
    // Writes the tag chunk and the data chunk at the current chunk level.
    virtual void save(ISave* save) const = 0;
    virtual void scale(float factor) = 0;
    virtual std::uint32_t getKind() const { return KindSphere; }
    // The light instance of this shape for a light built on `emitter` (may be
    // null), with one reference for the caller, or null when the shape has
    // none. `orientation` null stands for the identity. The light is set up
    // with (unitColour, colour, emitter, flip, orientation, reserved, the
    // three flags) and the shape's points.
    virtual LtCastable* createEmitter(const Spectrum& unitColour, const Spectrum& colour, LtEmitter* emitter,
                                      bool flip, const GeLinearMatrix3<float>* orientation, const void* reserved,
                                      bool componentFlag, bool groupSet, bool groupClear) const = 0;

    // Reads a saved geometry from the current level: the tag chunk must come
    // next (else Xo::IOErrorEx code 2); the three tags of this file go to
    // their load constructors, any other tag to the context's
    // createSourceGeometry. May give none (a tag nobody knows).
    static std::unique_ptr<SdSourceGeometry> load(SdPersistenceContext& context, ILoad* load);

    // The emitting shape of a luminous face: a quadrilateral of its four
    // corner positions, or a triangle of three.
    static std::unique_ptr<SdSourceGeometry> createFromFace(const SdFace* face);

protected:
    // Tag chunk followed by one data chunk.
    static void saveTagged(ISave* save, const char* tag, std::uint16_t dataId, const void* data, std::uint32_t n);
    // Reads the data chunk `dataId` of the current level into `data`
    // (exactly n bytes; a short chunk or no such chunk is code 2); other
    // chunks are skipped, a later data chunk replaces an earlier one.
    static void loadData(ILoad* load, std::uint16_t dataId, void* data, std::uint32_t n);
    // The same for n points (at most 4) as 3 f32 each.
    static void savePoints(ISave* save, const char* tag, std::uint16_t dataId, const GePoint3<float>* p, int n);
    static void loadPoints(ILoad* load, std::uint16_t dataId, GePoint3<float>* p, int n);
};

class SdTriangularSourceGeometry : public SdSourceGeometry {
public:
    static constexpr const char* TypeTag = "triangularSourceGeometry";

    SdTriangularSourceGeometry(const GePoint3<float>& p0, const GePoint3<float>& p1, const GePoint3<float>& p2);
    explicit SdTriangularSourceGeometry(ILoad* load);

    // Folds (u, v) with u + v > 1 back into the triangle.
    GePoint3<float> getPoint(float u, float v) const override;
    GeAlignedBox3<float> getBounds() const override;
    float getArea() const override;
    void save(ISave* save) const override;
    void scale(float factor) override;
    std::uint32_t getKind() const override { return KindArea; }
    // With an emitter: an area light over the triangle; without one: a
    // diffuse-area light (none for a zero area).
    LtCastable* createEmitter(const Spectrum& unitColour, const Spectrum& colour, LtEmitter* emitter, bool flip,
                              const GeLinearMatrix3<float>* orientation, const void* reserved, bool componentFlag,
                              bool groupSet, bool groupClear) const override;

    GePoint3<float> _p[3];
};

class SdQuadrilateralSourceGeometry : public SdSourceGeometry {
public:
    static constexpr const char* TypeTag = "quadrilateralSourceGeometry";

    SdQuadrilateralSourceGeometry(const GePoint3<float>& p0, const GePoint3<float>& p1, const GePoint3<float>& p2,
                                  const GePoint3<float>& p3);
    explicit SdQuadrilateralSourceGeometry(ILoad* load);

    // Bilinear: corners p0 (0,0), p1 (1,0), p2 (1,1), p3 (0,1).
    GePoint3<float> getPoint(float u, float v) const override;
    GeAlignedBox3<float> getBounds() const override;
    // The area of a planar quadrilateral.
    float getArea() const override;
    void save(ISave* save) const override;
    void scale(float factor) override;
    std::uint32_t getKind() const override { return KindArea; }
    LtCastable* createEmitter(const Spectrum& unitColour, const Spectrum& colour, LtEmitter* emitter, bool flip,
                              const GeLinearMatrix3<float>* orientation, const void* reserved, bool componentFlag,
                              bool groupSet, bool groupClear) const override;

    GePoint3<float> _p[4];
};

// Only ever read from a file.
class SdSphericalSourceGeometry : public SdSourceGeometry {
public:
    static constexpr const char* TypeTag = "sphericalSourceGeometry";

    SdSphericalSourceGeometry(const GePoint3<float>& centre, float radius);
    explicit SdSphericalSourceGeometry(ILoad* load);

    // z = 2u - 1 and longitude 2 pi v.
    GePoint3<float> getPoint(float u, float v) const override;
    GeAlignedBox3<float> getBounds() const override;
    float getArea() const override;
    void save(ISave* save) const override;
    void scale(float factor) override;
    // No light instance.
    LtCastable* createEmitter(const Spectrum& unitColour, const Spectrum& colour, LtEmitter* emitter, bool flip,
                              const GeLinearMatrix3<float>* orientation, const void* reserved, bool componentFlag,
                              bool groupSet, bool groupClear) const override;

    GePoint3<float> _centre;
    float _radius = 0.0f;
};

class LineSourceGeometry : public SdSourceGeometry {
public:
    static constexpr const char* TypeTag = "line_source";

    LineSourceGeometry(const GePoint3<float>& p0, const GePoint3<float>& p1);
    explicit LineSourceGeometry(ILoad* load);

    // p0 + u (p1 - p0); v is not used.
    GePoint3<float> getPoint(float u, float v) const override;
    GeAlignedBox3<float> getBounds() const override;
    float getArea() const override { return 0.0f; }
    void save(ISave* save) const override;
    void scale(float factor) override;
    std::uint32_t getKind() const override { return KindLine; }
    // A linear light with an emitter, none without.
    LtCastable* createEmitter(const Spectrum& unitColour, const Spectrum& colour, LtEmitter* emitter, bool flip,
                              const GeLinearMatrix3<float>* orientation, const void* reserved, bool componentFlag,
                              bool groupSet, bool groupClear) const override;

    GePoint3<float> _p[2];
};

} // namespace Xo
