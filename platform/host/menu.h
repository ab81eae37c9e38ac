#pragma once
// Headless menus: popup menus with items (id, text, enabled/greyed state,
// separators, submenus), menu resources registered by id, and TrackPopupMenu,
// which has no user to ask: it returns the command queued with
// QueueMenuChoice (0, a dismissed menu, when none is queued) and remembers the
// menu it showed for inspection.
#include <string>
#include <vector>

#include "platform/host/window.h"

enum : UINT {
    MF_STRING = 0x0000,
    MF_ENABLED = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_POPUP = 0x0010,
    MF_SEPARATOR = 0x0800,
    MF_BYCOMMAND = 0x0000,
    MF_BYPOSITION = 0x0400,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_RETURNCMD = 0x0100,
};

// One item as a test sees it.
struct MenuItemInfo {
    UINT id = 0;
    std::wstring text;
    UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP
    HMENU submenu = nullptr;
};

HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const MCHAR* text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const MCHAR* text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// Replaces an item (found by command or position) with a new one.
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const MCHAR* text);
// Returns the previous state, or (UINT)-1 when the item does not exist.
UINT EnableMenuItem(HMENU menu, UINT idOrPosition, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
std::vector<MenuItemInfo> GetMenuItems(HMENU menu);

// Menu resources: a menu bar whose entries are popups, copied on each load.
void RegisterMenuResource(HINSTANCE module, int id, const std::vector<std::pair<std::wstring, std::vector<MenuItemInfo>>>& popups);
HMENU LoadMenu(HINSTANCE module, const MCHAR* resource);

UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
void QueueMenuChoice(UINT command);
// The items of the last menu TrackPopupMenu showed (submenus included by pointer).
const std::vector<MenuItemInfo>& LastShownMenu();
