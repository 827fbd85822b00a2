// The override material ("Advanced Lighting Override"): wraps one base
// material and, only for evaluations made for the radiosity solution (shade
// contexts that answer RadiosityMtlOverrideInfo), scales how strongly the
// base reflects, transmits and emits light, how much of its colour bleeds
// onto other surfaces and how strongly its bump acts. Every other caller
// sees the base material unchanged.
#pragma once

#include <memory>

#include "platform/host/ClassDesc2.h"
#include "platform/host/IOResult.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/IReshading.h"
#include "platform/host/ISubMap.h"
#include "platform/host/Mtl.h"

class ILoad;
class IParamMap2;
class ISave;

constexpr Class_ID TOV_MATERIAL_CLASS_ID(0x2914493d, 0x6cff42f7);
// The rollout dialog of block "main".
constexpr int kTovMaterialDialog = 121;

// Parameters of block "main".
enum TovMaterialParam : ParamID {
    kTovReflectanceScale = 0,
    kTovColorBleed = 1,
    kTovTransmittanceScale = 2,
    kTovLuminanceScale = 3,
    kTovBumpScale = 4,
    kTovBaseMaterial = 5,
};

class TovMaterial : public Mtl, public ISubMap {
public:
    virtual float GetReflectanceScale(TimeValue t) = 0;
    virtual float GetColorBleed(TimeValue t) = 0;
    virtual float GetTransmittanceScale(TimeValue t) = 0;
    virtual float GetLuminanceScale(TimeValue t) = 0;
    virtual float GetBumpScale(TimeValue t) = 0;
    virtual void SetReflectanceScale(float v, TimeValue t) = 0;
    virtual void SetColorBleed(float v, TimeValue t) = 0;
    virtual void SetTransmittanceScale(float v, TimeValue t) = 0;
    virtual void SetLuminanceScale(float v, TimeValue t) = 0;
    virtual void SetBumpScale(float v, TimeValue t) = 0;

    int NumSubTexmaps() const override { return 0; }
    Texmap* GetSubTexmap(int) const override { return nullptr; }
};

class TovMaterial_Imp : public TovMaterial, public IReshading {
public:
    // Not loading: the block with its defaults and a new default standard
    // material as the base. Loading: both come from the file.
    explicit TovMaterial_Imp(bool loading);
    ~TovMaterial_Imp() override;

    Class_ID ClassID() const override { return TOV_MATERIAL_CLASS_ID; }
    SClass_ID SuperClassID() const override { return MATERIAL_CLASS_ID; }
    const char* GetClassName() const;
    using MtlBase::GetInterface;
    void* GetInterface(std::uint32_t id) override;

    // ---- references, sub-animatables, block, sub-material
    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override;
    void SetReference(int i, ReferenceTarget* target) override;
    RefResult NotifyRefChanged(const Interval& changeInt, ReferenceTarget* target, PartID& partId,
                               RefMessage message, bool propagate) override;
    int NumSubs() const { return 2; }
    ReferenceTarget* SubAnim(int i) { return i == 1 ? static_cast<ReferenceTarget*>(_base) : _block; }
    // "main", "baseMaterial", or empty.
    const char* SubAnimName(int i) const;
    int NumParamBlocks() const { return 1; }
    IParamBlock2* GetParamBlock(int i) const { return i == 0 ? _block : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) const { return id == 0 ? _block : nullptr; }
    int NumSubMtls() const override { return 1; }
    Mtl* GetSubMtl(int) const override { return _base; }
    // Any slot: sets the block's "baseMaterial" at time 0.
    void SetSubMtl(int i, Mtl* m);
    const char* GetSubMtlSlotName(int i) const;
    Mtl* GetBaseMaterial() const { return _base; }

    // ---- material protocol
    // The host's automatic rollout of block "main" (null without a block);
    // close it with DestroyRParamMap2.
    IParamMap2* CreateParamDlg();
    void Update(TimeValue t, Interval& valid) override;
    // Defaults in the block and a new default standard material as the base.
    void Reset();
    Interval Validity(TimeValue t) override;
    // A new material with a clone of the block and of the base (the base's
    // clone shares the base when the base cannot be cloned).
    TovMaterial_Imp* Clone() const;
    void BaseClone(const TovMaterial_Imp* from, TovMaterial_Imp* to) const;
    IOResult Save(ISave* save) const;
    IOResult Load(ILoad* load);

