// The solution's point queries, picks and light painting: a ray cast into
// the engine scene, the hit located in its face's element tree, corner
// values interpolated, and statistics gathered over the hit object and the
// whole scene. Light painting adds light at the corners of the hit element.
//
// Picks cast through an intersector clone of their own: the scene
// intersector is the prototype every render thread clones, and its filters
// must not change under them.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dll/tov/RadiositySolution.h"
#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProp.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLightPaint.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/RendParams.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

// Turns reflected light into the luminance of a diffuse surface: illuminance 100 on reflectance
// 0.5 gives 50, and 50 * 0.3183 is about 15.9.
constexpr float kInvPi = 0.31830987f;
// A pick passes through at most this many hits that do not count (a face
// excluded from the next cast can sit on a coincident twin: without a bound
// the two would hand the ray to each other for ever).
constexpr int kMaxRecasts = 64;

float maxChannel(const Spectrum& s) { return std::max(s.r, std::max(s.g, s.b)); }

// Asks the host for its current render settings on each call, so a changed frozen-object option
// takes effect at the next pick.
bool renderSkipsFrozen() {
    RendParams params;
    GetCOREInterface()->SetupRendParams(params);
    return (params.flags & RENDER_FLAG_SKIP_FROZEN) != 0;
}

// Decides whether the last hit ends a pick or is passed through. The intersector must hold a hit
// face, which is read without a null test; PickFace checks that first.
bool hitCounts(const SdIntersector& cast, bool selectedOnly, bool skipFrozen) {
    const SdFace* face = cast._hitFace;
    // A one-sided face seen from behind is transparent to picks, so the ray goes on to whatever
    // lies beyond it.
    if (cast._hitBackFacing && !face->isTwoSided()) return false;
    INode* node = face->_object ? face->_object->_node : nullptr;
    if (!node) return false;
    if (selectedOnly && !node->Selected()) return false;
    if (node->IsHidden(0)) return false;
    // Frozen objects stay pickable unless the renderer leaves them out, which keeps picks in step
    // with what is rendered.
    return !(node->IsFrozen() && skipFrozen);
}

// The corner value of a flat leaf (zero for a pooled one: values live in
// flat trees only).
Spectrum cornerValue(const SdShootingNode* leaf, int k, bool back) {
    if (leaf->isPooled()) return Spectrum();
    const SdFlatNode* flat = SdFlatNode::from(const_cast<SdShootingNode*>(leaf));
    return SdFlatNode::getVertexValue(flat, flat->_vertexIds[k], 0, back);
}

// Illuminance and luminance of corner k of a leaf on one side.
void cornerLighting(const SdShootingNode* leaf, int k, bool back, float& illuminance, float& luminance) {
    const Spectrum here = cornerValue(leaf, k, back);
    illuminance = LuminanceOf(here);
    // Reflectance and transmittance are read from flat nodes, so a pooled leaf stops here; its
    // illuminance is already zero from cornerValue.
    if (leaf->isPooled()) {
        luminance = 0.0f;
        return;
    }
    const SdFlatNode* flat = SdFlatNode::from(const_cast<SdShootingNode*>(leaf));
    const SdFace* face = flat->_face;
    // The reverse of a one-sided face gives no luminance, and a leaf without a face is treated as
    // one-sided.
    if (!face || !face->isTwoSided()) {
        luminance = back ? 0.0f : LuminanceOf(here * flat->_reflectance) * kInvPi;
        return;
    }
    // A two-sided face also glows with light that arrives on its other side and passes through.
    // With 100 here at reflectance 0.5 and 40 opposite at transmittance 0.25, luminance is (50 +
    // 10) / pi, about 19.1.
    const Spectrum other = cornerValue(leaf, k, !back);
    luminance = LuminanceOf(here * flat->_reflectance + other * flat->_transmittance) * kInvPi;
}

// Statistics over the flattened leaves of one object, both sides of
// two-sided faces.
struct LeafStatistics {
    double average = 0.0;  // illuminance, area-weighted
    double averageLuminance = 0.0;
    // The minima start at zero, so non-negative values can never raise them. A caller that wants a
    // true minimum must first seed them with a real corner value, as EvaluateHit does for the hit
    // object.
    float minIlluminance = 0.0f, maxIlluminance = 0.0f;
    float minLuminance = 0.0f, maxLuminance = 0.0f;
};

