// The light components: point, area, linear and diffuse-area (parallel)
// lights, their sampling settings, evaluators and sample sources.
#include "platform/lights/LtLight.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/lights/LtBadCast.h"
#include "platform/lights/LtCastImpl.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtEmission.h"
#include "platform/lights/LtIllumination.h"

namespace Xo {

namespace {

using P3 = GePoint3<double>;
using V3 = GeVector3<double>;
using Rgb = CoSpectrumT<float>;

// Callers hand over and receive floats, while the geometry between is worked out in double; these
// three helpers are the crossing points.
P3 toDouble(const GePoint3<float>& p) { return P3(p.x, p.y, p.z); }
V3 toDouble(const GeVector3<float>& v) { return V3(v.x, v.y, v.z); }
GePoint3<float> toFloat(const P3& p) { return GePoint3<float>(float(p.x), float(p.y), float(p.z)); }

// What one evaluation works out before shadows: the illuminance per unit of
// the light's colour, the emitter points shadow rays may aim at, and the one
// point that stands for the light.
struct Sampling {
    double illuminance = 0.0;
    // Filled by prepare and read by a Source, which holds only a reference; the vector must not
    // change while a query is running.
    std::vector<LtEmitterNode> nodes;
    // Must be set even when the illuminance is 0, since the evaluator builds its lighting record
    // from it before it tests for darkness.
    P3 single;
};

// The part of every light that its evaluators and sample sources use.
class LightModel {
public:
    virtual ~LightModel() = default;
    // Fills `s` for receiver (p, n); s.nodes is cleared first.
    virtual void prepare(const P3& p, const V3& n, Sampling& s) const = 0;
    // The same object seen as a counted light. It is not const because an evaluator takes and
    // drops references through it.
    virtual LtLightInstance& instance() = 0;
    virtual const Rgb& colour() const = 0;
    virtual const Rgb& filterColour() const = 0;
    virtual float accuracy() const = 0;
    virtual float sampleValue() const = 0;
};

// Sample points for one query: drawn from the nodes in proportion to their
// weights, stratified over the query's sample count.
class Source final : public LtSampleSource {
public:
    // `cumulative` is the caller's buffer, refilled here.
    Source(const LightModel& model, const Sampling& s, std::vector<double>& cumulative)
        : _model(model), _s(s), _cumulative(cumulative) {
        _cumulative.clear();
        double sum = 0.0;
        // Running sums of the weights: nodes weighing 1 and 3 give 1 and 4, so the last entry is
        // the total that nextPoint scales by.
        for (const LtEmitterNode& node : s.nodes) _cumulative.push_back(sum += node.weight);
    }

    int getSampleCount(const GePoint3<float>&, const GeVector3<float>&, bool sampling) override {
        // Restarts the sequence, so a second query on the same source draws the same points again.
        _next = 0;
        _count = 0;
        // With fewer than two nodes there is nothing to choose between, and the single point
        // serves. The size test must come before back(), which is undefined on an empty vector;
        // the negated comparison also turns away a NaN total.
        if (!sampling || _s.nodes.size() < 2 || !(_cumulative.back() > 0.0)) return 0;
        const double budget = std::round(1.0 / double(_model.sampleValue()));
        // A sample value of 0.1 gives a budget of 10, and accuracy 0.5 then asks for 5 points.
        // Accuracy 0 still yields one point, because an answer of 0 would mean the single point
        // instead.
        _count = std::max(1, int(std::ceil(budget * double(_model.accuracy()))));
        return _count;
    }

