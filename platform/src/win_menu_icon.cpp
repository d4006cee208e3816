// The window system's icons and menus (the system menu of a window).
//
// Icons and menus are objects of the process's handle table, so their
// handles are never reused while the 32-bit space lasts, as every other
// handle.  A window's system menu is kept in the window's record and goes
// with the window.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi.h"
#include "platform/windows.h"
#include "handle_ids_internal.h"
#include "win_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Icons
// ---------------------------------------------------------------------------
struct Icon final : zl::KernelObject {
    // The icon's own copies of the bitmaps made in CreateIconIndirect: mask always, colour only
    // when the caller gave one (0 otherwise), both sized width x height.
    HBITMAP color = 0, mask = 0;
    int width = 0, height = 0;
    // Runs when the handle leaves the table, so the copies go with the icon; a colour of 0 is
    // skipped.
    void OnClose() override {
        DeleteObject(mask);
        if (color) DeleteObject(color);
    }
};

// Null when the handle names nothing in the process's handle table or names an object that is not
// an Icon, such as a menu; FindMenu works the same way for menus.
std::shared_ptr<Icon> FindIcon(HICON handle) { return std::dynamic_pointer_cast<Icon>(zl::LookupUserHandle(HANDLE(handle))); }

// Fills `copy` with the top-left width x height pixels of `source`.
HBITMAP CopyBitmap(HBITMAP source, int width, int height, HBITMAP copy) {
    HDC from = CreateCompatibleDC(0), to = CreateCompatibleDC(0);
    const HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    // The old selections are put back before the DCs go, so neither bitmap stays selected into a
    // deleted DC.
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
    // The MF_ bits as given to AppendMenuA; a separator keeps id 0 and empty text.
    UINT flags = 0;
    UINT id = 0;
    std::string text;
};

struct Menu final : zl::KernelObject {
    std::vector<MenuItem> items;
};

// Guards the items of every menu.
std::mutex& MenuLock() {
    // Allocated once and never freed, so the mutex lives until the process ends.
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<Menu> FindMenu(HMENU handle) { return std::dynamic_pointer_cast<Menu>(zl::LookupUserHandle(HANDLE(handle))); }

HMENU NewMenu(std::vector<MenuItem> items) {
    auto menu = std::make_shared<Menu>();
    menu->items = std::move(items);
    // The menu lives in the handle table until DestroyMenu removes its handle.
    return HMENU(zl::InsertUserHandle(std::move(menu)));
}

std::vector<MenuItem> StandardSystemMenu() {
    // Used both when a system menu is first made and when GetSystemMenu reverts one, so both give
    // the same four items.
    return {{MF_STRING, UINT(SC_RESTORE), "&Restore"},
            {MF_STRING, UINT(SC_MINIMIZE), "Mi&nimize"},
            {MF_SEPARATOR, 0, ""},
            {MF_STRING, UINT(SC_CLOSE), "&Close"}};
}

// The item `item` names (by position or by command), or null; under MenuLock.
const MenuItem* FindItem(const Menu* menu, UINT item, UINT flags) {
    if (!menu) return nullptr;
    // By position, separators count: item 2 of the standard system menu is its separator. By
    // command, the first non-separator with that id wins, so a separator's id 0 never matches.
    if (flags & MF_BYPOSITION) return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (const MenuItem& m : menu->items)
        if (!(m.flags & MF_SEPARATOR) && m.id == item) return &m;
    return nullptr;
}

}  // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info || !info->hbmMask) return 0;
    BITMAP bm{};
    // The mask sets the size; a mask with no BITMAP data or a size of zero or less makes no icon.
    if (!GetObjectA(info->hbmMask, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return 0;
    auto icon = std::make_shared<Icon>();
    icon->width = int(bm.bmWidth);
    icon->height = int(bm.bmHeight);
    // The icon copies into bitmaps of its own (1 bit for the mask, 32 for the colour), so the
    // caller may delete its bitmaps afterwards.
    icon->mask = CopyBitmap(info->hbmMask, icon->width, icon->height,
                            CreateBitmap(icon->width, icon->height, 1, 1, nullptr));
    if (info->hbmColor)
        icon->color = CopyBitmap(info->hbmColor, icon->width, icon->height,
                                 CreateBitmap(icon->width, icon->height, 1, 32, nullptr));
    return HICON(zl::InsertUserHandle(std::move(icon)));
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON handle) {
    const std::shared_ptr<Icon> found = FindIcon(handle);
    if (!found) return FALSE;
    const Icon& icon = *found;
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
    // TRUE even for a handle that names no icon.
    if (FindIcon(handle)) zl::RemoveUserHandle(HANDLE(handle));
    return TRUE;
}

HMENU CreatePopupMenu() { return NewMenu({}); }

// FALSE for a handle that is not a menu.
BOOL DestroyMenu(HMENU menu) { return FindMenu(menu) && zl::RemoveUserHandle(HANDLE(menu)) ? TRUE : FALSE; }

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    using namespace zl::win;
    HMENU made = 0;
    {
        // The window lock is taken before MenuLock here; revert resets the existing menu's items
        // in place and returns 0.
        Lock lock(Mutex());
        auto w = Find(hwnd);
        if (!w || !(w->style & WS_SYSMENU)) return 0;
        if (revert) {
            if (auto menu = FindMenu(w->systemMenu)) {
                std::lock_guard<std::mutex> guard(MenuLock());
                menu->items = StandardSystemMenu();
            }
            return 0;
        }
        if (w->systemMenu) return w->systemMenu;
        // Made on first use and kept in the window record; later calls return the same handle
        // until the window drops it.
        made = w->systemMenu = NewMenu(StandardSystemMenu());
    }
    return made;
}