// Extremes are gathered on every call, but the averages only when weighted is set. Results are
// added to what stats already holds, so one LeafStatistics can run over many objects.
void walkObject(const SdObject& object, LeafStatistics& stats, bool weighted) {
    const float area = object._area;
    for (std::uint32_t f = 0; f < object.getNbFaces(); ++f) {
        SdFace& face = object._faces[f];
        // Faces without a tree or with a pooled root hold no values. Skipping them here also lets
        // the visitor below treat its leaves as flat nodes.
        if (!face._root || face._root->isPooled()) continue;
        const int sides = face.isTwoSided() ? 2 : 1;
        SdShootingNode::visitLeaves(face._root, [&](SdShootingNode* leaf) {
            const int n = leaf->getNbCorners();
            for (int side = 0; side < sides; ++side) {
                double sumE = 0.0, sumL = 0.0;
                for (int k = 0; k < n; ++k) {
                    float e, l;
                    cornerLighting(leaf, k, side == 1, e, l);
                    sumE += e;
                    sumL += l;
                    stats.minIlluminance = std::min(stats.minIlluminance, e);
                    stats.maxIlluminance = std::max(stats.maxIlluminance, e);
                    stats.minLuminance = std::min(stats.minLuminance, l);
                    stats.maxLuminance = std::max(stats.maxLuminance, l);
                }
                // An object with zero area would divide by zero; its averages stay at zero while
                // its extremes still count.
                if (weighted && area > 0.0f) {
                    const double w = double(SdFlatNode::from(leaf)->_area) / double(area);
                    // Each leaf adds its mean corner value times its share of the object's area. A
                    // leaf of area 2 in an object of area 10, with corners 10, 20, 30 and 40, adds
                    // 0.2 * 25 = 5.
                    stats.average += w * sumE / n;
                    stats.averageLuminance += w * sumL / n;
                }
            }
            return 1;
        });
    }
}

// Restricts an intersector to one object (or none) for a scope.
class RestrictObject {
public:
    // The old restriction is saved in the initializer list, before the body overwrites it. A null
    // object lets the cast see the whole scene.
    RestrictObject(SdIntersector& cast, SdObject* object) : _cast(cast), _before(cast._restrictObject) {
        cast._restrictObject = object;
    }
    ~RestrictObject() { _cast._restrictObject = _before; }

private:
    SdIntersector& _cast;
    SdObject* _before;
};

} // namespace

// Splits a stroke among the corners of the hit leaf and returns the corner count. All four slots
// of share are written, so a triangle's fourth is zero and callers may skip zero shares.
int PaintCornerShares(bool triangle, float u, float v, float amount, int spread, float share[4]) {
    float w[4];
    const int n = SdFace::cornerWeights(triangle, u, v, w);
    for (int k = 0; k < 4; ++k) share[k] = 0.0f;
    if (spread == 0) {
        // With no spread the heaviest corner takes the whole amount. The search runs downwards
        // with a strict comparison, so a tie goes to the higher index: weights 0.4, 0.4, 0.2
        // choose corner 1.
        int best = n - 1;
        for (int k = n - 2; k >= 0; --k)
            if (w[k] > w[best]) best = k;
        share[best] = amount;
    } else {
        // Weights 0.5, 0.3 and 0.2 turn an amount of 100 into shares of 50, 30 and 20.
        for (int k = 0; k < n; ++k) share[k] = w[k] * amount;
    }
    return n;
}

