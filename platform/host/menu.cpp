/*
 * Emulates menus without a screen. An HMENU points to a heap Menu holding its item vector and is
 * valid only while in a process-wide live set; every call looks handles up there and fails on
 * unknown ones. Submenus are reached through their parent's items, so destroying a menu, or
 * deleting a popup item, frees them recursively. TrackPopupMenu takes its answer from a FIFO of
 * queued commands, rejects commands that are absent, greyed or disabled, and keeps a copy of the
 * items it showed. Resources registered per module and id are rebuilt into fresh menus on each
 * LoadMenu.
 */
#include "platform/host/menu.h"

#include <deque>
#include <map>
#include <set>

namespace {

struct Menu {
    std::vector<MenuItemInfo> items;
};

std::set<HMENU>& liveMenus() {
    static std::set<HMENU> menus;
    return menus;
}

// Only handles in the live set are cast back; a destroyed or foreign pointer yields null.
Menu* menuOf(HMENU m) { return liveMenus().count(m) ? static_cast<Menu*>(m) : nullptr; }

std::deque<UINT>& choices() {
    static std::deque<UINT> queued;
    return queued;
}

std::vector<MenuItemInfo>& lastShown() {
    static std::vector<MenuItemInfo> items;
    return items;
}

// Keyed by module and numeric resource id; each entry lists the bar's popup titles with their
// items in order.
std::map<std::pair<HINSTANCE, int>, std::vector<std::pair<std::wstring, std::vector<MenuItemInfo>>>>& resources() {
    static std::map<std::pair<HINSTANCE, int>, std::vector<std::pair<std::wstring, std::vector<MenuItemInfo>>>> r;
    return r;
}

MenuItemInfo makeItem(UINT flags, UINT_PTR idOrSubmenu, const MCHAR* text) {
    MenuItemInfo item;
    // Only state bits are kept, so MF_BYPOSITION and other flags never end up in the stored item.
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP);
    // A popup stores its handle in submenu and leaves id at 0.
    if (flags & MF_POPUP)
        item.submenu = reinterpret_cast<HMENU>(idOrSubmenu);
    else
        item.id = UINT(idOrSubmenu);
    // A separator never keeps text, even when some is passed.
    if (text && !(flags & MF_SEPARATOR)) item.text = text;
    return item;
}

// The index of an item by command id (searching submenus too) or position.
std::vector<MenuItemInfo>* find(HMENU menu, UINT position, UINT flags, size_t& index) {
    Menu* m = menuOf(menu);
    if (!m) return nullptr;
    // By position only the top level is searched, and an index past the end fails.
    if (flags & MF_BYPOSITION) {
        index = position;
        return position < m->items.size() ? &m->items : nullptr;
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        // Items are checked in order, descending into each popup's submenu as it is reached; the
        // vector returned may belong to a submenu, with index relative to that vector.
        if (!(m->items[i].flags & (MF_SEPARATOR | MF_POPUP)) && m->items[i].id == position) {
            index = i;
            return &m->items;
        }
        // A popup item can carry a command id too (as "Recent Files" does).
        if ((m->items[i].flags & MF_POPUP) && m->items[i].id == position && position != 0) {
            index = i;
            return &m->items;
        }
        if (m->items[i].submenu)
            if (auto* sub = find(m->items[i].submenu, position, flags, index)) return sub;
    }
    return nullptr;
}

HMENU build(const std::vector<MenuItemInfo>& items) {
    HMENU m = CreatePopupMenu();
    // The items are copied as given, submenu handles included.
    menuOf(m)->items = items;
    return m;
}

} // namespace

HMENU CreatePopupMenu() {
    HMENU m = new Menu();
    liveMenus().insert(m);
    return m;
}

