// The scene conversion of a solution over the host's scene: before a job
// it brings the engine scene up to date with the host scene. Unchanged
// objects and lights of the previous scene are taken over, every other
// renderable node is meshed and built into an engine object, lights are
// converted (directional ones last, sized over the geometry), sky lights
// gathered into the sky environment; then the intersector and the engine
// are made or re-attached.
#pragma once

#include <functional>
#include <optional>

#include "dll/tov/MeshingParameters.h"
#include "dll/tov/RadiositySceneConversion.h"

class IParamBlock2;

namespace Xo {

class QORSceneEnumProc;
class SdSceneBuilder;

class HostSceneConversion : public RadiositySceneConversion {
public:
    HostSceneConversion();

    // The effect's "Meshing" block (none: the parameters stay as they are).
    void SetMeshingBlock(IParamBlock2* block) { _meshingBlock = block; }
    // The meshing parameters a start asks for when there is no Meshing block
    // (the block's values win when there is one). Without either, a start
    // keeps the parameters the solution was built with.
    void SetMeshingParameters(const MeshingParameters& parameters) { _requested = parameters; }
    // The questions asked before a rebuild: the reset warning (lighting
    // would be lost) and the missing-files dialog; true goes on. Both go on
    // unless set; neither is asked for a render or in quiet mode.
    void SetResetWarning(std::function<bool()> goOn) { _resetWarning = std::move(goOn); }
    void SetMissingFilesCheck(std::function<bool()> goOn) { _missingFiles = std::move(goOn); }

    bool PrepareScene(RadiositySolution& solution, RadiosityEffectLink* effect, TimeValue t) override;
    int ClassifyNode(INode* node) override;
    bool UpdateLight(RadiositySolution& solution, INode* node, Interval& validity) override;
    bool IsHiddenChangeRelevant(RadiositySolution& solution, INode* node) override;
    bool CheckHiddenNodes(RadiositySolution& solution) override;
    void CompleteLoadedMeshing(MeshingParameters& meshing, int version) override;
    RCShdPtr<SdScene> RebuildSceneAfterLoad(RadiositySolution& solution, RadiosityEffectLink* effect,
                                            const std::map<std::int32_t, INode*>& objectsByIndex,
                                            const std::map<std::int32_t, INode*>& lightsByIndex, TimeValue t,
                                            bool keepQuadtrees) override;

    // Finishes the builder's scene as the solution's: the old scene's
    // materials released by the effect, the new one's referenced.
    static void UpdateMeshes(RadiositySolution& solution, RadiosityEffectLink* effect, SdSceneBuilder& builder,
                             TimeValue t, const MeshingParameters& meshing, float unitScale);

private:
    // The end of a scene walk, shared by a preparation and a rebuild after
    // load: the sky into the builder, the meshes finished and what the walk
    // found of the lights kept on the solution.
    static void FinishSceneWalk(RadiositySolution& solution, RadiosityEffectLink* effect, QORSceneEnumProc& walker,
                                SdSceneBuilder& builder, TimeValue t, float unitScale);

    bool Rebuild(RadiositySolution& solution, RadiosityEffectLink* effect, TimeValue t, MeshingParameters& working,
                 bool geometryChanged, bool exposureChanged, float unitScale, float exposureScale);

    std::optional<MeshingParameters> _requested;
    IParamBlock2* _meshingBlock = nullptr;
    std::function<bool()> _resetWarning;
    std::function<bool()> _missingFiles;
};

} // namespace Xo
