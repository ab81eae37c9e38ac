#pragma once
// The module's dialog, menu and string resources: the "Quick Shader" and
// "Compiler Output" rollouts, the shader menu with its edit and history
// popups, and the rollout titles.
#include "platform/host/maxtypes.h"

// The module the resources belong to.
HINSTANCE dialogModule();
// Registers the resources with the host once; later calls do nothing.
void registerDialogResources();