    GePoint3<float> nextPoint() override {
        if (_s.nodes.empty()) return toFloat(_s.single);
        // Keeps the modulo and the division below valid when getSampleCount was not called or
        // answered 0.
        const int count = std::max(_count, 1);
        // Takes the middle of each of `count` equal strata of the total weight, with no random
        // numbers. For weights 1 and 3 and a count of 4, u runs 0.5, 1.5, 2.5, 3.5: the first
        // point is node 0 and the other three are node 1. Calls beyond the count start over.
        const double u = (double(_next % count) + 0.5) / double(count) * _cumulative.back();
        ++_next;
        // Finds the first running sum not below u. A node of weight 0 adds nothing to the sum, so
        // with a positive total it is not picked.
        const auto it = std::lower_bound(_cumulative.begin(), _cumulative.end(), u);
        // Guards against an end iterator, so that the index stays within the nodes.
        const std::size_t i = std::min<std::size_t>(std::size_t(it - _cumulative.begin()), _s.nodes.size() - 1);
        return toFloat(_s.nodes[i].point);
    }

    GePoint3<float> singlePoint() const override { return toFloat(_s.single); }
    // The cast is needed because instance() is not const; the light goes out as a const reference
    // again.
    const LtLightInstance& getLight() const override { return const_cast<LightModel&>(_model).instance(); }

private:
    const LightModel& _model;
    const Sampling& _s;
    std::vector<double>& _cumulative;
    int _count = 0;
    int _next = 0;
};

// The weighted centre of the nodes, or `fallback` without weight.
P3 centreOf(const std::vector<LtEmitterNode>& nodes, const P3& fallback) {
    double sum = 0.0, x = 0.0, y = 0.0, z = 0.0;
    for (const LtEmitterNode& n : nodes) {
        sum += n.weight;
        x += n.weight * n.point.x;
        y += n.weight * n.point.y;
        z += n.weight * n.point.z;
    }
    // Weights 1 at x = 0 and 3 at x = 4 give x = 3: the point leans towards the part that lights
    // the receiver most. The test also avoids dividing by zero when there are no nodes.
    return sum > 0.0 ? P3(x / sum, y / sum, z / sum) : fallback;
}

class Evaluator final : public LtCastImpl<LtEvaluator> {
public:
    // Holds a reference to the light for as long as the evaluator lives, given back in the
    // destructor; `_model` would dangle without it.
    Evaluator(LightModel& model, float scale) : _model(model), _scale(scale) { model.instance().newReference(); }

    LtCastable* cast(const LtInterfaceId& id) override { return answerFor(id, {kLtEvaluatorInterfaceId}); }

    bool evaluate(const GePoint3<float>& pf, const GeVector3<float>& nf, bool sampling, LtVisibility* visibility,
                  LtLightInstanceLighting* lighting, Rgb& out) override {
        const P3 p = toDouble(pf);
        const V3 n = toDouble(nf);
        // Has to run first: the record, the darkness test and the sample source all read what it
        // leaves in `_sampling`.
        _model.prepare(p, n, _sampling);

        LtLightingRecord record{};
        // Filled before any early exit, because Lighting::zero receives the record as well.
        fillRecord(record, p, n);

        // Written as a negated comparison so that NaN counts as dark too. Leaving here also spares
        // the shadow query when the light cannot reach the point anyway.
        if (!(_sampling.illuminance > 0.0)) return none(record, lighting, out);
        Rgb e = _model.colour() * float(_sampling.illuminance * double(_scale));

        if (visibility) {
            // Read anew at each evaluation, since the caller may pass a different visibility each
            // time.
            _coherence.threshold = std::int32_t(visibility->getFirstCount());
            // Answers may be taken from the record for a while; then the
            // record is made undecided again so that rays check it.
            if (_coherence.repeats >= std::uint32_t(std::max(_coherence.threshold, 0))) {
                // With a first count of 3 and a second count of 2, once the record shows 3 repeats
                // two queries leave it alone; the third sets the repeats back to 0 before asking,
                // which puts them below the threshold again.
                if (++_fromRecord > visibility->getSecondCount()) {
                    _coherence.repeats = 0;
                    _fromRecord = 0;
                }
            } else {
                // The streak was broken or has not built up yet, so the allowance of answers from
                // the record starts afresh.
                _fromRecord = 0;
            }
            Source source(_model, _sampling, _cumulative);
            Rgb transmission(1.0f);
            const std::uint32_t answer = visibility->query(pf, nf, sampling, source, _coherence, transmission);
            // Goes through none() rather than returning black directly, so that the lighting can
            // still supply a value for a shadowed point.
            if (answer == kLtBlocked) return none(record, lighting, out);
            e *= transmission;
            // A light filtered to nothing in all channels is treated like a blocked one, even if
            // the answer was not kLtBlocked.
            if (e.isZero()) return none(record, lighting, out);
        }
        // Runs after the transmission is applied, so the filter sees the light that really
        // arrived.
        if (lighting) lighting->filter(record, e);
        out = e;
        return true;
    }

private:
    // Private, so code outside the class cannot delete an evaluator directly; its life ends
    // through its reference count.
    ~Evaluator() override { _model.instance().release(); }

