#pragma once
// The shader menu of the "General" rollout's shader-file controls: clear,
// reset and reload the shader, show or edit its file, and the recently used
// shader files. Built anew each time it is shown.
#include <functional>
#include <string>

#include "platform/host/window.h"
#include "tweaks/tweak.h"
#include "tweaks/tweak_manager.h"

// Shows the menu for object at the screen point (x, y), owned by the
// control's parent window, and carries out the chosen command; resetRuntime
// runs before "Clear" clears the shader. Returns the command carried out, 0
// when the menu was dismissed.
UINT showShaderMenu(TweakManager<OSLTweak>& object, HWND control, int x, int y,
                    const std::function<void()>& resetRuntime);

// The menu label of recent entry i (0 is the newest): "&1. path" to
// "1&0. path" for the first ten, then "11. path" and on.
std::wstring recentFileLabel(int i, const std::wstring& path);
