// Choice: the combo box component.
//
// Items and the selection live in items_ / selectedIndex_ until the window
// exists and in the combo box afterwards.  The combo box is subclassed, so
// its messages become events of the Choice; keys other than TAB, RETURN and
// ESC go back to the combo box unhandled.  The Choice's placement gives the
// component window the closed box's height and the combo box the whole
// requested height (the room of its list).
#include <algorithm>
#include <cstring>

#include "platform/commctrl.h"
#include "toolkit/choice.h"
#include "toolkit/palette.h"

using namespace toolkit::base;

namespace toolkit {

// horizontalExtent_ 0 skips CB_SETHORIZONTALEXTENT, and widthChars_ 0 counts as 10 characters in
// getPreferredSize. editable_ nonzero gives an editable box, but only the value 1 allows
// auto-completion.
Choice::Choice(int horizontalExtent, int widthChars, int editable)
    : horizontalExtent_(horizontalExtent), widthChars_(widthChars), editable_(editable) {}

Choice::~Choice() { destroyWindow(); }

// The component window comes first and the combo box is made as its child, only when none exists
// yet. Then the buffered items and selection are copied in and items_ is cleared, so from here on
// the box alone holds them. Returns applyStoredEnabled's result.
int Choice::create(HWND parentWindow) {
    if (parentWindow == 0 || !IsWindow(parentWindow)) return 0;
    InitCommonControls();
    if (!createWindow(parentWindow, WS_CHILD | WS_VISIBLE | WS_TABSTOP)) return 0;
    if (control_ == 0 || !IsWindow(control_)) {
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_GROUP | WS_TABSTOP | CBS_AUTOHSCROLL |
                            (editable_ != 0 ? CBS_DROPDOWN : CBS_DROPDOWNLIST) | (sorted == 1 ? CBS_SORT : 0);
        // Made with zero size; setBounds, moveWindow or deferBounds size it.
        control_ = CreateWindowExA(0, "ComboBox", "", style, 0, 0, 0, 0, ownWindow(), 0, 0, nullptr);
        if (control_ != 0) wrapper_->subclassControl(control_);
    }
    // Takes the parent's font, or handle 0 when there is no parent.
    setFontHandle(parent_ != nullptr ? parent_->getFont() : 0);
    if (!bothWindows()) return 0;
    if (horizontalExtent_ != 0) SendMessageA(control_, CB_SETHORIZONTALEXTENT, WPARAM(horizontalExtent_), 0);
    for (const std::string& item : items_) SendMessageA(control_, CB_ADDSTRING, 0, LPARAM(item.c_str()));
    // A selectedIndex_ of -1 leaves nothing selected.
    SendMessageA(control_, CB_SETCURSEL, WPARAM(selectedIndex_), 0);
    items_.clear();
    return applyStoredEnabled();
}

// With both windows, returns the box's index for the new item. While still buffering, it returns
// -1. A null text is stored as an empty string.
int Choice::addItem(const char* text) {
    if (bothWindows()) return int(SendMessageA(control_, CB_ADDSTRING, 0, LPARAM(text != nullptr ? text : "")));
    items_.emplace_back(text != nullptr ? text : "");
    return -1;
}

int Choice::itemCount() const {
    return bothWindows() ? int(SendMessageA(control_, CB_GETCOUNT, 0, 0)) : int(items_.size());
}

int Choice::getSelectedIndex() const {
    return bothWindows() ? int(SendMessageA(control_, CB_GETCURSEL, 0, 0)) : selectedIndex_;
}

void Choice::select(int index) {
    if (bothWindows()) SendMessageA(control_, CB_SETCURSEL, WPARAM(index), 0);
    else selectedIndex_ = index;
}

// With windows, CB_SELECTSTRING finds the first item that begins with text, ignoring case, and
// selectedIndex_ gets its index or CB_ERR. While buffering, only an exact match counts, and with
// no match selectedIndex_ is left unchanged.
void Choice::selectText(const char* text) {
    if (text == nullptr) return;
    if (bothWindows()) {
        selectedIndex_ = int(SendMessageA(control_, CB_SELECTSTRING, WPARAM(-1), LPARAM(text)));
        return;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == text) {
            selectedIndex_ = int(i);
            return;
        }
    }
}

