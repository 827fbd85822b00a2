// The solution at render time: its light at every shaded point (read from
// the solution meshes' value sets or regathered, by the render method), the
// render's begin and end, and the pool of intersector clones for renderer
// threads.
//
// Threads: IlluminateShadePoint runs on every renderer thread at once. The
// solution's lock guards the on-demand reconstruction, the regathering of a
// point and the pool; the mesh look-ups read the reconstructed values
// without it (the reconstruction publishes them with _needsReconstruction).

#include <cfloat>
#include <cmath>

#include "dll/tov/RadiosityLightDesc.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TaRegatherIlluminator.h"
#include "dll/tov/core/radiosity/trace/TaRegatherService.h"
#include "dll/tov/core/rendersupport/RegatherContext.h"
#include "dll/tov/core/rendersupport/VarnRegatherer.h"
#include "dll/tov/support/ShadeContextRadiosityWrapper.h"
#include "platform/host/INode.h"
#include "platform/host/RenderGlobalContext.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/ToneOperator.h"
#include "resmgt/LkGuard.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

constexpr std::uint32_t kInsideRegather = 1u << 29;  // shade id: a call from inside a regathering
constexpr std::uint32_t kNotLit = 1u << 30;          // shade id: not lit by the solution
constexpr float kBumpScale = 0.1f;
constexpr float kDefaultPhysicalScale = 1500.0f;
constexpr int kMinThreadedRays = 40;

const Color kBlack(0.0f, 0.0f, 0.0f);

GePoint3<float> toGe(const Point3& p) { return GePoint3<float>(p.x, p.y, p.z); }

// Value sets read by a render method at a point that was not regathered
// (first, second; -1: none).
struct SetPair {
    int first, second;
};

// The value of (u, v) on a leaf: its template triangle's corner values of
// the sets, summed corner by corner, blended.
Spectrum leafValue(const SdFlatNode* leaf, float u, float v, SetPair sets, bool back) {
    const int quarter = SdFlatNode::locateSubTriangle(leaf, u, v);
    Spectrum c[4], extra[4];
    const int n = SdFlatNode::getTriangleValues(leaf, quarter, sets.first, back, c);
    if (sets.second >= 0) {
        SdFlatNode::getTriangleValues(leaf, quarter, sets.second, back, extra);
        for (int k = 0; k < n; ++k) c[k] += extra[k];
    }
    if (n == 3) {
        const float w0 = 1.0f - u - v;
        // Past the far edge the point mirrors through the edge's midpoint.
        if (w0 < 0.0f) return c[0] * -w0 + c[1] * (1.0f - u) + c[2] * (1.0f - v);
        return c[0] * w0 + c[1] * u + c[2] * v;
    }
    return c[0] * ((1.0f - u) * (1.0f - v)) + c[1] * (u * (1.0f - v)) + c[2] * (u * v) + c[3] * ((1.0f - u) * v);
}

// Returns the pooled clone with its filter and minimum distance as found.
struct PooledRayCast {
    PooledRayCast(RadiositySolution& solution, SdObject* object) : handle(solution.AcquireIntersector()) {
        SdIntersector& i = *handle.get();
        savedRestrict = i._restrictObject;
        savedMin = i._minDistance;
        savedReject0 = i._rejectFace0;
        savedReject1 = i._rejectFace1;
        savedBack = i._rejectBackFaces;
        i._restrictObject = object;
        i._minDistance = 0.0f;
        i._rejectFace0 = i._rejectFace1 = nullptr;
        i._rejectBackFaces = false;
    }
    ~PooledRayCast() {
        SdIntersector& i = *handle.get();
        i._restrictObject = savedRestrict;
        i._minDistance = savedMin;
        i._rejectFace0 = savedReject0;
        i._rejectFace1 = savedReject1;
        i._rejectBackFaces = savedBack;
        handle.solution->ReleaseIntersector(handle);
    }
    PooledRayCast(const PooledRayCast&) = delete;
    PooledRayCast& operator=(const PooledRayCast&) = delete;

    RadiositySolution::IntersectorHandle handle;
    SdObject* savedRestrict;
    float savedMin;
    SdFace* savedReject0;
    SdFace* savedReject1;
    bool savedBack;
};

} // namespace

RadiositySolution::IntersectorHandle RadiositySolution::AcquireIntersector() {
    LkRecLockGuard guard(_lock);
    IntersectorHandle h;
    h.solution = this;
    if (_poolCursor == _intersectorPool.end()) {
        RCShdPtr<SdIntersector> clone = _intersector->clone();
        _poolPrototype = _intersector.getPtr();
        h.position = _intersectorPool.insert(_intersectorPool.end(), clone);
    } else {
        h.position = _poolCursor++;
    }
    h.lent = true;
    return h;
}

void RadiositySolution::ReleaseIntersector(IntersectorHandle& h) {
    if (!h.solution || !h.lent) return;
    LkRecLockGuard guard(_lock);
    // The returned clone goes just before the idle ones and is the first of them.
    _intersectorPool.splice(_poolCursor, _intersectorPool, h.position);
    _poolCursor = h.position;
    h.lent = false;
}

