/*
 * Renders the scene through a camera into a linear float image, and writes such an image as PFM or
 * PNG. Render gathers world-space triangles and the lights that the effect leaves to the renderer,
 * builds a ray tree and shades the image in bands of 16 rows. When the effect supplies a light
 * descriptor, a pre-pass runs ahead of each band so that the descriptor sees those rows before
 * their final shading. Each pixel adds the descriptor's light to shadowed direct light and
 * multiplies the sum by the surface colour. Worker threads share the scene data and write separate
 * rows, so the pixels need no lock.
 */
#include "platform/host/render/HostRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "platform/host/CoreInterface.h"
#include "platform/host/ExposureControl.h"
#include "platform/host/GenLight.h"
#include "platform/host/INode.h"
#include "platform/host/LightDesc.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/PngWriter.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/RenderGlobalContext.h"
#include "platform/host/ShadeContext.h"
#include "platform/host/SpecialFX.h"
#include "platform/host/ToneOperator.h"
#include "platform/host/TwoPassRenderer.h"
#include "platform/host/View.h"
#include "platform/host/render/TriangleBvh.h"

namespace {

// The height of a final band and also the unit of the pre-pass margin that an effect can ask for.
constexpr int kBandRows = 16;
constexpr int kMaxSize = 16384;
constexpr float kPi = 3.14159265f;
constexpr float kDefaultPhysicalScale = 1500.0f;

// The row the calling render thread shades.
thread_local int tCurrentRow = 0;

// Adds what ShadePixel needs for the surface colour: the material or, when the node has none, the
// wire colour.
struct Instance : RenderInstance {
    Mtl* material = nullptr;
    Color wire;
};

// The scene as the effect sees it during a render. Pointers from GetRenderInstance point into the
// instances vector, so they hold only once collectMeshes has stopped adding to it.
class HostRenderContext : public RenderGlobalContext {
public:
    RenderInstance* GetRenderInstance(int id) override {
        const auto it = byId.find(id);
        return it == byId.end() ? nullptr : &instances[it->second];
    }
    int Execute(int cmd, std::uintptr_t a1, std::uintptr_t, std::uintptr_t) override {
        if (cmd != RENDER_COMMAND_PIXEL_MARGIN) return 0;
        // At most the whole image: a margin past it changes nothing.
        marginBlocks = int(std::min<std::uintptr_t>(a1, kMaxSize / kBandRows));
        return 1;
    }
    std::vector<Instance> instances;
    // Maps a node's handle to its index in instances. If a handle occurs twice, the later node
    // wins.
    std::unordered_map<int, std::size_t> byId;
    int marginBlocks = 0;
};

// One object serves all render threads: the data is set before a pass starts its threads, and the
// current row comes from the calling thread's own variable.
class HostTwoPassRenderer : public Renderer, public ITwoPassRenderer {
public:
    BaseInterface* GetInterface(Interface_ID id) override {
        return id == TWO_PASS_RENDERER_INTERFACE_ID ? static_cast<ITwoPassRenderer*>(this) : nullptr;
    }
    const TwoPassRenderData& GetData() const override { return data; }
    int GetCurrentRow() const override { return tCurrentRow; }
    TwoPassRenderData data;
};

// A light the renderer computes itself, in physical units (candelas, or
// lux for a directional light) and world space.
struct DirectLight {
    enum Kind { Isotropic, Spot, Diffuse, Directional } kind = Isotropic;
    Point3 position;
    Point3 axis;  // where the light points
    // Candelas for a light with a position, lux for a directional one, which has no fall-off with
    // distance.
    Color intensity;
    float exponent = 0.0f;
    // The cosine of half the falloff angle. Only spots test it, and the initial -1 excludes no
    // direction.
    float cosMax = -1.0f;
};

// Finds the power of the cosine that halves the intensity at half the hotspot angle. A hotspot of
// 90 degrees gives log(0.5) / log(cos 45) = 2, and indeed 0.7071 squared is 0.5. The lower clamp
// keeps the cosine below 1, where the logarithm would be zero and the division would fail.
float spotExponent(float hotspotDegrees) {
    const float h = std::clamp(hotspotDegrees, 0.5f, 180.0f);
    return float(std::log(0.5) / std::log(std::cos(double(h) * kPi / 360.0)));
}

// The lights under node that the effect leaves to the renderer.
void collectLights(INode* node, TimeValue t, RadiosityEffect* effect, float exposure,
                   std::vector<DirectLight>& lights, int& skipped) {
    if (!node) return;
    auto* light = node->IsRootNode() ? nullptr : dynamic_cast<LightObject*>(node->EvalWorldState(t).obj);
    // Without an effect, every light falls to the renderer. Lights that the effect keeps are
    // counted neither as used nor as skipped.
    if (light && (!effect || effect->RendererUsesLight(node, false))) {
        const Matrix3 tm = node->GetObjectTM(t);
        DirectLight d;
        d.position = tm.GetTrans();
        // A light points down its local negative z axis, which is the third row of the matrix.
        d.axis = -tm.GetRow(2).Normalize();
        bool use = true;
        if (auto* standard = dynamic_cast<GenLight*>(light); standard && !PhotometricLight::IsPhotometric(light)) {
            LightState state;
            Interval valid = FOREVER;
            standard->EvalLightState(t, valid, &state);
            // A standard light has no physical unit, so its multiplier is scaled by the same
            // physical scale that the tone operator is built with.
            d.intensity = standard->GetRGBColor(t) * (standard->GetIntensity(t) * exposure);
            use = state.on;
            if (state.type == SPOT_LGT) {
                d.kind = DirectLight::Spot;
                d.exponent = spotExponent(standard->GetHotspot(t));
                // The falloff is a full cone angle, hence the division by 360: 90 degrees gives
                // cos 45, about 0.707.
                d.cosMax = std::cos(std::clamp(standard->GetFallsize(t), 0.5f, 180.0f) * kPi / 360.0f);
            } else if (state.type == DIRECT_LGT) {
                d.kind = DirectLight::Directional;
            }
        } else if (auto* photometric = dynamic_cast<PhotometricLight*>(light)) {
            Point3 shape[4];
            const Color c = photometric->GetRGBColor(t), f = photometric->GetRGBFilter(t);
            const Color colour(c.r * f.r, c.g * f.g, c.b * f.b);
            const float flux = photometric->GetResultingFlux(t);
            // Only point sources are computed here; a light whose shape has more than one point is
            // counted as skipped.
            use = light->GetUseLight() && photometric->GetShape(shape, 4) <= 1;
            switch (photometric->GetDistribution()) {
            case PhotometricLight::SPOTLIGHT_DIST: {
                d.kind = DirectLight::Spot;
                d.exponent = spotExponent(photometric->GetHotspot(t));
                d.cosMax = std::cos(std::clamp(photometric->GetFallsize(t), 0.5f, 180.0f) * kPi / 360.0f);
                const float e1 = d.exponent + 1.0f;
                // Chosen so that the cosine lobe, integrated over the cone, returns the flux. With
                // hotspot 90 and falloff 120 degrees, the exponent is 2 and cosMax 0.5, so 1000 lm
                // gives 1000 * 3 / (2 pi * (1 - 0.125)), about 546 cd.
                d.intensity = colour * (flux * e1 / (2.0f * kPi * (1.0f - std::pow(d.cosMax, e1))));
                break;
            }
            case PhotometricLight::DIFFUSE_DIST:
                d.kind = DirectLight::Diffuse;
                // A cosine lobe over the hemisphere integrates to pi, so flux / pi is the
                // intensity along the axis. The uniform case below divides by the full sphere's 4
                // pi.
                d.intensity = colour * (flux / kPi);
                break;
            case PhotometricLight::WEB_DIST:
                use = false;  // webs are left to the solution
                break;
            default: d.intensity = colour * (flux / (4.0f * kPi)); break;
            }
        } else {
            use = false;  // sky and other kinds
        }
        if (use)
            lights.push_back(d);
        else
            ++skipped;
    }
    // Children are visited whatever became of the node itself.
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        collectLights(node->GetChildNode(i), t, effect, exposure, lights, skipped);
}

void collectMeshes(INode* node, const HostRenderSettings& settings, HostRenderContext& rgc,
                   std::vector<RenderTriangle>& triangles) {
    if (!node) return;
    const TimeValue t = settings.time;
    // Hidden and non-renderable nodes add no triangles, but the recursion below still reaches
    // their children.
    if (!node->IsRootNode() && !node->IsHidden(0, true) && node->Renderable())
        if (auto* tri = dynamic_cast<TriObject*>(node->EvalWorldState(t).obj)) {
            Instance instance;
            instance.node = node;
            instance.mesh = &tri->GetMesh();
            instance.nodeID = int(node->GetHandle());
            instance.material = node->GetMtl();
            instance.wire = Color::FromRGBWord(node->GetWireColor());
            const int index = int(rgc.instances.size());
            Matrix3 tm = node->GetObjectTM(t);
            if (settings.sharedMesh) {
                Matrix3 sharedTm;
                // The shared mesh and its matrix replace the node's own as a pair; mixing them
                // would misplace the vertices. A null result keeps both of the node's.
                if (Mesh* shared = settings.sharedMesh(node, t, sharedTm)) {
                    instance.mesh = shared;
                    tm = sharedTm;
                }
            }
            const Mesh& mesh = *instance.mesh;
            for (int f = 0; f < mesh.getNumFaces(); ++f) {
                const Face& face = mesh.faces[std::size_t(f)];
                RenderTriangle r;
                r.a = tm.PointTransform(mesh.verts[face.v[0]]);
                r.b = tm.PointTransform(mesh.verts[face.v[1]]);
                r.c = tm.PointTransform(mesh.verts[face.v[2]]);
                // Both indices lead back from a ray hit to the instance and its face, so the face
                // number must refer to instance.mesh, which may be the shared one.
                r.instance = index;
                r.face = f;
                triangles.push_back(r);
            }
            rgc.byId[instance.nodeID] = rgc.instances.size();
            rgc.instances.push_back(instance);
        }
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        collectMeshes(node->GetChildNode(i), settings, rgc, triangles);
}

// Holds what is fixed for the whole frame and is read by all threads. The settings, context, tone
// operator and light descriptor are not owned and must outlive it.
class Frame {
public:
    Frame(const HostRenderSettings& s, const View& view, HostRenderContext& rgc, LightDesc* solution,
          std::vector<DirectLight> lights, ToneOperator& tone)
        : _s(s), _rgc(rgc), _solution(solution), _lights(std::move(lights)), _tone(tone),
          _focal(view.focalLength()), _unitScale(float(GetMasterScale(UNITS_METERS))) {
        _worldToCam = view.affineTM;
        _camToWorld = Inverse(view.affineTM);
    }

