#pragma once
// The clipboard: one process-wide store holding text or an image (the only
// other format a test needs). Cut, copy and paste of the edit controls use it.
#include <string>

#include "platform/host/maxtypes.h"

enum : UINT { CF_TEXT = 1, CF_BITMAP = 2, CF_UNICODETEXT = 13 };

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// Headless helpers: put text or an (empty) image on the clipboard, read the text.
void SetClipboardText(const std::wstring& text);
void SetClipboardImage();
std::wstring GetClipboardText();
// While set, OpenClipboard fails (another program holds the clipboard).
void SetClipboardBusy(bool busy);
