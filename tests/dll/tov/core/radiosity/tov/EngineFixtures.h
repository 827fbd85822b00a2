// Small flat-mode scenes for the engine tests: rooms, floors and panels of
// quadrilaterals with chosen reflectance and face flags, point lights and
// face lights, the grid intersector over them and an engine on top. The
// process-wide task work group is created once for the test binary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/InSingleton.h"
#include "dll/tov/SdObjectBuilder.h"
#include "dll/tov/core/radiosity/GridIntersectorFactory.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DiLambertianDdf.h"
#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLight.h"
#include "dll/tov/core/radiosity/scene/SdMaterial.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "dll/tov/core/radiosity/scene/SdSceneBuilder.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/tov/TovEngineTesting.h"
#include "platform/host/Mesh.h"
#include "resmgt/TsWorkGroup.h"

namespace EngineTest {

using P3 = Xo::GePoint3<float>;
using Spectrum = Xo::CoSpectrumT<float>;

// Creates the task work group once per process.
class WorkGroupEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!Xo::InSingleton<Xo::TsWorkGroup>::isAlive()) Xo::InSingleton<Xo::TsWorkGroup>::create(4);
    }
};

struct Quad {
    P3 c[4];
};

inline P3 lerp(const P3& a, const P3& b, float s) {
    return P3(a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s);
}

// A planar patch a b c d split into n x n quadrilaterals.
inline void addPanel(std::vector<Quad>& quads, const P3& a, const P3& b, const P3& c, const P3& d, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            auto at = [&](int s, int t) {
                return lerp(lerp(a, b, float(s) / float(n)), lerp(d, c, float(s) / float(n)), float(t) / float(n));
            };
            quads.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}});
        }
}