    // Has to be built before the first row is shaded, since camera rays and shadow rays both use
    // it.
    TriangleBvh bvh;

    // Shades row y of the image (pre-pass: the solution's light only).
    void ShadeRow(int y, bool prepass, std::vector<float>& rgb) {
        // Set before any pixel, because the renderer's GetCurrentRow answers with this value when
        // the light descriptor asks during shading.
        tCurrentRow = y;
        for (int x = 0; x < _s.width; ++x) {
            const Color c = ShadePixel(x, y, prepass);
            if (prepass) continue;
            // Row 0 is the top of the image, and each pixel takes three floats. Rows do not
            // overlap, so threads can write at the same time.
            const std::size_t i = (std::size_t(y) * std::size_t(_s.width) + std::size_t(x)) * 3;
            rgb[i] = c.r;
            rgb[i + 1] = c.g;
            rgb[i + 2] = c.b;
        }
    }

private:
    Color ShadePixel(int x, int y, bool prepass) {
        // The ray goes through the pixel's centre: in an image 640 wide, column 0 lies 319.5
        // pixels left of the axis. The y term is negated because rows count downwards while the
        // camera's y points up, and the camera looks along negative z.
        const Point3 dCam = Point3((float(x) + 0.5f - 0.5f * float(_s.width)) / _focal,
                                   -(float(y) + 0.5f - 0.5f * float(_s.height)) / _focal, -1.0f)
                                .Normalize();
        const Point3 eye = _camToWorld.GetTrans();
        const Point3 d = _camToWorld.VectorTransform(dCam).Normalize();
        RenderHit hit;
        // A ray that hits nothing gives black.
        if (!bvh.Intersect(eye, d, _rgc.nearRange, std::numeric_limits<float>::max(), hit)) return Color();
        const RenderTriangle& tri = bvh.Triangles()[std::size_t(hit.triangle)];
        const Instance& instance = _rgc.instances[std::size_t(tri.instance)];
        const Point3 p = eye + d * hit.t;
        Point3 n = CrossProd(tri.b - tri.a, tri.c - tri.a).Normalize();
        // The normal is turned towards the viewer so that both sides of a face can be lit. The
        // flag is kept because the material may have another colour on its back.
        const bool back = DotProd(n, d) > 0.0f;
        if (back) n = -n;
        const Mesh& mesh = *instance.mesh;
        const int mtlNum = int(mesh.faces[std::size_t(tri.face)].getMatID());

        // The context lives on the stack, one for each pixel, so threads never share it. Its
        // normals, point and view direction are in camera space, while the direct light below
        // works in world space.
        ShadeContext sc(_s.time);
        sc.SetNode(instance.node);
        sc.SetNodeID(instance.nodeID);
        sc.SetMesh(instance.mesh);
        sc.SetFaceNumber(tri.face);
        sc.SetMtlNum(mtlNum);
        sc.SetBarycentricCoords(Point3(1.0f - hit.u - hit.v, hit.u, hit.v));
        const Point3 nCam = _worldToCam.VectorTransform(n).Normalize();
        sc.SetShadingNormal(nCam);
        sc.SetGeometricNormal(nCam);
        sc.SetPoint(_worldToCam.PointTransform(p));
        sc.SetView(dCam);
        sc.SetScreenCoord(x, y);
        sc.SetBackFace(back);
        sc.globContext = &_rgc;

        Color light;
        if (_solution) {
            Color c;
            Point3 dir;
            float dot = 1.0f, diff = 1.0f;
            if (_solution->ComputeIllumination(sc, nCam, c, dir, dot, diff)) light += c * (dot * diff);
        }
        // The pre-pass evaluates the descriptor and drops the result; direct light and the surface
        // colour would be wasted work here.
        if (prepass) return Color();
        Color direct;
        for (const DirectLight& l : _lights) direct += DirectIrradiance(l, p, n);
        // Only the direct sum is in physical units and goes through the tone operator. The
        // descriptor's colour was already added as it came.
        _tone.ScaledToRGB(direct);
        light += direct;
        const Color albedo =
            instance.material ? instance.material->GetDiffuse(mtlNum, back) : instance.wire;
        return Color(albedo.r * light.r, albedo.g * light.g, albedo.b * light.b);
    }

