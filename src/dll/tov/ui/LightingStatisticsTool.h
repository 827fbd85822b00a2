// The lighting-analysis tool: a command mode whose clicks query the
// solution at the picked point, and a modeless dialog showing the point's
// illuminance or luminance with its object's and the scene's statistics.
// One per process; it works on the solution of whichever effect last
// started it.
#pragma once

#include <string>

#include "dll/tov/RadiositySolutionQueries.h"
#include "dll/tov/ui/BaseDialog.h"
#include "platform/host/ui/CommandModes.h"
#include "platform/host/Notifications.h"
#include "platform/host/ui/CustomControls.h"

namespace Xo {

class RadiositySolution;

using LightingHitRecord = PointLighting;

// The area text the tool shows: the square root of the area in the user's
// display units, read back as a number and a unit word (at most 31
// characters), squared, and "^2" after the unit; cut to 31 characters.
std::string FormatAreaText(float area);

class LightingStatisticsTool : public CommandMode, public MouseCallBack, public BaseDialog {
public:
    static constexpr int kCommandModeId = 67959;
    static constexpr int kHelpContext = 12540;

    static LightingStatisticsTool& Instance();

    // False without a computed solution or in quiet mode; else the tool is
    // (re)started on the solution.
    bool Begin(RadiositySolution* solution);
    void End();
    void ForgetNode(INode* node);
    void UpdateDisplay();

    // ---- command mode
    int Class() override { return kCommandModeId; }
    int ID() override { return kCommandModeId; }
    MouseCallBack* MouseProc(int* numPoints) override;
    void EnterMode() override { ShowDialog(); }
    void ExitMode() override;

    int proc(HWND window, int message, int point, int flags, IPoint2 m) override;
    bool Run() override { return ShowDialog(); }
    INT_PTR DlgProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    const LightingHitRecord& GetRecord() const { return _record; }
    bool IsDialogShown() const { return _dialogShown; }
    RadiositySolution* GetSolution() const { return _solution; }

private:
    LightingStatisticsTool();
    bool ShowDialog();
    void Reset();
    static void OnRefreshNotify(void* param, NotifyInfo* info);

    std::string _illuminanceName;
    std::string _luminanceName;
    bool _dialogShown = false;
    bool _positionSaved = false;
    int _savedSelection = 0;
    int _savedX = 0, _savedY = 0;
    RadiositySolution* _solution = nullptr;
    LightingHitRecord _record;
    HCURSOR _cursor = nullptr;
};

} // namespace Xo
