/*
 * Keeps the bound controls of a rollout dialog and its parameter block in step, in both
 * directions. Window messages enter through CALLBACK_proc, which finds the map for the window,
 * lets a WM_COMMAND write the control's state into the block, and then hands the message to the
 * user procedure. The other way, UpdateUI copies the block's values at a given time into the
 * controls; SetSpinner and PickMaterial write the block first and then refresh through it. A map
 * joins the rollouts list only after its constructor returns, so until then its messages are
 * matched through gCreating.
 */
#include "platform/host/ui/ParamMap2.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/host/CoreInterface.h"
#include "platform/host/MtlBase.h"
#include "platform/host/ui/CustomControls.h"

namespace {

// Allocated on first use and never freed, so the list is still usable while other static objects
// are destroyed at exit.
std::vector<IParamMap2*>& rollouts() {
    static auto* r = new std::vector<IParamMap2*>;
    return *r;
}

// The map a dialog under construction belongs to (WM_INITDIALOG comes
// before CreateDialogParamA returns its window).
IParamMap2* gCreating = nullptr;

IParamMap2* mapOf(HWND window) {
    for (IParamMap2* map : rollouts())
        if (map->GetHWnd() == window) return map;
    return gCreating;
}

// A spinner's edit box: the value with up to three decimals.
std::string editText(float value) {
    // The longest finite float takes a sign, 39 digits, a point and three decimals, 44 characters
    // in all, so it fits.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.3f", double(value));
    return buffer;
}

// A missing block, descriptor or definition counts as not float, which sends the callers down
// their integer path.
bool isFloat(const IParamBlock2* block, ParamID id) {
    const ParamBlockDesc2* desc = block ? block->GetDesc() : nullptr;
    const ParamDef* def = desc ? desc->GetParamDef(id) : nullptr;
    return def && def->IsFloatType();
}

} // namespace

IParamMap2::IParamMap2(IParamBlock2* block, int dialogId, std::string title, ParamMap2UserDlgProc* proc,
                       std::vector<ParamControlBinding> bindings)
    : _block(block), _dialogId(dialogId), _title(std::move(title)), _proc(proc), _bindings(std::move(bindings)) {
    // Must be set before the dialog is created, because WM_INITDIALOG already passes _time to the
    // user procedure and to UpdateUI.
    _time = GetCOREInterface()->GetTime();
    // Saved and restored rather than reset to null, so that a user procedure may create another
    // rollout while this one is still being built.
    IParamMap2* before = gCreating;
    gCreating = this;
    _window = CreateDialogParamA(nullptr, dialogId, nullptr, &IParamMap2::CALLBACK_proc, LPARAM(this));
    gCreating = before;
}

IParamMap2::~IParamMap2() {
    if (_window) DestroyDialogWindow(_window);
}

void IParamMap2::SetParamBlock(IParamBlock2* block) {
    _block = block;
    UpdateUI(_time);
}

void IParamMap2::UpdateUI(TimeValue t) {
    _time = t;
    // The time is kept even when nothing is drawn. _updating stops recursion: a user procedure
    // that calls Invalidate from its Update gets back here and returns at once.
    if (!_block || !_window || _updating) return;
    _updating = true;
    for (const ParamControlBinding& b : _bindings) {
        DialogControl* c = GetDialogControl(_window, b.control);
        if (!c) continue;
        const float value = isFloat(_block, b.param) ? _block->GetFloat(b.param, t) : float(_block->GetInt(b.param, t));
        if (b.kind == ParamControlBinding::MtlButton) {
            auto* material = dynamic_cast<MtlBase*>(_block->GetReferenceTarget(b.param));
            c->text = material ? material->GetName() : "None";
            continue;
        }
        switch (b.kind) {
        case ParamControlBinding::Spinner:
            c->value = value;
            if (b.edit) SetDlgItemTextA(_window, b.edit, editText(value).c_str());
            break;
        case ParamControlBinding::Check: c->checked = value != 0.0f; break;
        // Each button of a group has its own binding to the same parameter: with radio values 0
        // and 1, a value of 1 clears the first and checks the second.
        case ParamControlBinding::Radio: c->checked = int(value) == b.radioValue; break;
        case ParamControlBinding::List: {
            // Stays -1 when no item's data matches the value; among items with equal data the last
            // one wins.
            c->selection = -1;
            for (std::size_t i = 0; i < c->items.size(); ++i)
                if (c->items[i].second == LPARAM(value)) c->selection = int(i);
            break;
        }
        case ParamControlBinding::MtlButton: break;
        }
    }
    // A redrawn rollout lets its user procedure update what it adds.
    if (_proc && _initialised) _proc->Update(t);
    _updating = false;
}