    // Physical irradiance from one light at p with normal n, shadowed.
    Color DirectIrradiance(const DirectLight& l, const Point3& p, const Point3& n) const {
        // A tenth of a millimetre in scene units, for example 0.01 units when a unit is a
        // centimetre. Shadow rays start this far off the surface so that they do not hit the face
        // they leave.
        const float eps = 1e-4f / _unitScale;
        if (l.kind == DirectLight::Directional) {
            const Point3 toLight = -l.axis;
            const float c = DotProd(n, toLight);
            if (c <= 0.0f || bvh.Occluded(p + n * eps, toLight, 0.0f, std::numeric_limits<float>::max()))
                return Color();
            return l.intensity * c;
        }
        const Point3 v = l.position - p;
        const float length = v.Length();
        // A point exactly at the light has no direction to it, and the division below would fail.
        if (!(length > 0.0f)) return Color();
        const Point3 toLight = v / length;
        const float c = DotProd(n, toLight);
        if (c <= 0.0f) return Color();
        // The cosine between the light's axis and the direction from the light to p. The sign
        // flips because toLight runs the other way.
        const float cosA = -DotProd(toLight, l.axis);
        float k = 1.0f;
        if (l.kind == DirectLight::Spot) {
            if (cosA < l.cosMax) return Color();
            k = std::pow(std::max(cosA, 0.0f), l.exponent);
        } else if (l.kind == DirectLight::Diffuse) {
            k = std::max(cosA, 0.0f);
        }
        // The shadow ray comes last because it is the costliest test. It stops just short of the
        // light, so geometry at the light's own position casts no shadow.
        if (k <= 0.0f || bvh.Occluded(p + n * eps, toLight, 0.0f, length * (1.0f - 1e-4f))) return Color();
        const float metres = length * _unitScale;
        // The inverse square law needs metres: 100 cd seen face on from 200 units of 0.01 m is 100
        // / (2 * 2) = 25 lx.
        return l.intensity * (k * c / (metres * metres));
    }

