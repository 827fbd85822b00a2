// A small closed room for the solution tests: host nodes with triangle
// meshes (the room, two boxes) and a light node, a scene conversion that
// builds the engine scene from them with the scene builder, and an effect
// object that embeds the solution. Every surface reflects rho = 0.5, so
// the mean irradiance of the converged room is Phi / (A (1 - rho)).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/InSingleton.h"
#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiositySceneConversion.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/Object.h"
#include "resmgt/TsWorkGroup.h"

namespace SolutionTest {

using Spectrum = Xo::CoSpectrumT<float>;

// These fixtures supply a room whose energy balance is known in closed form, so that a solve can
// be checked against a number. HostRoom holds the host nodes, RoomConversion turns them into an
// engine scene when the solution asks for one, and TestEffect owns the solution. After a solve,
// meanIrradiance and receivingArea read the engine scene back for the comparison. RoomConversion
// keeps only a reference to its HostRoom, so the room must outlive the solution that holds the
// conversion.
constexpr float kRho = 0.5f;
constexpr float kFlux = 600.0f;  // W per channel, isotropic point light

// Creates the shared work group before the first test. Each test file registers an instance of
// this environment, so in a program that links several of them the later SetUp calls must leave
// the existing group alone.
class WorkGroupEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(4);
    }
};

// Appends the quad a, b, c, d as n by n cells of two triangles each. Cells do not share vertices:
// n = 2 adds 16 vertices and 8 faces. The winding follows a, b, c, d, so the order of the corners
// decides which way the panel faces. n must be at least 1.
inline void addPanel(Mesh& mesh, const Point3& a, const Point3& b, const Point3& c, const Point3& d, int n) {
    // Bilinear point of the panel: i runs from a to b and j from a to d, so at(0, 0) is a, at(n,
    // 0) is b, at(n, n) is c and at(0, n) is d.
    auto at = [&](int i, int j) {
        const float s = float(i) / float(n), t = float(j) / float(n);
        const Point3 ab = a + (b - a) * s, dc = d + (c - d) * s;
        return ab + (dc - ab) * t;
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The old count is the index of the cell's first vertex, so it is read before the mesh
            // grows. Earlier cells must survive the resize, which is what the true argument asks
            // for. With base = 4 the triangles are 4, 5, 6 and 6, 7, 4.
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
            // The third edge of both triangles is the shared diagonal, which is hidden so that the
            // cell shows as one quad.
            mesh.faces[std::size_t(f)].setEdgeVisFlags(true, true, false);
            mesh.faces[std::size_t(f + 1)].setEdgeVisFlags(true, true, false);
        }
}