// Visits every binding of the parameter, since a radio group has several. A control disabled here
// also makes SetSpinner and PickMaterial ignore requests for it.
void IParamMap2::Enable(ParamID param, bool on) {
    for (const ParamControlBinding& b : _bindings) {
        if (b.param != param) continue;
        EnableDlgItem(_window, b.control, on);
        for (int label : b.labels) EnableDlgItem(_window, label, on);
    }
}

void IParamMap2::SetSpinner(int control, float value) {
    for (const ParamControlBinding& b : _bindings)
        if (b.control == control && b.kind == ParamControlBinding::Spinner && _block) {
            if (!IsDlgItemEnabled(_window, control)) return;
            // An integer parameter drops the fraction: 2.7 is passed to the block as 2, and the
            // refresh then shows what the block holds.
            if (isFloat(_block, b.param))
                _block->SetValue(b.param, _time, value);
            else
                _block->SetValue(b.param, _time, int(value));
            UpdateUI(_time);
            return;
        }
}

void IParamMap2::PickMaterial(int control, ReferenceTarget* material) {
    for (const ParamControlBinding& b : _bindings)
        if (b.control == control && b.kind == ParamControlBinding::MtlButton && _block) {
            if (!IsDlgItemEnabled(_window, control)) return;
            _block->SetValue(b.param, _time, material);
            UpdateUI(_time);
            return;
        }
}

void IParamMap2::commandFromControl(int control) {
    if (!_block) return;
    for (const ParamControlBinding& b : _bindings) {
        if (b.control != control) continue;
        DialogControl* c = GetDialogControl(_window, control);
        if (!c) continue;
        switch (b.kind) {
        case ParamControlBinding::Check: _block->SetValue(b.param, _time, c->checked ? 1 : 0); break;
        // The command itself counts as the choice; the button's checked state is not consulted.
        case ParamControlBinding::Radio: _block->SetValue(b.param, _time, b.radioValue); break;
        case ParamControlBinding::List:
            // With no selection (-1) the block keeps its value.
            if (c->selection >= 0) _block->SetValue(b.param, _time, int(c->items[std::size_t(c->selection)].second));
            break;
        case ParamControlBinding::Spinner:
        case ParamControlBinding::MtlButton: break;
        }
    }
}

INT_PTR IParamMap2::Message(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(_window, message, wParam, lParam);
}

INT_PTR IParamMap2::CALLBACK_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    IParamMap2* map = message == WM_INITDIALOG ? reinterpret_cast<IParamMap2*>(lParam) : mapOf(window);
    if (!map) return 0;
    // CreateDialogParamA has not returned yet, so without this UpdateUI would see a null window
    // and leave the controls unfilled.
    if (message == WM_INITDIALOG) map->_window = window;
    INT_PTR result = 0;
    if (map->_proc && message == WM_INITDIALOG)
        result = map->_proc->DlgProc(map->_time, map, window, message, wParam, lParam);
    if (message == WM_INITDIALOG) {
        // The lists the user procedure filled can now show their values.
        map->UpdateUI(map->_time);
        // Set after the first fill, so that fill does not call the user procedure's Update; later
        // refreshes do.
        map->_initialised = true;
        return result;
    }
    // The block is written first, so the user procedure already finds the new value in it.
    if (message == WM_COMMAND) map->commandFromControl(int(LOWORD(wParam)));
    if (map->_proc) result = map->_proc->DlgProc(map->_time, map, window, message, wParam, lParam);
    return result;
}

IParamMap2* CreateRParamMap2(IParamBlock2* block, int dialogId, const std::string& title,
                             ParamMap2UserDlgProc* proc, std::vector<ParamControlBinding> bindings) {
    if (!FindDialogTemplate(dialogId)) return nullptr;
    auto* map = new IParamMap2(block, dialogId, title, proc, std::move(bindings));
    rollouts().push_back(map);
    return map;
}

void DestroyRParamMap2(IParamMap2* map) {
    if (!map) return;
    // The dialog's closing messages still reach the map and its procedure.
    delete map;
    auto& all = rollouts();
    // Only compares pointer values; the deleted map is not read.
    all.erase(std::remove(all.begin(), all.end(), map), all.end());
}

// Returns a copy, so rollouts may open or close while a caller loops over it, but a pointer in it
// is valid only until that map is destroyed.
std::vector<IParamMap2*> ListRollouts() { return rollouts(); }
