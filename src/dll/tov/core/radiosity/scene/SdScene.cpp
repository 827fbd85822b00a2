/*
 * Keeps the scene's derived values in step with its objects and tears the scene down in a fixed
 * order. Total area and bounds are gathered from the objects, and both epsilons follow from the
 * bounds, so code that changes an object directly has to call computeBoundsAndArea afterwards.
 */
#include "dll/tov/core/radiosity/scene/SdScene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Xo {

SdScene::SdScene(bool useShootingMeshes)
    : _nbShootingMeshObjects(0),
      _totalArea(0.0f),
      _epsilon(FLT_MIN),
      _rayEpsilon(FLT_MIN),
      _time(0),
      _hasSecondDirectSet(false),
      _useShootingMeshes(useShootingMeshes)
{
}

SdScene::~SdScene()
{
    // Lights and objects go before the materials and the environment. Plain member destruction
    // would drop the environment first.
    clear();
    _materials.clear();
    _environment.reset();
}

float SdScene::computeEpsilon(const GeAlignedBox3<float>& box)
{
    // An empty box (a scene without objects or with no finite vertex) has no
    // diagonal; its extents would be infinite.
    if (box.isEmpty()) return FLT_MIN;
    const float dx = box[0].max - box[0].min;
    const float dy = box[1].max - box[1].min;
    const float dz = box[2].max - box[2].min;
    const float d = std::sqrt(dz * dz + dy * dy + dx * dx);
    // For example, a box of 3 x 4 x 0 has the diagonal 5 and gives 5e-5.
    const float eps = float(double(d) * 1e-5);
    // The negated comparison also rejects NaN, and isfinite catches extents whose squares
    // overflow.
    if (!(eps > FLT_MIN) || !std::isfinite(eps)) return FLT_MIN;
    return eps;
}

float SdScene::computeRayEpsilon(const GeAlignedBox3<float>& box)
{
    if (box.isEmpty()) return FLT_MIN;
    GeAlignedBox3<float> widened = box;
    // A box reaching from 10 to 12 on x and flat at 0 on y and z becomes 0 to 12, so the result is
    // 1.2e-4 instead of 2e-5: distance from the origin counts as well as size.
    for (int i = 0; i < 3; ++i) {
        widened[i].min = std::min(widened[i].min, 0.0f);
        widened[i].max = std::max(widened[i].max, 0.0f);
    }
    return computeEpsilon(widened);
}

void SdScene::computeBoundsAndArea()
{
    _totalArea = 0.0f;
    _bounds = GeAlignedBox3<float>();
    for (const auto& object : _objects) {
        if (!object) continue;
        // Sums the stored area, which must already be current; finishAfterLoad recomputes it per
        // object before it calls this method.
        _totalArea += object->_area;
        const GeAlignedBox3<float>& box = object->_bounds;
        for (int i = 0; i < 3; ++i) {
            if (box[i].min < _bounds[i].min) _bounds[i].min = box[i].min;
            if (box[i].max > _bounds[i].max) _bounds[i].max = box[i].max;
        }
    }
    _epsilon = computeEpsilon(_bounds);
    _rayEpsilon = computeRayEpsilon(_bounds);
}

void SdScene::scale(float factor)
{
    for (auto& object : _objects)
        if (object) object->scaleGeometry(factor);
    for (auto& light : _lights)
        if (light) light->scale(factor);
    _totalArea = (factor * _totalArea) * factor;
    // An empty box stays empty: scaling its sentinel ends would make it an
    // infinite box.
    if (!_bounds.isEmpty()) _bounds = GeAlignedBox3<float>(_bounds.getMin() * factor, _bounds.getMax() * factor);
    _epsilon = computeEpsilon(_bounds);
    _rayEpsilon = computeRayEpsilon(_bounds);
}

void SdScene::sortObjects()
{
    // Two empty slots compare false both ways, as std::sort requires. Only the owning pointers
    // move, so object addresses stay valid while indices change.
    std::sort(_objects.begin(), _objects.end(),
              [](const std::unique_ptr<SdObject>& a, const std::unique_ptr<SdObject>& b) {
                  // Empty slots (only in a partly taken-over scene) go last.
                  if (!a || !b) return bool(a) && !b;
                  return std::uint32_t(a->_id) < std::uint32_t(b->_id);
              });
}

void SdScene::clear()
{
    // Lights go first because a light made from a luminous face was given a pointer into an
    // object's faces.
    for (auto& light : _lights) light.reset();
    _lights.clear();
    for (auto& object : _objects) object.reset();
    _objects.clear();
}

} // namespace Xo
