// The effect's rollouts: the holder that makes one rollout per parameter
// block, and the five user procedures (process control, meshing, light
// painting, rendering parameters, statistics). Each procedure is one
// object shared by every effect; it serves whichever effect the panel
// shows. Light painting is also a command mode with its own mouse
// procedure and undo record.
#pragma once

#include <vector>

#include "dll/tov/RadiositySolutionQueries.h"
#include "dll/tov/TOVObjectImp.h"
#include "platform/host/Hold.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/ui/CommandModes.h"
#include "platform/host/ui/CustomControls.h"
#include "platform/host/ui/ParamMap2.h"
#include "platform/host/ui/SFXParamDlg.h"

namespace Xo {

// The private message that refreshes the process-control rollout.
inline constexpr UINT kProcessRolloutRefresh = 0x4722;

class TOVObjectImp::Dlg : public SFXParamDlg {
public:
    explicit Dlg(TOVObjectImp* effect);
    void SetThing(ReferenceTarget* thing) override;
    ReferenceTarget* GetThing() override { return _effect; }
    Class_ID ClassID() override { return RADIOSITY_EFFECT_CLASS_ID; }
    // Destroys the rollouts, last first, and the holder.
    void DeleteThis() override;
    const std::vector<IParamMap2*>& GetRollouts() const { return _rollouts; }

private:
    ~Dlg() override = default;
    TOVObjectImp* _effect;
    std::vector<IParamMap2*> _rollouts;
};

// What the five procedures share: the owner and the rollout's window.
class RolloutProc : public ParamMap2UserDlgProc {
public:
    void DeleteThis() override { _owner = nullptr; }
    void SetThing(ReferenceTarget* thing) override;
    TOVObjectImp* GetOwner() const { return _owner; }
    HWND GetWindow() const { return _window; }
    IParamMap2* GetMap() const { return _map; }

protected:
    // The owner may go before its panel closes.
    bool ownerAlive() const { return _owner && RadiosityEffectLink::IsAlive(_owner); }
    TOVObjectImp* _owner = nullptr;
    HWND _window = nullptr;
    IParamMap2* _map = nullptr;
};

// Writes a static's text only when it is empty or shows another text.
void SetTextIfChanged(HWND window, int id, const char* text);

class TOVObjectImp::ProcessControlDlg : public RolloutProc, public RadiosityPreferences::Listener {
public:
    static ProcessControlDlg& Instance();
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Update(TimeValue t) override;
    void UpdateProgress(TOVObjectImp* effect);
    // At most one refresh waits in the queue.
    void PostRefresh(TOVObjectImp* effect);
    void PreferenceChanged(int pref) override;
    // The selection spinner's value when it exists and is enabled, else 0.
    int SelectionRefineSteps() const;
    int GetExposureSetups() const { return _exposureSetups; }

private:
    ICustButton* _buttons[5] = {};  // Reset All, Reset, Start, Stop, Setup
    ISpinnerControl* _spinners[3] = {};
    RadiosityPreferences* _listening = nullptr;
    int _exposureSetups = 0;
};

class TOVObjectImp::MeshingDlg : public RolloutProc {
public:
    static MeshingDlg& Instance();
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Update(TimeValue t) override;
};

class TOVObjectImp::LightPaintingDlg : public RolloutProc, public CommandMode, public MouseCallBack {
public:
    static constexpr int kCommandModeId = 67704;
    enum Mode { None = 0, Add = 1, Subtract = 2, Pick = 3 };
    class LightPaintingRestoreObj;

    static LightPaintingDlg& Instance();
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Update(TimeValue t) override;
    void SetPaintMode(int mode);
    int GetPaintMode() const { return _mode; }
    void UpdateLightUnits();
    void ClearSelected();

    // ---- command mode
    int Class() override { return kCommandModeId; }
    int ID() override { return kCommandModeId; }
    MouseCallBack* MouseProc(int* numPoints) override;
    void EnterMode() override;
    void ExitMode() override;
    int proc(HWND window, int message, int point, int flags, IPoint2 m) override;

private:
    LightPaintingDlg();
    static void OnUnitsNotify(void* param, NotifyInfo* info);
    void LeaveMode();

    int _mode = None;
    ICustButton* _buttons[4] = {};  // +, -, dropper, Clear
    HIMAGELIST _images = nullptr;
    HCURSOR _paintCursor = nullptr;
    HCURSOR _pickCursor = nullptr;
    bool _holding = false;
};

class TOVObjectImp::LightPaintingDlg::LightPaintingRestoreObj : public RestoreObj {
public:
    LightPaintingRestoreObj(TOVObjectImp* effect, float amount, const PickRay& ray, PaintSnapshot snapshot)
        : _effect(effect), _amount(amount), _ray(ray), _snapshot(std::move(snapshot)) {}
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return 72; }
    std::string Description() override { return "Light painting restore object"; }

private:
    TOVObjectImp* _effect;
    int _mode = 1;
    float _amount;
    PickRay _ray;
    bool _flag = true;
    // What the stroke step changed: its undo puts the values back exactly.
    PaintSnapshot _snapshot;
};

class TOVObjectImp::RenderMethodDlg : public RolloutProc {
public:
    static RenderMethodDlg& Instance();
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Update(TimeValue t) override;
};

class TOVObjectImp::StatDlg : public RolloutProc {
public:
    static StatDlg& Instance();
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void Update(TimeValue t) override;

private:
    HFONT _bold = nullptr;
};

// The elapsed-time text of the statistics rollout: "h:mm:ss", cut to 20
// characters.
std::string FormatElapsed(long long seconds);

} // namespace Xo