int RadiositySolution::RenderBegin(RadiosityEffectLink* effect, TimeValue, std::uint32_t flags) {
    _materialEditorRender = (flags & 1u) != 0;
    if (_processInRenderOnly && !_materialEditorRender) Reset(effect, true, false);
    {
        LkRecLockGuard guard(_lock);
        // Clones of an intersector the solution no longer has are dropped
        // (none is lent outside a render).
        if (_poolCursor == _intersectorPool.begin() && _poolPrototype != _intersector.getPtr()) {
            _intersectorPool.clear();
            _poolCursor = _intersectorPool.end();
            _poolPrototype = nullptr;
        }
    }
    if (!_regatherContext && !_materialEditorRender) {
        _regatherer = std::make_unique<VarnRegatherer>();
        _regatherContext = std::make_unique<RegatherContext>(this, _regatherer.get());
        _regatherContext->Reset(1, 1, GetRenderSettings().filterRadius);
    }
    if (!_regatherService && !_materialEditorRender && _renderMethod == 1 && !_scene.isNull() &&
        !_intersector.isNull()) {
        const RenderSettings r = GetRenderSettings();
        RCShdPtr<TaRegatherIlluminator> prototype(
            new TaRegatherIlluminator(std::uint32_t(std::max(r.raysPerSample, 1)), 1));
        prototype->setNbAdaptiveRays(std::uint32_t(std::max(r.adaptiveRays, 0)));
        prototype->setClampValue(r.clampValue);
        prototype->setClampEnabled(r.clampEnabled);
        RCShdPtr<TaEngine> engine(new TaEngine(_scene));
        _regatherService = std::make_unique<TaRegatherService>(prototype, engine, _scene, _intersector);
    }
    if (!_scene.isNull() && ApplyRenderMethod(*_scene, _renderMethod)) _needsReconstruction.store(true);
    _reconstructionAbort.clearAborted();
    return 1;
}

int RadiositySolution::RenderEnd(RadiosityEffectLink* effect, TimeValue) {
    if (!_materialEditorRender) {
        LkRecLockGuard guard(_lock);
        _regatherContext.reset();
        _regatherer.reset();
        _regatherService.reset();
    }
    if (_processInRenderOnly && !_materialEditorRender) Reset(effect, true, false);
    return 1;
}

bool RadiositySolution::SetUpRegather(ShadeContext& sc, const Matrix3& camToWorld) {
    RenderGlobalContext* rgc = sc.globContext;
    if (rgc->devWidth != _regatherContext->GetWidth() || rgc->devHeight != _regatherContext->GetHeight()) {
        const RenderSettings s = _render;
        _regatherer->Prepare(&sc);
        _regatherer->SetOriginOffset(_scene->getRayEpsilon() / _unitScale);
        _regatherer->SetRaysPerSample(s.raysPerSample);
        _regatherer->SetMinThreadedRays(kMinThreadedRays);
        _regatherer->SetCameraToWorld(camToWorld);
        _regatherer->SetUnitScale(_unitScale);
        _regatherer->SetIntersectors(_intersector);
        _regatherer->SetScene(_scene);
        _regatherer->SetClamp(s.clampEnabled, s.clampValue);
        _regatherContext->Reset(rgc->devWidth, rgc->devHeight, s.filterRadius);
        _regatherContext->SetRenderGlobalContext(rgc);
        _regatherContext->SetBumpScale(kBumpScale);
        _regatherContext->SetToneOperator(rgc);
        _regatherContext->SetAdaptive(s.adaptiveEnabled);
        _regatherContext->SetSampleSpacing(s.sampleSpacing + 1);
        _regatherContext->SetMinSpacingLevel(s.minSampleSpacing);
        _regatherContext->SetContrast(s.subdivisionContrast);
        _regatherContext->SetShowSamples(s.showSamples);
    }
    return _regatherContext->GetWidth() != 0;
}

// Method 1: the trace package's regather illuminator (through its cache);
// without one (a material-editor render) the solution mesh stands.
bool RadiositySolution::IlluminateByTrace(ShadeContext&, const Point3& n, const Point3& p, const Point3& g,
                                          Color& colour) {
    if (!_regatherService) return false;
    const TaRegatherService::Spectrum e = _regatherService->computeIrradiance(
        GePoint3<float>(p.x, p.y, p.z), GeVector3<float>(n.x, n.y, n.z), GeVector3<float>(g.x, g.y, g.z));
    colour = Color(e[0], e[1], e[2]);
    return true;
}

