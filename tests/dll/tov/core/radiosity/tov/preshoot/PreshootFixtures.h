// Scenes with shooting meshes for the preshoot tests: panels of
// quadrilaterals as pooled objects, point lights, a uniform test sky, and
// the helpers that run one worker's preshoot over a scene.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dll/tov/core/radiosity/distributions/DiLambertianBrdf.h"
#include "dll/tov/core/radiosity/distributions/DiSurfProps.h"
#include "dll/tov/core/radiosity/scene/SdEnvironment.h"
#include "dll/tov/core/radiosity/scene/SdShootingVertex.h"
#include "dll/tov/core/radiosity/tov/EngineFixtures.h"
#include "dll/tov/core/radiosity/tov/TovLightInstance.h"
#include "dll/tov/core/radiosity/tov/TovPreshoot.h"
#include "platform/lights/LtLight.h"

namespace PreshootTest {

using EngineTest::P3;
using EngineTest::Quad;
using EngineTest::Spectrum;

// A sky of uniform radiance per record kind.
class UniformSky : public Xo::SdEnvironment {
public:
    UniformSky(const Spectrum& l0, const Spectrum& l1, std::uint16_t samples, std::uint8_t mode = 1)
        : _l0(l0), _l1(l1), _samples(samples), _mode(mode) {}
    Spectrum evalRadiance(const P3&, const Xo::GeVector3<float>&, std::uint8_t kind) const override {
        ++calls;
        return kind == 0 ? _l0 : _l1;
    }
    std::uint16_t getSampleCount() const override { return _samples; }
    bool hasNoFlaggedRecord() const override { return _l1.isZero(); }
    std::uint8_t getMode() const override { return _mode; }
    mutable std::atomic<long> calls{0};

private:
    Spectrum _l0, _l1;
    std::uint16_t _samples;
    std::uint8_t _mode;
};

struct MeshOptions {
    float maxSize = 1e6f;
    float minSize = 1e-3f;
    float contrast = 0.5f;
    bool subdivide = true;
    bool triangles = false;  // every host triangle a face of its own
    bool shootingMesh = true;  // false: flat elements from the start, no preshoot
    std::uint16_t faceFlags = Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight | Xo::SdFace::ReflectsLight;
};

// Builds a scene whose objects keep shooting quadtrees.
class ShootingScene {
public:
    ShootingScene() : _builder(true) {}

    Xo::SdObject* addObject(const std::vector<Quad>& quads, const MeshOptions& options = MeshOptions()) {
        const Mesh mesh = EngineTest::quadMesh(quads);
        auto object =
            std::make_unique<Xo::SdObject>(Xo::LiString("object"), mesh, nullptr, options.shootingMesh,
                                                     options.subdivide);
        Xo::SdObjectBuilder objectBuilder(&_builder, nullptr, nullptr, 0, 1, 0, 1, options.maxSize,
                                          options.minSize, options.contrast);
        objectBuilder.buildDisplayMesh(*object, 0, options.triangles ? std::uint32_t(mesh.getNumFaces()) : 0u, false);
        Xo::SdObject* raw = object.get();
        for (std::uint32_t f = 0; f < raw->_nbFaces; ++f) {
            Xo::SdFace& face = raw->_faces[f];
            face._flags = std::uint16_t((face._flags & ~(Xo::SdFace::BlocksRays | Xo::SdFace::ReceivesLight |
                                                         Xo::SdFace::ReflectsLight | Xo::SdFace::ScattersSpecular)) |
                                        options.faceFlags);
        }
        _builder.assignObjectId(object);
        return raw;
    }

    void addPointLight(const P3& position, const Spectrum& phi, std::uint8_t lightGroup = 1) {
        addPointLight(position, phi, std::make_unique<Xo::DiIsotropicDdf>(), true, lightGroup);
    }
    // A point light of the given distribution sending the flux phi, preshot
    // or shot by the solve.
    void addPointLight(const P3& position, const Spectrum& phi, std::unique_ptr<Xo::DiDdf> ddf, bool preshot,
                       std::uint8_t lightGroup = 1) {
        auto light = std::make_unique<Xo::SdLight>(Xo::LiString("point"), position, Xo::GeQuaternion3<float>(), ddf,
                                                   phi, std::uint8_t(preshot ? 1 : 0), 0.0f, 1, 1, lightGroup, 1, 16);
        _builder.addLight(light);
    }

    // A preshot Lambertian light over a face, sending the flux phi from the
    // face's front side.
    void addFaceLight(Xo::SdFace* face, const Spectrum& phi, std::uint8_t lightGroup = 0) {
        auto light = std::make_unique<Xo::SdLight>(face, 1, 0.0f, 1, 1, lightGroup, 0, 64);
        light->_intensity = phi;
        light->_inPreshoot = 1;
        _builder.addLight(light);
    }

