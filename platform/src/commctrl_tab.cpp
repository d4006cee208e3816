// The tab control and the tree view of the common-control stand-ins.
//
// The tab control keeps its tab labels, the selected and the focused tab;
// its tabs form one strip of kTabStripHeight pixels along the top, each
// tab as wide as its label plus 12 pixels, and the display area lies below
// the strip inside a 2-pixel frame.  Selecting a tab with the mouse or with
// TCM_SETCURFOCUS sends TCN_SELCHANGING and TCN_SELCHANGE; keys send
// TCN_KEYDOWN.  The tree view keeps items with parents, texts, lParams and
// an indent, and draws the expanded items one per line.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commctrl_internal.h"

namespace {

// Per-window state of a tab control. labels and params are parallel vectors, and current is the
// selected tab, or -1 only while there are no tabs.
struct TabState {
    std::vector<std::string> labels;
    std::vector<LPARAM> params;
    int current = -1;
    HFONT font = 0;
};

// The label's width in the control's font plus 12 pixels of padding. It takes a DC each time it is
// called.
int LabelWidth(HWND hwnd, const TabState& s, const std::string& label) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, label.c_str(), int(label.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx + 12;
}

// Tabs sit side by side from x=2, so a tab's left edge is the sum of the widths of the tabs before
// it; the rectangle runs from y=2 down to kTabStripHeight. Every call measures all the earlier
// labels again.
RECT TabRect(HWND hwnd, const TabState& s, int index) {
    int x = 2;
    for (int i = 0; i < index; ++i) x += LabelWidth(hwnd, s, s.labels[std::size_t(i)]);
    return RECT{x, 2, x + LabelWidth(hwnd, s, s.labels[std::size_t(index)]), kTabStripHeight};
}

// Selects a tab on the user's behalf. An invalid index or the tab already selected does nothing,
// and a nonzero reply to TCN_SELCHANGING vetoes the change, so TCN_SELCHANGE is sent only after
// current has changed. The result says whether the selection moved.
bool ChangeSelection(HWND hwnd, TabState& s, int index) {
    if (index < 0 || index >= int(s.labels.size()) || index == s.current) return false;
    NMHDR changing{0, 0, TCN_SELCHANGING};
    if (zl::commctrl::NotifyParent(hwnd, &changing) != 0) return false;
    s.current = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NMHDR changed{0, 0, TCN_SELCHANGE};
    zl::commctrl::NotifyParent(hwnd, &changed);
    return true;
}

void PaintTabs(HWND hwnd, TabState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, HBRUSH(COLOR_BTNFACE + 1));
    RECT frame{0, kTabStripHeight, client.right, client.bottom};
    FrameRect(dc, &frame, HBRUSH(COLOR_BTNSHADOW + 1));
    HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < int(s.labels.size()); ++i) {
        RECT r = TabRect(hwnd, s, i);
        if (i == s.current) {
            // The selected tab is drawn two pixels taller and one lower, so it covers the top line
            // of the frame and looks joined to the display area.
            r.top -= 2;
            r.bottom += 1;
            FillRect(dc, &r, HBRUSH(COLOR_BTNFACE + 1));
        }
        // An unselected tab's outline goes one pixel lower to meet the frame; the selected tab's
        // outline stays inside its taller rectangle and is drawn in the text colour.
        RECT outline{r.left, r.top, r.right, i == s.current ? r.bottom : r.bottom + 1};
        FrameRect(dc, &outline, HBRUSH(i == s.current ? COLOR_BTNTEXT + 1 : COLOR_BTNSHADOW + 1));
        DrawTextA(dc, s.labels[std::size_t(i)].c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

LRESULT TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TabState* sp = zl::commctrl::StateFor<TabState>(hwnd, msg);
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    TabState& s = *sp;
    switch (msg) {
        case TCM_INSERTITEMA: {
            const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
            // -1 is the insertion failure result.
            if (item == nullptr) return -1;
            // Out-of-range positions are clamped, so a large wParam appends and a negative one
            // inserts first.
            const int at = std::clamp(int(wParam), 0, int(s.labels.size()));
            s.labels.insert(s.labels.begin() + at,
                            (item->mask & TCIF_TEXT) && item->pszText != nullptr ? item->pszText : "");
            s.params.insert(s.params.begin() + at, (item->mask & TCIF_PARAM) ? item->lParam : 0);
            // The first tab becomes selected. Later inserts at or before the selected tab shift
            // current to keep the same tab: with current 1, inserting at 0 makes it 2.
            if (s.current < 0) s.current = 0;
            else if (s.current >= at && s.labels.size() > 1) ++s.current;
            InvalidateRect(hwnd, nullptr, TRUE);
            return at;
        }
        case TCM_DELETEITEM: {
            const int i = int(wParam);
            if (i < 0 || i >= int(s.labels.size())) return FALSE;
            s.labels.erase(s.labels.begin() + i);
            s.params.erase(s.params.begin() + i);
            // Deleting the selected tab selects the one that takes its place, or the new last tab
            // if it was last; only an empty control is left with no selection.
            if (s.current == i) s.current = s.labels.empty() ? -1 : std::min(i, int(s.labels.size()) - 1);
            else if (s.current > i) --s.current;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            s.labels.clear();
            s.params.clear();
            s.current = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case TCM_GETITEMCOUNT: return LRESULT(s.labels.size());
        case TCM_GETITEMA: {
            auto* item = reinterpret_cast<TCITEMA*>(lParam);
            const int i = int(wParam);
            if (item == nullptr || i < 0 || i >= int(s.labels.size())) return FALSE;
            if (item->mask & TCIF_TEXT) zl::commctrl::CopyText(s.labels[std::size_t(i)], item->pszText, item->cchTextMax);
            if (item->mask & TCIF_PARAM) item->lParam = s.params[std::size_t(i)];
            return TRUE;
        }
        case TCM_SETITEMA: {
            const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
            const int i = int(wParam);
            if (item == nullptr || i < 0 || i >= int(s.labels.size())) return FALSE;
            if ((item->mask & TCIF_TEXT) && item->pszText != nullptr) s.labels[std::size_t(i)] = item->pszText;
            if (item->mask & TCIF_PARAM) s.params[std::size_t(i)] = item->lParam;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TCM_GETCURSEL:
        case TCM_GETCURFOCUS: return s.current;
        case TCM_SETCURSEL: {
            const int old = s.current;
            const int i = int(wParam);
            // Unlike TCM_SETCURFOCUS, this sends no notifications. It returns the previous
            // selection, or -1 for an invalid index.
            if (i < 0 || i >= int(s.labels.size())) return -1;
            s.current = i;
            InvalidateRect(hwnd, nullptr, TRUE);
            return old;
        }
        case TCM_SETCURFOCUS: ChangeSelection(hwnd, s, int(wParam)); return 0;
        case TCM_GETITEMRECT: {
            const int i = int(wParam);
            if (lParam == 0 || i < 0 || i >= int(s.labels.size())) return FALSE;
            *reinterpret_cast<RECT*>(lParam) = TabRect(hwnd, s, i);
            return TRUE;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (r == nullptr) return 0;
            // FALSE turns a window rectangle into the display area inside the strip and the
            // 2-pixel frame; TRUE turns a display area back into a window rectangle by the same
            // amounts.
            if (wParam == FALSE) {
                r->left += 2, r->top += kTabStripHeight + 2, r->right -= 2, r->bottom -= 2;
            } else {
                r->left -= 2, r->top -= kTabStripHeight + 2, r->right += 2, r->bottom += 2;
            }
            return 0;
        }
        // A nonzero lParam asks for a repaint, as in Win32 WM_SETFONT.
        case WM_SETFONT: s.font = HFONT(wParam); if (lParam) InvalidateRect(hwnd, nullptr, TRUE); return 0;
        case WM_GETFONT: return LRESULT(s.font);
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_LBUTTONDOWN: {
            const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            for (int i = 0; i < int(s.labels.size()); ++i) {
                const RECT r = TabRect(hwnd, s, i);
                // Only clicks on a tab take the focus; a click on the strip beside the tabs or on
                // the display area is ignored.
                if (PtInRect(&r, p)) {
                    SetFocus(hwnd);
                    ChangeSelection(hwnd, s, i);
                    break;
                }
            }
            return 0;
        }
        case WM_KEYDOWN: {
            // The parent hears of every key first; Left and Right then move the selection through
            // ChangeSelection, which ignores moves past either end.
            NMTCKEYDOWN key{{0, 0, TCN_KEYDOWN}, WORD(wParam), UINT(lParam)};
            zl::commctrl::NotifyParent(hwnd, &key.hdr);
            if (UINT(wParam) == VK_RIGHT) ChangeSelection(hwnd, s, s.current + 1);
            if (UINT(wParam) == VK_LEFT) ChangeSelection(hwnd, s, s.current - 1);
            return 0;
        }
        case WM_PAINT: PaintTabs(hwnd, s); return 0;
        case WM_ERASEBKGND: return 1;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Tree view
// ---------------------------------------------------------------------------
struct TreeItem {
    // Handle of the parent item, or 0 for a top-level item.
    HTREEITEM parent = 0;
    std::string text;
    LPARAM param = 0;
    // Stored TVIS_ flags such as TVIS_EXPANDED; TVIS_SELECTED is not kept here but comes from
    // TreeState::selected when read.
    UINT state = 0;
};

// Per-window state of a tree view.
struct TreeState {
    // Items are kept in display order, each subtree contiguous right after its parent; SubtreeEnd,
    // the sibling search and painting all depend on that order.
    std::vector<std::pair<HTREEITEM, TreeItem>> items;  // in display order
    // Handles are numbers counted up from 1 and never reused within a window, so 0 always means no
    // item.
    HTREEITEM next = 1;
    HTREEITEM selected = 0;
    int indent = 19;
    HFONT font = 0;
};

// A linear search; -1 for a handle the tree does not hold.
int IndexOf(const TreeState& s, HTREEITEM h) {
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if (s.items[i].first == h) return int(i);
    }
    return -1;
}

HTREEITEM ParentOf(const TreeState& s, HTREEITEM h) {
    const int i = IndexOf(s, h);
    // An unknown handle yields 0, which ends the parent walks in Depth and Shown.
    return i < 0 ? 0 : s.items[std::size_t(i)].second.parent;
}

// The number of ancestors, 0 for a top-level item.
int Depth(const TreeState& s, HTREEITEM h) {
    int d = 0;
    for (HTREEITEM p = ParentOf(s, h); p != 0; p = ParentOf(s, p)) ++d;
    return d;
}

// An item is drawn only when all its ancestors are expanded; a top-level item always is.
bool Shown(const TreeState& s, HTREEITEM h) {
    for (HTREEITEM p = ParentOf(s, h); p != 0; p = ParentOf(s, p)) {
        const int i = IndexOf(s, p);
        if (i < 0 || !(s.items[std::size_t(i)].second.state & TVIS_EXPANDED)) return false;
    }
    return true;
}

// Index just past the last descendant of the item at i.
int SubtreeEnd(const TreeState& s, int i) {
    // Because descendants follow their item contiguously, the subtree ends at the first later item
    // that is not deeper.
    const int depth = Depth(s, s.items[std::size_t(i)].first);
    int j = i + 1;
    while (j < int(s.items.size()) && Depth(s, s.items[std::size_t(j)].first) > depth) ++j;
    return j;
}

void DeleteSubtree(TreeState& s, HTREEITEM h) {
    // TVI_ROOT or 0 empties the whole tree; handle numbering still goes on from next.
    if (h == TVI_ROOT || h == 0) {
        s.items.clear();
        s.selected = 0;
        return;
    }
    const int i = IndexOf(s, h);
    if (i < 0) return;
    const int end = SubtreeEnd(s, i);
    // A selection inside the removed subtree is cleared; no notification is sent for it.
    for (int k = i; k < end; ++k) {
        if (s.items[std::size_t(k)].first == s.selected) s.selected = 0;
    }
    s.items.erase(s.items.begin() + i, s.items.begin() + end);
}

LRESULT TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TreeState* sp = zl::commctrl::StateFor<TreeState>(hwnd, msg);
    if (sp == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
    TreeState& s = *sp;
    switch (msg) {
        case TVM_INSERTITEMA: {
            const auto* insert = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
            if (insert == nullptr) return 0;
            // TVI_ROOT is stored as a parent of 0, making the item top-level.
            const HTREEITEM parent = insert->hParent == TVI_ROOT ? 0 : insert->hParent;
            int at = int(s.items.size());
            if (parent != 0) {
                const int p = IndexOf(s, parent);
                if (p < 0) return 0;
                // Under a parent, TVI_FIRST places the item right after the parent and any other
                // value places it after the parent's whole subtree, keeping subtrees contiguous.
                // An unknown parent fails with 0.
                at = insert->hInsertAfter == TVI_FIRST ? p + 1 : SubtreeEnd(s, p);
            } else if (insert->hInsertAfter == TVI_FIRST) {
                // At the top level, TVI_FIRST inserts at the very start and any other value
                // appends.
                at = 0;
            }
            TreeItem item;
            item.parent = parent;
            item.text = (insert->item.mask & TVIF_TEXT) && insert->item.pszText != nullptr ? insert->item.pszText : "";
            item.param = (insert->item.mask & TVIF_PARAM) ? insert->item.lParam : 0;
            // Only the state bits named in stateMask are taken.
            item.state = (insert->item.mask & TVIF_STATE) ? (insert->item.state & insert->item.stateMask) : 0;
            const HTREEITEM h = s.next++;
            s.items.insert(s.items.begin() + at, {h, item});
            InvalidateRect(hwnd, nullptr, TRUE);
            return LRESULT(h);
        }
        case TVM_DELETEITEM:
            // The handle to delete comes in lParam.
            DeleteSubtree(s, HTREEITEM(lParam));
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case TVM_GETCOUNT: return LRESULT(s.items.size());
        case TVM_GETINDENT: return s.indent;
        // A negative indent is stored as 0; painting still steps at least 8 pixels per level.
        case TVM_SETINDENT: s.indent = std::max(int(wParam), 0); InvalidateRect(hwnd, nullptr, TRUE); return 0;
        case TVM_EXPAND: {
            const int i = IndexOf(s, HTREEITEM(lParam));
            if (i < 0) return FALSE;
            UINT& state = s.items[std::size_t(i)].second.state;
            // Only the low two bits select the action; other values leave the state alone but
            // still return TRUE.
            const UINT action = UINT(wParam) & 3;
            if (action == TVE_EXPAND) state |= TVIS_EXPANDED;
            else if (action == TVE_COLLAPSE) state &= ~TVIS_EXPANDED;
            else if (action == TVE_TOGGLE) state ^= TVIS_EXPANDED;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TVM_SELECTITEM: {
            const HTREEITEM h = HTREEITEM(lParam);
            // 0 is accepted and clears the selection; any other unknown handle fails.
            if (h != 0 && IndexOf(s, h) < 0) return FALSE;
            NMTREEVIEWA nm{};
            nm.hdr.code = TVN_SELCHANGEDA;
            nm.itemOld.hItem = s.selected;
            nm.itemNew.hItem = h;
            s.selected = h;
            InvalidateRect(hwnd, nullptr, TRUE);
            // TVN_SELCHANGEDA is sent even when the handle equals the old selection.
            zl::commctrl::NotifyParent(hwnd, &nm.hdr);
            return TRUE;
        }
        case TVM_GETNEXTITEM: {
            const HTREEITEM h = HTREEITEM(lParam);
            switch (UINT(wParam)) {
                // The first item in display order, which is always top-level.
                case TVGN_ROOT: return s.items.empty() ? 0 : LRESULT(s.items.front().first);
                case TVGN_CARET: return LRESULT(s.selected);
                case TVGN_PARENT: return LRESULT(ParentOf(s, h));
                case TVGN_CHILD: {
                    const HTREEITEM parent = h == TVI_ROOT ? 0 : h;
                    // The first match in display order is the first child. TVI_ROOT asks for the
                    // first top-level item.
                    for (const auto& [handle, item] : s.items) {
                        if (item.parent == parent) return LRESULT(handle);
                    }
                    return 0;
                }
                case TVGN_NEXT:
                case TVGN_PREVIOUS: {
                    const HTREEITEM parent = ParentOf(s, h);
                    const int i = IndexOf(s, h);
                    if (i < 0) return 0;
                    const int step = UINT(wParam) == TVGN_NEXT ? 1 : -1;
                    // The scan steps through the list for the next item with the same parent and
                    // stops at a shallower item, the end of the enclosing subtree, so an item's
                    // own descendants are skipped over.
                    for (int j = i + step; j >= 0 && j < int(s.items.size()); j += step) {
                        if (s.items[std::size_t(j)].second.parent == parent) return LRESULT(s.items[std::size_t(j)].first);
                        if (Depth(s, s.items[std::size_t(j)].first) < Depth(s, h)) break;
                    }
                    return 0;
                }
                default: return 0;
            }
        }
        case TVM_GETITEMA:
        case TVM_SETITEMA: {
            auto* item = reinterpret_cast<TVITEMA*>(lParam);
            if (item == nullptr) return FALSE;
            const int i = IndexOf(s, item->hItem);
            if (i < 0) return FALSE;
            TreeItem& t = s.items[std::size_t(i)].second;
            if (msg == TVM_GETITEMA) {
                if (item->mask & TVIF_TEXT) zl::commctrl::CopyText(t.text, item->pszText, item->cchTextMax);
                if (item->mask & TVIF_PARAM) item->lParam = t.param;
                if (item->mask & TVIF_STATE) item->state = t.state | (item->hItem == s.selected ? TVIS_SELECTED : 0);
            } else {
                if ((item->mask & TVIF_TEXT) && item->pszText != nullptr) t.text = item->pszText;
                if (item->mask & TVIF_PARAM) t.param = item->lParam;
                // Only the bits named in stateMask are replaced, so setting TVIS_EXPANDED with
                // that mask leaves other flags unchanged.
                if (item->mask & TVIF_STATE) t.state = (t.state & ~item->stateMask) | (item->state & item->stateMask);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return TRUE;
        }
        case WM_SETFONT: s.font = HFONT(wParam); return 0;
        case WM_GETFONT: return LRESULT(s.font);
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, HBRUSH(COLOR_WINDOW + 1));
            HGDIOBJ old = SelectObject(dc, zl::commctrl::FontOrDefault(s.font));
            TEXTMETRICA tm{};
            GetTextMetricsA(dc, &tm);
            SetBkMode(dc, TRANSPARENT);
            int y = 2;
            for (const auto& [h, item] : s.items) {
                if (!Shown(s, h)) continue;
                // Rows are one font line plus two pixels high, from y=2, and indented by depth
                // times the indent (at least 8); collapsed subtrees take no space.
                RECT r{2 + Depth(s, h) * std::max(s.indent, 8), y, client.right, y + tm.tmHeight + 2};
                if (h == s.selected) FillRect(dc, &r, HBRUSH(COLOR_HIGHLIGHT + 1));
                SetTextColor(dc, GetSysColor(h == s.selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                DrawTextA(dc, item.text.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
                y = r.bottom;
            }
            SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

namespace zl::commctrl {
// Window procedures returned for registering the tab and tree view window classes.
WNDPROC TabWindowProc() { return TabProc; }
WNDPROC TreeWindowProc() { return TreeProc; }
}  // namespace zl::commctrl
