// Solves a small closed room end to end and writes the result.
//
// The room (4 x 3 x 2.5 m) holds a box on its floor, a square area light
// just below the ceiling and a point light. The scene goes through the
// host stand-in (nodes with triangle meshes) and the scene builder with
// shooting meshes; the engine preshoots the direct light onto the mesh
// vertices, shoots and refines the indirect light on the task work group,
// and the reconstruction turns the solution into per-vertex colours. The
// program prints progress and statistics, checks the energy balance of the
// closed room against Phi / (A (1 - rho)), and writes the coloured meshes
// as ASCII PLY files: the whole room, and a cut-away copy without the
// ceiling and the wall at y = 0, which a mesh viewer shows from the front
// and above as the inside of the room. It exits with 0 when the balance
// holds within 2 %.
//
//   xo_example_room [output.ply]      (default room.ply; the cut-away copy
//                                      goes to room-open.ply beside it)
//
// The engine runs on one worker per core, at least 2 and at most 8.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/InSingleton.h"
#include "platform/host/app/PlyWriter.h"
#include "dll/tov/ReconstructionAbort.h"
#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/tov/TovEngine.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/Object.h"
#include "resmgt/TsWorkGroup.h"

namespace {

using Xo::CoSpectrumT;
using Spectrum = CoSpectrumT<float>;

constexpr float kRho = 0.5f;          // every surface reflects half the light
constexpr float kPointFlux = 600.0f;  // W, red channel; green 0.9 and blue 0.7 of it
constexpr float kAreaFlux = 1200.0f;  // W, white
constexpr std::uint32_t kRaysPerStep = 100000;
constexpr std::uint32_t kRefinementSteps = 4;
constexpr double kTolerance = 0.02;  // accepted relative error of the energy balance

// The progress of a running phase on one line: redrawn in place on a
// terminal, one line per change otherwise; done() shows 100 % and ends the
// line, so the next output starts on a line of its own.
class ProgressLine {
public:
    explicit ProgressLine(const char* label) : _label(label), _terminal(isatty(fileno(stdout)) != 0) {}
    void show(double fraction) {
        const int tenths = int(std::lround(1000.0 * std::clamp(fraction, 0.0, 1.0)));
        if (tenths == _last) return;
        _last = tenths;
        std::printf(_terminal ? "\r  %s %5.1f %%" : "  %s %5.1f %%\n", _label, tenths / 10.0);
        std::fflush(stdout);
    }
    void done() {
        show(1.0);
        if (_terminal) std::printf("\n");
    }

private:
    const char* _label;
    bool _terminal;
    int _last = -1;
};

// Quads a b c d (counter-clockwise seen from the side they face), each
// split into n x m quads, appended to a mesh as triangle pairs.
void addPanel(Mesh& mesh, const Point3& a, const Point3& b, const Point3& c, const Point3& d, int n, int m) {
    auto at = [&](int i, int j) {
        const float s = float(i) / float(n), t = float(j) / float(m);
        const Point3 ab = a + (b - a) * s, dc = d + (c - d) * s;
        return ab + (dc - ab) * t;
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const int base = mesh.getNumVerts();
            mesh.setNumVerts(base + 4, true);
            mesh.setVert(base + 0, at(i, j));
            mesh.setVert(base + 1, at(i + 1, j));
            mesh.setVert(base + 2, at(i + 1, j + 1));
            mesh.setVert(base + 3, at(i, j + 1));
            const int f = mesh.getNumFaces();
            mesh.setNumFaces(f + 2, true);
            const std::uint32_t v = std::uint32_t(base);
            mesh.faces[std::size_t(f)].setVerts(v, v + 1, v + 2);
            mesh.faces[std::size_t(f + 1)].setVerts(v + 2, v + 3, v);
            mesh.faces[std::size_t(f)].setEdgeVisFlags(true, true, false);
            mesh.faces[std::size_t(f + 1)].setEdgeVisFlags(true, true, false);
        }
}

// A box [lo, hi]; inwards: its faces look into it (a room), else out of it.
Mesh boxMesh(const Point3& lo, const Point3& hi, bool inwards, int n) {
    const Point3 c[8] = {Point3(lo.x, lo.y, lo.z), Point3(hi.x, lo.y, lo.z), Point3(hi.x, hi.y, lo.z),
                         Point3(lo.x, hi.y, lo.z), Point3(lo.x, lo.y, hi.z), Point3(hi.x, lo.y, hi.z),
                         Point3(hi.x, hi.y, hi.z), Point3(lo.x, hi.y, hi.z)};
    // Outward-facing corner orders; reversed for a room.
    const int walls[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    Mesh mesh;
    for (const auto& w : walls) {
        if (inwards)
            addPanel(mesh, c[w[0]], c[w[3]], c[w[2]], c[w[1]], n, n);
        else
            addPanel(mesh, c[w[0]], c[w[1]], c[w[2]], c[w[3]], n, n);
    }
    mesh.buildNormals();
    return mesh;
}

// Exposure and display gamma of the PLY colours.
class DisplayMapping : public Xo::SdDisplayToneOperator {
public:
    explicit DisplayMapping(float exposure) : _exposure(exposure) {}
    bool modulatesColors() const override { return true; }
    void scaledToRGB(Spectrum& value) const override { value *= _exposure; }
    void mapToDisplay(Spectrum& value) const override {
        for (int c = 0; c < 3; ++c) value[c] = std::pow(std::max(value[c], 0.0f), 1.0f / 2.2f);
    }

private:
    float _exposure;
};

// Area-weighted means of the reconstructed irradiance (value set 0) and of
// its direct part (the preshoot's per-vertex light) over the receiving faces,
// and their area.
void meanIrradiance(const Xo::SdScene& scene, double& mean, double& direct, double& area) {
    double sum = 0.0, directSum = 0.0;
    area = 0.0;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
        const Xo::SdObject& o = *scene.getObject(i);
        if (o._values.empty()) continue;
        const std::size_t S = std::size_t(o.hasTwoSidedFaces() ? 2 : 1) * o._nbValueSets;
        for (std::uint32_t f = 0; f < o._nbFaces; ++f) {
            if (!(o._faces[f]._flags & Xo::SdFace::ReceivesLight)) continue;
            Xo::SdShootingNode::visitLeaves(o._faces[f]._root, [&](Xo::SdShootingNode* n) {
                const Xo::SdFlatNode* leaf = Xo::SdFlatNode::from(n);
                double e = 0.0, d = 0.0;
                for (int k = 0; k < leaf->getNbCorners(); ++k) {
                    const std::uint32_t v = leaf->_vertexIds[k];
                    e += o._values[v * S].g;
                    if (v < o._directValues.size()) d += o._directValues[v].g;
                }
                sum += double(leaf->_area) * e / leaf->getNbCorners();
                directSum += double(leaf->_area) * d / leaf->getNbCorners();
                area += leaf->_area;
                return 1;
            });
        }
    }
    mean = area > 0.0 ? sum / area : 0.0;
    direct = area > 0.0 ? directSum / area : 0.0;
}

// The scene objects' display meshes (they hold world positions) as one PLY
// file; faces for which leaveOut answers true (given the object and the
// face's unit normal) are not written.
using FaceFilter = std::function<bool(const Xo::SdObject*, const Point3&)>;
bool writePly(const std::string& path, const Xo::SdScene& scene, const Xo::SdObject* skip,
              const FaceFilter& leaveOut = nullptr) {
    std::vector<PlyMesh> meshes;
    std::vector<const Xo::SdObject*> objects;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
        const Xo::SdObject* o = scene.getObject(i);
        if (o == skip || !o->_meshPtr) continue;
        meshes.push_back({o->_node ? o->_node->GetName() : "object", o->_meshPtr.get(), Matrix3()});
        objects.push_back(o);
    }
    PlyFaceFilter filter;
    if (leaveOut)
        filter = [&](const PlyMesh& m, int, const Point3& n) {
            return leaveOut(objects[std::size_t(&m - meshes.data())], n);
        };
    std::string error;
    if (!WritePly(path, meshes, error, filter)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string output = argc > 1 ? argv[1] : "room.ply";
    const unsigned hardware = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    Xo::InSingleton<Xo::TsWorkGroup>::create(int(hardware));

    // ---- host scene: nodes with triangle meshes
    std::unique_ptr<INode> root = INode::CreateRootNode();
    struct HostObject {
        INode* node;
        std::shared_ptr<TriObject> object;
    };
    // Without a material a viewport tints the solved irradiance with the
    // node's wire colour: grey rho, so that what a viewer shows is the light
    // the surfaces reflect.
    const std::uint32_t grey = std::uint32_t(std::lround(kRho * 255.0f)) * 0x010101u;
    auto addNode = [&](const std::string& name, const Mesh& mesh, std::uint32_t wireColour) {
        INode* node = root->CreateChild(name);
        auto object = std::make_shared<TriObject>(mesh);
        node->SetObjectRef(object);
        node->SetWireColor(wireColour);
        return HostObject{node, object};
    };
    const HostObject room = addNode("room", boxMesh(Point3(0, 0, 0), Point3(4, 3, 2.5f), true, 2), grey);
    const HostObject box = addNode("box", boxMesh(Point3(2.2f, 0.8f, 0), Point3(3.2f, 1.8f, 1.0f), false, 1), grey);
    Mesh lampMesh;
    addPanel(lampMesh, Point3(1.2f, 1.2f, 2.45f), Point3(1.2f, 1.8f, 2.45f), Point3(1.8f, 1.8f, 2.45f),
             Point3(1.8f, 1.2f, 2.45f), 1, 1);  // faces down
    lampMesh.buildNormals();
    const HostObject lamp = addNode("lamp", lampMesh, 0xFFFFFF);

    // ---- engine scene
    Xo::SdSceneBuilder builder(true);
    Xo::SdObjectBuilder objects(&builder, nullptr, nullptr, 0, 1, 1, 1, 0.5f, 0.04f, 0.4f);
    Xo::SdObject* lampObject = nullptr;
    const Xo::SdObject* roomObject = nullptr;
    for (const HostObject* h : {&room, &box, &lamp}) {
        std::unique_ptr<Xo::SdObject> o =
            objects.buildFromNode(h->node, h->object.get(), Matrix3(), nullptr, 0, 0, 1.0f, nullptr);
        if (!o) {
            std::fprintf(stderr, "could not convert %s\n", h->node->GetName());
            return 1;
        }
        if (h == &room) roomObject = o.get();
        if (h == &lamp) {
            // The lamp only emits: rays pass through it and it takes no light.
            lampObject = o.get();
            for (std::uint32_t f = 0; f < o->_nbFaces; ++f)
                o->_faces[f]._flags &= std::uint16_t(~(Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight |
                                                       Xo::SdFace::ReflectsLight | Xo::SdFace::ScattersSpecular));
        }
        builder.assignObjectId(o);
    }
    const Spectrum pointFlux(kPointFlux, kPointFlux * 0.9f, kPointFlux * 0.7f);
    {
        std::unique_ptr<Xo::DiDdf> ddf = std::make_unique<Xo::DiIsotropicDdf>();
        auto light = std::make_unique<Xo::SdLight>(Xo::LiString("point"), Xo::GePoint3<float>(0.9f, 2.2f, 1.7f),
                                                   Xo::GeQuaternion3<float>(), ddf, pointFlux, 1, 0.0f, 1, 1, 1, 1,
                                                   32);
        builder.addLight(light);
        // The area light: the lamp's face, a Lambertian emitter facing down.
        auto area = std::make_unique<Xo::SdLight>(&lampObject->_faces[0], 1, 0.0f, 1, 1, 0, 0, 64);
        area->_intensity = Spectrum(kAreaFlux, kAreaFlux, kAreaFlux);
        area->_inPreshoot = 1;
        builder.addLight(area);
    }
    Xo::RCShdPtr<Xo::SdScene> scene = builder.finish(0, 0, 1.0f);
    // Lambertian materials of reflectance rho (a BRDF of rho / pi).
    for (auto& material : scene->_materials)
        material->_brdf = std::make_unique<Xo::DiLambertianBrdf>(
            std::make_unique<Xo::DiConstantSurfProp<Spectrum>>(Spectrum(kRho / 3.1415927f)));
    // The balance is checked on the green channel, where the point light
    // sends 0.9 of its red flux.
    const double phi = double(pointFlux.g) + double(kAreaFlux);

    Xo::SdGridIntersectorFactory factory;
    Xo::RCShdPtr<Xo::SdIntersector> intersector = factory.createIntersector(Xo::RCShdPtr<const Xo::SdScene>(scene));
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create(intersector);
    engine->setNbWorkers(hardware);
    std::printf("scene: %u objects, %u lights, %u workers\n", scene->getNbObjects(), scene->getNbLights(), hardware);

    // ---- shoot: preshoot and conversion, with progress from another thread
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> shooting{true};
    ProgressLine shootProgress("shoot");
    std::thread progress([&] {
        while (shooting.load()) {
            shootProgress.show(double(engine->getProgress()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const bool shot = engine->shoot();
    shooting = false;
    progress.join();
    shootProgress.done();
    if (!shot) {
        std::fprintf(stderr, "shoot failed\n");
        return 1;
    }
    std::printf("shoot: %u patches, %u sources, %llu shadow rays, direct light %s\n", engine->getNbTotalPatches(),
                engine->getNbSources(), static_cast<unsigned long long>(engine->getNbPreshootShadowRays()),
                engine->isDirectLightShot() ? "preshot" : "not preshot");

    // ---- solve and refine
    // The shoot sets the patches up, which resets the ray budgets to 9 per
    // patch: choose them now.
    engine->setNbRaysPerFirstIncrementalStep(kRaysPerStep);
    engine->setNbRaysPerRefinementStep(kRaysPerStep);
    // Incremental steps shoot the flux not shot yet, with a budget in
    // proportion to it: their convergence measure is the unshot fraction of
    // the source flux. The first step shoots the lights the preshoot left.
    std::uint32_t steps = 0;
    while (!engine->isConverged() && steps < 100) {
        std::uint32_t done = 0;
        const double before = engine->getTotalNbRaysShot();
        if (!engine->solve(1, done) || done == 0) break;
        steps += done;
        const double rays = engine->getTotalNbRaysShot() - before;
        if (steps == 1 && rays == 0.0 && engine->isDirectLightShot())
            // Both lights were preshot and there is no sky: the first step
            // only turns the preshot direct light into the walls' unshot flux.
            std::printf("  incremental step %2u: preshot direct light taken as unshot flux %.6f, no rays\n", steps,
                        double(engine->getUnshotFluxFraction()));
        else
            std::printf("  incremental step %2u: unshot flux %.6f, %6.0f rays\n", steps,
                        double(engine->getUnshotFluxFraction()), rays);
    }
    // Regular steps shoot everything again; their measure is the mean
    // relative change of the patches' estimates.
    for (std::uint32_t k = 0; k < kRefinementSteps; ++k) {
        std::uint32_t done = 0;
        float convergence = 0.0f;
        const double before = engine->getTotalNbRaysShot();
        if (!engine->refine(1, done, convergence, 0.0f) || done == 0) break;
        std::printf("  refinement step %u: convergence %.4f, %6.0f rays\n", engine->getNbRefinementSteps(),
                    double(convergence), engine->getTotalNbRaysShot() - before);
    }
    std::printf("solve: %u incremental and %u refinement steps, %.0f rays\n", engine->getNbIncrementalSteps(),
                engine->getNbRefinementSteps(), engine->getTotalNbRaysShot());

    // ---- reconstruct
    ProgressLine reconstructProgress("reconstruct");
    Xo::ReconstructionAbort abort([&] { reconstructProgress.show(double(abort.getProgress())); }, 0);
    Xo::Reconstruct(engine, 0, 0, false, &abort);
    reconstructProgress.done();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("reconstruct: done (%.2f s in all)\n", seconds);

    // ---- energy balance of the closed room
    // Every watt the lights send lands on a wall (direct light, Phi / A on
    // average) and each bounce sends rho of it on (indirect light, rho Phi /
    // (A (1 - rho))).
    double mean = 0.0, direct = 0.0, area = 0.0;
    meanIrradiance(*scene, mean, direct, area);
    const double expected = phi / (area * (1.0 - kRho));
    const double expectedDirect = phi / area;
    const double expectedIndirect = expected - expectedDirect;
    auto percent = [](double value, double reference) { return 100.0 * (value / reference - 1.0); };
    std::printf("energy: mean irradiance %.3f W/m2 over %.2f m2, expected Phi / (A (1 - rho)) = %.3f (%+.2f %%)\n",
                mean, area, expected, percent(mean, expected));
    std::printf("  direct %.3f W/m2, expected Phi / A = %.3f (%+.2f %%)\n", direct, expectedDirect,
                percent(direct, expectedDirect));
    std::printf("  indirect %.3f W/m2, expected rho Phi / (A (1 - rho)) = %.3f (%+.2f %%)\n", mean - direct,
                expectedIndirect, percent(mean - direct, expectedIndirect));

    // ---- output
    const DisplayMapping mapping(float(0.18 / (mean > 0.0 ? mean : 1.0)));
    for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i) {
        Xo::SdObject* o = scene->getObject(i);
        if (o != lampObject) o->updateDisplayColors(0, &mapping, 1.0f, o->_node);
    }
    if (!writePly(output, *scene, lampObject)) {
        std::fprintf(stderr, "could not write %s\n", output.c_str());
        return 1;
    }
    std::printf("wrote %s\n", output.c_str());
    // The cut-away copy: the room's faces look inwards, so the ceiling
    // (facing down) and the wall at y = 0 (facing +y) hide the inside from
    // a viewer in front of and above the room.
    const std::string stem = output.size() > 4 && output.compare(output.size() - 4, 4, ".ply") == 0
                                 ? output.substr(0, output.size() - 4)
                                 : output;
    const std::string open = stem + "-open.ply";
    const FaceFilter cutAway = [&](const Xo::SdObject* o, const Point3& n) {
        return o == roomObject && (n.z < -0.5f || n.y > 0.5f);
    };
    if (!writePly(open, *scene, lampObject, cutAway)) {
        std::fprintf(stderr, "could not write %s\n", open.c_str());
        return 1;
    }
    std::printf("wrote %s (without the ceiling and the wall at y = 0)\n", open.c_str());
    engine = Xo::RCShdPtr<Xo::TovEngine>();
    intersector = Xo::RCShdPtr<Xo::SdIntersector>();
    scene = Xo::RCShdPtr<Xo::SdScene>();
    Xo::InSingleton<Xo::TsWorkGroup>::destroy();
    if (!(std::fabs(mean / expected - 1.0) < kTolerance)) {
        std::fprintf(stderr, "the energy balance is off by more than %.0f %%\n", 100.0 * kTolerance);
        return 2;
    }
    return 0;
}
