// A floor under a lamp for the point-query tests: host nodes with panel
// meshes (the floor, optional extra panels), an isotropic point light of
// known flux, a conversion that builds the engine scene from them once, and
// an effect link that embeds the solution. Grey standard materials reflect
// kRho, so the floor's luminance is kRho E / pi.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../solution/SolutionFixtures.h"
#include "dll/tov/MeshQuality.h"
#include "platform/host/Mtl.h"

namespace QueryTest {

using namespace SolutionTest;

constexpr float kPi = 3.14159265f;
constexpr float kLampFlux = 4000.0f;  // per channel
constexpr float kIntensity = kLampFlux / (4.0f * kPi);

// Panels by their four corners (wound so that (b - a) x (c - a) is the lit
// side), n x n squares of two triangles each.
struct PanelSpec {
    std::string name;
    Point3 a, b, c, d;
    int n = 4;
    bool twoSided = false;
};

class PanelConversion : public Xo::RadiositySceneConversion {
public:
    std::vector<INode*> nodes;
    Xo::GePoint3<float> lamp{1.0f, 1.0f, 1.0f};

    bool PrepareScene(Xo::RadiositySolution& solution, Xo::RadiosityEffectLink* effect, TimeValue) override {
        if (solution.HasScene()) return true;
        Xo::SdSceneBuilder builder(true);
        // Meshed at a size no face reaches, so that the panels' squares are
        // the mesher's joined quadrilaterals and nothing is divided.
        Xo::AdaptiveMeshQuality quality(1.0e6f);
        Xo::SdObjectBuilder objects(&builder, &quality, nullptr, 0, 0, 1, 1, 0.5f, 0.04f, 0.4f);
        for (INode* node : nodes) {
            std::unique_ptr<Xo::SdObject> o =
                objects.buildFromNode(node, node->GetObjectRef(), Matrix3(), nullptr, 0, 0, 1.0f, nullptr);
            if (!o) return false;
            builder.assignObjectId(o);
        }
        std::unique_ptr<Xo::DiDdf> ddf = std::make_unique<Xo::DiIsotropicDdf>();
        auto light = std::make_unique<Xo::SdLight>(Xo::LiString("lamp"), lamp, Xo::GeQuaternion3<float>(), ddf,
                                                   Spectrum(kLampFlux, kLampFlux, kLampFlux), 1, 0.0f, 1, 1, 1, 1,
                                                   32);
        builder.addLight(light);
        Xo::RCShdPtr<Xo::SdScene> scene = builder.finish(0, 0, 1.0f);
        if (!solution.InstallScene(scene)) return false;
        for (std::uint32_t i = 0; i < scene->getNbObjects(); ++i)
            solution.AddBuiltObjectRecord(effect, nodes[i], scene->getObject(i), std::int32_t(i));
        solution.MarkValid(FOREVER);
        return true;
    }
};

// A solved scene of panels under the lamp.
class LitPanels {
public:
    std::unique_ptr<INode> root = INode::CreateRootNode();
    std::vector<std::shared_ptr<StdMtl>> materials;
    PanelConversion* conversion = nullptr;
    TestEffect effect;

    INode* add(const PanelSpec& spec) {
        Mesh mesh;
        addPanel(mesh, spec.a, spec.b, spec.c, spec.d, spec.n);
        mesh.buildNormals();
        INode* node = root->CreateChild(spec.name);
        node->SetObjectRef(std::make_shared<TriObject>(mesh));
        auto material = std::make_shared<StdMtl>();
        material->SetDiffuse(Color(kRho, kRho, kRho));
        material->SetTwoSided(spec.twoSided);
        node->SetMtl(material);
        materials.push_back(material);
        pending.push_back(node);
        return node;
    }

    void solve(const Xo::GePoint3<float>& lamp) {
        start(lamp);
        solution().WaitForIdle();
    }
    // Starts the solve without waiting for it.
    void start(const Xo::GePoint3<float>& lamp) {
        auto owned = std::make_unique<PanelConversion>();
        owned->nodes = pending;
        owned->lamp = lamp;
        conversion = owned.get();
        solution().SetSceneConversion(std::move(owned));
        solution().SetRaysPerStepBase(40);
        solution().SetRefineStepLimit(2);
        solution().Start(&effect, 0, true, nullptr);
    }

    Xo::RadiositySolution& solution() { return effect.solution; }

private:
    std::vector<INode*> pending;
};

inline Xo::PickRay downAt(float x, float y, float z = 3.0f) {
    return Xo::PickRay{Xo::GePoint3<float>(x, y, z), Xo::GeVector3<float>(0.0f, 0.0f, -1.0f)};
}

} // namespace QueryTest
