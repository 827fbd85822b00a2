// Modal message boxes. There is no screen here: a box shows nothing and
// returns the answer a test (or an embedding application) scripted for it,
// first scripted first; without a scripted answer it returns the default
// button's (the first button of its set).
#pragma once

#include <string>

#include "platform/win/WindowMessages.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_TASKMODAL = 0x2000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

namespace Xo::Win {
// Queues the answer of the next message box.
void scriptMessageBoxAnswer(int answer);
// Drops scripted answers and forgets the boxes shown.
void resetMessageBoxes();
// Boxes shown since the last reset, and the text of the last one.
int messageBoxesShown();
std::string lastMessageBoxText();
} // namespace Xo::Win