// Finds the nearest hit that counts, recasting past the ones that do not. On failure hit is left
// untouched, so callers must test the return value before reading it.
bool RadiositySolution::PickFace(const PickRay& ray, INode* node, PickHit& hit, bool selectedOnly) {
    if (_scene.isNull() || _engine.isNull() || _intersector.isNull()) return false;
    // A running job writes the values a query reads and a stroke scales.
    if (_running.load()) return false;
    SdObject* only = nullptr;
    if (node) {
        auto found = _objectRecords.find(node);
        // A node the solution does not know fails the pick; falling through with a null object
        // would search the whole scene instead.
        if (found == _objectRecords.end() || !found->second.sceneObject) return false;
        only = found->second.sceneObject;
    }
    RCShdPtr<SdIntersector> cast = _intersector->clone();
    // Declared after the clone, so it is destroyed first and its reference to the intersector is
    // still valid when it restores the restriction.
    RestrictObject restrict(*cast, only);
    cast->_rejectFace0 = nullptr;
    cast->_rejectFace1 = nullptr;
    // Read once before the loop, so every recast of this pick applies the same rule.
    const bool skipFrozen = renderSkipsFrozen();
    // The ray arrives in the caller's units and the scene is in scaled ones. Only the origin needs
    // the factor, as a uniform scale leaves a direction unchanged.
    GePoint3<float> origin(ray.origin.x * _unitScale, ray.origin.y * _unitScale, ray.origin.z * _unitScale);
    const GeVector3<float> direction = ray.direction;
    // The bound is inclusive: one first cast plus up to 64 recasts.
    for (int cast_ = 0; cast_ <= kMaxRecasts; ++cast_) {
        if (!cast->intersect(origin, direction, 3.4028235e38f, nullptr) || !cast->_hitFace) return false;
        if (!hitCounts(*cast, selectedOnly, skipFrozen)) {
            // Pass through: both slots keep the last two faces out, so a
            // coincident pair cannot bounce the ray between them.
            origin = cast->_hitPoint;
            // The older face must move to the second slot before the new one is stored; in the
            // other order both slots would hold the same face.
            cast->_rejectFace1 = cast->_rejectFace0;
            cast->_rejectFace0 = cast->_hitFace;
            continue;
        }
        float u, v;
        cast->getHitFaceParams(u, v);
        hit.face = cast->_hitFace;
        hit.backside = cast->_hitBackFacing;
        hit.u = u;
        hit.v = v;
        // This point stays in scaled scene units; EvaluateHit and QueryPointOnFace divide it by
        // the unit scale.
        hit.point = cast->_hitPoint;
        return true;
    }
    return false;
}

// Fills the result in stages: interpolated lighting at the point, surface terms of the leaf, then
// object and scene statistics. The result is reset first, so a hit without a face, tree or object
// yields defaults.
void RadiositySolution::EvaluateHit(const PickHit& hit, PointLighting& result) {
    result = PointLighting();
    SdFace* face = hit.face;
    if (!face || !face->_root || !face->_object) return;
    SdObject& object = *face->_object;
    float u = hit.u, v = hit.v;
    // Works on copies of u and v, so the const hit keeps its face coordinates. From here on they
    // serve as coordinates within the leaf.
    SdShootingNode* leaf = SdShootingNode::locate(face->_root, u, v);
    const bool back = hit.backside;

    float e[4] = {}, l[4] = {};
    const int n = leaf->getNbCorners();
    for (int k = 0; k < n; ++k) cornerLighting(leaf, k, back, e[k], l[k]);
    float w[4];
    SdFace::cornerWeights(leaf->isTriangle(), u, v, w);
    // Corner values 100, 200 and 40 with weights 0.5, 0.25 and 0.25 give 50 + 50 + 10 = 110.
    for (int k = 0; k < n; ++k) {
        result.illuminance += w[k] * e[k];
        result.luminance += w[k] * l[k];
    }
    // A zero unit scale is taken as 1 to avoid dividing by zero.
    const float s = _unitScale != 0.0f ? _unitScale : 1.0f;
    result.point = GePoint3<float>(hit.point.x / s, hit.point.y / s, hit.point.z / s);

    if (!leaf->isPooled()) {
        const SdFlatNode* flat = SdFlatNode::from(leaf);
        // A color is reported as its strongest channel: (0.2, 0.7, 0.4) gives 0.7.
        result.reflectance = maxChannel(flat->_reflectance);
        Spectrum specular;
        const SdMaterial* material = object.getFaceMaterial(face);
        if (material && material->getBtdf()) {
            RadiosityShadeContext sc(std::uint32_t(_solutionTime), 1);
            std::uint32_t hostFace;
            float bs, bt;
            sdLeafToHostTriangle(&object, leaf, u, v, hostFace, bs, bt);
            float tu, tv;
            SdShootingNode::evalTexCoord(leaf, u, v, tu, tv);
            const GePoint3<float> p = SdShootingNode::evalPosition(leaf, u, v);
            GeVector3<float> nn = SdFace::getPlaneNormal(face);
            // The plane normal is turned for a hit from behind, so shading sees the side that was
            // picked.
            if (back) nn = -nn;
            const Point3 normal(nn.x, nn.y, nn.z);
            sc.SetupFromFace(face, hostFace, bs, bt, Point2(tu, tv), Point3(p.x, p.y, p.z), normal, normal,
                             back ? 0 : 1);
            DiSurfPoint point;
            point.u = tu;
            point.v = tv;
            specular = material->getBtdf()->specularReflectance(point, &sc);
            const Spectrum limit = material->evaluateLimit(point, &sc);
            Spectrum specularReflectance;
            // The specularReflectance argument is not read after this call; the sum below uses
            // specular.
            clampSurfaceTerms(flat, specularReflectance, specular, limit);
        }
        // The colors are added before the strongest channel is taken: (0.3, 0, 0) plus (0, 0.2, 0)
        // reports 0.3, not 0.5.
        result.transmittance = maxChannel(specular + flat->_transmittance);
    }

    LeafStatistics stats;
    // The minima start from a corner of the hit leaf, since the default of zero would hide the
    // real minimum of a lit object.
    stats.minIlluminance = e[0];
    stats.minLuminance = l[0];
    if (!(object._flags & SdObject::NoFaces)) walkObject(object, stats, true);
    result.objectAverageIlluminance = float(stats.average);
    result.objectAverageLuminance = float(stats.averageLuminance);
    result.objectMinIlluminance = stats.minIlluminance;
    result.objectMinLuminance = stats.minLuminance;
    result.objectPeakIlluminance = stats.maxIlluminance;
    result.objectPeakLuminance = stats.maxLuminance;
    // Area scales with the square of the unit: with a scale of 2, a scene area of 40 is reported
    // as 10.
    result.objectArea = object._area / (s * s);

    LeafStatistics scene;
    // Visits the leaves of every object on each query, so the cost grows with the scene. Only the
    // two peaks are used, hence no weighting.
    for (std::uint32_t i = 0; i < _scene->getNbObjects(); ++i)
        if (const SdObject* o = _scene->getObject(i)) walkObject(*o, scene, false);
    result.scenePeakIlluminance = scene.maxIlluminance;
    result.scenePeakLuminance = scene.maxLuminance;
    result.node = object._node;
}

