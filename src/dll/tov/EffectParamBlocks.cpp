/*
 * Describes the effect's five parameter blocks and connects their values to its RadiositySolution.
 * BuildEffectParamBlockDescs creates the descriptors once, and GetEffectParamBlockDesc then finds
 * them by block ID. A parameter names one of four accessor objects or none; when a value is set,
 * the accessor finds the effect through the block's owner and passes the value on, converted or
 * clamped where needed. The statistics accessor works the other way and fetches its values when
 * they are read. The accessors hold no state of their own, so a single object of each type can
 * serve several effects.
 */
#include "dll/tov/EffectParamBlocks.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dll/tov/RadiositySolution.h"
#include "dll/tov/TOVObjectImp.h"
#include "platform/host/ClassDesc2.h"
#include "platform/host/IParamBlock2.h"

namespace Xo {

// Maps a quality percentage to the convergence at which it is reached, the inverse of
// SolutionQuality apart from the factor of 100. For q = 85 the fourth root of 0.85 is about 0.960,
// so the threshold is about 0.040; 100 gives 0 and 0 gives 1. q must not be negative, as pow then
// returns NaN.
float QualityThresholdFromPercent(float q) { return 1.0f - std::pow(q * 0.01f, 0.25f); }

float SolutionQuality(float convergence) {
    static float lastX = -1.0f;
    static float lastResult = 0.0f;
    if (convergence == lastX) return lastResult;
    const float y = 1.0f - convergence;
    const float y2 = y * y;
    lastX = convergence;
    lastResult = y2 * y2;
    return lastResult;
}

// Reusing direct light wins over regathering: with both flags set the result is 4, with regather
// alone 5, and with neither 2.
int RenderMethodFor(bool regather, bool reuseDirect) { return reuseDirect ? 4 : (regather ? 5 : 2); }

int ClampSampleSpacing(int level) { return std::clamp(level, 1, 5); }
// Unlike the sample spacing, the minimum may be 0: level 0 stays 0 here but becomes 1 in
// ClampSampleSpacing, while 9 becomes 5 in both.
int ClampMinSampleSpacing(int level) { return std::clamp(level, 0, 5); }

namespace {

// Gives null for a null owner and for one that is not a TOVObjectImp. The accessors test for this
// and then return without touching the value or a solution.
TOVObjectImp* effectOf(ReferenceMaker* owner) { return dynamic_cast<TOVObjectImp*>(owner); }

class RadiosityParamAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
        TOVObjectImp* effect = effectOf(owner);
        if (!effect) return;
        RadiositySolution& s = effect->GetSolution();
        switch (id) {
        case RadParam::InitialQuality: s.SetQualityThreshold(QualityThresholdFromPercent(v.f)); break;
        case RadParam::GlobalRefineSteps: {
            // The step count is changed under the solution's lock. The braces around this case end
            // the guard's scope before the next label, since a switch may not jump past its
            // initialisation.
            LkRecLockGuard guard(s.GetLock());
            s.SetGatherSteps(v.i);
            break;
        }
        // The second argument tells the two filters apart: 0 for radFiltering, 1 for
        // radDirectFiltering.
        case RadParam::Filtering: s.SetFilteringOption(v.i, 0, false); break;
        case RadParam::DirectFiltering: s.SetFilteringOption(v.i, 1, false); break;
        case RadParam::ProcessInRenderOnly: s.SetProcessInRenderOnly(v.i != 0); break;
        case RadParam::DisplayInViewport: {
            // A solution that is still being processed does not count as active, even if one
            // exists.
            const bool active = !s.IsRunning() && s.DoesSolutionExist();
            // The display needs the switch on, the effect enabled at time t and processing not
            // restricted to rendering, so radProcessInRenderOnly overrides a switch that is on.
            const bool show = v.i != 0 && effect->IsEnabledAt(t) && !s.GetProcessInRenderOnly();
            effect->EnableDisplayIfCurrent(show, active);
            break;
        }
        default: break;  // read when processing starts
        }
    }
};

