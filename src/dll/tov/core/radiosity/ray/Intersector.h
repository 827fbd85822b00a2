// The intersector over the engine scene: reject filter, current ray, hit
// record and the exact test of one face against the ray. The search over all
// faces belongs to the derived class (the nested grid). An intersector is
// used by one thread at a time; threads cast through their own clones, which
// share the scene and the acceleration structure.
#pragma once

#include <cstdint>

#include "dll/tov/core/radiosity/ray/SdReject.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "primitives/GePoint3.h"
#include "primitives/GeVector3.h"
#include "resmgt/LkCounter.h"
#include "resmgt/RCBase.h"
#include "resmgt/RCShdPtr.h"

namespace Xo {

template <class Scene, class Reject> class Intersector;

template <>
class Intersector<SdScene, SdReject> : public RCBase<LkCounter<long int>>, public SdReject {
public:
    using Point = GePoint3<float>;
    using Vector = GeVector3<float>;

    // No filter, no hit, _minDistance = FLT_MIN, direction (0, 0, 1).
    explicit Intersector(const RCShdPtr<const SdScene>& scene);
    // Filters, scene and _minDistance of other; no hit.
    Intersector(const Intersector& other);
    Intersector& operator=(const Intersector&) = delete;
    ~Intersector() override;

    // A new intersector of the same kind sharing the acceleration structure,
    // with the same filters, _minDistance and scene, and no hit.
    virtual RCShdPtr<Intersector> clone() const = 0;
    // Rebuilds the acceleration structure from the scene.
    virtual void rebuild() = 0;
    // Searches the nearest accepted face along the stored ray within
    // (_minDistance, _maxDistance); never clears an existing hit.
    virtual void castRay(const Point& origin, const Vector& direction) = 0;
    virtual bool castRayHit(const Point& origin, const Vector& direction) = 0;
    // Face parameters (u, v) of the hit, also on quadrilaterals; the raw
    // (_hitU, _hitV) without a hit.
    virtual void getHitParams(float& u, float& v) const;

    // Casts one ray: the hint face (may be null) is tested first so that its
    // hit bounds the search, then the full search runs. True on a hit, with
    // _hitPoint set.
    bool intersect(const Point& origin, const Vector& direction, float maxDistance, SdFace* hint);
    // The same against one face only.
    bool intersectFace(const Point& origin, const Vector& direction, float maxDistance, SdFace* face);
    // The face parameters of the hit for callers that read them per hit: on
    // a triangle the hit's (_hitU, _hitV) are used as they stand, which saves
    // the virtual getHitParams (and the point-to-parameter inversion it needs
    // on quadrilaterals is only paid there). Only with a hit.
    void getHitFaceParams(float& u, float& v) const {
        if (_hitFace->isTriangle()) {
            u = _hitU;
            v = _hitV;
        } else {
            getHitParams(u, v);
        }
    }
    // Channel-1 texture coordinate of the hit (raw (_hitU, _hitV) without one).
    void getHitTexCoord(float& u, float& v) const;
    // Exact test of one face; changes the hit record only on a nearer hit.
    void testFace(SdFace* face);

    const RCShdPtr<const SdScene>& getScene() const { return _scene; }

    // ---- hit record and ray state (public: callers read and set them)
    SdFace* _hitFace = nullptr;
    Point _hitPoint;
    float _hitU = 0.0f;
    float _hitV = 0.0f;
    float _maxDistance = 0.0f;
    bool _hitBackFacing = false;
    RCShdPtr<const SdScene> _scene;
    float _minDistance;
    Point _origin;
    Vector _direction;

protected:
    // Whether the current hit came from testFace (hint or single face)
    // rather than from the derived search.
    bool _hitByFaceTest = false;

private:
    void beginRay(const Point& origin, const Vector& direction, float maxDistance);
    bool finishRay();
    void testTriangle(SdFace* face);
    void testQuadrilateral(SdFace* face);
};

using SdIntersector = Intersector<SdScene, SdReject>;

} // namespace Xo