// The six walls of the box [lo, hi], each n x n, facing into the box (a
// room) or out of it (a block standing in a room).
inline std::vector<Quad> boxQuads(const P3& lo, const P3& hi, int n, bool inwards) {
    const P3 c[8] = {P3(lo.x, lo.y, lo.z), P3(hi.x, lo.y, lo.z), P3(hi.x, hi.y, lo.z), P3(lo.x, hi.y, lo.z),
                     P3(lo.x, lo.y, hi.z), P3(hi.x, lo.y, hi.z), P3(hi.x, hi.y, hi.z), P3(lo.x, hi.y, hi.z)};
    const int walls[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    std::vector<Quad> quads;
    for (const auto& w : walls) {
        if (inwards)
            addPanel(quads, c[w[0]], c[w[1]], c[w[2]], c[w[3]], n);
        else
            addPanel(quads, c[w[0]], c[w[3]], c[w[2]], c[w[1]], n);
    }
    return quads;
}

inline std::vector<Quad> roomQuads(const P3& lo, const P3& hi, int n) { return boxQuads(lo, hi, n, true); }

// A host mesh of the quadrilaterals, each as two triangles with visible
// edges, with its normals built.
inline Mesh quadMesh(const std::vector<Quad>& quads) {
    Mesh mesh;
    const int nq = int(quads.size());
    mesh.setNumVerts(4 * nq);
    mesh.setNumFaces(2 * nq);
    for (int q = 0; q < nq; ++q) {
        for (int k = 0; k < 4; ++k) {
            const P3& p = quads[std::size_t(q)].c[k];
            mesh.setVert(4 * q + k, Point3(p.x, p.y, p.z));
        }
        const std::uint32_t a = std::uint32_t(4 * q);
        mesh.faces[std::size_t(2 * q)].setVerts(a, a + 1, a + 2);
        mesh.faces[std::size_t(2 * q + 1)].setVerts(a + 2, a + 3, a);
    }
    for (Face& face : mesh.faces) face.setEdgeVisFlags(true, true, true);
    mesh.buildNormals();
    return mesh;
}

// Builds a flat-mode scene object by object.
class EngineScene {
public:
    EngineScene() : _builder(false) {}

    // An object of quadrilaterals with uniform reflectance (and optional
    // transmittance); faces block rays and receive and reflect light unless
    // the flags say otherwise. With `triangles` each quadrilateral is two
    // triangle faces.
    Xo::SdObject* addObject(const std::vector<Quad>& quads, const Spectrum& reflectance,
                            const Spectrum& transmittance = Spectrum(), bool twoSided = false,
                            std::uint16_t faceFlags = Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight |
                                                      Xo::SdFace::ReflectsLight,
                            bool triangles = false) {
        const Mesh mesh = quadMesh(quads);
        auto object = std::make_unique<Xo::SdObject>(Xo::LiString("object"), mesh, nullptr, false, false);
        Xo::SdObjectBuilder objectBuilder(&_builder, nullptr, nullptr, 0, 1, 0, 0, 1e6f, 1e6f, 1.0f);
        objectBuilder.buildDisplayMesh(*object, 0, triangles ? std::uint32_t(2 * quads.size()) : 0u, false);
        Xo::SdObject* raw = object.get();
        for (std::uint32_t f = 0; f < raw->_nbFaces; ++f) {
            Xo::SdFace& face = raw->_faces[f];
            const std::uint16_t keep = std::uint16_t(face._flags & ~(Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight |
                                                                      Xo::SdFace::ReflectsLight | Xo::SdFace::TwoSided |
                                                                      Xo::SdFace::ScattersSpecular));
            face._flags = std::uint16_t(keep | faceFlags | (twoSided ? Xo::SdFace::TwoSided : 0));
        }
        _terms.push_back({raw, reflectance, transmittance});
        if (twoSided) raw->_flags |= Xo::SdObject::HasTwoSidedFaces;
        _builder.assignObjectId(object);
        return raw;
    }

    // An isotropic point light of total flux phi.
    void addPointLight(const P3& position, const Spectrum& phi, std::uint8_t lightGroup = 1) {
        addPointLight(position, phi, std::make_unique<Xo::DiIsotropicDdf>(), lightGroup);
    }
    // A point light of the given distribution.
    void addPointLight(const P3& position, const Spectrum& phi, std::unique_ptr<Xo::DiDdf> ddf,
                       std::uint8_t lightGroup) {
        auto light = std::make_unique<Xo::SdLight>(Xo::LiString("point"), position, Xo::GeQuaternion3<float>(), ddf,
                                                   phi, 0, 0.0f, 1, 1, lightGroup, 1, 16);
        _builder.addLight(light);
    }

    // A Lambertian light over each face of the object emitting exitance m.
    void addFaceLights(Xo::SdObject* object, float m) {
        for (std::uint32_t f = 0; f < object->_nbFaces; ++f) {
            Xo::SdFace* face = &object->_faces[f];
            auto light = std::make_unique<Xo::SdLight>(face, 0, 0.0f, 1, 1, 0, 0, 16);
            light->_intensity = Spectrum(m * face->_area, m * face->_area, m * face->_area);
            _builder.addLight(light);
        }
    }

    // Completes the scene, then gives every leaf its object's surface terms.
    Xo::RCShdPtr<Xo::SdScene> finish() {
        Xo::RCShdPtr<Xo::SdScene> scene = _builder.finish(0, 0, 1.0f);
        for (const Terms& t : _terms)
            for (std::uint32_t f = 0; f < t.object->_nbFaces; ++f)
                Xo::SdShootingNode::visitLeaves(t.object->_faces[f]._root, [&](Xo::SdShootingNode* node) {
                    Xo::SdFlatNode* leaf = Xo::SdFlatNode::from(node);
                    leaf->_reflectance = t.reflectance;
                    leaf->_transmittance = t.transmittance;
                    return 1;
                });
        return scene;
    }

private:
    struct Terms {
        Xo::SdObject* object;
        Spectrum reflectance, transmittance;
    };
    std::vector<Terms> _terms;
    Xo::SdSceneBuilder _builder;
};

// Gives every face of the object a material of its own, owned by the
// scene: what the scattering at flagged faces and the shadow rays through
// transmitting faces read.
inline Xo::SdMaterial* giveMaterial(Xo::SdScene& scene, Xo::SdObject& object, std::unique_ptr<Xo::DiBrdf> brdf,
                                    std::unique_ptr<Xo::DiBtdf> btdf = nullptr, bool twoSided = false) {
    std::unique_ptr<Xo::SdMaterial::LimitProp> limit;
    const Xo::LiString name(("own#" + std::to_string(scene._materials.size())).c_str());
    auto material = std::make_unique<Xo::SdMaterial>(name, brdf, btdf, std::uint8_t(twoSided ? 1 : 0), limit, nullptr);
    Xo::SdMaterial* raw = material.get();
    scene._materials.push_back(std::move(material));
    object._materials.assign(1, raw);
    object._nbMaterials = 1;
    for (std::uint32_t f = 0; f < object._nbFaces; ++f) object._faces[f]._material = 0;
    return raw;
}

// A tiny lit scene: a 2 x 2 floor, a two-sided transmitting panel over it
// and one point light.
inline Xo::RCShdPtr<Xo::SdScene> tinyScene() {
    EngineScene maker;
    std::vector<Quad> floor, panel;
    addPanel(floor, P3(-1, -1, 0), P3(1, -1, 0), P3(1, 1, 0), P3(-1, 1, 0), 2);
    addPanel(panel, P3(-0.5f, -0.5f, 0.8f), P3(0.5f, -0.5f, 0.8f), P3(0.5f, 0.5f, 0.9f), P3(-0.5f, 0.5f, 0.9f), 1);
    maker.addObject(floor, Spectrum(0.5f, 0.4f, 0.3f));
    maker.addObject(panel, Spectrum(0.3f, 0.3f, 0.3f), Spectrum(0.2f, 0.2f, 0.2f), true);
    maker.addPointLight(P3(0.1f, 0.2f, 1.5f), Spectrum(40, 40, 40));
    return maker.finish();
}

struct EngineRig {
    Xo::RCShdPtr<Xo::SdScene> scene;
    Xo::RCShdPtr<Xo::SdIntersector> intersector;
    Xo::RCShdPtr<Xo::TovEngine> engine;
    Xo::Engine& imp() { return Xo::tovEngineImp(*engine); }
};

inline EngineRig makeRig(const Xo::RCShdPtr<Xo::SdScene>& scene) {
    EngineRig rig;
    rig.scene = scene;
    Xo::SdGridIntersectorFactory factory;
    rig.intersector = factory.createIntersector(Xo::RCShdPtr<const Xo::SdScene>(scene));
    rig.engine = Xo::TovEngine::create(rig.intersector);
    return rig;
}

// The patches as they were before a step.
inline std::vector<Xo::TovPatch> patchesNow(Xo::Engine& engine) {
    std::vector<Xo::TovPatch> patches;
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i) patches.push_back(engine.getPatch(i));
    return patches;
}

