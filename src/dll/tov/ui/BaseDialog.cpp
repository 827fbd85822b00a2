/*
 * Opens a dialog from its template, modal or modeless, and routes its window messages to the
 * object's DlgProc by passing the object as the creation parameter and then keeping it in the
 * window's user data.
 */
#include "dll/tov/ui/BaseDialog.h"

#include "dll/tov/ui/DialogResources.h"

INT_PTR BaseDialog::StaticDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    BaseDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<BaseDialog*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(self));
        if (self) self->_window = window;
    } else {
        self = reinterpret_cast<BaseDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    // Messages that arrive before WM_INITDIALOG find no object yet and are reported as unhandled.
    if (!self) return 0;
    return self->DlgProc(message, wParam, lParam);
}

INT_PTR BaseDialog::DoModal() {
    Xo::RegisterModuleDialogs();
    const INT_PTR result = DialogBoxParamA(nullptr, _templateId, nullptr, &BaseDialog::StaticDlgProc, LPARAM(this));
    _window = nullptr;
    return result;
}

HWND BaseDialog::DoModeless() {
    Xo::RegisterModuleDialogs();
    return CreateDialogParamA(nullptr, _templateId, nullptr, &BaseDialog::StaticDlgProc, LPARAM(this));
}