    const HostRenderSettings& _s;
    HostRenderContext& _rgc;
    LightDesc* _solution;
    std::vector<DirectLight> _lights;
    ToneOperator& _tone;
    float _focal;
    float _unitScale;
    Matrix3 _worldToCam, _camToWorld;
};

// Rows [begin, end) of one pass, row r on thread r mod t.
void runPass(Frame& frame, HostTwoPassRenderer& renderer, int pass, int begin, int end, int threads,
             std::vector<float>& rgb) {
    // Happens once the pre-pass has reached the bottom of the image and later bands have no new
    // rows for it.
    if (begin >= end) return;
    // Written before any worker starts and left alone until all have joined, so they can read it
    // without a lock.
    renderer.data.pass = pass;
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&](int k) {
        try {
            for (int y = begin; y < end; ++y)
                if (y % threads == k) frame.ShadeRow(y, pass != 0, rgb);
        } catch (...) {
            std::lock_guard<std::mutex> guard(failureLock);
            // Only the first failure is kept. The thread that failed stops, while the others
            // finish their rows.
            if (!failure) failure = std::current_exception();
        }
    };
    if (threads == 1) {
        work(0);
    } else {
        std::vector<std::thread> workers;
        for (int k = 0; k < threads; ++k) workers.emplace_back(work, k);
        // All workers are joined before the rethrow, since they refer to locals of this function,
        // and an exception leaving a thread would end the program.
        for (std::thread& w : workers) w.join();
    }
    if (failure) std::rethrow_exception(failure);
}