// Couples the two mesh sizes so that the minimum does not exceed the meshing size. The value just
// set wins and the other one is moved to meet it.
class MeshingParamAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
        TOVObjectImp* effect = effectOf(owner);
        // During a rescale the sizes are not coupled, so a new value for one does not drag the
        // other along.
        if (!effect || effect->IsRescaling()) return;
        IParamBlock2* pb = effect->GetParamBlockByID(EffectBlock::Meshing);
        if (!pb) return;
        if (id == MeshParam::MeshingSize) {
            // With a minimum of 6, setting the meshing size to 5 lowers the minimum to 5, while
            // setting it to 8 changes nothing. The comparison is strict, so equal sizes cause no
            // further write.
            if (pb->GetFloat(MeshParam::MinimumMeshSize, t) > v.f) pb->SetValue(MeshParam::MinimumMeshSize, t, v.f);
        } else if (id == MeshParam::MinimumMeshSize) {
            // The mirror case: with a meshing size of 6, a minimum of 10 raises the meshing size
            // to 10.
            if (pb->GetFloat(MeshParam::MeshingSize, t) < v.f) pb->SetValue(MeshParam::MeshingSize, t, v.f);
        }
    }
};

class RenderMethodAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
        TOVObjectImp* effect = effectOf(owner);
        if (!effect) return;
        RadiositySolution& s = effect->GetSolution();
        switch (id) {
        case RenderParam::Regather:
        case RenderParam::ReuseDirectIllumination: {
            IParamBlock2* pb = effect->GetParamBlockByID(EffectBlock::RenderMethod);
            if (!pb) return;
            // The method depends on both flags, so the one being set is taken from v and the other
            // is read from the block at time t. Turning regather on while reuse is already on
            // therefore still selects method 4.
            const bool regather = id == RenderParam::Regather ? v.i != 0 : pb->GetInt(RenderParam::Regather, t) != 0;
            const bool reuse = id == RenderParam::ReuseDirectIllumination
                                   ? v.i != 0
                                   : pb->GetInt(RenderParam::ReuseDirectIllumination, t) != 0;
            s.SetRenderMethod(RenderMethodFor(regather, reuse));
            break;
        }
        case RenderParam::RaysPerSample:
            s.SetRaysPerSample(v.i);
            // The adaptive count has no parameter here and follows the ray count: a tenth by
            // integer division, capped at 64. 64 rays give 6, and 640 or more give 64.
            s.SetAdaptiveRays(std::min(v.i / 10, 64));
            break;
        case RenderParam::FilterRadius: s.SetFilterRadius(v.f); break;
        case RenderParam::ClampEnabled: s.SetClampEnabled(v.i != 0); break;
        case RenderParam::ClampValue: s.SetClampValue(v.f); break;
        case RenderParam::AdaptiveEnabled: s.SetAdaptiveSampling(v.i != 0); break;
        case RenderParam::SampleSpacing: s.SetSampleSpacing(ClampSampleSpacing(v.i)); break;
        case RenderParam::MinSampleSpacing: s.SetMinSampleSpacing(ClampMinSampleSpacing(v.i)); break;
        case RenderParam::SubdivisionContrast: s.SetSubdivisionContrast(v.f); break;
        case RenderParam::ShowSamples: s.SetShowSamples(v.i != 0); break;
        default: break;
        }
    }
};

// Supplies the statistics on reading, so they follow the solution without being pushed into the
// block. An unlisted ID, or an owner that is not the effect, leaves v as it came in, and the
// validity interval is not changed.
class StatisticsAccessor : public PBAccessor {
public:
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t, Interval&) override {
        TOVObjectImp* effect = effectOf(owner);
        if (!effect) return;
        RadiositySolution& s = effect->GetSolution();
        switch (id) {
        case StatParam::NumFaces: v.i = s.GetNbElements(); break;
        case StatParam::RefineIterations: v.i = std::int32_t(s.GetNbGatherStepsDone()); break;
        case StatParam::SolutionQuality: v.f = SolutionQuality(s.GetConvergence()); break;
        case StatParam::NumGeomObjects: v.i = std::int32_t(s.GetNumGeomObjects()); break;
        case StatParam::NumLightObjects: v.i = std::int32_t(s.GetNumLightObjects()); break;
        case StatParam::MeshSize: {
            IParamBlock2* pb = effect->GetParamBlockByID(EffectBlock::Meshing);
            // This figure is the meshing setting at the requested time, not something measured on
            // the solution; it is 0 when the effect has no meshing block.
            v.f = pb ? pb->GetFloat(MeshParam::MeshingSize, t) : 0.0f;
            break;
        }
        case StatParam::ElapsedTime: v.i = std::int32_t(effect->GetElapsedSeconds()); break;
        default: return;
        }
    }
};