int RadiositySolution::IlluminateShadePoint(ShadeContext& sc, const Point3& worldNormal, Color& colour, Point3&,
                                            float&, float&, const Point3& worldPoint, const Matrix3& worldToCam,
                                            const Matrix3& camToWorld) {
    colour = kBlack;
    const int method = _renderMethod;
    const std::uint32_t shadeId = std::uint32_t(sc.xshadeID);
    if (method == 5 && (shadeId & kInsideRegather)) {
        if (_regatherContext) colour = _regatherContext->GetLastColour();
        return 1;
    }
    if (method != 5 && (shadeId & kNotLit)) return 0;

    // The node's record as FindObjectRecord finds it, without the solution
    // test's copies of shared scene pointers: their reference counts are one
    // cache line that every renderer thread would write for every point.
    INode* node = sc.Node();
    const auto record = node && !_running.load(std::memory_order_relaxed) ? _objectRecords.find(node)
                                                                           : _objectRecords.end();
    SdObject* object = record != _objectRecords.end() ? record->second.sceneObject : nullptr;
    if (!object) return 1;

    if (_needsReconstruction.load(std::memory_order_acquire)) {
        LkRecLockGuard guard(_lock);
        if (_needsReconstruction.load(std::memory_order_acquire))
            Reconstruct(false, true, ReconstructionAbort::HostCancelAborts);
    }

    const Point3 p = worldPoint * _unitScale;
    Point3 g = sc.GNormal();
    if (std::fabs(g.x) + std::fabs(g.y) + std::fabs(g.z) == 0.0f) return 0;
    // The geometric normal is compared with world-space faces, so it is
    // turned into world space whatever the solution was computed for.
    g = CameraToWorldNormal(worldToCam, g);

    RenderGlobalContext* rgc = sc.globContext;
    ToneOperator* toneOp = rgc ? rgc->toneOp : nullptr;
    const bool secondConversion = toneOp && (toneOp->GetFlags() & TONEOP_SECOND_CONVERSION);

    bool notRegathered = false;
    if (NodeRadiosityProperties* props = node->GetRadiosityProperties()) {
        if (props->IsExcludedFromRegather()) notRegathered = true;
        if (!props->ReceiveIllumination()) return 1;
    }

    // The host may also have the render take a node's light from its mesh.
    if (rgc && node->GetRegatherOffInRender() == 1) notRegathered = true;

    SetPair sets{1, 2};
    bool regathered = false;
    bool traced = false;
    if (rgc && !notRegathered && method == 5) {
        LkRecLockGuard guard(_lock);
        if (_regatherContext && _regatherer && SetUpRegather(sc, camToWorld)) {
            Color c;
            if (_regatherContext->Illuminate(sc, c)) {
                colour = c;
                regathered = true;
            }
        }
    } else if (rgc && !notRegathered && method == 1) {
        traced = IlluminateByTrace(sc, worldNormal.Normalize(), p, g, colour);
    }

    if (!traced) {
        switch (method) {
        case 4: sets = SetPair{0, -1}; break;
        case 2: sets = SetPair{1, 2}; break;
        case 5: sets = regathered ? SetPair{2, -1} : SetPair{1, 2}; break;
        case 1: sets = SetPair{1, 2}; break;
        default: return 1;
        }

        // Where the renderer shades the solution's own mesh the face number
        // names the element; elsewhere rays along the geometric normal find it.
        RenderInstance* instance = rgc ? rgc->GetRenderInstance(sc.NodeID()) : nullptr;
        const SdFlatNode* leaf = nullptr;
        float u = 0.0f, v = 0.0f;
        if (instance && instance->mesh && instance->mesh == object->_meshPtr.get()) {
            const int faceNum = sc.FaceNumber();
            if ((object->_flags & SdObject::NoFaces) || faceNum < 0 ||
                faceNum >= object->_meshPtr->getNumFaces())
                return 0;
            leaf = object->findLeafByHostFace(std::uint32_t(faceNum));
            if (!leaf) return 0;
            SdFlatNode::pointParameters(leaf, toGe(p), u, v);
        } else {
            if (_intersector.isNull()) return 1;
            PooledRayCast cast(*this, object);
            SdIntersector& i = *cast.handle.get();
            const GeVector3<float> dir(g.x, g.y, g.z);
            SdFace* face = nullptr;
            float hu = 0.0f, hv = 0.0f, nearest = FLT_MAX;
            for (const GeVector3<float>& d : {dir, -dir}) {
                if (!i.intersect(toGe(p), d, FLT_MAX, nullptr)) continue;
                const float t = i._maxDistance;
                if (face && !(t < nearest)) continue;
                face = i._hitFace;
                nearest = t;
                i.getHitFaceParams(hu, hv);
            }
            if (!face || !face->_root) return 1;
            SdShootingNode* node0 = SdShootingNode::locate(face->_root, hu, hv);
            if (!node0 || node0->isPooled()) return 1;
            leaf = SdFlatNode::from(node0);
            u = hu;
            v = hv;
        }
        if (sc.backFace && !leaf->_face->isTwoSided()) {
            colour = kBlack;
            return 1;
        }
        const Spectrum value = leafValue(leaf, u, v, sets, sc.backFace);
        colour = Color(colour.r + value[0], colour.g + value[1], colour.b + value[2]);
    }

    colour = colour * RadiosityBumpFactor(sc, kBumpScale);

    if (toneOp)
        toneOp->ScaledToRGB(colour);
    else
        colour = colour * (1.0f / kDefaultPhysicalScale);
    if (secondConversion) toneOp->SecondConversion(colour);
    return 1;
}

} // namespace Xo
