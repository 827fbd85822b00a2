// Asynchronous key-state query. There is no keyboard here: every key is up
// unless a test (or an embedding application) says otherwise.
#pragma once

inline constexpr int VK_ESCAPE = 0x1B;

// Bit 0x8000 of the result: the key is down now. Bit 0x0001: the key was
// pressed since the previous query of that key (the query clears it).
// Key codes outside 0..255 always answer 0.
short GetAsyncKeyState(int virtualKey);

namespace Xo::Win {

// Puts a key down or up. Putting it down also marks it as pressed since
// the last query.
void setKeyDown(int virtualKey, bool down);

// Marks a key as pressed and released again since the last query.
void pressKey(int virtualKey);

// All keys up, no presses pending.
void resetKeys();

} // namespace Xo::Win
