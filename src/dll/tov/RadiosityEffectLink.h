// What the solution needs of the effect object that embeds it: its node
// reference table, its progress display and its rollout refresh. The
// effect object derives from this; a link is "alive" from its construction
// to its destruction, which is how messages that carry its address (they
// may arrive after it is gone) are checked before use.
#pragma once

#include <cstddef>

class INode;
class Mtl;
class ReferenceTarget;

namespace Xo {

class RadiositySolution;

class RadiosityEffectLink {
public:
    RadiosityEffectLink();
    virtual ~RadiosityEffectLink();
    RadiosityEffectLink(const RadiosityEffectLink&) = delete;
    RadiosityEffectLink& operator=(const RadiosityEffectLink&) = delete;

    virtual RadiositySolution& GetSolution() = 0;

    // The node-reference table: a record holds its node, material and
    // second reference through it.
    virtual void AddNodeRef(const void* target) { (void)target; }
    virtual void RemoveNodeRef(const void* target) { (void)target; }
    // Nodes and materials come here (a host object the table can reference);
    // by default they go the untyped way.
    virtual void AddNodeRef(ReferenceTarget* target) { AddNodeRef(static_cast<const void*>(target)); }
    virtual void RemoveNodeRef(ReferenceTarget* target) { RemoveNodeRef(static_cast<const void*>(target)); }
    // References every node of the host scene (a node is held once).
    virtual bool AddAllSceneNodes() { return true; }
    // Drops references to nodes that no longer have a record.
    virtual void PruneNodeRefs() {}
    // Refreshes the progress display (user-interface thread only).
    virtual void RefreshProgress() {}
    // Asks the process-control rollout to refresh.
    virtual void RefreshProcessRollout() {}
    // Has the effect push its solver and render-method settings into the
    // solution again at time t (after a load, the settings the file held
    // are the effect's, not the solution's).
    virtual void ReapplySettings(int t) { (void)t; }

    // Whether link is a link that has been constructed and not destroyed.
    static bool IsAlive(const RadiosityEffectLink* link);
};

} // namespace Xo