BOOL DestroyMenu(HMENU menu) {
    Menu* m = menuOf(menu);
    if (!m) return FALSE;
    // The menu leaves the live set before its submenus are visited, so a handle reached twice is
    // destroyed only once and later calls on it fail.
    liveMenus().erase(menu);
    for (MenuItemInfo& item : m->items)
        if (item.submenu) DestroyMenu(item.submenu);
    delete m;
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const MCHAR* text) {
    Menu* m = menuOf(menu);
    if (!m) return FALSE;
    m->items.push_back(makeItem(flags, idOrSubmenu, text));
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const MCHAR* text) {
    Menu* m = menuOf(menu);
    if (!m) return FALSE;
    size_t at = m->items.size();
    if (flags & MF_BYPOSITION) {
        // (UINT)-1 or any position past the end appends: position 7 in a 3-item menu inserts at
        // index 3.
        at = position == UINT(-1) ? m->items.size() : std::min<size_t>(position, m->items.size());
    } else {
        size_t index = 0;
        // By command, the new item goes at the index find reports; an unknown command appends.
        if (find(menu, position, flags, index)) at = index;
    }
    m->items.insert(m->items.begin() + long(at), makeItem(flags & ~MF_BYPOSITION, idOrSubmenu, text));
    return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    size_t index = 0;
    auto* items = find(menu, position, flags, index);
    if (!items) return FALSE;
    // The item is detached without destroying its submenu.
    items->erase(items->begin() + long(index));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    size_t index = 0;
    auto* items = find(menu, position, flags, index);
    if (!items) return FALSE;
    // Unlike RemoveMenu, this destroys a popup's submenu along with the item.
    if (HMENU sub = (*items)[index].submenu) DestroyMenu(sub);
    items->erase(items->begin() + long(index));
    return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, const MCHAR* text) {
    size_t index = 0;
    auto* items = find(menu, position, flags, index);
    if (!items) return FALSE;
    const UINT id = (*items)[index].id;
    (*items)[index] = makeItem(flags, idOrSubmenu, text);
    // When a popup replaces an item found by command, the old command id is copied over so later
    // by-command lookups still reach it.
    if ((flags & MF_POPUP) && !(flags & MF_BYPOSITION)) (*items)[index].id = id;  // keeps answering to its command
    return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT idOrPosition, UINT flags) {
    size_t index = 0;
    auto* items = find(menu, idOrPosition, flags, index);
    if (!items) return UINT(-1);
    MenuItemInfo& item = (*items)[index];
    const UINT old = item.flags & (MF_GRAYED | MF_DISABLED);
    // Only the grey and disabled bits change: a greyed item passed MF_ENABLED returns MF_GRAYED
    // (1) and becomes selectable.
    item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu* m = menuOf(menu);
    // Returns null for an out-of-range position and for a plain command item, whose submenu is
    // null.
    if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
    return m->items[size_t(position)].submenu;
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = menuOf(menu);
    // -1 marks an unknown handle, distinct from an empty menu's 0.
    return m ? int(m->items.size()) : -1;
}

std::vector<MenuItemInfo> GetMenuItems(HMENU menu) {
    Menu* m = menuOf(menu);
    return m ? m->items : std::vector<MenuItemInfo>{};
}

void RegisterMenuResource(HINSTANCE module, int id,
                          const std::vector<std::pair<std::wstring, std::vector<MenuItemInfo>>>& popups) {
    resources()[{module, id}] = popups;
}

HMENU LoadMenu(HINSTANCE module, const MCHAR* resource) {
    // The resource name pointer carries the integer id; only numeric ids are looked up.
    auto it = resources().find({module, int(reinterpret_cast<std::intptr_t>(resource))});
    if (it == resources().end()) return nullptr;
    // Each load builds new menus, and DestroyMenu on the bar frees its popups too.
    HMENU bar = CreatePopupMenu();
    for (const auto& [title, items] : it->second) {
        HMENU popup = build(items);
        AppendMenu(bar, MF_POPUP, UINT_PTR(popup), title.c_str());
    }
    return bar;
}

UINT TrackPopupMenu(HMENU menu, UINT flags, int, int, int, HWND owner, const RECT*) {
    Menu* m = menuOf(menu);
    if (!m) return 0;
    // The items are copied before the choice is resolved, so they can be inspected even when
    // nothing was chosen.
    lastShown() = m->items;
    UINT choice = 0;
    if (!choices().empty()) {
        // One queued command is consumed per call, oldest first.
        choice = choices().front();
        choices().pop_front();
    }
    // A greyed or disabled command cannot be chosen.
    size_t index = 0;
    // The choice is searched in submenus too; an id missing from the menu, or greyed or disabled,
    // becomes 0.
    if (auto* items = find(menu, choice, MF_BYCOMMAND, index); !items || ((*items)[index].flags & (MF_GRAYED | MF_DISABLED)))
        choice = 0;
    // With TPM_RETURNCMD the command id is the result and nothing is sent.
    if (flags & TPM_RETURNCMD) return choice;
    if (choice && owner) SendMessage(owner, WM_COMMAND, MAKEWPARAM(choice, 0), 0);
    // Otherwise the owner, if any, gets WM_COMMAND with the id in the low word, and the result
    // only says whether something was chosen.
    return choice != 0;
}

void QueueMenuChoice(UINT command) { choices().push_back(command); }

const std::vector<MenuItemInfo>& LastShownMenu() { return lastShown(); }
