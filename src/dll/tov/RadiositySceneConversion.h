// The host scene conversion as the solution controller calls it: building
// the engine scene from the host scene before a job, classifying nodes for
// invalidation, testing a changed light against its converted light, and
// the hidden-node walk. The solution owns one; the default converts nothing.
#pragma once

#include <cstdint>
#include <map>

#include "dll/tov/core/radiosity/scene/SdScene.h"
#include "platform/host/Interval.h"
#include "resmgt/RCShdPtr.h"

class INode;

namespace Xo {

class RadiosityEffectLink;
class RadiositySolution;
struct MeshingParameters;

class RadiositySceneConversion {
public:
    // Node classes (invalid-flag bits).
    static constexpr int NotRelevant = 0;
    static constexpr int Geometry = 1;
    static constexpr int Light = 4;

    virtual ~RadiositySceneConversion() = default;

    // Builds or updates the engine scene at time t (the caller holds the
    // solution's lock); false when it failed or was aborted.
    virtual bool PrepareScene(RadiositySolution& solution, RadiosityEffectLink* effect, TimeValue t) {
        (void)solution, (void)effect, (void)t;
        return false;
    }
    // 1 renderable geometry, 4 a light that is on, 0 otherwise.
    virtual int ClassifyNode(INode* node);
    // Whether the solution's converted light still matches the host light
    // (a sky light's record may be refreshed in place); narrows validity.
    virtual bool UpdateLight(RadiositySolution& solution, INode* node, Interval& validity) {
        (void)solution, (void)node, (void)validity;
        return true;
    }
    // Whether the hidden state of the node matters to the set of hidden
    // nodes the solution was built with.
    virtual bool IsHiddenChangeRelevant(RadiositySolution& solution, INode* node) {
        (void)solution, (void)node;
        return true;
    }
    // The walk of the host scene: whether the hidden nodes are still those
    // the solution was built with.
    virtual bool CheckHiddenNodes(RadiositySolution& solution) {
        (void)solution;
        return true;
    }
    // A loaded meshing record of that version (0: the file held none) takes
    // the values its version lacks from the effect's settings.
    virtual void CompleteLoadedMeshing(MeshingParameters& meshing, int version) { (void)meshing, (void)version; }
    // The scene of a loaded solution whose file held none (or one that
    // failed to load), rebuilt from the host scene at time t: every saved
    // object index (ascending, no duplicates) keeps its object id, every
    // saved light index its light id, then the remaining nodes follow.
    // Empty when the rebuild failed or was aborted (the default: nothing is
    // converted).
    virtual RCShdPtr<SdScene> RebuildSceneAfterLoad(RadiositySolution& solution, RadiosityEffectLink* effect,
                                                    const std::map<std::int32_t, INode*>& objectsByIndex,
                                                    const std::map<std::int32_t, INode*>& lightsByIndex, TimeValue t,
                                                    bool keepQuadtrees) {
        (void)solution, (void)effect, (void)objectsByIndex, (void)lightsByIndex, (void)t, (void)keepQuadtrees;
        return RCShdPtr<SdScene>();
    }
};

} // namespace Xo