// Parameter definitions refer to these objects by plain pointer, so they live at namespace scope
// and not inside the function that builds the descriptors.
RadiosityParamAccessor gRadiosityParamAccessor;
MeshingParamAccessor gMeshingParamAccessor;
RenderMethodAccessor gRenderMethodAccessor;
StatisticsAccessor gStatisticsAccessor;

struct Descs {
    // Owns the descriptors; GetEffectParamBlockDesc hands out plain pointers that callers must not
    // delete. The members are null until the build, and radiosity also serves as the mark that it
    // has begun.
    std::unique_ptr<ParamBlockDesc2> radiosity, meshing, lightPainting, renderMethod, statistics;
};

Descs& descs() {
    static Descs d;
    return d;
}

constexpr std::uint32_t kAuto = P_AUTO_CONSTRUCT | P_AUTO_UI;

ParamDef intParam(ParamID id, const char* name, int local, int def, float lo, float hi, PBAccessor* a) {
    ParamDef p;
    p.id = id, p.internalName = name, p.type = TYPE_INT, p.localNameId = local;
    p.hasDefault = true, p.defaultValue.i = def, p.defaultValue.f = float(def);
    // Passing lo greater than hi means no range. The two limits are still stored, but hasRange is
    // false.
    p.hasRange = lo <= hi, p.rangeMin = lo, p.rangeMax = hi, p.accessor = a;
    return p;
}

ParamDef boolParam(ParamID id, const char* name, int local, bool def, PBAccessor* a) {
    // The limits 1 and 0 are deliberately reversed to get a parameter without a range; the type
    // set by intParam is then replaced.
    ParamDef p = intParam(id, name, local, def ? 1 : 0, 1, 0, a);
    p.type = TYPE_BOOL;
    return p;
}

// With hasDefault false, def is just a filler. The integer copy of the default is truncated, so
// 2.5 is stored there as 2.
ParamDef floatParam(ParamID id, const char* name, int local, ParamDefType type, bool hasDefault, float def, float lo,
                    float hi, PBAccessor* a, std::uint32_t flags = 0) {
    ParamDef p;
    p.id = id, p.internalName = name, p.type = type, p.localNameId = local, p.flags = flags;
    p.hasDefault = hasDefault, p.defaultValue.f = def, p.defaultValue.i = int(def);
    p.hasRange = lo <= hi, p.rangeMin = lo, p.rangeMax = hi, p.accessor = a;
    return p;
}

// Statistics get neither a default nor a range, since StatisticsAccessor provides the value on
// reading; P_TRANSIENT marks them as not being lasting settings.
ParamDef statParam(ParamID id, const char* name, int local, ParamDefType type) {
    ParamDef p;
    p.id = id, p.internalName = name, p.type = type, p.localNameId = local, p.flags = P_TRANSIENT;
    p.accessor = &gStatisticsAccessor;
    return p;
}

} // namespace