// On a miss the result keeps whatever the caller had in it.
bool RadiositySolution::QueryPoint(const PickRay& ray, PointLighting& result, bool selectedOnly) {
    PickHit hit;
    if (!PickFace(ray, nullptr, hit, selectedOnly)) return false;
    EvaluateHit(hit, result);
    return true;
}

// Starts just off the triangle on its normal side and casts back at it, then accepts the hit only
// if it lands near the requested point. The vertex order sets the normal and so the side that is
// queried.
bool RadiositySolution::QueryPointOnFace(INode* node, const GePoint3<float>& point,
                                         const GePoint3<float> triangle[3], PointLighting& result) {
    GeVector3<float> n = cross(triangle[1] - triangle[0], triangle[2] - triangle[0]);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle without area has no normal to cast along.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    n = GeVector3<float>(n.x / length, n.y / length, n.z / length);
    float t = FLT_MAX;
    const float p[3] = {point.x, point.y, point.z}, nc[3] = {n.x, n.y, n.z};
    // The offset grows with the coordinates, because float spacing does. At x = 96 with normal (1,
    // 0, 0) it is 100 * 1e-6 = 0.0001. Zero components are skipped to avoid dividing by zero; a
    // unit normal has at least one other, so t never stays at FLT_MAX.
    for (int i = 0; i < 3; ++i)
        if (nc[i] != 0.0f) t = std::min(t, (std::fabs(p[i]) + 4.0f) * 1e-6f / std::fabs(nc[i]));
    PickRay ray;
    ray.origin = GePoint3<float>(point.x + n.x * t, point.y + n.y * t, point.z + n.z * t);
    ray.direction = GeVector3<float>(-n.x, -n.y, -n.z);
    PickHit hit;
    if (!PickFace(ray, node, hit, false)) return false;
    const float s = _unitScale != 0.0f ? _unitScale : 1.0f;
    const float dx = hit.point.x / s - point.x, dy = hit.point.y / s - point.y, dz = hit.point.z / s - point.z;
    // A hit farther away than twice the offset belongs to some other surface. Written as a
    // negation so that a NaN distance fails too.
    if (!(std::sqrt(dx * dx + dy * dy + dz * dz) <= 2.0f * t)) return false;
    EvaluateHit(hit, result);
    return true;
}