    void Shade(ShadeContext& sc) override;
    bool EvalChannelColor(ShadeContext& sc, int channel, Color& out) override;
    bool EvalChannelMono(ShadeContext& sc, int channel, float& out) override;

    // Forwarded to the base material (the defaults without one).
    std::uint32_t Requirements(int subMtlNum) const override;
    Color GetAmbient(int mtlNum = 0, bool backFace = false) const override;
    Color GetDiffuse(int mtlNum = 0, bool backFace = false) const override;
    Color GetSpecular(int mtlNum = 0, bool backFace = false) const override;
    float GetShininess(int mtlNum = 0, bool backFace = false) const override;
    float GetShinStr(int mtlNum = 0, bool backFace = false) const override;
    float GetTransparency(int mtlNum = 0, bool backFace = false) const override;
    bool GetSelfIllumColorOn(int mtlNum = 0, bool backFace = false) const override;
    float GetSelfIllum(int mtlNum = 0, bool backFace = false) const override;
    Color GetSelfIllumColor(int mtlNum = 0, bool backFace = false) const override;
    bool IsChannelConstant(ShadeContext& sc, int channel) override;

    // ---- the five scales
    float GetReflectanceScale(TimeValue t) override { return _block ? _block->GetFloat(kTovReflectanceScale, t) : 1.0f; }
    float GetColorBleed(TimeValue t) override { return _block ? _block->GetFloat(kTovColorBleed, t) : 1.0f; }
    float GetTransmittanceScale(TimeValue t) override {
        return _block ? _block->GetFloat(kTovTransmittanceScale, t) : 1.0f;
    }
    float GetLuminanceScale(TimeValue t) override { return _block ? _block->GetFloat(kTovLuminanceScale, t) : 0.0f; }
    float GetBumpScale(TimeValue t) override { return _block ? _block->GetFloat(kTovBumpScale, t) : 1.0f; }
    void SetReflectanceScale(float v, TimeValue t) override { setParam(kTovReflectanceScale, v, t); }
    void SetColorBleed(float v, TimeValue t) override { setParam(kTovColorBleed, v, t); }
    void SetTransmittanceScale(float v, TimeValue t) override { setParam(kTovTransmittanceScale, v, t); }
    void SetLuminanceScale(float v, TimeValue t) override { setParam(kTovLuminanceScale, v, t); }
    void SetBumpScale(float v, TimeValue t) override { setParam(kTovBumpScale, v, t); }

    // ---- re-shading: the base material's, when it has one
    ReshadeRequirements GetReshadeRequirements() override;
    void PreShade(ShadeContext* sc, void* store) override;
    void PostShade(ShadeContext* sc, void* store, int* channelId, int pass) override;

private:
    void setParam(ParamID id, float v, TimeValue t) {
        if (_block) _block->SetValue(id, t, v);
    }
    void installDefaultBase();
    IReshading* baseReshading() const;
    Color selfIllumination(const ShadeContext& sc) const;

    float _reflectanceScale = 1.0f;
    float _colorBleed = 1.0f;
    float _transmittanceScale = 1.0f;
    float _luminanceScale = 0.0f;
    float _bumpScale = 1.0f;
    Mtl* _base = nullptr;             // reference 1
    IParamBlock2* _block = nullptr;   // reference 0
};

// Accepts colorBleed only in [0, 1] and the other scales when not below 0.
class MainPB_Validator : public PBValidator {
public:
    // Without the parameter's id every value is accepted.
    bool Validate(PB2Value& v) override;
    bool Validate(PB2Value& v, ParamID id) override;
};

class TovMaterial_ClassDesc : public ClassDesc2 {
public:
    int IsPublic() override;
    void* Create(bool loading) override;
    const char* ClassName() override;
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    Class_ID ClassID() override { return TOV_MATERIAL_CLASS_ID; }
    const char* Category() override { return ""; }
    const char* InternalName() override { return "TavrinRadiosityMaterial"; }
    void* HInstance() override;
};

namespace Xo {
// The override material's class descriptor, with its block descriptor
// registered, built on the first call.
TovMaterial_ClassDesc* GetTovMaterialClassDesc();
const ParamBlockDesc2* GetTovMaterialBlockDesc();
} // namespace Xo

// Colour operations of the override.
void ApplyColorBleed(Color& c, float bleed);
void ScaleSaturation(Color& c, float factor);
void HSVtoRGB(float h, float s, float v, Color& out);
