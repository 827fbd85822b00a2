// Dialogs without a screen. A dialog is a window whose controls are plain
// models (id, kind, text, check, value, list items, enabled, shown) made
// from a registered template; its procedure gets the messages Windows
// would send, synchronously, on the calling thread. Modal dialogs run
// their scripted input (a test's or the host program's answers), then
// their default button, then a close, so a modal dialog always ends.
// Timers run on a virtual clock that tests and the host program advance.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/WindowMessages.h"

using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr WPARAM SC_CONTEXTHELP = 0xF180;
inline constexpr int GWLP_USERDATA = -21;
// Notification codes in the high word of WM_COMMAND's wParam.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT LBN_SELCHANGE = 1;

inline WPARAM MAKEWPARAM(unsigned low, unsigned high) { return WPARAM((low & 0xFFFFu) | ((high & 0xFFFFu) << 16)); }
inline unsigned LOWORD(WPARAM w) { return unsigned(w & 0xFFFFu); }
inline unsigned HIWORD(WPARAM w) { return unsigned((w >> 16) & 0xFFFFu); }

enum class ControlKind { Static, Button, Check, Radio, Edit, List, Combo, Progress, Spinner, Group, CustomButton };

// One control of a template.
struct DialogControlSpec {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    std::string text;
};

struct DialogTemplate {
    int id = 0;
    std::string title;
    int width = 0, height = 0;
    std::vector<DialogControlSpec> controls;
    // Pressed by a modal run whose script did not end the dialog (0: none).
    int defaultButton = 0;
};

// A control as the dialog holds it.
struct DialogControl {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool shown = true;
    float value = 0.0f;                                     // progress position, spinner value
    int rangeMin = 0, rangeMax = 100;
    std::vector<std::pair<std::string, LPARAM>> items;      // lists
    int selection = -1;
    std::string tooltip;
    int images[4] = {-1, -1, -1, -1};                       // custom buttons: out, in, disabled out, disabled in
    bool checkButton = false;                               // a custom button that stays pressed
    std::uint32_t highlight = 0;
    int repaints = 0;
};

// Templates by id; registering an id again replaces it.
void RegisterDialogTemplate(DialogTemplate dialogTemplate);
const DialogTemplate* FindDialogTemplate(int id);

INT_PTR DialogBoxParamA(HINSTANCE instance, int templateId, HWND parent, DLGPROC proc, LPARAM param);
// A modeless dialog: null for an unknown template.
HWND CreateDialogParamA(HINSTANCE instance, int templateId, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
// Sends WM_DESTROY to the dialog's procedure, then destroys the window.
BOOL DestroyDialogWindow(HWND dialog);
// Synchronous: the dialog's procedure (0 for anything that is not a dialog).
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);

// Controls, by dialog and id. Null or false for a missing dialog or control.
DialogControl* GetDialogControl(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* text, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL EnableDlgItem(HWND dialog, int id, bool enable);
bool IsDlgItemEnabled(HWND dialog, int id);
BOOL ShowDlgItem(HWND dialog, int id, bool show);
BOOL EnableDialogWindow(HWND dialog, bool enable);
bool IsDialogWindowEnabled(HWND dialog);
const char* GetDialogTitle(HWND dialog);
int GetDialogTemplateId(HWND dialog);
// Top-left corner; false for a dialog that is not alive.
bool GetDialogPosition(HWND dialog, int& x, int& y);
void SetDialogPosition(HWND dialog, int x, int y);
// Lists and combo boxes.
void ListReset(HWND dialog, int id);
int ListAddItem(HWND dialog, int id, const std::string& text, LPARAM data = 0);
int ListGetSelection(HWND dialog, int id);
void ListSetSelection(HWND dialog, int id, int index);
std::string ListGetText(HWND dialog, int id, int index);
// Dialogs alive now, oldest first.
std::vector<HWND> ListDialogs();

// Timers: WM_TIMER goes to the dialog's procedure as the virtual clock
// passes each period.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, void* callback);
BOOL KillTimer(HWND window, UINT_PTR id);

namespace Xo::Win {

// A scripted step of the next modal run of a template: check a box, or
// press a button (WM_COMMAND with BN_CLICKED).
struct DialogInput {
    enum Kind { Check, Uncheck, Press } kind = Press;
    int control = 0;
};
void scriptDialogInput(int templateId, std::vector<DialogInput> steps);
void resetDialogScripts();
// Called when a modal dialog has ended, before its window goes: its
// template, its window (controls still readable) and its result.
void setModalObserver(std::function<void(int templateId, HWND dialog, INT_PTR result)> observer);
int modalDialogsShown(int templateId);

// Presses a control of an open dialog as the user would.
void pressDialogButton(HWND dialog, int id);
// The virtual clock: advancing delivers due WM_TIMER messages, in time
// order, synchronously.
void advanceVirtualClock(std::uint32_t ms);
std::uint64_t virtualClockMs();
int activeTimers();

} // namespace Xo::Win