    void fillRecord(LtLightingRecord& r, const P3& p, const V3& n) const {
        const V3 to = _sampling.single - p;
        const double d = to.length();
        // A receiver lying exactly on the single point has no direction to it; a zero vector
        // avoids the division and makes the cosine 0 as well.
        const V3 u = d > 0.0 ? to / d : V3(0.0, 0.0, 0.0);
        r.point[0] = float(p.x), r.point[1] = float(p.y), r.point[2] = float(p.z);
        r.toLight[0] = float(u.x), r.toLight[1] = float(u.y), r.toLight[2] = float(u.z);
        r.distance = float(d);
        // Not clamped: it is negative when the single point lies behind the receiving plane.
        r.cosine = float(n.dot(u));
        const Rgb& f = _model.filterColour();
        const Rgb& c = _model.colour();
        r.filterColour[0] = f.r, r.filterColour[1] = f.g, r.filterColour[2] = f.b;
        r.colour[0] = c.r, r.colour[1] = c.g, r.colour[2] = c.b;
    }

    static bool none(const LtLightingRecord& record, LtLightInstanceLighting* lighting, Rgb& out) {
        // Cleared before zero() is asked, so `out` is defined even when there is no lighting or
        // zero() leaves it untouched.
        out = Rgb();
        return lighting ? lighting->zero(record, out) != 0 : false;
    }

    LightModel& _model;
    float _scale;
    // Kept between evaluations so that clearing the node vector does not give up its memory.
    Sampling _sampling;
    std::vector<double> _cumulative;
    LtCoherence _coherence;
    std::uint32_t _fromRecord = 0;
};

// The sampling settings of a light: a view of it with its own interface.
class Settings final : public LtSamplingSettings {
public:
    // Lives inside its light and has no count of its own: references and casts go to the owner, so
    // holding the settings keeps the whole light alive, and releasing them releases the light.
    explicit Settings(LtLightInstance& owner) : _owner(owner) {}

    LtCastable* cast(const LtInterfaceId& id) override { return _owner.cast(id); }
    void newReference() override { _owner.newReference(); }
    void release() override { _owner.release(); }

