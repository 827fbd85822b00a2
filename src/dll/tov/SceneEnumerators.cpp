/*
 * Walks the host's scene tree and tests its nodes, to keep a radiosity solution in step with the
 * scene. A walker's enumerate starts at the root and FindInTree hands node after node to proc
 * until one returns a non-zero code. The drivers at the end build a walker, run it, and take the
 * result from its fields or from the stopping code. Walkers and tests share the solution's object
 * and light records, its hidden-node set and its property-change map; the set is the one
 * CollectHiddenNodes stored last.
 */
#include "dll/tov/SceneEnumerators.h"

#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiosityLightConversion.h"
#include "dll/tov/RadiosityLightQueue.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/CoreServices.h"
#include "platform/host/GenLight.h"
#include "platform/host/HostIds.h"
#include "platform/host/INode.h"
#include "platform/host/Object.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/RendParams.h"
#include "platform/host/SkyLight.h"

namespace Xo {

// ---- the walk

SceneEnumerator::SceneEnumerator() : _savedCoreState(GetCoreBooleanSetting()) { SetCoreBooleanSetting(true); }

// Puts back the setting found at construction, so walkers whose lives overlap must end in the
// reverse order of their creation.
SceneEnumerator::~SceneEnumerator() { SetCoreBooleanSetting(_savedCoreState); }

std::uint32_t SceneEnumerator::enumerate() { return FindInTree(*this, GetCOREInterface()->GetRootNode()); }

// Depth first, parent before children. The first non-zero code passes unchanged through all levels
// of the recursion, which goes as deep as the scene's hierarchy.
std::uint32_t SceneEnumerator::FindInTree(SceneEnumerator& walker, INode* node) {
    if (!node) return 0;
    if (!node->IsRootNode())
        if (const std::uint32_t code = walker.proc(node)) return code;
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        if (const std::uint32_t code = FindInTree(walker, node->GetChildNode(i))) return code;
    return 0;
}

// ---- per-node tests

namespace {

bool isGeometryOrShape(SClass_ID sc) { return sc == GEOMOBJECT_CLASS_ID || sc == SHAPE_CLASS_ID; }

bool isLightOn(Object* object) {
    const auto* light = dynamic_cast<const LightObject*>(object);
    return light && light->GetUseLight();
}

// A property read through the node's radiosity properties, inverted when
// read as built and the property changed since.
bool propertyAsBuilt(const RadiositySolution& solution, INode* node, bool asBuilt, bool value, std::uint32_t bit) {
    // Inverting gives the built value only because these properties are on/off switches. The mesh
    // sizes noted in the same map cannot be recovered this way; their built values are in the
    // object record.
    if (!asBuilt) return value;
    const auto& changes = solution.GetPropertyChanges();
    const auto it = changes.find(node);
    if (it != changes.end() && (it->second & bit)) return !value;
    return value;
}

} // namespace

bool GetRenderExcludeFlag() {
    RendParams params;
    GetCOREInterface()->SetupRendParams(params);
    return (params.flags & RENDER_FLAG_SKIP_FROZEN) != 0;
}

// A light is hidden only by being not renderable: its hide flag, frozen state and visibility are
// not looked at. A null node, one that evaluates to no object, and anything that is neither light,
// geometry nor shape count as hidden.
bool IsNodeHidden(INode* node, TimeValue t, bool renderExclude) {
    if (!node) return true;
    Object* object = node->EvalWorldState(t, true).obj;
    if (!object) return true;
    const SClass_ID sc = object->SuperClassID();
    if (sc == LIGHT_CLASS_ID) return !node->Renderable();
    if (!isGeometryOrShape(sc)) return true;
    // The negated comparison hides a node with visibility 0 or below, and also one whose
    // visibility is NaN.
    return node->IsHidden(0) || (renderExclude && node->IsFrozen()) || !node->Renderable() ||
           !(node->GetVisibility(t) > 0.0f) || !object->IsRenderable();
}

// Unlike IsNodeHidden, this reads the node's object reference and takes no time, so animated
// visibility plays no part. A light that is switched off gives 0 here, though IsNodeHidden would
// not call it hidden.
int ClassifyHostNode(INode* node) {
    Object* object = node ? node->GetObjectRef() : nullptr;
    Object* base = object ? object->FindBaseObject() : nullptr;
    if (!base) return 0;
    const SClass_ID sc = object->SuperClassID();
    if (sc == LIGHT_CLASS_ID) return node->Renderable() && isLightOn(object) ? 4 : 0;
    if (!isGeometryOrShape(sc)) return 0;
    if (node->IsHidden(0) || !node->Renderable() || !base->IsRenderable()) return 0;
    // The render parameters are fetched for frozen nodes alone, the one case in which they decide.
    if (!node->IsFrozen()) return 1;
    return GetRenderExcludeFlag() ? 0 : 1;
}

// The two directions use different evidence. A node visible now matters if it was in the built
// hidden set and is not excluded, since it would add something to the solution. A node hidden now
// matters if its record shows that something was built for it; the hidden set is not asked.
int IsHiddenNodeRelevant(const RadiositySolution& solution, INode* node, bool hiddenNow) {
    const auto& objects = solution.GetObjectRecords();
    const auto& lights = solution.GetLightRecords();
    if (!hiddenNow) {
        if (!solution.GetHiddenNodes().count(node)) return 0;
        if (NodeRadiosityProperties* properties = node->GetRadiosityProperties())
            if (properties->IsExcluded()) return 0;
        return lights.count(node) ? 4 : 1;
    }
    if (const auto it = objects.find(node); it != objects.end()) return it->second.sceneObject ? 1 : 0;
    // For a sky light the kind in the record is enough, even when the record has no scene light.
    if (const auto it = lights.find(node); it != lights.end())
        return it->second.sceneLight || LightKind::isSky(it->second.kind) ? 4 : 0;
    return 0;
}

// A null node, or one without radiosity properties, counts as not excluded.
bool IsNodeExcluded(const RadiositySolution& solution, INode* node, bool asBuilt) {
    NodeRadiosityProperties* properties = node ? node->GetRadiosityProperties() : nullptr;
    if (!properties) return false;
    return propertyAsBuilt(solution, node, asBuilt, properties->IsExcluded(), PropertyChange::Exclude);
}

// Without properties of its own a node follows the global meshing, hence true where the
// neighbouring tests give false.
bool UsesGlobalMeshing(const RadiositySolution& solution, INode* node, bool asBuilt) {
    NodeRadiosityProperties* properties = node ? node->GetRadiosityProperties() : nullptr;
    if (!properties) return true;
    return propertyAsBuilt(solution, node, asBuilt, properties->UseGlobalMeshing(), PropertyChange::UseGlobalMeshing);
}

bool IsNodeMeshingEnabled(const RadiositySolution& solution, INode* node, bool asBuilt) {
    NodeRadiosityProperties* properties = node ? node->GetRadiosityProperties() : nullptr;
    if (!properties) return false;
    return propertyAsBuilt(solution, node, asBuilt, properties->IsMeshingEnabled(), PropertyChange::MeshingEnabled);
}

// Where the node has no radiosity properties, the light itself decides and asBuilt has no effect.
// A photometric light shoots unless its shape reads 1, another light only if it is a sky light,
// and a node that is no light never does.
bool IsNodeLightShooting(const RadiositySolution& solution, INode* node, bool asBuilt) {
    if (NodeRadiosityProperties* properties = node ? node->GetRadiosityProperties() : nullptr)
        return propertyAsBuilt(solution, node, asBuilt, properties->IsLightShooting(), PropertyChange::LightShooting);
    Object* object = node ? node->GetObjectRef() : nullptr;
    Object* base = object ? object->FindBaseObject() : nullptr;
    if (!base || base->SuperClassID() != LIGHT_CLASS_ID) return false;
    if (base->GetInterface(PHOTOMETRIC_LIGHT_INTERFACE)) {
        const auto* photometric = dynamic_cast<const PhotometricLight*>(base);
        return !(photometric && photometric->GetShape(nullptr, 0) == 1);
    }
    return base->GetInterface(SKY_LIGHT_INTERFACE) != nullptr;
}

// An entry stays in the map only while some bit is set, so a node found there differs from its
// built state. Example for a value property: built with meshing size 10, a change to 12 sets bit
// 0x40, and a change back to 10 clears it and, if it was the last bit, erases the entry.
void NoteNodePropertyChange(RadiositySolution& solution, INode* node, std::uint32_t changeBits) {
    if (!node) return;
    Object* object = node->EvalWorldState(GetCOREInterface()->GetTime(), true).obj;
    if (!object) return;
    const SClass_ID sc = object->SuperClassID();
    // Bits without meaning for the node's type are dropped here. A light keeps Exclude and
    // LightShooting (0x1 | 0x400 = 0x401); geometry and shapes lose LightShooting but keep Exclude
    // and the meshing bits.
    if (isGeometryOrShape(sc))
        changeBits &= 0xf1dfu;
    else if (sc == LIGHT_CLASS_ID)
        changeBits &= 0x401u;
    else
        return;
    if (!changeBits) return;

    auto& changes = solution.GetPropertyChanges();
    const auto& objects = solution.GetObjectRecords();
    const auto record = objects.find(node);
    const ObjectRecord* built = record != objects.end() ? &record->second : nullptr;
    NodeRadiosityProperties* properties = node->GetRadiosityProperties();
    NodeAdaptiveSubdivision* adaptive = node->GetAdaptiveSubdivision();
    std::uint32_t bits = 0;
    if (const auto it = changes.find(node); it != changes.end()) bits = it->second;

    // Value properties: set while the value differs from the built one.
    auto value = [&](std::uint32_t bit, bool known, float now, float builtValue) {
        if (!(changeBits & bit)) return;
        // The bit is used up here; left in, the toggle after the value properties would flip it a
        // second time.
        changeBits &= ~bit;
        // With no built record or no property to read there is nothing to compare, and the value
        // counts as changed.
        const bool differs = !built || !known || now != builtValue;
        bits = differs ? (bits | bit) : (bits & ~bit);
    };
    value(PropertyChange::MeshingSize, properties != nullptr, properties ? properties->GetMeshingSize() : 0.0f,
          built ? built->meshingSize : 0.0f);
    value(PropertyChange::MinimumMeshSize, adaptive != nullptr, adaptive ? adaptive->GetMinMeshSize() : 0.0f,
          built ? built->minimumMeshSize : 0.0f);
    value(PropertyChange::InitialMeshSize, adaptive != nullptr, adaptive ? adaptive->GetInitialMeshSize() : 0.0f,
          built ? built->initialMeshSize : 0.0f);
    value(PropertyChange::ContrastThreshold, adaptive != nullptr, adaptive ? adaptive->GetContrastThreshold() : 0.0f,
          built ? built->contrastThreshold : 0.0f);
    // Switches: a change toggles, so a switch changed twice is as built.
    bits ^= changeBits;

    if (bits)
        changes[node] = bits;
    else
        changes.erase(node);
}

// ---- walkers

HiddenNodeEnumProc::HiddenNodeEnumProc(const RadiositySolution& solution, TimeValue t)
    : _solution(solution), _time(t), _renderExclude(GetRenderExcludeFlag()) {}

// Returns 0 throughout, because the hidden set must cover the whole scene. The codes are ORed, so
// changes to both an object and a light give 1 | 4 = 5.
std::uint32_t HiddenNodeEnumProc::proc(INode* node) {
    const bool isHidden = IsNodeHidden(node, _time, _renderExclude);
    if (isHidden) hidden.insert(node);
    relevance = std::uint8_t(relevance | IsHiddenNodeRelevant(_solution, node, isHidden));
    return 0;
}

CheckHiddenNodeEnumProc::CheckHiddenNodeEnumProc(const RadiositySolution& solution, bool renderExclude, TimeValue t)
    : _solution(solution), _time(t), _renderExclude(renderExclude) {}

// One node that matters settles the question, so its code ends the walk.
std::uint32_t CheckHiddenNodeEnumProc::proc(INode* node) {
    return IsHiddenNodeRelevant(_solution, node, IsNodeHidden(node, _time, _renderExclude)) ? 1 : 0;
}

CountNodes::CountNodes(const RadiositySolution& solution, bool countExcluded)
    : _solution(solution), _countExcluded(countExcluded) {}

// Exclusion is read as it stands now, not as the solution was built.
std::uint32_t CountNodes::proc(INode* node) {
    if (_countExcluded || !IsNodeExcluded(_solution, node, false)) ++count;
    return 0;
}

RemoveDeletedNodes::RemoveDeletedNodes(RadiosityEffectLink* effect, RadiositySolution& solution)
    : _effect(effect), _solution(solution) {}

// A node met in the walk is still in the scene. Candidates left over after the walk are gone from
// it.
std::uint32_t RemoveDeletedNodes::proc(INode* node) {
    _candidates.erase(node);
    return 0;
}

namespace {

// Lights whose emitter depends on the rest of the scene, converted afresh
// at every preparation.
bool convertedAfresh(INode* node, TimeValue t) {
    Object* object = node->EvalWorldState(t, true).obj;
    // A node that no longer evaluates to a light gives true as well, so that its light record is
    // dropped.
    if (!object || object->SuperClassID() != LIGHT_CLASS_ID) return true;
    if (object->GetInterface(SKY_LIGHT_INTERFACE)) return true;
    if (const auto* light = dynamic_cast<const GenLight*>(object)) {
        Interval valid = FOREVER;
        LightState state;
        light->EvalLightState(0, valid, &state);
        if (state.type == DIRECT_LGT) return true;
    }
    return false;
}

} // namespace

// Works in two passes. The first drops records not valid at t, those with one of the three lowest
// invalid flags, and lights that are converted afresh; the nodes of the remaining records become
// candidates. The walk then strikes out the candidates it meets, and the records of the rest are
// removed.
void RemoveDeletedNodes::run(TimeValue t) {
    auto& objects = _solution._objectRecords;
    auto& lights = _solution._lightRecords;
    for (auto it = objects.begin(); it != objects.end();) {
        const ObjectRecord& record = it->second;
        if (record.validity.InInterval(t) && !(record.invalidFlags & 7)) {
            _candidates.insert(it->first);
            ++it;
        } else {
            // The loop's iterator steps on first, so that it does not depend on the entry handed
            // to the removal.
            auto dropped = it++;
            _solution.RemoveObjectRecord(_effect, dropped);
        }
    }
    for (auto it = lights.begin(); it != lights.end();) {
        const LightRecord& record = it->second;
        if (record.validity.InInterval(t) && !(record.invalidFlags & 7) && !convertedAfresh(it->first, t)) {
            _candidates.insert(it->first);
            ++it;
        } else {
            auto dropped = it++;
            _solution.ForgetNode(_effect, dropped);
        }
    }
    // Without candidates the scene walk could find nothing to strike out.
    if (_candidates.empty()) return;
    enumerate();
    for (INode* gone : _candidates) {
        if (auto it = objects.find(gone); it != objects.end()) _solution.RemoveObjectRecord(_effect, it);
        if (auto it = lights.find(gone); it != lights.end()) _solution.ForgetNode(_effect, it);
    }
}

// ---- drivers

std::uint8_t CollectHiddenNodes(RadiositySolution& solution, TimeValue t) {
    HiddenNodeEnumProc walker(solution, t);
    walker.enumerate();
    // Stored after the walk: the walker compares the nodes with the old set while it gathers the
    // new one, and an earlier exchange would make changes invisible.
    solution._hiddenNodes = std::move(walker.hidden);
    return walker.relevance;
}

bool HiddenNodesChanged(const RadiositySolution& solution, TimeValue t) {
    CheckHiddenNodeEnumProc walker(solution, GetRenderExcludeFlag(), t);
    return walker.enumerate() != 0;
}

std::uint32_t CountSceneNodes(const RadiositySolution& solution, bool countExcluded) {
    CountNodes walker(solution, countExcluded);
    walker.enumerate();
    return walker.count;
}

} // namespace Xo
