// The module's small dialog base: a template id, the window once the
// dialog procedure first ran, and one window procedure for every such
// dialog that finds its object through the window's user data.
#pragma once

#include <cstdint>

#include "platform/win/Dialogs.h"

class BaseDialog {
public:
    explicit BaseDialog(std::uint16_t templateId) : _templateId(templateId) {}
    virtual ~BaseDialog() = default;
    BaseDialog(const BaseDialog&) = delete;
    BaseDialog& operator=(const BaseDialog&) = delete;

    // Each dialog's own way of starting (modal or modeless, with its own
    // conditions).
    virtual bool Run() = 0;
    virtual INT_PTR DlgProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    static INT_PTR StaticDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND GetWindow() const { return _window; }
    std::uint16_t GetTemplateId() const { return _templateId; }

protected:
    // The dialog's end code.
    INT_PTR DoModal();
    // The window, null when it could not be made.
    HWND DoModeless();
    // Forgets the window (after it was destroyed).
    void ForgetWindow() { _window = nullptr; }

private:
    std::uint16_t _templateId;
    HWND _window = nullptr;
};
