#pragma once
// Fonts and device contexts, headless: a font is created for any face the host
// knows ("Consolas", "Courier New", "MS Shell Dlg", "Arial"; the set can be
// changed for tests) and the screen reports 96 pixels per logical inch.
#include <string>
#include <vector>

#include "platform/host/window.h"

using HDC = void*;
using HGDIOBJ = void*;

enum : int { LOGPIXELSY = 90, LF_FACESIZE = 32 };

struct LOGFONT {
    long lfHeight = 0;
    long lfWidth = 0;
    long lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfCharSet = 0;
    BYTE lfPitchAndFamily = 0;
    MCHAR lfFaceName[LF_FACESIZE] = {};
};

HFONT CreateFontIndirect(const LOGFONT* font);
// Null when the face is not installed.
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, const MCHAR* face);
BOOL DeleteObject(HGDIOBJ object);
// The description a font was made from; false for an unknown handle.
bool GetFontDescription(HFONT font, LOGFONT& out);
void SetInstalledFonts(const std::vector<std::wstring>& faces);

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
int GetDeviceCaps(HDC dc, int index);
// a * b / c rounded to the nearest integer; -1 when c is 0.
int MulDiv(int a, int b, int c);
