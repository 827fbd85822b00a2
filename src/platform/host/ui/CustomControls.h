// The host's custom buttons and spinners over the dialog control models,
// and the resources a user interface loads (image lists, cursors) and the
// help it opens, recorded by id so that tests can see them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/Dialogs.h"

using HCURSOR = void*;
using HIMAGELIST = void*;
using HFONT = void*;

inline constexpr int CBT_PUSH = 0;
inline constexpr int CBT_CHECK = 1;

class ICustButton {
public:
    ICustButton(HWND dialog, int id) : _dialog(dialog), _id(id) {}
    void SetType(int type);
    void SetCheck(bool on);
    bool IsChecked() const;
    void Enable(bool on = true);
    void Disable() { Enable(false); }
    bool IsEnabled() const;
    void SetImage(HIMAGELIST images, int out, int in, int disabledOut, int disabledIn, int w, int h);
    void SetTooltip(bool on, const char* text);
    void SetHighlightColor(std::uint32_t color);
    void SetText(const char* text);

private:
    DialogControl* control() const { return GetDialogControl(_dialog, _id); }
    HWND _dialog;
    int _id;
};

class ISpinnerControl {
public:
    ISpinnerControl(HWND dialog, int id) : _dialog(dialog), _id(id) {}
    int GetIVal() const;
    float GetFVal() const;
    void SetValue(float v);
    void Enable(bool on = true);
    void Disable() { Enable(false); }
    bool IsEnabled() const;

private:
    DialogControl* control() const { return GetDialogControl(_dialog, _id); }
    HWND _dialog;
    int _id;
};

// Null when the dialog has no such control.
ICustButton* GetICustButton(HWND dialog, int id);
void ReleaseICustButton(ICustButton* button);
ISpinnerControl* GetISpinner(HWND dialog, int id);
void ReleaseISpinner(ISpinnerControl* spinner);

// Image lists: images added by bitmap resource id (with a mask id).
HIMAGELIST ImageList_Create(int width, int height, int capacity);
int ImageList_AddBitmap(HIMAGELIST list, int bitmapId, int maskId, int count);
int ImageList_Count(HIMAGELIST list);
void ImageList_Destroy(HIMAGELIST list);

// Cursors by resource id (module cursors) or system id (LoadCursorA with a
// null instance); SetCursor records the current one.
HCURSOR LoadCursorA(HINSTANCE instance, int id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
void DestroyCursor(HCURSOR cursor);
// The resource (or system) id of a cursor; -1 for none.
int CursorId(HCURSOR cursor);
bool CursorIsSystem(HCURSOR cursor);

// Fonts: a bold copy of a dialog's font, by weight.
HFONT CreateDialogFont(HWND dialog, int weight);
void DeleteFont(HFONT font);
void SetControlFont(HWND dialog, int id, HFONT font);
int LiveFonts();

// Help: the host's help system opened at a context id; the help id a
// window carries.
void OpenHelp(int contextId);
int LastHelpContext();
void SetWindowContextHelpId(HWND window, int id);
int GetWindowContextHelpId(HWND window);