// Ends the effect's render and frees its light descriptor on every exit.
struct EffectRender {
    // A null effect is allowed and leaves desc null; the frame then has direct light only and no
    // pre-pass.
    EffectRender(RadiosityEffect* e, TimeValue t) : effect(e), time(t) {
        if (!effect) return;
        effect->RenderBegin(time, 0);
        void* raw = nullptr;
        effect->CreateRadiosityLightDesc(&raw);
        desc = static_cast<LightDesc*>(raw);
    }
    ~EffectRender() {
        // The descriptor goes before RenderEnd, the reverse of the order in which the constructor
        // made them.
        if (desc) desc->DeleteThis();
        if (effect) effect->RenderEnd(time);
    }
    // A copy would delete the descriptor and end the render a second time.
    EffectRender(const EffectRender&) = delete;
    EffectRender& operator=(const EffectRender&) = delete;
    RadiosityEffect* effect;
    TimeValue time;
    LightDesc* desc = nullptr;
};

} // namespace

HostRenderImage HostRenderer::Render(INode* root, INode* camera, RadiosityEffect* effect,
                                     const HostRenderSettings& settings) {
    if (settings.width < 1 || settings.height < 1 || settings.width > kMaxSize || settings.height > kMaxSize)
        throw std::runtime_error("the image size must lie within 1..16384 pixels");
    const std::optional<View> view = View::FromCameraNode(camera, settings.time, settings.width, settings.height);
    if (!view) throw std::runtime_error("the scene has no camera to render from");
    const int threads = std::clamp(settings.threads, 1, 64);

    float physicalScale = settings.physicalScale;
    // Written as a negation so that NaN is caught along with zero and negative values. The scene's
    // exposure control is asked next, and 1500 is used if it gives nothing positive.
    if (!(physicalScale > 0.0f)) {
        auto* manager = static_cast<ExposureControlManager*>(
            GetCOREInterface()->GetInterface(EXPOSURE_CONTROL_MANAGER_INTERFACE));
        ExposureControl* control = manager ? manager->GetExposureControl() : nullptr;
        Interval valid = FOREVER;
        physicalScale = control ? control->GetPhysicalScale(settings.time, valid) : kDefaultPhysicalScale;
        if (!(physicalScale > 0.0f)) physicalScale = kDefaultPhysicalScale;
    }
    ToneOperator tone(physicalScale);

    HostRenderContext rgc;
    HostTwoPassRenderer renderer;
    renderer.data.multithreaded = threads > 1;
    renderer.data.threadCount = threads;
    rgc.renderer = &renderer;
    rgc.devWidth = settings.width;
    rgc.devHeight = settings.height;
    rgc.projType = PROJ_PERSPECTIVE;
    const float f = view->focalLength();
    // With these signs, xc + xscale * X / Z is the inverse of the ray set up in ShadePixel, where
    // Z is negative. For f = 500 and width 640, a camera point with X = 1 and Z = -5 lands at 320
    // + 100 = 420.
    rgc.xscale = -f;
    rgc.yscale = f;
    rgc.xc = 0.5f * float(settings.width);
    rgc.yc = 0.5f * float(settings.height);
    rgc.nearRange = view->nearClip;
    rgc.worldToCam = view->affineTM;
    rgc.camToWorld = Inverse(view->affineTM);
    rgc.toneOp = &tone;
    std::vector<RenderTriangle> triangles;
    collectMeshes(root, settings, rgc, triangles);

    HostRenderImage image;
    image.width = settings.width;
    image.height = settings.height;
    image.rgb.assign(std::size_t(settings.width) * std::size_t(settings.height) * 3, 0.0f);

    std::vector<DirectLight> lights;
    // Begins the effect's render before the lights are collected. It is declared ahead of the
    // frame, so the frame, which holds the descriptor's pointer, is destroyed first.
    EffectRender render(effect, settings.time);
    collectLights(root, settings.time, effect, physicalScale, lights, image.lightsSkipped);
    // Taken now because the list is moved into the frame below.
    image.lightsUsed = int(lights.size());
    if (auto* objectLight = dynamic_cast<ObjLightDesc*>(render.desc)) {
        RendContext rc;
        // Runs once the context holds all instances, its view and its tone operator, since the
        // descriptor receives that context here.
        objectLight->Update(settings.time, rc, &rgc, true, false);
        objectLight->UpdateViewDepParams(view->affineTM);
    }

    Frame frame(settings, *view, rgc, render.desc, std::move(lights), tone);
    frame.bvh.Build(std::move(triangles));
    // Read once, so a margin that the effect requests through Execute counts only if it arrives
    // before this line.
    const int margin = rgc.marginBlocks * kBandRows;
    int prepassEnd = 0;
    for (int band = 0; band * kBandRows < settings.height; ++band) {
        const int begin = band * kBandRows, end = std::min(settings.height, begin + kBandRows);
        if (render.desc) {
            // The pre-pass stays one margin ahead. With 64 rows and a margin of 16, band 0
            // pre-passes rows 0 to 31 and shades 0 to 15, band 1 pre-passes 32 to 47 and shades 16
            // to 31, and the last band finds nothing left to pre-pass.
            const int ahead = std::min(settings.height, end + margin);
            runPass(frame, renderer, 1, prepassEnd, ahead, threads, image.rgb);
            prepassEnd = std::max(prepassEnd, ahead);
        }
        runPass(frame, renderer, 0, begin, end, threads, image.rgb);
    }
    return image;
}