StringBuffer Choice::getItemText(int index) const {
    if (bothWindows()) {
        // CB_GETLBTEXTLEN answers CB_ERR for a bad index, which gives "". Otherwise one more byte
        // is allowed for the terminator.
        const LRESULT n = SendMessageA(control_, CB_GETLBTEXTLEN, WPARAM(index), 0);
        if (n < 0) return StringBuffer("");
        std::string text(std::size_t(n) + 1, '\0');
        if (SendMessageA(control_, CB_GETLBTEXT, WPARAM(index), LPARAM(text.data())) < 0) return StringBuffer("");
        return StringBuffer(text.c_str());
    }
    if (index < 0 || index >= int(items_.size())) return StringBuffer("");
    return StringBuffer(items_[std::size_t(index)].c_str());
}

StringBuffer Choice::getSelectedText() const {
    const int index = getSelectedIndex();
    return index < 0 ? StringBuffer("") : getItemText(index);
}

// (0, -1) selects the whole edit text, and (n, -1) runs from n to its end.
void Choice::setEditSelection(int start, int end) {
    if (!bothWindows()) return;
    SendMessageA(control_, CB_SETEDITSEL, 0, LPARAM(MAKELONG(WORD(start), WORD(end))));
}

// For typed "ap" and items "Banana", "Apple", i=1 matches: "Apple" has length 5 >= 2, and "ap"
// equals "Ap" ignoring case. The item is selected and the edit selection runs from 2 to the end,
// so the added "ple" is highlighted and the next key replaces it. The first match in box order
// wins.
void Choice::complete() {
    const StringBuffer typed = getText();
    if (typed.isEmpty()) return;
    const int n = typed.length();
    const int count = itemCount();
    for (int i = 0; i < count; ++i) {
        const StringBuffer item = getItemText(i);
        if (item.length() >= n && compareNoCaseN(typed.c_str(), item.c_str(), n) == 0) {
            selectText(item.c_str());
            setEditSelection(n, -1);
            return;
        }
    }
}

int Choice::processEvent(ToolkitEvent* event) {
    if (event == nullptr) return 0;
    // Events from other components are answered 1 with no action taken.
    if (event->source != this) return 1;
    switch (event->type) {
        case TE_KEY_DOWN:
            if (event->detail1 == int(VK_TAB) || event->detail1 == int(VK_RETURN) || event->detail1 == int(VK_ESCAPE)) {
                return cXComponent::processEvent(event);
            }
            return 1;
        case TE_FOCUS_GAINED:
            // The box's own notification of the focus follows.
            givenBack_ = event->detail1 != 0 && focusLeft_;
            return 1;
        case TE_COMMAND: {
            // The notification code is the low 16 bits of detail5.
            const int code = event->detail5 & 0xFFFF;
            if (code == CBN_SETFOCUS) {
                // Given back after a box, the field goes on where the user
                // left it; arriving anew, its whole text is selected.
                if (!givenBack_) setEditSelection(0, -1);
                // Both flags are cleared, so the next arrival of the focus is judged afresh.
                givenBack_ = focusLeft_ = false;
                return 1;
            }
            if (code == CBN_KILLFOCUS) {
                // The field keeps its selection, unseen while the box has no
                // focus: keys typed for it before a box took the focus act
                // on it as if the box had not been.
                focusLeft_ = true;
                // The owner learns that the box lost the focus (an open
                // in-place edit ends with it).
                return parent_ != nullptr ? std::max(parent_->processEvent(event), 1) : 1;
            }
            // Completion runs only when autoComplete is set and editable_ is exactly 1.
            if (code == CBN_EDITCHANGE && autoComplete && editable_ == 1) {
                complete();
                return 1;
            }
            return cXComponent::processEvent(event);
        }
        case TE_NOTIFY: return cXComponent::processEvent(event);
        default: return 1;
    }
}

// Draws owner-drawn items. Returns 0 for anything that is not this box's WM_DRAWITEM with item
// data, and 1 undrawn when neither low bit of CtlType is set.
int Choice::notify(ToolkitEvent* event) {
    if (event == nullptr || event->source != this || event->detail5 != int(WM_DRAWITEM) || event->detail7 == 0) return 0;
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(event->detail7);
    if ((item->CtlType & 3) == 0) return 1;
    if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT && item->itemAction != ODA_FOCUS) return 0;
    // The item is filled with palette colour 7. For rcItem (0,0,100,20), a selected item gets a
    // frame at (2,2,98,18) and text at (4,4,96,16); an unselected item's text also lands at
    // (4,4,96,16).
    FillRectIndexed(item->hDC, item->rcItem, 7);
    RECT text = item->rcItem;
    if (item->itemState & ODS_SELECTED) {
        RECT frame = item->rcItem;
        InflateRect(&frame, -2, -2);
        FrameRectIndexed(item->hDC, frame, 0);
        text = frame;
        InflateRect(&text, -2, -2);
    } else {
        InflateRect(&text, -4, -4);
    }
    const StringBuffer label = getItemText(int(item->itemID));
    DrawTextIndexed(item->hDC, getFont(), DT_VCENTER, label.c_str(), text.left, text.top, text.right, text.bottom, 7, 0,
                    TRANSPARENT, 0);
    event->consumed = 1;
    return 1;
}

