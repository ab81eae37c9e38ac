#pragma once
// Process and file-system services the module asks the platform for: the
// temporary folder, loaded modules, the program's own path, file copies.
#include "platform/host/window.h"

// Copies the temporary folder (with a trailing separator) into buffer; returns
// its length, or 0 when it cannot be obtained or does not fit.
DWORD GetTempPath(DWORD size, MCHAR* buffer);
// A handle of a loaded module by file name; the headless host loads no other
// modules, so only null (this program) gives a handle.
HINSTANCE GetModuleHandle(const MCHAR* name);
// The path of the running program for a null module; 0 on failure.
DWORD GetModuleFileName(HINSTANCE module, MCHAR* buffer, DWORD size);
// Copies a file; with failIfExists set an existing destination is kept.
BOOL CopyFile(const MCHAR* from, const MCHAR* to, BOOL failIfExists);
