/*
 * Run returns true at once when the stored preference suppresses the question; otherwise DlgProc
 * shows the text for the kind and ends with 1 for yes or 0 for no and close. The same preference
 * is written back from the check box, which silences later runs.
 */
#include "dll/tov/ui/ResetWarningDialog.h"

#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/RadiosityCore.h"

namespace Xo {

namespace {

RadiosityPreferences* preferences() {
    return static_cast<RadiosityPreferences*>(GetCOREInterface()->GetInterface(RADIOSITY_PREFERENCES_INTERFACE));
}

} // namespace

bool ResetWarningDialog::Run() {
    // Without the preferences interface the question is still asked.
    if (RadiosityPreferences* prefs = preferences())
        if (prefs->GetPref(RADIOSITY_PREF_NO_RESET_WARNING)) return true;
    return DoModal() == 1;
}

INT_PTR ResetWarningDialog::DlgProc(UINT message, WPARAM wParam, LPARAM) {
    HWND window = GetWindow();
    switch (message) {
    case WM_INITDIALOG: {
        const std::uint32_t ids[] = {134, 135, 144};
        // A kind outside 0 to 2 falls back to the first text.
        const char* text = LoadResourceString(ids[_kind >= 0 && _kind <= 2 ? _kind : 0]);
        SetDlgItemTextA(window, 1149, text ? text : "");
        CheckDlgButton(window, 1148, 0);
        return 1;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1146:
            // The check box counts only with a yes; answering no leaves the preference as it was.
            if (IsDlgButtonChecked(window, 1148))
                if (RadiosityPreferences* prefs = preferences()) prefs->SetPref(RADIOSITY_PREF_NO_RESET_WARNING, true);
            EndDialog(window, 1);
            return 1;
        case 1147: EndDialog(window, 0); return 1;
        default: return 0;
        }
    case WM_CLOSE: EndDialog(window, 0); return 1;
    default: return 0;
    }
}

} // namespace Xo
