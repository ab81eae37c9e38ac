#pragma once
// The module's entry points, as the host calls them when it loads the module.
#include "platform/host/classdesc.h"

const MCHAR* LibDescription();
int LibNumberClasses();
// 0: the texture map, 1: the material; null otherwise.
ClassDesc* LibClassDesc(int i);
ULONG LibVersion();
// Reads the recent-files list, once per process.
int LibInitialize();
// Writes the recent-files list back.
int LibShutdown();
