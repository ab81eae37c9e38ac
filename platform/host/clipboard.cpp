/*
 * Keeps the clipboard in one lazily created, process-wide Store. Text and image exclude each
 * other, and the open and busy flags affect only OpenClipboard: the setters and the reader never
 * check them.
 */
#include "platform/host/clipboard.h"

namespace {
struct Store {
    std::wstring text;
    bool hasText = false;
    bool hasImage = false;
    bool busy = false;
    bool open = false;
};
Store& store() {
    static Store s;
    return s;
}
} // namespace

BOOL OpenClipboard(HWND) {
    // Fails while a test marks the clipboard busy or while it is already open, so a second open
    // without a close returns FALSE.
    if (store().busy || store().open) return FALSE;
    store().open = true;
    return TRUE;
}

BOOL CloseClipboard() {
    // Reports whether the clipboard was open, so a close without an open returns FALSE.
    const bool was = store().open;
    store().open = false;
    return was;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    // Both text formats report the single stored text.
    if (format == CF_TEXT || format == CF_UNICODETEXT) return store().hasText;
    if (format == CF_BITMAP) return store().hasImage;
    return FALSE;
}

void SetClipboardText(const std::wstring& text) {
    store().text = text;
    store().hasText = true;
    store().hasImage = false;
}

void SetClipboardImage() {
    store().text.clear();
    store().hasText = false;
    store().hasImage = true;
}

std::wstring GetClipboardText() { return store().hasText ? store().text : std::wstring(); }

void SetClipboardBusy(bool busy) { store().busy = busy; }
