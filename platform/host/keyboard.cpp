/*
 * Fakes keyboard and cursor state: a 256-bit set records which virtual keys were marked down, and
 * the cursor always reports the origin.
 */
#include "platform/host/keyboard.h"

#include <bitset>

namespace {
std::bitset<256>& keys() {
    static std::bitset<256> down;
    return down;
}
} // namespace

// Keys outside 0-255 always read as up; a down key returns 0x8000, which is negative as a short.
short GetKeyState(int vk) { return vk >= 0 && vk < 256 && keys()[size_t(vk)] ? short(0x8000) : short(0); }

void SetKeyDown(int vk, bool down) {
    if (vk >= 0 && vk < 256) keys()[size_t(vk)] = down;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = POINT{};
    return TRUE;
}
