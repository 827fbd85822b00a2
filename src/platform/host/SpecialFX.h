#pragma once
// Scene effects, and the radiosity effect: the host's advanced-lighting
// solution, which it starts, stops and waits for, and asks whether the
// renderer must light a node itself.

#include <cstdint>
#include <string>

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"
#include "platform/host/ReferenceTarget.h"

class INode;
class LightDesc;
class SFXParamDlg;

class SpecialFX : public ReferenceTarget {
public:
    const std::string& GetName() const { return name; }
    void SetName(const std::string& n) { name = n; }
    // The disabled bit of the flag word.
    bool GetActive(TimeValue t) const { (void)t; return !TestAFlag(A_OBJECT_DISABLED); }
    virtual void SetEnabled(bool on);
    // The effect's parameter dialog for the host's panel (null: none).
    virtual SFXParamDlg* CreateEffectParamDialog(void* hostInterface) {
        (void)hostInterface;
        return nullptr;
    }

    // The base data: the name and the disabled bit, as two sub-chunks. An
    // effect saves its own data around them; the host saves and loads an
    // effect through these.
    virtual IOResult Save(ISave* isave);
    virtual IOResult Load(ILoad* iload);

    std::string name;
};

// Reports processing progress; answering 0 asks to cancel.
class RadiosityProcessingProgress {
public:
    virtual ~RadiosityProcessingProgress() = default;
    virtual int Progress(int done, int total) = 0;
};

inline constexpr unsigned WAIT_FOREVER_MS = 0xFFFFFFFFu;
// WaitForProcessing results.
inline constexpr int PROCESSING_DONE = 0;
inline constexpr int PROCESSING_TIMEOUT = 1;
inline constexpr int PROCESSING_CANCELLED = 3;

class RadiosityEffect : public SpecialFX {
public:
    SClass_ID SuperClassID() const override { return RADIOSITY_CLASS_ID; }

    // Whether the renderer must compute the light node's direct light itself.
    virtual bool RendererUsesLight(INode* node, bool flag) = 0;
    virtual void* CreateRadiosityLightDesc(void** out) = 0;
    virtual bool StartProcessing(TimeValue t, void* renderContext, bool flag) = 0;
    virtual void StopProcessing(bool flag) = 0;
    virtual void AbortProcessing() = 0;
    // 0 ended, 1 timed out, 3 cancelled; timeout in milliseconds.
    virtual int WaitForProcessing(RadiosityProcessingProgress* progress, unsigned timeoutMs) = 0;
    // Around every render (flags bit 0: a material-editor render).
    virtual int RenderBegin(TimeValue t, std::uint32_t flags) {
        (void)t;
        (void)flags;
        return 0;
    }
    virtual int RenderEnd(TimeValue t) {
        (void)t;
        return 0;
    }
};
