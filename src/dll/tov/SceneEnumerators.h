// Passes over the host scene graph. Each walker is a class with one
// per-node operation, driven by one recursive walk from the scene root (the
// root itself is never handed to it). The hidden-node, check, count and
// remove walkers live here, with the per-node tests the solution uses:
// whether a node counts as hidden, how a node is classified, whether a
// change of its hidden state matters, and its radiosity properties as the
// solution was built with them.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "platform/host/Interval.h"

class INode;

namespace Xo {

class RadiosityEffectLink;
class RadiositySolution;

class SceneEnumerator {
public:
    // The host setting long walks run with is on for the walker's life.
    SceneEnumerator();
    virtual ~SceneEnumerator();
    SceneEnumerator(const SceneEnumerator&) = delete;
    SceneEnumerator& operator=(const SceneEnumerator&) = delete;

    // 0 goes on; any other value stops the walk and is handed back.
    virtual std::uint32_t proc(INode* node) = 0;
    // Walks the host's scene from its root; the stopping code or 0.
    std::uint32_t enumerate();
    // The walk below node: node itself (unless it is the scene root), then
    // its children in order.
    static std::uint32_t FindInTree(SceneEnumerator& walker, INode* node);

private:
    bool _savedCoreState;
};

// ---- per-node tests
// Bit 3 of the current render parameters: the render leaves frozen nodes
// out, so frozen geometry counts as hidden.
bool GetRenderExcludeFlag();
bool IsNodeHidden(INode* node, TimeValue t, bool renderExclude);
// 1 renderable geometry or shape, 4 a renderable light that is on, 0 otherwise.
int ClassifyHostNode(INode* node);
// 0, 1 (objects) or 4 (lights): whether the hidden state hiddenNow of the
// node differs from the solution's built hidden set in a way that matters.
int IsHiddenNodeRelevant(const RadiositySolution& solution, INode* node, bool hiddenNow);

// The node's radiosity properties; asBuilt reads them as the solution was
// built (a property changed since is read inverted).
bool IsNodeExcluded(const RadiositySolution& solution, INode* node, bool asBuilt);
bool UsesGlobalMeshing(const RadiositySolution& solution, INode* node, bool asBuilt);
bool IsNodeMeshingEnabled(const RadiositySolution& solution, INode* node, bool asBuilt);
bool IsNodeLightShooting(const RadiositySolution& solution, INode* node, bool asBuilt);

// Keeps the solution's property-change map in step with a host change of
// the node's radiosity properties (change bits as in the map).
void NoteNodePropertyChange(RadiositySolution& solution, INode* node, std::uint32_t changeBits);

// Property-change bits.
namespace PropertyChange {
inline constexpr std::uint32_t Exclude = 0x1;
inline constexpr std::uint32_t MeshingSize = 0x40;
inline constexpr std::uint32_t MeshingEnabled = 0x80;
inline constexpr std::uint32_t UseGlobalMeshing = 0x100;
inline constexpr std::uint32_t LightShooting = 0x400;
inline constexpr std::uint32_t MinimumMeshSize = 0x2000;
inline constexpr std::uint32_t InitialMeshSize = 0x4000;
inline constexpr std::uint32_t ContrastThreshold = 0x8000;
} // namespace PropertyChange

// ---- walkers
class HiddenNodeEnumProc : public SceneEnumerator {
public:
    HiddenNodeEnumProc(const RadiositySolution& solution, TimeValue t);
    std::uint32_t proc(INode* node) override;

    std::unordered_set<INode*> hidden;
    std::uint8_t relevance = 0;

private:
    const RadiositySolution& _solution;
    TimeValue _time;
    bool _renderExclude;
};

class CheckHiddenNodeEnumProc : public SceneEnumerator {
public:
    CheckHiddenNodeEnumProc(const RadiositySolution& solution, bool renderExclude, TimeValue t);
    std::uint32_t proc(INode* node) override;

private:
    const RadiositySolution& _solution;
    TimeValue _time;
    bool _renderExclude;
};

class CountNodes : public SceneEnumerator {
public:
    CountNodes(const RadiositySolution& solution, bool countExcluded);
    std::uint32_t proc(INode* node) override;

    std::uint32_t count = 0;

private:
    const RadiositySolution& _solution;
    bool _countExcluded;
};

// Drops the records of nodes that left the scene, and those of lights that
// are converted afresh at every preparation (directional and sky lights)
// or whose records are invalid at t.
class RemoveDeletedNodes : public SceneEnumerator {
public:
    RemoveDeletedNodes(RadiosityEffectLink* effect, RadiositySolution& solution);
    std::uint32_t proc(INode* node) override;
    void run(TimeValue t);

private:
    RadiosityEffectLink* _effect;
    RadiositySolution& _solution;
    std::unordered_set<INode*> _candidates;
};

// ---- drivers
// Replaces the solution's hidden-node set by the nodes hidden at t; the OR
// of the relevance codes of all nodes.
std::uint8_t CollectHiddenNodes(RadiositySolution& solution, TimeValue t);
// Whether some node's hidden state at t changed in a way that matters.
bool HiddenNodesChanged(const RadiositySolution& solution, TimeValue t);
std::uint32_t CountSceneNodes(const RadiositySolution& solution, bool countExcluded);

} // namespace Xo
