/*
 * Runs a viewport command mode that reads lighting figures off a radiosity solution and shows them
 * in a modeless dialog. Begin stores the solution and enters the mode; proc then turns each click
 * or drag into a ray, queries the solution and keeps the hit in one shared record, which
 * UpdateDisplay formats into the window. Closing the dialog ends the mode, and leaving the mode
 * destroys the dialog, so the two end together. The dialog's position and list choice are saved as
 * the window goes and restored at the next opening.
 */
#include "dll/tov/ui/LightingStatisticsTool.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dll/tov/RadiositySolution.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/ViewportCore.h"
#include "platform/host/ui/HostSelection.h"
#include "platform/host/ui/UnitsDisplay.h"

namespace Xo {

namespace {

constexpr int kRefreshNotification = 92;

// A failed load gives an empty string, because building a std::string from null is undefined.
std::string text(std::uint32_t id) {
    const char* s = LoadResourceString(id);
    return s ? s : "";
}

void setFloat(HWND window, int id, float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.3f", double(value));
    SetDlgItemTextA(window, id, buffer);
}

ILightingUnits* lightingUnits() {
    return static_cast<ILightingUnits*>(GetCOREInterface()->GetInterface(LIGHTING_UNITS_INTERFACE));
}

} // namespace

std::string FormatAreaText(float area) {
    const std::string side = FormatUniverseValue(std::sqrt(std::max(area, 0.0f)));
    float number = 0.0f;
    // 31 characters and the terminator: the unit word cannot overrun.
    char unit[32] = "";
    if (std::sscanf(side.c_str(), "%f%31s", &number, unit) < 2) unit[0] = '\0';
    std::string squared = std::string(unit) + text(83);
    char out[32];
    std::snprintf(out, sizeof(out), "%.3f%s", double(number) * double(number), squared.c_str());
    return out;
}

LightingStatisticsTool& LightingStatisticsTool::Instance() {
    // Lives to process exit: host notifications and command modes may still
    // name it while other statics go.
    static LightingStatisticsTool* tool = new LightingStatisticsTool;
    return *tool;
}

// The instance passes itself as the callback's parameter, and OnRefreshNotify casts it back. A
// refresh redraws the stored record without querying the solution again, and does nothing while
// the dialog is closed.
LightingStatisticsTool::LightingStatisticsTool() : BaseDialog(113) {
    RegisterNotification(&LightingStatisticsTool::OnRefreshNotify, this, kRefreshNotification);
}

void LightingStatisticsTool::OnRefreshNotify(void* param, NotifyInfo*) {
    static_cast<LightingStatisticsTool*>(param)->UpdateDisplay();
}

// A refusal leaves the stored solution and any running mode untouched. A restart keeps the last
// record, since only End clears it.
bool LightingStatisticsTool::Begin(RadiositySolution* solution) {
    if (!solution || !solution->DoesSolutionExist() || GetCOREInterface()->Log()->GetQuietMode()) return false;
    _solution = solution;
    DeleteMode(this);  // a running instance starts again
    SetCommandMode(this);
    return true;
}

void LightingStatisticsTool::End() {
    _record = LightingHitRecord();
    DeleteMode(this);
}

void LightingStatisticsTool::Reset() { End(); }

// Drops only the pointer, which UpdateDisplay would otherwise dereference for the name. The
// figures stay, and the name field falls back to string 84.
void LightingStatisticsTool::ForgetNode(INode* node) {
    if (_record.node == node) _record.node = nullptr;
}

MouseCallBack* LightingStatisticsTool::MouseProc(int* numPoints) {
    if (numPoints) *numPoints = 1;
    return this;
}

bool LightingStatisticsTool::ShowDialog() {
    if (!_dialogShown) _dialogShown = DoModeless() != nullptr;
    return _dialogShown;
}

// Destroying the window brings WM_DESTROY to DlgProc, which saves the position and clears
// _dialogShown.
void LightingStatisticsTool::ExitMode() {
    if (_dialogShown && GetWindow()) DestroyDialogWindow(GetWindow());
}

int LightingStatisticsTool::proc(HWND window, int message, int, int, IPoint2 m) {
    if (message < MOUSE_POINT) return 1;
    if (message == MOUSE_POINT || message == MOUSE_MOVE) {
        SetCursor(_cursor);
        ViewExp* viewport = GetViewport(window);
        Ray ray;
        viewport->MapScreenToWorldRay(float(m.x), float(m.y), ray);
        LightingHitRecord hit;
        const PickRay pick{GePoint3<float>(ray.p.x, ray.p.y, ray.p.z), GeVector3<float>(ray.dir.x, ray.dir.y, ray.dir.z)};
        // The query fills a local record, so a miss leaves the previous hit on display.
        if (_solution && _solution->QueryPoint(pick, hit, false)) {
            _record = hit;
            if (INode* node = _record.node) {
                // Skips the selection change and redraw when the hit node is already the sole
                // selection, as happens while dragging across one object. A frozen node is not
                // selected; the current selection is cleared instead.
                if (!(GetSelNodeCount() == 1 && GetSelNode(0) == node)) {
                    if (node->IsFrozen()) {
                        if (GetSelNodeCount() > 0) ClearSelection();
                    } else {
                        SelectNode(node, true);
                    }
                    GetViewportCore()->RedrawViews(GetCOREInterface()->GetTime(), 8);
                }
            }
        }
        UpdateDisplay();
        // Pairs with GetViewport above; an early return added between them would leak the
        // viewport.
        ReleaseViewport(viewport);
        return 1;
    }
    if (message == MOUSE_FREEMOVE) SetCursor(_cursor);
    return 1;
}

void LightingStatisticsTool::UpdateDisplay() {
    HWND window = GetWindow();
    if (!_dialogShown || !window) return;
    const char* name = _record.node ? _record.node->GetName() : nullptr;
    SetDlgItemTextA(window, 1074, name && *name ? name : text(84).c_str());
    SetDlgItemTextA(window, 1071, FormatUniverseValue(_record.point.x).c_str());
    SetDlgItemTextA(window, 1072, FormatUniverseValue(_record.point.y).c_str());
    SetDlgItemTextA(window, 1073, FormatUniverseValue(_record.point.z).c_str());

    // The choice is matched by text, not by index, so anything other than the illuminance name
    // shows luminance.
    const std::string chosen = ListGetText(window, 1070, ListGetSelection(window, 1070)).substr(0, 32);
    const bool illuminance = chosen == _illuminanceName;
    // The order is hit point, object average, object minimum, object peak, scene peak, and must
    // match valueIds and unitIds below.
    float values[5];
    if (illuminance) {
        const float v[5] = {_record.illuminance, _record.objectAverageIlluminance, _record.objectMinIlluminance,
                            _record.objectPeakIlluminance, _record.scenePeakIlluminance};
        std::copy(v, v + 5, values);
    } else {
        const float v[5] = {_record.luminance, _record.objectAverageLuminance, _record.objectMinLuminance,
                            _record.objectPeakLuminance, _record.scenePeakLuminance};
        std::copy(v, v + 5, values);
    }
    std::string unit;
    if (ILightingUnits* units = lightingUnits()) {
        // Converts the copies only. The record stays in international units, so switching quantity
        // or display units never converts a value twice.
        for (float& v : values)
            v = float(illuminance ? units->ConvertIlluminanceFromInternational(v)
                                  : units->ConvertLuminanceFromInternational(v));
        unit = illuminance ? units->GetIlluminanceUnits() : units->GetLuminanceUnits();
    } else {
        // Without the units interface the values stay unconverted and the label comes from the
        // resources.
        unit = text(illuminance ? 145 : 146);
    }
    const int valueIds[5] = {1075, 1078, 1079, 1080, 1088};
    const int unitIds[5] = {1081, 1082, 1083, 1084, 1089};
    for (int k = 0; k < 5; ++k) {
        setFloat(window, valueIds[k], values[k]);
        SetDlgItemTextA(window, unitIds[k], unit.c_str());
    }
    // Fractions are shown as percentages: 0.35 appears as 35.000.
    setFloat(window, 1077, _record.reflectance * 100.0f);
    setFloat(window, 1086, _record.transmittance * 100.0f);
    SetDlgItemTextA(window, 1076, FormatAreaText(_record.objectArea).c_str());
}

INT_PTR LightingStatisticsTool::DlgProc(UINT message, WPARAM wParam, LPARAM) {
    HWND window = GetWindow();
    switch (message) {
    case WM_INITDIALOG:
        if (_illuminanceName.empty()) {
            _illuminanceName = text(81);
            _luminanceName = text(82);
        }
        SetWindowContextHelpId(window, kHelpContext);
        ListReset(window, 1070);
        ListAddItem(window, 1070, _illuminanceName);
        ListAddItem(window, 1070, _luminanceName);
        if (_positionSaved) {
            SetDialogPosition(window, _savedX, _savedY);
            ListSetSelection(window, 1070, _savedSelection);
        } else {
            SetDialogPosition(window, 0, 0);  // centred on its owner
            ListSetSelection(window, 1070, 0);
        }
        _cursor = LoadCursorA(GetModuleInstance(), 140);
        // Set here, before DoModeless has returned to ShowDialog, because UpdateDisplay does
        // nothing while the flag is false.
        _dialogShown = true;
        UpdateDisplay();
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == 1067) {
            Reset();
            return 1;
        }
        if (LOWORD(wParam) == 1070 && HIWORD(wParam) == CBN_SELCHANGE) {
            UpdateDisplay();
            return 1;
        }
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == SC_CONTEXTHELP) {
            OpenHelp(kHelpContext);
            return 1;
        }
        return 0;
    // The window is not destroyed here: Reset ends the mode, and ExitMode destroys it.
    case WM_CLOSE: Reset(); return 1;
    case WM_DESTROY: {
        int x, y;
        // The child controls still exist during WM_DESTROY, so the list can still be read. No
        // selection, a negative index, is saved as 0.
        _positionSaved = GetDialogPosition(window, x, y);
        if (_positionSaved) {
            _savedX = x;
            _savedY = y;
            _savedSelection = std::max(ListGetSelection(window, 1070), 0);
        }
        _dialogShown = false;
        if (_cursor) DestroyCursor(_cursor);
        _cursor = nullptr;
        ForgetWindow();
        return 1;
    }
    default: return 0;
    }
}

} // namespace Xo