BOOL AppendMenuA(HMENU handle, UINT flags, UINT_PTR id, LPCSTR text) {
    const auto menu = FindMenu(handle);
    if (!menu) return FALSE;
    std::lock_guard<std::mutex> guard(MenuLock());
    const bool separator = flags & MF_SEPARATOR;
    menu->items.push_back({flags, separator ? 0u : UINT(id), separator || !text ? "" : text});
    return TRUE;
}

int GetMenuItemCount(HMENU handle) {
    const auto menu = FindMenu(handle);
    if (!menu) return -1;
    std::lock_guard<std::mutex> guard(MenuLock());
    return int(menu->items.size());
}

UINT GetMenuItemID(HMENU handle, int pos) {
    const auto menu = FindMenu(handle);
    std::lock_guard<std::mutex> guard(MenuLock());
    // A negative position, an unknown handle or a position past the end all give 0xFFFFFFFF.
    const MenuItem* m = pos < 0 ? nullptr : FindItem(menu.get(), UINT(pos), MF_BYPOSITION);
    return m ? m->id : 0xFFFFFFFFu;
}

int GetMenuStringA(HMENU handle, UINT item, LPSTR text, int max, UINT flags) {
    const auto menu = FindMenu(handle);
    std::lock_guard<std::mutex> guard(MenuLock());
    const MenuItem* m = FindItem(menu.get(), item, flags);
    if (!m) return 0;
    // With no buffer the text's length is returned. Otherwise the text is cut to max - 1 chars and
    // terminated: "&Close" with max 4 gives "&Cl" and 3.
    if (!text || max <= 0) return int(m->text.size());
    const int n = std::min(int(m->text.size()), max - 1);
    m->text.copy(text, std::size_t(n));
    text[n] = 0;
    return n;
}

UINT GetMenuState(HMENU handle, UINT item, UINT flags) {
    const auto menu = FindMenu(handle);
    std::lock_guard<std::mutex> guard(MenuLock());
    const MenuItem* m = FindItem(menu.get(), item, flags);
    // Only the grayed, disabled and separator bits are reported.
    return m ? (m->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) : 0xFFFFFFFFu;
}

namespace zl::win {
void DropSystemMenu(HWND hwnd) {
    HMENU menu = 0;
    {
        Lock lock(Mutex());
        // The handle is taken out of the record under the window lock and destroyed only after
        // that lock is released.
        if (auto w = Find(hwnd)) menu = std::exchange(w->systemMenu, HMENU(0));
    }
    if (menu) DestroyMenu(menu);
}
}  // namespace zl::win