    void setAccuracy(float a) override {
        // The NaN test is needed because std::clamp would let NaN through. Relaxed order is enough
        // as each value stands alone; a reader on another thread may see one setting changed and
        // the other not yet.
        if (!std::isnan(a)) _accuracy.store(std::clamp(a, 0.0f, 1.0f), std::memory_order_relaxed);
    }
    float getAccuracy() const override { return _accuracy.load(std::memory_order_relaxed); }
    float getSampleValue() const override { return _sampleValue.load(std::memory_order_relaxed); }
    void setSampleValue(float v) override {
        // The lower bound keeps 1 / value finite and caps the sample budget at 4096.
        if (!std::isnan(v)) _sampleValue.store(std::clamp(v, 1.0f / 4096.0f, 1.0f), std::memory_order_relaxed);
    }

private:
    LtLightInstance& _owner;
    std::atomic<float> _accuracy{0.5f};
    // Together the defaults give a budget of 1 and ceil(0.5) = 1 shadow sample per query.
    std::atomic<float> _sampleValue{1.0f};
};

// What every light keeps: colours, flags, settings, and the answers shared
// by all kinds.
template <class Interface> class Light : public LtCastImpl<Interface>, public LightModel {
public:
    // Only stores the reference; the light is not fully built yet, so nothing may be called
    // through it here.
    Light() : _settings(*this) {}

    LtCastable* cast(const LtInterfaceId& id) override {
        if (id == kLtSamplingSettingsInterfaceId) {
            // The settings share the light's count, so the reference that goes with the returned
            // pointer is taken on the light.
            this->newReference();
            return &_settings;
        }
        return this->answerFor(id, {kLtLightInstanceInterfaceId, ownInterface()});
    }

    bool getSamplingFlag() const override { return _flags[0]; }
    bool getGroupFlag() const override { return _flags[1]; }
    bool countsInSecondSet() const override { return _flags[2]; }

    // The plane is ignored: each evaluation works from the point and normal it is given.
    LtEvaluator* createEvaluator(const LtPlane&) override { return new Evaluator(*this, 1.0f); }

    CoSpectrumT<float> unshadowed(const GePoint3<float>& p, const GeVector3<float>& n) const override {
        // A local sampling rather than a member, so threads can call this at the same time on one
        // light. The nodes are worked out too and then dropped.
        Sampling s;
        prepare(toDouble(p), toDouble(n), s);
        return _colour * float(s.illuminance);
    }

    LtLightInstance& instance() override { return *this; }
    const Rgb& colour() const override { return _colour; }
    const Rgb& filterColour() const override { return _filterColour; }
    float accuracy() const override { return _settings.getAccuracy(); }
    float sampleValue() const override { return _settings.getSampleValue(); }

protected:
    virtual LtInterfaceId ownInterface() const = 0;

    void setCommon(const Rgb& filterColour, const Rgb& colour, bool sampling, bool group, bool secondSet) {
        _filterColour = filterColour;
        _colour = colour;
        _flags[0] = sampling;
        _flags[1] = group;
        _flags[2] = secondSet;
    }

    // Reads the emitter first, so a bad one leaves the light as it was.
    void setEmission(LtEmitter* emitter, bool flip, const GeLinearMatrix3<float>& orientation) {
        LtEmission emission(emitter, flip, orientation);
        _emission = std::move(emission);
    }

    // Empty until a set-up succeeds; the lights built on an emitter check it and give 0
    // illuminance before that.
    std::optional<LtEmission> _emission;

private:
    Settings _settings;
    Rgb _filterColour{1.0f};
    Rgb _colour{1.0f};
    bool _flags[3] = {true, false, false};
};

class PointLight final : public Light<LtPointLight> {
public:
    void setup(const Rgb& filterColour, const Rgb& colour, LtEmitter* emitter, bool flip,
               const GeLinearMatrix3<float>& orientation, const void*, bool sampling, bool group, bool secondSet,
               const GePoint3<float>& position) override {
        // Comes before the other steps because it may throw: colours, flags and position then
        // still belong to the previous set-up.
        setEmission(emitter, flip, orientation);
        setCommon(filterColour, colour, sampling, group, secondSet);
        _position = position;
    }

    GePoint3<float> getPosition() const override { return _position; }

    void prepare(const P3& p, const V3& n, Sampling& s) const override {
        s.nodes.clear();
        // Set ahead of the early return, so the record has a position even for a light without an
        // emitter.
        s.single = toDouble(_position);
        s.illuminance = 0.0;
        if (!_emission) return;
        LtReceiver r{p, n, &s.nodes};
        s.illuminance = ltPointIlluminance(*_emission, s.single, r);
    }

protected:
    LtInterfaceId ownInterface() const override { return kLtPointLightInterfaceId; }

private:
    GePoint3<float> _position;
};

class AreaLight final : public Light<LtAreaLight> {
public:
    void setup(const Rgb& filterColour, const Rgb& colour, LtEmitter* emitter, bool flip,
               const GeLinearMatrix3<float>& orientation, const void*, bool sampling, bool group, bool secondSet,
               const GePoint3<float>& p0, const GePoint3<float>& p1, const GePoint3<float>& p2,
               const GePoint3<float>& p3) override {
        setEmission(emitter, flip, orientation);
        setCommon(filterColour, colour, sampling, group, secondSet);
        setCorners({p0, p1, p2, p3}, 4);
    }