    // Any other light (one with a shape, say).
    void addLight(std::unique_ptr<Xo::SdLight> light) { _builder.addLight(light); }

    // A 0.3 m square lamp at height 1.2, one unsplit face shining down with
    // the flux phi.
    void addCeilingLamp(const Spectrum& phi) {
        MeshOptions emitter;
        emitter.subdivide = false;
        emitter.faceFlags = 0;
        std::vector<Quad> lampQuads;
        EngineTest::addPanel(lampQuads, P3(0.5f, -0.7f, 1.2f), P3(0.5f, -0.4f, 1.2f), P3(0.8f, -0.4f, 1.2f),
                             P3(0.8f, -0.7f, 1.2f), 1);
        Xo::SdObject* lamp = addObject(lampQuads, emitter);
        addFaceLight(&lamp->_faces[0], phi);
    }

    void setEnvironment(std::unique_ptr<Xo::SdEnvironment> environment) { _builder.setEnvironment(environment); }

    Xo::RCShdPtr<Xo::SdScene> finish() { return _builder.finish(0, 1, 1.0f); }

private:
    Xo::SdSceneBuilder _builder;
};

// Gives every material of the scene a Lambertian reflectance rho (a BRDF
// of rho / pi); the conversion of the shooting meshes reads it.
inline void setReflectance(Xo::SdScene& scene, float rho) {
    const float f = rho / 3.1415927f;
    for (auto& material : scene._materials)
        material->_brdf = std::make_unique<Xo::DiLambertianBrdf>(
            std::make_unique<Xo::DiConstantSurfProp<Spectrum>>(Spectrum(f, f, f)));
}

inline Xo::RCShdPtr<Xo::SdIntersector> makeIntersector(const Xo::RCShdPtr<Xo::SdScene>& scene) {
    Xo::SdGridIntersectorFactory factory;
    Xo::RCShdPtr<Xo::SdIntersector> ix = factory.createIntersector(Xo::RCShdPtr<const Xo::SdScene>(scene));
    ix->_minDistance = scene->getRayEpsilon();
    return ix;
}

// Every pooled leaf of an object with its parameter square.
inline void forEachLeaf(Xo::SdObject& object, const std::function<void(Xo::SdShootingLeafNode*)>& f) {
    for (std::uint32_t i = 0; i < object._nbFaces; ++i)
        Xo::SdShootingNode::visitLeaves(object._faces[i]._root, [&](Xo::SdShootingNode* n) {
            f(Xo::SdShootingLeafNode::from(n));
            return 1;
        });
}

// Every distinct corner vertex of the object's leaves.
inline std::vector<Xo::SdShootingVertex*> vertices(Xo::SdObject& object) {
    std::vector<Xo::SdShootingVertex*> out;
    forEachLeaf(object, [&](Xo::SdShootingLeafNode* leaf) {
        for (int k = 0; k < leaf->getNbCorners(); ++k)
            if (std::find(out.begin(), out.end(), leaf->_corners[k]) == out.end()) out.push_back(leaf->_corners[k]);
    });
    return out;
}

inline float luminance(const Spectrum& s) { return 0.263f * s.r + 0.655f * s.g + 0.082f * s.b; }

// A floor panel of n x n quads over [-h, h]^2 at height z, facing up.
inline std::vector<Quad> floorQuads(float h, float z, int n) {
    std::vector<Quad> quads;
    EngineTest::addPanel(quads, P3(-h, -h, z), P3(h, -h, z), P3(h, h, z), P3(-h, h, z), n);
    return quads;
}

// Both direct-light sets of every object, bit for bit.
inline void expectSameValues(const Xo::SdScene& expected, const Xo::SdScene& got) {
    ASSERT_EQ(expected.getNbObjects(), got.getNbObjects());
    for (std::uint32_t i = 0; i < expected.getNbObjects(); ++i) {
        const Xo::SdObject& a = *expected.getObject(i);
        const Xo::SdObject& b = *got.getObject(i);
        ASSERT_EQ(a._nbVertexIds, b._nbVertexIds) << "object " << i << " was split differently";
        using Set = std::vector<Spectrum> Xo::SdObject::*;
        for (const Set set : {Set(&Xo::SdObject::_directValues), Set(&Xo::SdObject::_directValues2)}) {
            const std::vector<Spectrum>& x = a.*set;
            const std::vector<Spectrum>& y = b.*set;
            ASSERT_EQ(x.size(), y.size());
            for (std::size_t v = 0; v < x.size(); ++v)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(x[v][c], y[v][c]) << "object " << i << " vertex " << v;
        }
    }
}

} // namespace PreshootTest
