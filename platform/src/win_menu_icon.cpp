// The window system's icons and menus (the system menu of a window).
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/windows.h"
#include "win_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Icons
// ---------------------------------------------------------------------------
struct Icon {
    HBITMAP color = 0, mask = 0;
    int width = 0, height = 0;
};

struct IconTable {
    std::mutex lock;
    std::map<HICON, Icon> icons;
    HICON next = 0x7E000001u;  // beside the cursor ids of LoadIconA
};
IconTable& Icons() {
    static IconTable table;
    return table;
}

// Fills `copy` with the top-left width x height pixels of `source`.
HBITMAP CopyBitmap(HBITMAP source, int width, int height, HBITMAP copy) {
    HDC from = CreateCompatibleDC(0), to = CreateCompatibleDC(0);
    const HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------
struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
};

struct MenuTable {
    std::mutex lock;
    std::map<HMENU, std::vector<MenuItem>> menus;
    std::map<HWND, HMENU> systemMenus;
    HMENU next = 0x7D000001u;
};
MenuTable& Menus() {
    static MenuTable table;
    return table;
}

HMENU NewMenuLocked(MenuTable& t, std::vector<MenuItem> items) {
    const HMENU menu = t.next++;
    t.menus[menu] = std::move(items);
    return menu;
}

std::vector<MenuItem> StandardSystemMenu() {
    return {{MF_STRING, UINT(SC_RESTORE), "&Restore"},
            {MF_STRING, UINT(SC_MINIMIZE), "Mi&nimize"},
            {MF_SEPARATOR, 0, ""},
            {MF_STRING, UINT(SC_CLOSE), "&Close"}};
}

// The item `item` names (by position or by command), or null; under the lock.
const MenuItem* FindItem(MenuTable& t, HMENU menu, UINT item, UINT flags) {
    const auto it = t.menus.find(menu);
    if (it == t.menus.end()) return nullptr;
    if (flags & MF_BYPOSITION) return item < it->second.size() ? &it->second[item] : nullptr;
    for (const MenuItem& m : it->second)
        if (!(m.flags & MF_SEPARATOR) && m.id == item) return &m;
    return nullptr;
}

}  // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info || !info->hbmMask) return 0;
    BITMAP bm{};
    if (!GetObjectA(info->hbmMask, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return 0;
    Icon icon{0, 0, int(bm.bmWidth), int(bm.bmHeight)};
    icon.mask = CopyBitmap(info->hbmMask, icon.width, icon.height, CreateBitmap(icon.width, icon.height, 1, 1, nullptr));
    if (info->hbmColor)
        icon.color =
            CopyBitmap(info->hbmColor, icon.width, icon.height, CreateBitmap(icon.width, icon.height, 1, 32, nullptr));
    IconTable& t = Icons();
    std::lock_guard<std::mutex> guard(t.lock);
    const HICON handle = t.next++;
    t.icons[handle] = icon;
    return handle;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON handle) {
    Icon icon;
    {
        IconTable& t = Icons();
        std::lock_guard<std::mutex> guard(t.lock);
        const auto it = t.icons.find(handle);
        if (it == t.icons.end()) return FALSE;
        icon = it->second;
    }
    // A monochrome source maps 0 to the text colour and 1 to the background.
    const COLORREF text = SetTextColor(hdc, RGB(0, 0, 0)), back = SetBkColor(hdc, RGB(255, 255, 255));
    HDC mem = CreateCompatibleDC(hdc);
    const HGDIOBJ old = SelectObject(mem, icon.mask);
    BitBlt(hdc, x, y, icon.width, icon.height, mem, 0, 0, SRCAND);
    if (icon.color) {
        SelectObject(mem, icon.color);
        BitBlt(hdc, x, y, icon.width, icon.height, mem, 0, 0, SRCINVERT);
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    SetTextColor(hdc, text);
    SetBkColor(hdc, back);
    return TRUE;
}

// Icons made here are freed; a cursor id needs nothing.
BOOL DestroyIcon(HICON handle) {
    Icon icon;
    {
        IconTable& t = Icons();
        std::lock_guard<std::mutex> guard(t.lock);
        const auto it = t.icons.find(handle);
        if (it == t.icons.end()) return TRUE;
        icon = it->second;
        t.icons.erase(it);
    }
    DeleteObject(icon.mask);
    if (icon.color) DeleteObject(icon.color);
    return TRUE;
}

HMENU CreatePopupMenu() {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    return NewMenuLocked(t, {});
}

BOOL DestroyMenu(HMENU menu) {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.menus.erase(menu) ? TRUE : FALSE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    if (!IsWindow(hwnd) || !(GetWindowLongA(hwnd, GWL_STYLE) & LONG(WS_SYSMENU))) return 0;
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.systemMenus.find(hwnd);
    if (revert) {
        if (it != t.systemMenus.end()) t.menus[it->second] = StandardSystemMenu();
        return 0;
    }
    if (it != t.systemMenus.end()) return it->second;
    return t.systemMenus[hwnd] = NewMenuLocked(t, StandardSystemMenu());
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.menus.find(menu);
    if (it == t.menus.end()) return FALSE;
    const bool separator = flags & MF_SEPARATOR;
    it->second.push_back({flags, separator ? 0u : UINT(id), separator || !text ? "" : text});
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.menus.find(menu);
    return it == t.menus.end() ? -1 : int(it->second.size());
}

UINT GetMenuItemID(HMENU menu, int pos) {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    const MenuItem* m = pos < 0 ? nullptr : FindItem(t, menu, UINT(pos), MF_BYPOSITION);
    return m ? m->id : 0xFFFFFFFFu;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int max, UINT flags) {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    const MenuItem* m = FindItem(t, menu, item, flags);
    if (!m) return 0;
    if (!text || max <= 0) return int(m->text.size());
    const int n = std::min(int(m->text.size()), max - 1);
    m->text.copy(text, std::size_t(n));
    text[n] = 0;
    return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    const MenuItem* m = FindItem(t, menu, item, flags);
    return m ? (m->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) : 0xFFFFFFFFu;
}

namespace zl::win {
void DropSystemMenu(HWND hwnd) {
    MenuTable& t = Menus();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.systemMenus.find(hwnd);
    if (it == t.systemMenus.end()) return;
    t.menus.erase(it->second);
    t.systemMenus.erase(it);
}
}  // namespace zl::win
