/*
 * Describes the effect's operations to the host's script system and turns script calls back into
 * C++ calls. RegisterScriptInterfaces builds the descriptors once into gInterfaces; after that a
 * call arrives with a function id and an argument list, and a switch picks the operation, unpacks
 * the arguments by position and packs the result. Ids and argument positions are therefore a
 * contract between the AppendFunction calls and the switches: changing one side means changing the
 * other. Mesh getters report a missing mesh by throwing QORException, while yes/no queries answer
 * false.
 */
#include "dll/tov/TovScriptInterfaces.h"

#include <memory>

#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/TOVRadiosityObject.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "platform/host/ClassDesc2.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/RadiosityMesh.h"
#include "platform/host/SpecialFX.h"
#include "dll/tov/support/StringTable.h"

namespace Xo {

namespace {

constexpr const char* kNodeNotValid = "Node is not Valid";
constexpr const char* kNoPlugin = "No valid Radiosity Plugin Found";
constexpr const char* kNotInSolution = "Mesh is not in solution";

FPParamDef param(const char* name, FPType type, bool byRef = false, bool out = false)
{
    FPParamDef p;
    p.name = name;
    p.type = type;
    p.byRef = byRef;
    p.out = out;
    return p;
}

FPFunctionDef function(FunctionID id, const char* name, FPType result, std::vector<FPParamDef> params = {})
{
    return FPFunctionDef{id, name, result, std::move(params)};
}

// The current radiosity effect's mesh interface, or null when a link is missing.
RadiosityMesh* currentMeshes()
{
    // Walks from the core interface to the current effect to its mesh interface. Looked up on each
    // call rather than cached, so a change of the scene's effect is picked up.
    auto* core = static_cast<RadiosityCore*>(GetCOREInterface()->GetInterface(RADIOSITY_CORE_INTERFACE));
    RadiosityEffect* effect = core ? core->GetRadiosity() : nullptr;
    return effect ? static_cast<RadiosityMesh*>(effect->GetInterface(RADIOSITY_MESH_INTERFACE)) : nullptr;
}

// Null for an absent argument list or one that is too short, so callers need a single null test.
INode* nodeArg(FPParams* p, std::size_t i) { return p && i < p->size() ? (*p)[i].node : nullptr; }

// Serves whichever radiosity effect is current, through currentMeshes, and so is not tied to this
// module's own effect. Its ids 0 to 2 are the case labels of _dispatch_fn below.
class IRadiosityMeshImp : public FPStaticInterface {
public:
    IRadiosityMeshImp()
        : FPStaticInterface(RADIOSITY_MESH_OPS_INTERFACE, "radiosityMeshOps", {}, nullptr,
                            FP_CORE | FP_STATIC_METHODS)
    {
        AppendFunction(function(0, "getRadiosityMesh", FPType::Mesh, {param("radiosity_Node", FPType::Node)}));
        AppendFunction(function(1, "isRadiosityValid", FPType::Bool));
        AppendFunction(function(2, "isNodeInSolution", FPType::Bool, {param("radiosity_Node", FPType::Node)}));
    }

    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override
    {
        switch (fid) {
        case 0: {
            INode* node = nodeArg(p, 0);
            if (!node)
                throw QORException(kNodeNotValid, 0);
            RadiosityMesh* meshes = currentMeshes();
            if (!meshes)
                throw QORException(kNoPlugin, 0);
            // The interval is required by GetMesh but not returned to the script, so its starting
            // value has no effect on the answer.
            Mesh* mesh = nullptr;
            Interval valid(0, 0);
            if (!meshes->GetMesh(node, mesh, valid) || !mesh)
                throw QORException(kNotInSolution, 0);
            result = FPValue();
            result.type = FPType::Mesh;
            result.mesh = mesh;
            return FPS_OK;
        }
        case 1: {
            RadiosityMesh* meshes = currentMeshes();
            // No effect, or one without a mesh interface, reads as false here, whereas
            // getRadiosityMesh throws for the same state.
            result = FPValue::Bool(meshes && meshes->DoesSolutionExist());
            return FPS_OK;
        }
        case 2: {
            INode* node = nodeArg(p, 0);
            RadiosityMesh* meshes = node ? currentMeshes() : nullptr;
            result = FPValue::Bool(meshes && meshes->DoesMeshExist(node));
            return FPS_OK;
        }
        default: return FPS_NO_SUCH_FUNCTION;
        }
    }
};

// Has no function table for scripts: other plug-ins reach GetWebScale as a C++ virtual call on the
// interface.
class ITOVExportsImp : public ITOVExports {
public:
    ITOVExportsImp()
        : ITOVExports(TOV_EXPORTS_INTERFACE, "tov_exports", LoadResourceString(7) ? LoadResourceString(7) : "",
                      nullptr, FP_CORE)
    {
    }
    bool GetWebScale(float& scale, const char* fileName, const char* searchDirectories) override
    {
        // Written before the checks, so a caller that ignores the return value still multiplies by
        // a neutral 1.
        scale = 1.0f;
        if (!fileName)
            return false;
        RCShdPtr<WebDdf::WebData> web = WebDdf::loadWebData(fileName, searchDirectories);
        if (web.isNull())
            return false;
        scale = web->getIntegratedIntensity();
        return true;
    }
};

// The two mixin descriptors need the owner and are filled in by RegisterScriptInterfaces; the two
// static interfaces are complete as soon as the struct is constructed.
struct Interfaces {
    std::unique_ptr<FPInterfaceDesc> tovOps;
    std::unique_ptr<FPInterfaceDesc> tovRadiosityMesh;
    IRadiosityMeshImp radiosityMeshOps;
    ITOVExportsImp exports;
};

Interfaces* gInterfaces = nullptr;

} // namespace

void RegisterScriptInterfaces(ClassDesc* owner)
{
    // A second call does nothing, even with another owner: the mixins stay with the first one.
    if (gInterfaces)
        return;
    // Kept for the process: the host's registry and the class descriptor point at them.
    gInterfaces = new Interfaces();
    Interfaces& s = *gInterfaces;
    s.tovOps = std::make_unique<FPInterfaceDesc>(TOV_OPS_INTERFACE, "tovOps", "", owner, FP_MIXIN);
    FPInterfaceDesc& ops = *s.tovOps;
    ops.AppendFunction(function(0, "Start", FPType::Void));
    ops.AppendFunction(function(1, "Stop", FPType::Void));
    ops.AppendFunction(function(2, "Reset", FPType::Void,
                                {param("resetGeometry", FPType::Bool), param("noWarningDialog", FPType::Bool)}));
    // Built apart from the others because param() has no range arguments; the accepted range is 0
    // to 1000000 steps.
    FPParamDef steps = param("GatherSteps", FPType::Int);
    steps.hasRange = true;
    steps.rangeMin = 0;
    steps.rangeMax = 1000000;
    ops.AppendFunction(function(3, "GatherObjects", FPType::Void, {param("Nodes", FPType::NodeTab, true), steps}));
    ops.AppendFunction(function(4, "ShowLightingStatistics", FPType::Bool));
    ops.AppendFunction(function(5, "AbortLightingStatistics", FPType::Void));
    ops.AppendFunction(function(6, "CanShowLightingStatistics", FPType::Bool));
    const char* queries[] = {"GetPointIlluminance", "GetPointLuminance", "GetPointReflectance",
                             "GetPointTransmittance"};
    // The array order fixes the ids: k = 0 gives 7 for GetPointIlluminance and k = 3 gives 10 for
    // GetPointTransmittance, matching cases 7 to 10 of DispatchTovOps. A new query in the middle
    // would shift the ids after it.
    for (int k = 0; k < 4; ++k)
        ops.AppendFunction(function(7 + k, queries[k], FPType::SmallBool,
                                    {param("result", FPType::Float, true, true), param("node", FPType::Node),
                                     param("point", FPType::Point3, true), param("vertex0", FPType::Point3, true),
                                     param("vertex1", FPType::Point3, true),
                                     param("vertex2", FPType::Point3, true)}));

    s.tovRadiosityMesh = std::make_unique<FPInterfaceDesc>(RADIOSITY_MESH_INTERFACE, "tovRadiosityMesh", "", owner,
                                                           FP_MIXIN);
    FPInterfaceDesc& mesh = *s.tovRadiosityMesh;
    mesh.AppendFunction(function(0, "doesSolutionExist", FPType::Bool));
    mesh.AppendFunction(function(1, "doesMeshExist", FPType::Bool, {param("node", FPType::Node)}));
    mesh.AppendFunction(function(2, "isMeshValid", FPType::Bool, {param("node", FPType::Node)}));
    mesh.AppendFunction(function(3, "getMeshValidity", FPType::Interval, {param("node", FPType::Node)}));
    mesh.AppendFunction(function(4, "getMesh", FPType::Mesh, {param("node", FPType::Node)}));
    mesh.AppendFunction(function(5, "getMeshTMValidity", FPType::Interval, {param("node", FPType::Node)}));
    mesh.AppendFunction(function(6, "getMeshTM", FPType::Matrix3, {param("node", FPType::Node)}));

    // An owner that is not a ClassDesc2 gets no mixins, yet the descriptors remain available
    // through the two getters below, and the core interfaces are registered either way.
    if (auto* cd = dynamic_cast<ClassDesc2*>(owner)) {
        cd->AddInterface(s.tovOps.get());
        cd->AddInterface(s.tovRadiosityMesh.get());
    }
    RegisterFPStaticInterface(&s.radiosityMeshOps);
    RegisterFPStaticInterface(&s.exports);
}

// Null until RegisterScriptInterfaces has run; the descriptor stays owned by gInterfaces.
FPInterfaceDesc* GetTovOpsDesc() { return gInterfaces ? gInterfaces->tovOps.get() : nullptr; }
FPInterfaceDesc* GetTovRadiosityMeshDesc() { return gInterfaces ? gInterfaces->tovRadiosityMesh.get() : nullptr; }

FPStatus DispatchTovOps(TOVRadiosityObject& e, FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    // Fetches an argument by position; a missing one reads as a default-constructed value. That
    // value is static so that the lambda can return a reference to it.
    auto arg = [&](std::size_t i) -> FPValue& {
        static FPValue none;
        return p && i < p->size() ? (*p)[i] : none;
    };
    switch (fid) {
    case 0: e.Start(); break;
    case 1: e.Stop(); break;
    case 2: e.Reset(arg(0).i != 0, arg(1).i != 0); break;
    case 3: e.GatherObjects(arg(0).nodes, arg(1).i, false); break;
    case 4: result = FPValue::Bool(e.ShowLightingStatistics()); return FPS_OK;
    case 5: e.AbortLightingStatistics(); break;
    case 6: result = FPValue::Bool(e.CanShowLightingStatistics()); return FPS_OK;
    // The four point queries share one signature and so one unpacking: 0 is the result, 1 the
    // node, 2 the point and 3 to 5 the triangle's vertices.
    case 7:
    case 8:
    case 9:
    case 10: {
        const Point3 pt = arg(2).p, a = arg(3).p, b = arg(4).p, c = arg(5).p;
        const float point[3] = {pt.x, pt.y, pt.z}, v0[3] = {a.x, a.y, a.z}, v1[3] = {b.x, b.y, b.z},
                    v2[3] = {c.x, c.y, c.z};
        // The queries take an array of three floats, but the script receives just the first.
        float value[3] = {0, 0, 0};
        INode* node = arg(1).node;
        bool ok = false;
        switch (fid) {
        case 7: ok = e.GetPointIlluminance(value, node, point, v0, v1, v2); break;
        case 8: ok = e.GetPointLuminance(value, node, point, v0, v1, v2); break;
        case 9: ok = e.GetPointReflectance(value, node, point, v0, v1, v2); break;
        default: ok = e.GetPointTransmittance(value, node, point, v0, v1, v2); break;
        }
        // Written on success only, so after a false return the script's variable keeps its former
        // value.
        if (ok && arg(0).floatOut)
            *arg(0).floatOut = value[0];
        result = FPValue();
        // Packed by hand because the descriptor declares these functions as SmallBool.
        result.type = FPType::SmallBool;
        result.b = ok;
        return FPS_OK;
    }
    default: return FPS_NO_SUCH_FUNCTION;
    }
    // Reached by the cases that break, the Void functions: the result is reset so that no earlier
    // value passes for an answer.
    result = FPValue();
    return FPS_OK;
}

FPStatus DispatchRadiosityMesh(RadiosityMesh& m, FunctionID fid, TimeValue t, FPValue& result, FPParams* p)
{
    // Null for doesSolutionExist, which takes no node; the other cases hand it on unchecked and
    // leave a null node to the mesh interface.
    INode* node = nodeArg(p, 0);
    switch (fid) {
    case 0: result = FPValue::Bool(m.DoesSolutionExist()); return FPS_OK;
    case 1: result = FPValue::Bool(m.DoesMeshExist(node)); return FPS_OK;
    // Scripts get the plain validity test; the share test is not offered to them.
    case 2: result = FPValue::Bool(m.IsMeshValid(t, node, false)); return FPS_OK;
    // Both validity functions give the interval of the mesh itself. It starts as FOREVER because
    // GetMesh intersects it with the record's validity: a record valid over 0 to 100 yields 0 to
    // 100. Since the question goes through GetMesh, a node without a mesh throws instead of
    // yielding NEVER.
    case 3:
    case 5: {
        Mesh* mesh = nullptr;
        Interval valid = FOREVER;
        if (!m.GetMesh(node, mesh, valid) || !mesh)
            throw QORException(kNotInSolution, 0);
        result = FPValue();
        result.type = FPType::Interval;
        result.interval = valid;
        return FPS_OK;
    }
    case 4: {
        Mesh* mesh = nullptr;
        Interval valid(0, 0);
        if (!m.GetMesh(node, mesh, valid) || !mesh)
            throw QORException(kNotInSolution, 0);
        result = FPValue();
        result.type = FPType::Mesh;
        result.mesh = mesh;
        return FPS_OK;
    }
    case 6: {
        Matrix3 tm;
        Interval valid(0, 0);
        // The interval is dropped here; a script asks for it through getMeshTMValidity.
        if (!m.GetMeshTM(node, tm, valid))
            throw QORException(kNotInSolution, 0);
        result = FPValue();
        result.type = FPType::Matrix3;
        result.matrix = tm;
        return FPS_OK;
    }
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

} // namespace Xo
