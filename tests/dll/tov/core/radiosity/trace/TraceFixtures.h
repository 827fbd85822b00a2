// Scenes and queries for the trace package's tests: an open floor (with or
// without a uniform sky, with or without a black wall beside it) installed
// through a solution, and a query over a solution's scene with an engine of
// its own.
#pragma once

#include <memory>

#include "base/RnNumRecUniformRng.h"
#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "dll/tov/core/radiosity/trace/TaEngine.h"
#include "dll/tov/core/radiosity/trace/TaRegatherIlluminator.h"
#include "dll/tov/core/rendersupport/RenderFixtures.h"
#include "platform/host/SkyLight.h"

namespace TraceTest {

using namespace RenderTest;
using Xo::GePoint3;
using Xo::GeVector3;

// A 4 x 3 floor at z = 0; optionally a uniform sky and a 1 m high wall
// standing on the floor's edge x = 0 (both unlit: they show black).
class FloorConversion : public Xo::RadiositySceneConversion {
public:
    FloorConversion(bool sky, bool wall) : _sky(sky), _wall(wall) {}
    bool PrepareScene(Xo::RadiositySolution& solution, Xo::RadiosityEffectLink*, TimeValue) override {
        Xo::SdSceneBuilder builder(true);
        Xo::SdObjectBuilder objects(&builder, nullptr, nullptr, 0, 1, 1, 1, 0.5f, 0.04f, 0.4f);
        Mesh mesh;
        addPanel(mesh, Point3(0, -3, 0), Point3(4, -3, 0), Point3(4, 6, 0), Point3(0, 6, 0), 2);
        if (_wall) addPanel(mesh, Point3(0, -3, 0), Point3(0, 6, 0), Point3(0, 6, 1), Point3(0, -3, 1), 2);
        mesh.buildNormals();
        floor.SetObjectRef(std::make_shared<TriObject>(mesh));
        std::unique_ptr<Xo::SdObject> o =
            objects.buildFromNode(&floor, floor.GetObjectRef(), Matrix3(), nullptr, 0, 0, 1.0f, nullptr);
        if (!o) return false;
        builder.assignObjectId(o);
        if (_sky) {
            auto sky = std::make_unique<Xo::SkyEnvironment>(0u, 1.0f, nullptr, std::uint8_t(0));
            sky->addSkyLight(skyNode.get(), 0);
            std::unique_ptr<Xo::SdEnvironment> environment = std::move(sky);
            builder.setEnvironment(environment);
        }
        return solution.InstallScene(builder.finish(0, 0, 1.0f));
    }
    bool _sky, _wall;
    INode floor{"floor"};
    std::shared_ptr<SkyLightObject> skyObject = std::make_shared<SkyLightObject>(SkyModel::Uniform);
    std::unique_ptr<INode> skyNode = [this] {
        auto node = std::make_unique<INode>("sky");
        node->SetObjectRef(skyObject);
        return node;
    }();
};

// A solution holding the floor scene.
struct FloorScene {
    FloorScene(bool sky, bool wall) : conversion(sky, wall) {
        Xo::LkRecLockGuard guard(effect.solution.GetLock());
        ok = conversion.PrepareScene(effect.solution, &effect, 0);
    }
    TestEffect effect;
    FloorConversion conversion;
    bool ok = false;
};

// An engine over a solution's scene and one thread's query parts.
struct TraceSetup {
    explicit TraceSetup(Xo::RadiositySolution& solution)
        : scene(solution.GetScene()),
          engine(new Xo::TaEngine(scene)),
          intersector(solution.GetIntersector()->clone()) {}

    Xo::TaRegatherQuery query(const GePoint3<float>& p, const GeVector3<float>& n) {
        Xo::TaRegatherQuery q;
        q.engine = engine.getPtr();
        q.candidates = &candidates;
        q.intersector = intersector.getPtr();
        q.scene = scene.getPtr();
        q.generator = &generator;
        q.point = p;
        q.normal = n.getNormalized();
        q.offsetDirection = q.normal;
        return q;
    }
    Xo::TaIlluminator::Spectrum irradiance(Xo::TaRegatherIlluminator& illuminator, const GePoint3<float>& p,
                                           const GeVector3<float>& n) {
        Xo::TaRegatherQuery q = query(p, n);
        Xo::TaIlluminator::Spectrum e;
        illuminator.computeIrradiance(e, q);
        return e;
    }

    Xo::RCShdPtr<Xo::SdScene> scene;
    Xo::RCShdPtr<Xo::TaEngine> engine;
    Xo::RCShdPtr<Xo::SdIntersector> intersector;
    Xo::TaCacheCandidates candidates;
    Xo::RnNumRecUniformRng<float> generator{5};
};

inline GePoint3<float> ge(const Point3& p) { return GePoint3<float>(p.x, p.y, p.z); }
inline GeVector3<float> geVector(const Point3& p) { return GeVector3<float>(p.x, p.y, p.z); }

} // namespace TraceTest