// Stores the linear values as they are, unclamped. The error text is set only on failure.
bool WritePfm(const std::string& path, const HostRenderImage& image, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    // A negative scale marks little-endian floats.
    bool ok = std::fprintf(file, "PF\n%d %d\n-1.0\n", image.width, image.height) > 0;
    // PFM stores its rows from bottom to top, so the loop starts at the last row; it ends at the
    // first short write.
    for (int y = image.height; ok && y-- > 0;)
        ok = std::fwrite(&image.rgb[std::size_t(y) * std::size_t(image.width) * 3], sizeof(float),
                         std::size_t(image.width) * 3, file) == std::size_t(image.width) * 3;
    // The file is closed even after a failed write. The result of closing counts too, because
    // buffered data may only reach the disk then.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

// Clamps to 0..1 and applies a gamma of 2.2 for display, so brighter values are lost: 0.5 becomes
// 255 * 0.7297, rounded to 186. Rows keep the image's top-down order.
bool WriteRenderPng(const std::string& path, const HostRenderImage& image, std::string& error) {
    std::vector<std::uint8_t> bytes(image.rgb.size());
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        const float v = std::clamp(image.rgb[i], 0.0f, 1.0f);
        bytes[i] = std::uint8_t(std::lround(255.0f * std::pow(v, 1.0f / 2.2f)));
    }
    return WritePng(path, image.width, image.height, bytes, error);
}