// How many patches, of those that shot in the step just done, drew other
// than the rays that the step's allocation (with the shooting weight w)
// gives their flux before the step; and all the rays they drew.
struct DrawCheck {
    std::uint32_t wrong = 0, drawn = 0;
};
inline DrawCheck checkPatchDraws(Xo::Engine& engine, const std::vector<Xo::TovPatch>& before, float w) {
    Xo::RayCalc calc(engine.getRayCalc(), w);
    DrawCheck check;
    for (std::uint32_t i = 0; i < before.size(); ++i) {
        const Xo::TovPatch& p = before[i];
        if (!(p.flags & (Xo::TovPatch::Reflecting | Xo::TovPatch::Receiving))) continue;
        calc.allocate((p.flags & Xo::TovPatch::Reflecting) ? p.radiosity : Spectrum());
        const std::uint32_t drawn = engine.getPatch(i).sampleIndex - p.sampleIndex;
        check.wrong += drawn != calc.getNbRays();
        check.drawn += drawn;
    }
    return check;
}

// The sum, in patch order, of the radiosity of the reflecting patches,
// added to `start`.
inline Spectrum reflectedFluxOut(Xo::Engine& engine, Spectrum start = Spectrum()) {
    for (std::uint32_t i = 0; i < engine.getNbPatchRecords(); ++i)
        if (engine.getPatch(i).flags & Xo::TovPatch::Reflecting) start += engine.getPatch(i).radiosity;
    return start;
}

// Flux received by every patch over all three components.
inline Spectrum received(Xo::Engine& engine, std::uint32_t i) {
    const Xo::TovPatch& p = engine.getPatch(i);
    return p.flux1 + p.flux2 + p.flux3;
}

} // namespace EngineTest
