#pragma once
// Host scene nodes: a tree under the scene root. A node owns its children;
// it shares its object and material with other nodes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostIds.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Interval.h"
#include "platform/host/Matrix3.h"
#include "platform/host/Object.h"
#include "platform/host/ReferenceTarget.h"

class Mtl;

constexpr Interface_ID NODE_RADIOSITY_PROPERTIES_INTERFACE(0x3e5d0f37, 0x37e5009c);
constexpr Interface_ID NODE_ADAPTIVE_SUBDIVISION_INTERFACE(0x7fd53834, 0x3b8525b5);

// Per-node radiosity settings. The four surface switches feed, in this
// order, the solver's face flags 0x100 (casts shadows: the face blocks rays),
// 0x200 (receives illumination), 0x400 (diffuse: reflects and shoots light)
// and 0x800 (specular: rays scatter through its specular part).
class NodeRadiosityProperties : public BaseInterface {
public:
    Interface_ID GetID() const override { return NODE_RADIOSITY_PROPERTIES_INTERFACE; }

    bool IsExcluded() const { return _excluded; }
    void SetExcluded(bool on) { _excluded = on; }
    bool IsExcludedFromRegather() const { return _excludedFromRegather; }
    void SetExcludedFromRegather(bool on) { _excludedFromRegather = on; }

    bool CastShadows() const { return _castShadows; }
    void SetCastShadows(bool on) { _castShadows = on; }
    bool ReceiveIllumination() const { return _receiveIllum; }
    void SetReceiveIllumination(bool on) { _receiveIllum = on; }
    bool IsDiffuse() const { return _diffuse; }
    void SetDiffuse(bool on) { _diffuse = on; }
    bool IsSpecular() const { return _specular; }
    void SetSpecular(bool on) { _specular = on; }

    bool UseGlobalMeshing() const { return _useGlobalMeshing; }
    void SetUseGlobalMeshing(bool on) { _useGlobalMeshing = on; }
    bool IsMeshingEnabled() const { return _meshingEnabled; }
    void SetMeshingEnabled(bool on) { _meshingEnabled = on; }
    float GetMeshingSize() const { return _meshingSize; }
    void SetMeshingSize(float size) { _meshingSize = size; }
    bool IsLightShooting() const { return _lightShooting; }
    void SetLightShooting(bool on) { _lightShooting = on; }

    // Scales the number of rays a render gathers at the node's points.
    float GetRayMultiplier() const { return _rayMultiplier; }
    void SetRayMultiplier(float m) { _rayMultiplier = m; }

    std::uint16_t GetRefineIterations() const { return _refineIterations; }
    void SetRefineIterations(std::uint16_t n) { _refineIterations = n; }
    std::uint16_t GetRefineIterationsDone() const { return _refineIterationsDone; }
    void SetRefineIterationsDone(std::uint16_t n) { _refineIterationsDone = n; }

private:
    bool _excluded = false;
    bool _excludedFromRegather = false;
    bool _castShadows = true;
    bool _receiveIllum = true;
    bool _diffuse = true;
    bool _specular = true;
    bool _useGlobalMeshing = true;
    bool _meshingEnabled = true;
    float _meshingSize = 1.0f;
    bool _lightShooting = true;
    float _rayMultiplier = 1.0f;
    std::uint16_t _refineIterations = 0;
    std::uint16_t _refineIterationsDone = 0;
};

// Per-node adaptive subdivision settings.
class NodeAdaptiveSubdivision : public BaseInterface {
public:
    Interface_ID GetID() const override { return NODE_ADAPTIVE_SUBDIVISION_INTERFACE; }

    bool UseAdaptiveMeshing() const { return _adaptive; }
    void SetUseAdaptiveMeshing(bool on) { _adaptive = on; }
    float GetMinMeshSize() const { return _minSize; }
    void SetMinMeshSize(float size) { _minSize = size; }
    float GetInitialMeshSize() const { return _initialSize; }
    void SetInitialMeshSize(float size) { _initialSize = size; }
    float GetContrastThreshold() const { return _contrast; }
    void SetContrastThreshold(float c) { _contrast = c; }

private:
    bool _adaptive = true;
    float _minSize = 0.1f;
    float _initialSize = 0.3f;
    float _contrast = 0.75f;
};

class INode : public ReferenceTarget {
public:
    explicit INode(std::string name = {});
    ~INode() override;

    SClass_ID SuperClassID() const override { return NODE_SUPERCLASS_ID; }
    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;

    // A scene root, named "Scene Root".
    static std::unique_ptr<INode> CreateRootNode();

    // ---- identity
    const char* GetName() const { return _name.c_str(); }
    void SetName(const std::string& name) { _name = name; }
    // Unique within the process; never 0.
    std::uint32_t GetHandle() const { return _handle; }
    bool IsRootNode() const { return _isRoot; }

