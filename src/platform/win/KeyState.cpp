/*
 * Keeps one atomic byte per key code in a table shared by the whole process, where setKeyDown and
 * pressKey set state bits and GetAsyncKeyState turns them into its result bits.
 */
#include "platform/win/KeyState.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace {

constexpr std::uint8_t kDown = 1;
constexpr std::uint8_t kPressed = 2;

std::array<std::atomic<std::uint8_t>, 256>& keys() {
    static std::array<std::atomic<std::uint8_t>, 256> k{};
    return k;
}

bool valid(int vk) { return vk >= 0 && vk < 256; }

} // namespace

short GetAsyncKeyState(int virtualKey) {
    if (!valid(virtualKey)) return 0;
    // Reading and clearing in one atomic step reports a press to a single query: a held key holds
    // 3, then 1, so it answers 0x8001 first and 0x8000 next.
    const std::uint8_t s = keys()[virtualKey].fetch_and(static_cast<std::uint8_t>(~kPressed));
    short result = 0;
    if (s & kDown) result = static_cast<short>(result | static_cast<short>(0x8000));
    if (s & kPressed) result = static_cast<short>(result | 0x0001);
    return result;
}

namespace Xo::Win {

void setKeyDown(int virtualKey, bool down) {
    if (!valid(virtualKey)) return;
    if (down)
        keys()[virtualKey].store(kDown | kPressed);
    else
        keys()[virtualKey].fetch_and(static_cast<std::uint8_t>(~kDown));
}

void pressKey(int virtualKey) {
    if (!valid(virtualKey)) return;
    keys()[virtualKey].fetch_or(kPressed);
}

void resetKeys() {
    for (auto& k : keys()) k.store(0);
}

} // namespace Xo::Win