int Choice::eraseBackground(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    RECT client{};
    GetClientRect(getOuterWindow(), &client);
    // detail1 carries the device context, and the whole client area of the outer window is filled
    // with colour 7.
    FillRectIndexed(HDC(event->detail1), client, 7);
    event->consumed = 1;
    return 1;
}

int Choice::transferFocus(HWND from) {
    if (parent_ == nullptr) return 0;
    // Focus leaving the outer window is reported as leaving the combo box.
    return parent_->transferFocus(from == getOuterWindow() ? control_ : from);
}

// The result is cached once both sides are nonzero, and nothing here clears the cache, so items
// added later do not change it. With 10 characters, an average width of 7 and a scroll bar of 17,
// the width is 70+34=104 (clamped to 20..250). With 3 items 16 high, the height is 48+68=116
// (clamped to 100..200). If there is no DC, {20,100} is returned uncached.
SIZE Choice::getPreferredSize(int, int, int, int) {
    if (cachedSize_.cx != 0 && cachedSize_.cy != 0) return cachedSize_;
    HDC dc = GetDC(0);
    if (dc == 0) return SIZE{20, 100};
    HGDIOBJ old = SelectObject(dc, getFont() != 0 ? HGDIOBJ(getFont()) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    const int scroll = GetSystemMetrics(SM_CXVSCROLL);
    const int width = std::clamp((widthChars_ != 0 ? widthChars_ : 10) * tm.tmAveCharWidth + 2 * scroll, 20, 250);
    const int height = std::clamp(itemCount() * tm.tmHeight + 4 * scroll, 100, 200);
    cachedSize_ = SIZE{width, height};
    return cachedSize_;
}

// Gives the closed box's height. For "A" 16 high, a descent of 4 and an edge of 2, the height is
// 16+8+4=28. A CBS_OWNERDRAWFIXED box adds 3 edges, giving 34.
SIZE Choice::getMinimumSize() {
    const int width = getPreferredSize(0, 0, 0, 0).cx;
    HDC dc = GetDC(0);
    if (dc == 0) return SIZE{width, GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CYEDGE)};
    HGDIOBJ old = SelectObject(dc, getFont() != 0 ? HGDIOBJ(getFont()) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    RECT r{0, 0, 0, 0};
    DrawTextA(dc, "A", 1, &r, DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    int height = (r.bottom - r.top) + 2 * tm.tmDescent + 2 * GetSystemMetrics(SM_CYEDGE);
    if (control_ != 0 && (GetWindowLongA(control_, GWL_STYLE) & LONG(CBS_OWNERDRAWFIXED)) != 0) {
        height += 3 * GetSystemMetrics(SM_CYEDGE);
    }
    return SIZE{width, height};
}

// With cy=150 and a closed height of 28, the component window is 28 tall and the combo box, at
// (0,0) inside it, is 150 tall, leaving room for its list.
int Choice::setBounds(int x, int y, int cx, int cy, int forceMove, int redrawFlag) {
    const int closed = getMinimumSize().cy;
    const int r = cXComponent::setBounds(x, y, cx, closed, forceMove, redrawFlag);
    if (control_ != 0) SetWindowPos(control_, 0, 0, 0, cx, cy, SWP_NOZORDER | (redrawFlag ? 0 : SWP_NOREDRAW));
    return r;
}

int Choice::moveWindow(int x, int y, int cx, int cy, int repaintFlag) {
    const int closed = getMinimumSize().cy;
    const int r = cXComponent::moveWindow(x, y, cx, closed, repaintFlag);
    if (control_ != 0) MoveWindow(control_, 0, 0, cx, cy, repaintFlag);
    return r;
}

// The batch resizes only the combo box; moveWindow moves the component window at once. bounds_
// then records the full requested height.
void Choice::deferBounds(HDWP* batch, int x, int y, int cx, int cy, int) {
    if (!bothWindows()) return;
    if (batch != nullptr && *batch != 0) *batch = DeferWindowPos(*batch, control_, 0, 0, 0, cx, cy, SWP_NOZORDER);
    moveWindow(x, y, cx, cy, 1);
    bounds_ = RECT{x, y, x + cx, y + cy};
}

}  // namespace toolkit