inline Mesh boxMesh(const Point3& lo, const Point3& hi, bool inwards, int n) {
    // Corners 0 to 3 go round the bottom counterclockwise seen from above, and 4 to 7 lie above
    // them in the same order.
    const Point3 c[8] = {Point3(lo.x, lo.y, lo.z), Point3(hi.x, lo.y, lo.z), Point3(hi.x, hi.y, lo.z),
                         Point3(lo.x, hi.y, lo.z), Point3(lo.x, lo.y, hi.z), Point3(hi.x, lo.y, hi.z),
                         Point3(hi.x, hi.y, hi.z), Point3(lo.x, hi.y, hi.z)};
    // Each row lists a wall counterclockwise as seen from outside the box. The first row is the
    // bottom: 0, 3, 2, 1 gives a normal along -z.
    const int walls[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    Mesh mesh;
    for (const auto& w : walls) {
        // Swapping the second and fourth corners reverses the winding, so the walls face the
        // interior while each panel still starts at the same corner.
        if (inwards)
            addPanel(mesh, c[w[0]], c[w[3]], c[w[2]], c[w[1]], n);
        else
            addPanel(mesh, c[w[0]], c[w[1]], c[w[2]], c[w[3]], n);
    }
    mesh.buildNormals();
    return mesh;
}

// The host scene: a room with two boxes on its floor and a light node.
struct HostRoom {
    std::unique_ptr<INode> root = INode::CreateRootNode();
    // Borrowed pointers into the tree under root. The order matters, because RoomConversion pairs
    // these nodes with scene objects by index.
    std::vector<INode*> geometry;  // room, box a, box b
    INode* light = nullptr;

    HostRoom() {
        auto add = [&](const std::string& name, const Mesh& mesh) {
            INode* node = root->CreateChild(name);
            node->SetObjectRef(std::make_shared<TriObject>(mesh));
            geometry.push_back(node);
        };
        // The room faces inwards with two cells along each wall side, 6 * 4 * 2 = 48 triangles.
        // The boxes face outwards with 12 triangles each.
        add("room", boxMesh(Point3(0, 0, 0), Point3(4, 3, 2.5f), true, 2));
        add("boxA", boxMesh(Point3(2.2f, 0.8f, 0), Point3(3.2f, 1.8f, 1.0f), false, 1));
        add("boxB", boxMesh(Point3(0.5f, 1.8f, 0), Point3(1.2f, 2.5f, 0.6f), false, 1));
        light = root->CreateChild("point");
    }
};

// Builds the engine scene from the host room (once: later starts keep it
// while the solution has a scene), with records for every node.
class RoomConversion : public Xo::RadiositySceneConversion {
public:
    explicit RoomConversion(HostRoom& room) : _room(room) {}

    bool PrepareScene(Xo::RadiositySolution& solution, Xo::RadiosityEffectLink* effect, TimeValue) override {
        ++prepareCalls;
        // Checked before the scene test, so a requested failure also applies to a solution that
        // already has a scene.
        if (failPreparation) return false;
        if (solution.HasScene()) return true;
        Xo::SdSceneBuilder builder(true);
        Xo::SdObjectBuilder objects(&builder, nullptr, nullptr, 0, 1, 1, 1, 0.5f, 0.04f, 0.4f);
        for (INode* node : _room.geometry) {
            std::unique_ptr<Xo::SdObject> o =
                objects.buildFromNode(node, node->GetObjectRef(), Matrix3(), nullptr, 0, 0, 1.0f, nullptr);
            if (!o) return false;
            builder.assignObjectId(o);
        }
        std::unique_ptr<Xo::DiDdf> ddf = std::make_unique<Xo::DiIsotropicDdf>();
        // The position lies in the free air of the room, outside both boxes. It is given here
        // directly, since the host light node carries no transform of its own.
        auto light = std::make_unique<Xo::SdLight>(Xo::LiString("point"), Xo::GePoint3<float>(0.9f, 1.2f, 1.7f),
                                                   Xo::GeQuaternion3<float>(), ddf, Spectrum(kFlux, kFlux, kFlux),
                                                   1, 0.0f, 1, 1, 1, 1, 32);
        builder.addLight(light);
        Xo::RCShdPtr<Xo::SdScene> scene = builder.finish(0, 0, 1.0f);
        // Replaces whatever reflection the materials came with before the scene is installed. A
        // Lambertian surface of reflectance rho has the constant BRDF rho / pi, here 0.5 / pi or
        // about 0.159.
        for (auto& material : scene->_materials)
            material->_brdf = std::make_unique<Xo::DiLambertianBrdf>(
                std::make_unique<Xo::DiConstantSurfProp<Spectrum>>(Spectrum(kRho / 3.1415927f)));
        if (!solution.InstallScene(scene)) return false;
        // Object i is taken to come from geometry[i], so the objects must keep the order in which
        // the loop above added them. The effect is passed for object records only, which is why a
        // solved room counts three node references and not four.
        for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i)
            solution.AddBuiltObjectRecord(effect, _room.geometry[i], scene->getObject(i), std::int32_t(i));
        solution.AddBuiltLightRecord(_room.light, scene->getLight(0), 0);
        // With unlimited validity, a change of scene time alone does not outdate the solution.
        // Tests that need a limit set their own interval afterwards.
        solution.MarkValid(FOREVER);
        ++builds;
        return true;
    }

    // The light node has no object to classify, so it is recognised by its address. Other nodes
    // take the normal path.
    int ClassifyNode(INode* node) override {
        if (node == _room.light) return Light;
        return RadiositySceneConversion::ClassifyNode(node);
    }

    // A set callback decides the result and lightMatches is then ignored. The call is counted
    // either way.
    bool UpdateLight(Xo::RadiositySolution& solution, INode* node, Interval& validity) override {
        ++lightUpdates;
        if (onUpdateLight) return onUpdateLight(solution, node, validity);
        return lightMatches;
    }

    HostRoom& _room;
    int prepareCalls = 0;
    int builds = 0;
    bool failPreparation = false;
    int lightUpdates = 0;
    bool lightMatches = true;
    std::function<bool(Xo::RadiositySolution&, INode*, Interval&)> onUpdateLight;
};

// The effect object: embeds the solution and counts its node references.
class TestEffect : public Xo::RadiosityEffectLink {
public:
    TestEffect() {}
    Xo::RadiositySolution& GetSolution() override { return solution; }
    void AddNodeRef(const void*) override { ++nodeRefs; }
    void RemoveNodeRef(const void*) override { --nodeRefs; }
    void PruneNodeRefs() override { ++prunes; }

    int nodeRefs = 0;
    int prunes = 0;
    Xo::RadiositySolution solution;
};

// Area-weighted mean irradiance (value set 0, green) over the faces that
// receive light.
inline double meanIrradiance(const Xo::SdScene& scene) {
    double sum = 0.0, area = 0.0;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
        const Xo::SdObject& o = *scene.getObject(i);
        if (o._values.empty()) continue;
        // Values are stored per vertex, with all sets of all sides together. Two sides and 3 sets
        // give a stride of 6, so vertex 4 starts at index 24.
        const std::size_t S = std::size_t(o.hasTwoSidedFaces() ? 2 : 1) * o._nbValueSets;
        for (std::uint32_t f = 0; f < o._nbFaces; ++f) {
            if (!(o._faces[f]._flags & Xo::SdFace::ReceivesLight)) continue;
            Xo::SdShootingNode::visitLeaves(o._faces[f]._root, [&](Xo::SdShootingNode* n) {
                const Xo::SdFlatNode* leaf = Xo::SdFlatNode::from(n);
                double e = 0.0;
                for (int k = 0; k < leaf->getNbCorners(); ++k) e += o._values[leaf->_vertexIds[k] * S].g;
                // The corner average times the area is the integral of linearly interpolated
                // values over a triangle, so large leaves weigh more than small ones.
                sum += double(leaf->_area) * e / leaf->getNbCorners();
                area += leaf->_area;
                return 1;
            });
        }
    }
    return area > 0.0 ? sum / area : 0.0;
}

// Total receiving area of the room's scene.
inline double receivingArea(const Xo::SdScene& scene) {
    double area = 0.0;
    for (std::uint32_t i = 0; i < scene.getNbObjects(); ++i) {
        const Xo::SdObject& o = *scene.getObject(i);
        for (std::uint32_t f = 0; f < o._nbFaces; ++f)
            if (o._faces[f]._flags & Xo::SdFace::ReceivesLight) area += o._faces[f]._area;
    }
    return area;
}

// Waits (without timers) until the flag is set.
inline void spinUntil(const std::function<bool()>& done) {
    while (!done()) std::this_thread::yield();
}

} // namespace SolutionTest