// Returns true once a face is hit, even if no corner took the paint. With a snapshot, the state of
// each corner is captured before it is changed, for RestorePaint to put back.
bool RadiositySolution::PaintLight(const PickRay& ray, float amount, int spread, bool selectedOnly,
                                   PaintSnapshot* snapshot) {
    PickHit hit;
    if (!PickFace(ray, nullptr, hit, selectedOnly)) return false;
    SdObject& object = *hit.face->_object;
    float u = hit.u, v = hit.v;
    SdShootingNode* leaf = SdShootingNode::locate(hit.face->_root, u, v);
    float share[4];
    const int n = PaintCornerShares(leaf->isTriangle(), u, v, amount, spread, share);
    // Both kinds of leaf carry vertex ids, so a pooled leaf can be painted although it has no
    // values to query.
    const std::uint32_t* ids = leaf->isPooled() ? SdShootingLeafNode::from(leaf)->_vertexIds
                                                : SdFlatNode::from(leaf)->_vertexIds;
    // Taken before the first corner is painted. Zero means there is no earlier paint to look up,
    // and previousPaint keeps its default.
    const std::uint32_t sideLength = object._lightPaintVertexCount;
    for (int k = 0; k < n; ++k) {
        if (share[k] == 0.0f) continue;
        if (snapshot) {
            PaintedVertex before;
            before.object = &object;
            before.vertex = ids[k];
            before.back = hit.backside;
            if (sideLength > 0)
                before.previousPaint =
                    SdLightPaint(object._lightPaint, sideLength).lookup(ids[k] + (hit.backside ? sideLength : 0));
            const std::size_t S = object._nbValueSets;
            // Two-sided objects store a vertex's front sets and then its back sets. With S = 2,
            // the back of vertex 5 starts at 5 * 4 + 2 = 22; in a one-sided object vertex 5 starts
            // at 10.
            const std::size_t at = object.hasTwoSidedFaces()
                                       ? std::size_t(ids[k]) * 2 * S + (hit.backside ? S : 0)
                                       : std::size_t(ids[k]) * S;
            for (std::size_t j = 0; j < std::min<std::size_t>(S, 2); ++j)
                if (at + j < object._values.size()) before.previousValues[before.nbValues++] = object._values[at + j];
            // Must follow the captures above, which would otherwise record the painted state.
            // Corners that paintLight reports as unchanged are left out of the snapshot.
            if (object.paintLight(share[k], ids[k], hit.backside)) snapshot->push_back(before);
        } else {
            object.paintLight(share[k], ids[k], hit.backside);
        }
    }
    auto record = _objectRecords.find(object._node);
    if (record != _objectRecords.end()) {
        record->second.stateFlags |= ObjectRecord::DisplayUpdate;
        // A pending state of 2 is kept rather than lowered to 1.
        if (_displayUpdate.load() != 2) _displayUpdate.store(1);
        if (!_engine.isNull() && !_engine->getScene().isNull() && !_stopRequested.load()) {
            UpdateDisplayColors();
            RequestRedraw();
        }
    }
    return true;
}

// Puts back both the paint entry and the saved values of each vertex. Entries hold plain object
// pointers, so a snapshot may only be used while its objects are alive.
void RadiositySolution::RestorePaint(const PaintSnapshot& snapshot) {
    // Last change first, so a vertex painted twice ends at its first state.
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        SdObject& object = *it->object;
        const std::uint32_t sideLength = object._lightPaintVertexCount;
        if (sideLength == 0 || it->vertex >= sideLength) continue;
        // Back-side paint follows all the front-side entries: with 100 vertices, the back of
        // vertex 7 has key 107, the same key PaintLight looked up.
        const std::uint32_t key = it->vertex + (it->back ? sideLength : 0);
        SdLightPaint(object._lightPaint, sideLength).paint(key, key, &it->previousPaint);
        const std::size_t S = object._nbValueSets;
        const std::size_t at = object.hasTwoSidedFaces() ? std::size_t(it->vertex) * 2 * S + (it->back ? S : 0)
                                                         : std::size_t(it->vertex) * S;
        for (int j = 0; j < it->nbValues; ++j)
            if (at + std::size_t(j) < object._values.size()) object._values[at + std::size_t(j)] = it->previousValues[j];
        auto record = _objectRecords.find(object._node);
        if (record != _objectRecords.end()) record->second.stateFlags |= ObjectRecord::DisplayUpdate;
    }
    // An empty snapshot changed nothing, so it triggers no redraw; otherwise the display is
    // refreshed once, after all entries.
    if (snapshot.empty()) return;
    if (_displayUpdate.load() != 2) _displayUpdate.store(1);
    if (!_engine.isNull() && !_engine->getScene().isNull() && !_stopRequested.load()) {
        UpdateDisplayColors();
        RequestRedraw();
    }
}

// Returns false for a node without a scene object, otherwise what clearLightPaint reports. The
// lookup uses find, so an unknown node does not gain a record.
bool RadiositySolution::ClearObjectLightPaint(INode* node) {
    auto found = _objectRecords.find(node);
    if (found == _objectRecords.end() || !found->second.sceneObject) return false;
    return found->second.sceneObject->clearLightPaint();
}

} // namespace Xo