void BuildEffectParamBlockDescs(ClassDesc2& cd) {
    Descs& d = descs();
    // Later calls do nothing, even with a different cd: the descriptors stay those built with the
    // first one.
    if (d.radiosity) return;
    constexpr float none = 1.0f, noneHi = 0.0f;  // an empty range: none
    constexpr std::uint32_t anim = P_ANIMATABLE;

    PBAccessor* ra = &gRadiosityParamAccessor;
    d.radiosity = std::make_unique<ParamBlockDesc2>(EffectBlock::RadiosityParams, "RadiosityParams", 0, &cd, kAuto,
                                                    EffectRef::RadiosityParams, ParamBlockRollout{109, 44, true});
    d.radiosity->AddParam(floatParam(RadParam::InitialQuality, "radInitialQuality", 107, TYPE_FLOAT, true, 85.0f, 0,
                                     100, ra));
    d.radiosity->AddParam(intParam(RadParam::GlobalRefineSteps, "radGlobalRefineSteps", 20, 0, 0, 10000, ra));
    // This parameter and radProcessObjectRefineSteps name the accessor but have no case in its
    // Set, so changing them does not alter the solution at once.
    d.radiosity->AddParam(intParam(RadParam::SelectionRefineSteps, "radSelectionRefineSteps", 113, 0, 0, 10000, ra));
    d.radiosity->AddParam(intParam(RadParam::Filtering, "radFiltering", 48, 0, 0, 1000, ra));
    d.radiosity->AddParam(boolParam(RadParam::ProcessObjectRefineSteps, "radProcessObjectRefineSteps", 108, true, ra));
    d.radiosity->AddParam(boolParam(RadParam::DisplayInViewport, "radDisplayInViewport", 109, true, ra));
    d.radiosity->AddParam(boolParam(RadParam::ProcessInRenderOnly, "radProcessInRenderOnly", 2, false, ra));
    d.radiosity->AddParam(intParam(RadParam::DirectFiltering, "radDirectFiltering", 48, 0, 0, 1000, ra));

    PBAccessor* ma = &gMeshingParamAccessor;
    d.meshing = std::make_unique<ParamBlockDesc2>(EffectBlock::Meshing, "Meshing", 0, &cd, kAuto, EffectRef::Meshing,
                                                  ParamBlockRollout{183, 25, false});
    d.meshing->AddParam(boolParam(MeshParam::MeshingEnabled, "meshingEnabled", 122, false, nullptr));
    // Declared without a default, so the 0, which lies below the lower limit of 0.01, does not
    // count as one. This size and minimumMeshSize carry the meshing accessor because they are the
    // pair it keeps in order.
    d.meshing->AddParam(floatParam(MeshParam::MeshingSize, "meshingSize", 27, TYPE_WORLD, false, 0, 0.01f, 10000, ma,
                                   anim));
    d.meshing->AddParam(boolParam(MeshParam::UseAdaptiveMeshing, "useAdaptiveMeshing", 153, true, nullptr));
    d.meshing->AddParam(floatParam(MeshParam::MinimumMeshSize, "minimumMeshSize", 154, TYPE_WORLD, true, 6.0f, 0.01f,
                                   10000, ma, anim));
    d.meshing->AddParam(floatParam(MeshParam::InitialMeshSize, "initialMeshSize", 155, TYPE_WORLD, true, 80.0f, 0.01f,
                                   10000, nullptr, anim));
    d.meshing->AddParam(floatParam(MeshParam::ContrastThreshold, "contrastThreshold", 156, TYPE_PCNT_FRAC, true, 0.75f,
                                   none, noneHi, nullptr, anim));
    d.meshing->AddParam(boolParam(MeshParam::IncludePointLights, "includePointLights", 157, true, nullptr));
    d.meshing->AddParam(boolParam(MeshParam::IncludeLinearLights, "includeLinearLights", 158, true, nullptr));
    d.meshing->AddParam(boolParam(MeshParam::IncludeAreaLights, "includeAreaLights", 159, true, nullptr));
    d.meshing->AddParam(
        boolParam(MeshParam::IncludeSelfEmittingLights, "includeSelfEmittingLights", 162, false, nullptr));
    d.meshing->AddParam(boolParam(MeshParam::ShootDirectLights, "shootDirectLights", 163, true, nullptr));
    d.meshing->AddParam(boolParam(MeshParam::IncludeSkylight, "includeSkylight", 164, false, nullptr));
    d.meshing->AddParam(floatParam(MeshParam::MinimumSelfEmittingSize, "minimumSelfEmittingSize", 165, TYPE_WORLD, true,
                                   12.0f, 0.01f, 10000, nullptr, anim));

    d.lightPainting = std::make_unique<ParamBlockDesc2>(EffectBlock::LightPainting, "LightPaintingPB", 0, &cd, kAuto,
                                                        EffectRef::LightPainting, ParamBlockRollout{185, 114, false});
    // The light painting parameters have no accessor, so setting them passes nothing to the
    // solution from here.
    d.lightPainting->AddParam(floatParam(LightPaintParam::Intensity, "lightPaintingIntensity", 115, TYPE_FLOAT, true,
                                         500.0f, 0, 10000, nullptr));
    d.lightPainting->AddParam(floatParam(LightPaintParam::Pressure, "lightPaintingPressure", 116, TYPE_FLOAT, true,
                                         10.0f, 0, 100, nullptr));
    d.lightPainting->AddParam(intParam(LightPaintParam::LightUnitsUsed, "lightUnitsUsed", 137, 0, 0, 1, nullptr));

    PBAccessor* rm = &gRenderMethodAccessor;
    d.renderMethod = std::make_unique<ParamBlockDesc2>(EffectBlock::RenderMethod, "RenderMethod", 0, &cd, kAuto,
                                                       EffectRef::RenderMethod, ParamBlockRollout{186, 22, false});
    d.renderMethod->AddParam(boolParam(RenderParam::Regather, "rmRegather", 143, false, rm));
    d.renderMethod->AddParam(boolParam(RenderParam::ReuseDirectIllumination, "rmReuseDirectIllumination", 117, false, rm));
    d.renderMethod->AddParam(intParam(RenderParam::RaysPerSample, "rmRaysPerSample", 118, 64, 1, 10000, rm));
    d.renderMethod->AddParam(floatParam(RenderParam::FilterRadius, "rmFilterRadius", 103, TYPE_FLOAT, true, 2.5f, 0.5f,
                                        30, rm));
    d.renderMethod->AddParam(boolParam(RenderParam::ClampEnabled, "rmClampEnabled", 132, false, rm));
    d.renderMethod->AddParam(floatParam(RenderParam::ClampValue, "rmClampValue", 133, TYPE_FLOAT, true, 10000.0f, 0,
                                        1000000, rm));
    d.renderMethod->AddParam(boolParam(RenderParam::AdaptiveEnabled, "rmAdaptiveEnabled", 147, false, rm));
    // Neither spacing declares a range; the limits are applied in RenderMethodAccessor, where the
    // clamp functions bound what reaches the solution. The value held by the block itself is not
    // clamped there.
    d.renderMethod->AddParam(intParam(RenderParam::SampleSpacing, "rmSampleSpacing", 150, 3, none, noneHi, rm));
    d.renderMethod->AddParam(intParam(RenderParam::MinSampleSpacing, "rmMinSampleSpacing", 151, 1, none, noneHi, rm));
    d.renderMethod->AddParam(floatParam(RenderParam::SubdivisionContrast, "rmSubdivisionContrast", 148, TYPE_FLOAT,
                                        true, 5.0f, 0, 200, rm));
    d.renderMethod->AddParam(boolParam(RenderParam::ShowSamples, "rmShowSamples", 149, false, rm));

    d.statistics = std::make_unique<ParamBlockDesc2>(EffectBlock::Statistics, "Statistics", 0, &cd, kAuto,
                                                     EffectRef::Statistics, ParamBlockRollout{110, 58, false});
    d.statistics->AddParam(statParam(StatParam::NumFaces, "statNumFaces", 67, TYPE_INT));
    d.statistics->AddParam(statParam(StatParam::RefineIterations, "statRefineIterations", 20, TYPE_INT));
    d.statistics->AddParam(statParam(StatParam::SolutionQuality, "statSolutionQuality", 121, TYPE_FLOAT));
    d.statistics->AddParam(statParam(StatParam::NumGeomObjects, "statNumGeomObjects", 130, TYPE_INT));
    d.statistics->AddParam(statParam(StatParam::NumLightObjects, "statNumLightObjects", 131, TYPE_INT));
    d.statistics->AddParam(statParam(StatParam::MeshSize, "statMeshSize", 27, TYPE_FLOAT));
    d.statistics->AddParam(statParam(StatParam::ElapsedTime, "elapsedTime", 139, TYPE_INT));
}

// Returns null for an unknown ID, and for any ID before BuildEffectParamBlockDescs has run.
ParamBlockDesc2* GetEffectParamBlockDesc(BlockID id) {
    Descs& d = descs();
    for (ParamBlockDesc2* p :
         {d.radiosity.get(), d.meshing.get(), d.lightPainting.get(), d.renderMethod.get(), d.statistics.get()})
        if (p && p->ID() == id) return p;
    return nullptr;
}

} // namespace Xo
