// Asks before a solution (and maybe its geometry) is thrown away, unless
// the user's radiosity preferences say not to ask.
#pragma once

#include "dll/tov/ui/BaseDialog.h"

namespace Xo {

// The radiosity preference "do not warn before a reset" (off: warn).
inline constexpr int RADIOSITY_PREF_NO_RESET_WARNING = 6;

class ResetWarningDialog : public BaseDialog {
public:
    enum Kind : std::int32_t { SolutionOnly = 0, SolutionAndGeometry = 1, ActionRequiresReset = 2 };

    explicit ResetWarningDialog(Kind kind) : BaseDialog(187), _kind(kind) {}
    // True without asking when the preferences say not to warn; else
    // whether the user answered Yes.
    bool Run() override;
    INT_PTR DlgProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    Kind _kind;
};

} // namespace Xo