    void setup(const Rgb& filterColour, const Rgb& colour, LtEmitter* emitter, bool flip,
               const GeLinearMatrix3<float>& orientation, const void*, bool sampling, bool group, bool secondSet,
               const GePoint3<float>& p0, const GePoint3<float>& p1, const GePoint3<float>& p2) override {
        setEmission(emitter, flip, orientation);
        setCommon(filterColour, colour, sampling, group, secondSet);
        // The repeated corner only fills the fourth slot; the count of 3 keeps it out of the area,
        // the centre and the integration.
        setCorners({p0, p1, p2, p2}, 3);
    }

    LtEvaluator* createAreaEvaluator(const GeAlignedBox3<float>&, float scale, const LtPlane&) override {
        return new Evaluator(*this, scale);
    }

    GePoint3<float> getPosition() const override { return toFloat(_centre); }

    void prepare(const P3& p, const V3& n, Sampling& s) const override {
        s.nodes.clear();
        s.illuminance = 0.0;
        // Without an emitter, or with corners that span no area, the light is dark; this also
        // prevents the division by zero below.
        if (!_emission || !(_area > 0.0)) {
            s.single = _centre;
            return;
        }
        LtReceiver r{p, n, &s.nodes};
        // Taken over the whole light, not per triangle, so the two halves simply add up. A 2 by 1
        // rectangle has area 2, and each half is integrated with a share of 0.5.
        const double share = 1.0 / _area;
        s.illuminance = ltTriangleIlluminance(*_emission, share, _corners[0], _corners[1], _corners[2], r);
        // The quadrilateral is cut along the diagonal from corner 0 to corner 2, as in setCorners.
        // The second call appends its nodes to those of the first.
        if (_nbCorners == 4)
            s.illuminance += ltTriangleIlluminance(*_emission, share, _corners[0], _corners[2], _corners[3], r);
        // Depends on the receiver: the centre of the nodes weighted by what they contribute, and
        // the plain centre when nothing contributes. It can therefore differ from getPosition.
        s.single = centreOf(s.nodes, _centre);
    }

protected:
    LtInterfaceId ownInterface() const override { return kLtAreaLightInterfaceId; }

private:
    void setCorners(std::initializer_list<GePoint3<float>> corners, int count) {
        int i = 0;
        for (const GePoint3<float>& c : corners) _corners[i++] = toDouble(c);
        _nbCorners = count;
        const P3* q = _corners;
        // Half the cross product's length is a triangle's area; the second triangle shares the
        // diagonal from corner 0 to corner 2.
        _area = 0.5 * (q[1] - q[0]).cross(q[2] - q[0]).length();
        if (count == 4) _area += 0.5 * (q[2] - q[0]).cross(q[3] - q[0]).length();
        double x = 0.0, y = 0.0, z = 0.0;
        // Runs over `count` corners, not over the array: x values 0, 3, 3 average to 2, whereas
        // counting a triangle's repeated corner would give 2.25.
        for (int k = 0; k < count; ++k) x += q[k].x, y += q[k].y, z += q[k].z;
        _centre = P3(x / count, y / count, z / count);
    }

    P3 _corners[4];
    int _nbCorners = 0;
    double _area = 0.0;
    P3 _centre;
};

class LinearLight final : public Light<LtLinearLight> {
public:
    void setup(const Rgb& filterColour, const Rgb& colour, LtEmitter* emitter, bool flip,
               const GeLinearMatrix3<float>& orientation, const void*, bool sampling, bool group, bool secondSet,
               const GePoint3<float>& p0, const GePoint3<float>& p1) override {
        setEmission(emitter, flip, orientation);
        setCommon(filterColour, colour, sampling, group, secondSet);
        _a = toDouble(p0);
        _b = toDouble(p1);
    }

