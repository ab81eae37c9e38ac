/*
 * Simulates font and device-context calls without a display. A font handle is a heap copy of its
 * LOGFONT, issued only for faces in a replaceable list. Each handle is recorded in a set, so
 * DeleteObject and GetFontDescription reject handles never issued. GetDC hands back one static
 * dummy, and the only capability it answers is 96 pixels per logical inch.
 */
#include "platform/host/gdi.h"

#include <cmath>
#include <cwchar>
#include <set>

namespace {

std::vector<std::wstring>& installed() {
    static std::vector<std::wstring> faces{L"Consolas", L"Courier New", L"MS Shell Dlg", L"Arial"};
    return faces;
}

std::set<HFONT>& liveFonts() {
    static std::set<HFONT> fonts;
    return fonts;
}

// Its address serves as the single screen DC that GetDC returns for every window.
int screenDC;

} // namespace

void SetInstalledFonts(const std::vector<std::wstring>& faces) { installed() = faces; }

HFONT CreateFontIndirect(const LOGFONT* font) {
    if (!font) return nullptr;
    const std::wstring face = font->lfFaceName;
    bool known = false;
    // Face names must match an installed entry exactly, case included.
    for (const std::wstring& f : installed()) known |= f == face;
    if (!known) return nullptr;
    HFONT h = new LOGFONT(*font);
    liveFonts().insert(h);
    return h;
}

HFONT CreateFont(int height, int width, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD charSet, DWORD,
                 DWORD, DWORD, DWORD pitchAndFamily, const MCHAR* face) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfCharSet = BYTE(charSet);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    // At most LF_FACESIZE-1 characters are copied, so the zero-initialized last element keeps the
    // name terminated.
    if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL DeleteObject(HGDIOBJ object) {
    // Only handles in the live font set are freed; any other handle returns FALSE and is left
    // alone.
    if (!liveFonts().erase(object)) return FALSE;
    delete static_cast<LOGFONT*>(object);
    return TRUE;
}

bool GetFontDescription(HFONT font, LOGFONT& out) {
    if (!liveFonts().count(font)) return false;
    out = *static_cast<LOGFONT*>(font);
    return true;
}

HDC GetDC(HWND) { return &screenDC; }
int ReleaseDC(HWND, HDC) { return 1; }
int GetDeviceCaps(HDC, int index) { return index == LOGPIXELSY ? 96 : 0; }

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // The product is formed in double so a*b cannot overflow int, and llround rounds halves away
    // from zero: MulDiv(10, 96, 72) is 13.33, giving 13, and MulDiv(-3, 1, 2) is -1.5, giving -2.
    return int(std::llround(double(a) * double(b) / double(c)));
}
