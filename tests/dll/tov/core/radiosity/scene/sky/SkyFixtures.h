// Small sky scenes for the sky-environment tests: host nodes holding sky
// lights, a sky light that records what it is asked, and numerical
// integration of the environment's radiance.
#pragma once

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dll/tov/core/radiosity/scene/SkyEnvironment.h"
#include "platform/host/INode.h"
#include "platform/host/SkyLight.h"

namespace SkyFixtures {

using Spectrum = Xo::CoSpectrumT<float>;

// A free-standing host node showing a sky light of the stand-in.
struct SkyNode {
    std::shared_ptr<SkyLightObject> sky;
    std::unique_ptr<INode> node;

    explicit SkyNode(SkyModel model = SkyModel::Uniform, int rays = 16, const char* name = "sky")
        : sky(std::make_shared<SkyLightObject>(model)), node(std::make_unique<INode>(name))
    {
        sky->SetRays(rays);
        node->SetObjectRef(sky);
    }
};

// A sky light whose evaluators answer a fixed value and record every
// direction and point they are asked for (thread safe).
class RecordingSky : public ISkyLight {
public:
    struct Call {
        Point3 p, d;
    };

    Color value = Color(1.0f, 1.0f, 1.0f);
    bool scaled = false;
    bool updateAnswer = true;
    int nbCreated = 0;
    int nbUpdates = 0;

    SkyLightEvaluator* CreateEvaluator(TimeValue, INode*, const Matrix3&) override
    {
        ++nbCreated;
        return new Evaluator(this);
    }

    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> g(_mutex);
        return _calls;
    }

private:
    class Evaluator : public SkyLightEvaluator {
    public:
        explicit Evaluator(RecordingSky* owner) : _owner(owner) {}
        bool Radiance(const Point3& p, const Point3& d, Color& out) override
        {
            std::lock_guard<std::mutex> g(_owner->_mutex);
            _owner->_calls.push_back({p, d});
            out = _owner->value;
            return _owner->scaled;
        }
        bool Update(SkyLightEvaluator*) override
        {
            ++_owner->nbUpdates;
            return _owner->updateAnswer;
        }

    private:
        RecordingSky* _owner;
    };

    mutable std::mutex _mutex;
    std::vector<Call> _calls;
};

// A node whose sky-light object carries a RecordingSky.
struct RecordingNode {
    std::shared_ptr<LightObject> object;
    RecordingSky* sky;
    std::unique_ptr<INode> node;

    explicit RecordingNode(int rays = 16) : object(std::make_shared<LightObject>(SKY_LIGHT_CLASS_ID))
    {
        object->AddParamBlock(0)->SetValue(SKY_LIGHT_PARAM_RAYS, 0, rays);
        auto recording = std::make_unique<RecordingSky>();
        sky = recording.get();
        object->AddInterface(std::move(recording));
        node = std::make_unique<INode>("recording sky");
        node->SetObjectRef(object);
    }
};

// Irradiance on a plane of that unit normal: the integral of the radiance of
// one kind times the cosine over the plane's hemisphere (midpoint rule).
inline Spectrum irradiance(const Xo::SdEnvironment& env, const Xo::GeVector3<float>& n, std::uint8_t kind)
{
    // An orthonormal frame (t, b, n).
    Xo::GeVector3<float> helper = std::fabs(n.z) < 0.9f ? Xo::GeVector3<float>(0, 0, 1) : Xo::GeVector3<float>(1, 0, 0);
    Xo::GeVector3<float> t(helper.y * n.z - helper.z * n.y, helper.z * n.x - helper.x * n.z,
                           helper.x * n.y - helper.y * n.x);
    t.normalize();
    const Xo::GeVector3<float> b(n.y * t.z - n.z * t.y, n.z * t.x - n.x * t.z, n.x * t.y - n.y * t.x);

    const int nTheta = 256, nPhi = 64;
    const double dTheta = M_PI / 2 / nTheta, dPhi = 2 * M_PI / nPhi;
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < nTheta; ++i) {
        const double theta = (i + 0.5) * dTheta;
        const double w = std::cos(theta) * std::sin(theta) * dTheta * dPhi;
        for (int j = 0; j < nPhi; ++j) {
            const double phi = (j + 0.5) * dPhi;
            const float st = float(std::sin(theta)), ct = float(std::cos(theta));
            const Xo::GeVector3<float> d = t * (st * float(std::cos(phi))) + b * (st * float(std::sin(phi))) + n * ct;
            const Spectrum L = env.evalRadiance(Xo::GePoint3<float>(), d, kind);
            sum[0] += w * L.r;
            sum[1] += w * L.g;
            sum[2] += w * L.b;
        }
    }
    return Spectrum(float(sum[0]), float(sum[1]), float(sum[2]));
}

} // namespace SkyFixtures