    // ---- tree
    INode* GetParentNode() const { return _parent; }
    int NumberOfChildren() const { return int(_children.size()); }
    // Null outside [0, NumberOfChildren()).
    INode* GetChildNode(int i) const;
    // A new child at the end of the list.
    INode* CreateChild(const std::string& name);
    // Takes a free-standing node as the last child; returns it. A null node
    // or a root is refused (null).
    INode* AttachChild(std::unique_ptr<INode> child);
    // Moves a node of a tree under this one. Refused (false) for a null node,
    // a node without a parent (nobody to take it from), this node itself and
    // any of its ancestors.
    bool AttachChild(INode* child);
    // Takes this node out of its parent's list; the caller owns it. Null for
    // a node without a parent.
    std::unique_ptr<INode> Detach();
    // This node or a descendant of that handle (depth first), or null.
    INode* FindNodeByHandle(std::uint32_t handle);
    // This node or a descendant of that name (depth first), or null.
    INode* FindNodeByName(const std::string& name);

    // ---- object
    Object* GetObjectRef() const { return _object.get(); }
    void SetObjectRef(std::shared_ptr<Object> object) { _object = std::move(object); }
    // The object's state at t. A hidden node gives no object unless
    // evalHidden is set.
    ObjectState EvalWorldState(TimeValue t, bool evalHidden = true);

    // ---- transforms (not animated; their validity is settable)
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) const;
    void SetNodeTM(TimeValue t, const Matrix3& tm);
    // Object-offset transform, then the node transform.
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) const;
    Matrix3 GetObjOffsetTM() const { return _offsetTM; }
    void SetObjOffsetTM(const Matrix3& tm) { _offsetTM = tm; }
    void SetTMValidity(const Interval& valid) { _tmValidity = valid; }

    // ---- material and display
    Mtl* GetMtl() const { return _mtl.get(); }
    void SetMtl(std::shared_ptr<Mtl> mtl) { _mtl = std::move(mtl); }
    // 0x00BBGGRR.
    std::uint32_t GetWireColor() const { return _wireColor; }
    void SetWireColor(std::uint32_t rgb) { _wireColor = rgb; }
    // Whether the viewport shades the node with its vertex colours; every
    // change through the setter is counted.
    bool GetVertexColorsShaded() const { return _vertexColorsShaded; }
    void SetVertexColorsShaded(bool on);
    int GetDisplayStateChanges() const { return _displayChanges; }
    // Whether the node is in the scene's selection.
    bool Selected() const { return _selected; }
    void SetSelected(bool on) { _selected = on; }

    // ---- visibility
    // Flags and the renderer switch are accepted for the host's form; the
    // answer is the node's hidden state.
    bool IsHidden(std::uint32_t hflags = 0, bool forRenderer = false) const;
    void Hide(bool on) { _hidden = on; }
    // The node's second display state: frozen nodes are left out of renders
    // whose parameters carry RENDER_FLAG_SKIP_FROZEN.
    bool IsFrozen() const { return _frozen; }
    void Freeze(bool on) { _frozen = on; }
    bool Renderable() const { return _renderable; }
    void SetRenderable(bool on) { _renderable = on; }
    // Visibility at t (1 unless set; animated through keys); narrows valid.
    float GetVisibility(TimeValue t, Interval* valid = nullptr) const;
    void SetVisibility(TimeValue t, float v);

    // ---- render
    // 1 when renders take the node's indirect light from the solution mesh
    // rather than gathering it again (0 by default).
    int GetRegatherOffInRender() const { return _regatherOffInRender; }
    void SetRegatherOffInRender(int on) { _regatherOffInRender = on; }

    // ---- interfaces
    // The radiosity and adaptive-subdivision interfaces (while offered),
    // then the interfaces added to the node.
    BaseInterface* GetInterface(Interface_ID id) override;
    NodeRadiosityProperties* GetRadiosityProperties();
    NodeAdaptiveSubdivision* GetAdaptiveSubdivision();
    // Both are offered by default.
    void SetOffersRadiosityProperties(bool on) { _offersRadiosity = on; }
    void SetOffersAdaptiveSubdivision(bool on) { _offersAdaptive = on; }
    // The node owns what it is given; one of an id already held replaces it.
    void AddInterface(std::unique_ptr<BaseInterface> iface);

private:
    bool isAncestorOf(const INode* node) const;

    std::string _name;
    std::uint32_t _handle;
    bool _isRoot = false;
    INode* _parent = nullptr;
    std::vector<std::unique_ptr<INode>> _children;
    std::shared_ptr<Object> _object;
    std::shared_ptr<Mtl> _mtl;
    Matrix3 _nodeTM;
    Matrix3 _offsetTM;
    Interval _tmValidity = FOREVER;
    std::uint32_t _wireColor = 0x00808080;
    bool _vertexColorsShaded = false;
    int _displayChanges = 0;
    bool _selected = false;
    bool _hidden = false;
    bool _frozen = false;
    bool _renderable = true;
    int _regatherOffInRender = 0;
    IParamBlock2 _visibility;
    bool _offersRadiosity = true;
    bool _offersAdaptive = true;
    NodeRadiosityProperties _radiosity;
    NodeAdaptiveSubdivision _adaptive;
    std::vector<std::unique_ptr<BaseInterface>> _interfaces;
};