    LtEvaluator* createLinearEvaluator(float scale, const LtPlane&) override { return new Evaluator(*this, scale); }

    GePoint3<float> getPosition() const override { return toFloat(_a + (_b - _a) * 0.5); }

    void prepare(const P3& p, const V3& n, Sampling& s) const override {
        s.nodes.clear();
        s.illuminance = 0.0;
        const P3 centre = _a + (_b - _a) * 0.5;
        const double length = (_b - _a).length();
        // A segment whose ends coincide has no length to spread the flux over and stays dark,
        // which also avoids 1 / 0.
        if (!_emission || !(length > 0.0)) {
            s.single = centre;
            return;
        }
        LtReceiver r{p, n, &s.nodes};
        s.illuminance = ltSegmentIlluminance(*_emission, 1.0 / length, _a, _b, r);
        // Moves along the segment towards the part that contributes most to this receiver; the
        // midpoint is used when no node has weight.
        s.single = centreOf(s.nodes, centre);
    }

protected:
    LtInterfaceId ownInterface() const override { return kLtLinearLightInterfaceId; }

private:
    P3 _a, _b;
};

class DiffuseAreaLight final : public Light<LtDiffuseAreaLight> {
public:
    void setup(const Rgb& filterColour, const Rgb& colour, bool sampling, bool group, bool secondSet, float value,
               const GeVector3<float>& direction) override {
        GeVector3<float> d = direction;
        // Normalised on a copy before anything is stored, so a zero direction that throws here
        // leaves the light unchanged.
        d.normalize();
        setCommon(filterColour, colour, sampling, group, secondSet);
        _value = value;
        _direction = toDouble(d);
        _isSet = true;
    }

    GePoint3<float> getPosition() const override {
        return toFloat(P3(0.0, 0.0, 0.0) - _direction * double(kLtParallelLightDistance));
    }

    void prepare(const P3& p, const V3& n, Sampling& s) const override {
        s.nodes.clear();
        // Measured from the receiver, unlike getPosition, which starts at the origin; shadow rays
        // from different points thus stay parallel to the beam.
        s.single = p - _direction * double(kLtParallelLightDistance);
        s.illuminance = 0.0;
        if (!_isSet) return;
        // The direction points away from the light, hence the minus sign: a normal (0, 0, 1) under
        // a beam (0, 0, -1) gives 1 and the full value, a tilt of 60 degrees gives half.
        const double c = -n.dot(_direction);
        s.illuminance = c > 0.0 ? double(_value) * c : 0.0;
        // A single node makes getSampleCount answer 0, so shadow queries aim at the single point
        // whatever the accuracy.
        s.nodes.push_back({s.single, s.illuminance});
    }

protected:
    LtInterfaceId ownInterface() const override { return kLtDiffuseAreaLightInterfaceId; }

private:
    float _value = 0.0f;
    V3 _direction{0.0, 0.0, -1.0};
    // Plays the part that `_emission` has in the other lights, as this kind never sets an emitter.
    bool _isSet = false;
};

} // namespace

namespace LtLightDetail {

// A light from these factories is not set up yet and evaluates to no illuminance until its setup
// has run.
LtCastable* createPointLight() { return static_cast<LtPointLight*>(new PointLight); }
LtCastable* createAreaLight() { return static_cast<LtAreaLight*>(new AreaLight); }
LtCastable* createLinearLight() { return static_cast<LtLinearLight*>(new LinearLight); }
LtCastable* createDiffuseAreaLight() { return static_cast<LtDiffuseAreaLight*>(new DiffuseAreaLight); }

} // namespace LtLightDetail

} // namespace Xo
