// Rollouts: a parameter map shows one parameter block in a modeless dialog
// made from its template. Bound controls follow the block (spinners, check
// boxes, radio pairs, lists by item data) and edit it; a user procedure of
// the plug-in sees every message after the map.
#pragma once

#include <string>
#include <vector>

#include "platform/host/IParamBlock2.h"
#include "platform/win/Dialogs.h"

class IParamMap2;
class ReferenceTarget;

class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                            LPARAM lParam) = 0;
    virtual void DeleteThis() = 0;
    virtual void SetThing(ReferenceTarget* thing) { (void)thing; }
    virtual void Update(TimeValue t) { (void)t; }
};

// One control showing one parameter. Radio: the control shows value ==
// radioValue. List: the selected item's data is the value. MtlButton: a
// button showing the name of the material the parameter holds ("None"
// without one); the user picks another through it.
struct ParamControlBinding {
    enum Kind { Spinner, Check, Radio, List, MtlButton } kind = Spinner;
    int control = 0;
    ParamID param = 0;
    int radioValue = 0;
    // Labels enabled and disabled with the parameter.
    std::vector<int> labels;
    // Spinner: the edit box beside it, showing the value as text (0: none).
    int edit = 0;
    // Spinner: its step follows the size of the value.
    bool autoScale = false;
};

class IParamMap2 {
public:
    IParamMap2(IParamBlock2* block, int dialogId, std::string title, ParamMap2UserDlgProc* proc,
               std::vector<ParamControlBinding> bindings);
    ~IParamMap2();
    IParamMap2(const IParamMap2&) = delete;
    IParamMap2& operator=(const IParamMap2&) = delete;

    HWND GetHWnd() const { return _window; }
    IParamBlock2* GetParamBlock() const { return _block; }
    void SetParamBlock(IParamBlock2* block);
    ParamMap2UserDlgProc* GetUserDlgProc() const { return _proc; }
    int GetDialogId() const { return _dialogId; }
    const std::string& GetTitle() const { return _title; }
    // Controls take the block's values at t; then the user procedure
    // updates at t.
    void UpdateUI(TimeValue t);
    void Invalidate() { UpdateUI(_time); }
    // Enables or disables a parameter's controls and labels.
    void Enable(ParamID param, bool on);
    // A bound spinner set as the user would (the block takes the value).
    void SetSpinner(int control, float value);
    // A material picked through a bound material button.
    void PickMaterial(int control, ReferenceTarget* material);
    // Sends a message through the map (bindings, then the user procedure).
    INT_PTR Message(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static INT_PTR CALLBACK_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void commandFromControl(int control);

    IParamBlock2* _block;
    int _dialogId;
    std::string _title;
    ParamMap2UserDlgProc* _proc;
    std::vector<ParamControlBinding> _bindings;
    HWND _window = nullptr;
    TimeValue _time = 0;
    bool _updating = false;
    bool _initialised = false;
};

// Creates the rollout's dialog (null for an unknown template).
IParamMap2* CreateRParamMap2(IParamBlock2* block, int dialogId, const std::string& title,
                             ParamMap2UserDlgProc* proc, std::vector<ParamControlBinding> bindings);
void DestroyRParamMap2(IParamMap2* map);
// Rollouts open now, oldest first.
std::vector<IParamMap2*> ListRollouts();
