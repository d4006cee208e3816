// The message box: a modal dialog with a caption, an icon, the text and the
// buttons of its MB_ type, built from the plain dialog controls.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/gdi.h"
#include "platform/windows.h"

namespace {

struct BoxButton {
    int id;
    const char* text;
};

std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
        default: return {{IDOK, "OK"}};
    }
}

// The icon of an MB_ICON style: a coloured disc with its sign.
struct BoxIcon {
    COLORREF disc;
    const char* sign;
};
bool IconOf(UINT type, BoxIcon* icon) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: *icon = {RGB(208, 0, 0), "X"}; return true;
        case MB_ICONQUESTION: *icon = {RGB(0, 64, 192), "?"}; return true;
        case MB_ICONWARNING: *icon = {RGB(240, 192, 0), "!"}; return true;
        case MB_ICONINFORMATION: *icon = {RGB(0, 64, 192), "i"}; return true;
        default: return false;
    }
}

// Posted to the box as its loop starts: the hook runs once the box is up.
constexpr UINT kBoxShown = WM_USER + 0x3F02;

constexpr int kMargin = 12, kIconSize = 32, kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;

struct Box {
    UINT type = 0;
    std::vector<BoxButton> buttons;
};

std::function<void(HWND)>& Hook() {
    static std::function<void(HWND)> hook;
    return hook;
}
std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

void PaintIcon(HWND box, UINT type) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(box, &ps);
    BoxIcon icon;
    if (IconOf(type, &icon)) {
        const HBRUSH disc = CreateSolidBrush(icon.disc);
        const HGDIOBJ oldBrush = SelectObject(dc, disc), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(disc);
        RECT r{kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize};
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DrawTextA(dc, icon.sign, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, oldFont);
    }
    EndPaint(box, &ps);
}

// A button of the box ends it with its id; closing it answers Cancel when
// it has a Cancel button, else its only button (an OK box).
INT_PTR BoxProc(HWND box, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(box, DWLP_USER, lParam);
        return TRUE;
    }
    const auto* b = reinterpret_cast<const Box*>(GetWindowLongPtrA(box, DWLP_USER));
    if (!b) return FALSE;
    switch (msg) {
        case kBoxShown: {
            std::function<void(HWND)> hook;
            {
                std::lock_guard<std::mutex> guard(HookLock());
                hook = Hook();
            }
            if (hook) hook(box);
            return TRUE;
        }
        case WM_PAINT: PaintIcon(box, b->type); return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const bool known = std::any_of(b->buttons.begin(), b->buttons.end(), [id](const BoxButton& k) { return k.id == id; });
            if (known) EndDialog(box, id);
            else if (id == IDCANCEL && b->buttons.size() == 1) EndDialog(box, b->buttons[0].id);
            return TRUE;
        }
        default: return FALSE;
    }
}

// The text's size in the box's font.
SIZE TextSize(const char* text) {
    HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, 400, 0};
    DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    InitCommonControls();
    Box box{type, ButtonsOf(type)};
    BoxIcon icon;
    const int textLeft = kMargin + (IconOf(type, &icon) ? kIconSize + kMargin : 0);
    const SIZE textSize = TextSize(text ? text : "");
    const int buttonsWidth = int(box.buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    const int width = std::max(textLeft + int(textSize.cx), buttonsWidth) + kMargin;
    const int textBottom = kMargin + std::max(int(textSize.cy), IconOf(type, &icon) ? kIconSize : 0);
    const int height = textBottom + kMargin + kButtonHeight + kMargin;
    RECT rc{0, 0, width, height};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AdjustWindowRectEx(&rc, style, FALSE, WS_EX_DLGMODALFRAME);
    OffsetRect(&rc, -rc.left, -rc.top);
    HWND dialog = zl::CreateDialogWindow(owner, &BoxProc, LPARAM(&box), rc, style, caption ? caption : "Error");
    if (!dialog) return 0;
    if (type & MB_TOPMOST) SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | LONG(WS_EX_TOPMOST));
    // The text shows as given: an ampersand is no mnemonic prefix here.
    CreateWindowExA(0, "Static", text ? text : "", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, textLeft, kMargin, textSize.cx,
                    textSize.cy, dialog, HMENU(intptr_t(-1)), 0, nullptr);
    // MB_DEFBUTTON2 and 3 name the default button; one the box lacks is the first.
    std::size_t defaultButton = (type & MB_DEFMASK) >> 8;
    if (defaultButton >= box.buttons.size()) defaultButton = 0;
    HWND focused = 0;
    int x = (width - buttonsWidth) / 2;
    for (size_t i = 0; i < box.buttons.size(); ++i, x += kButtonWidth + kButtonGap) {
        const DWORD kind = i == defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        const HWND button = CreateWindowExA(0, "Button", box.buttons[i].text,
                                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, x, textBottom + kMargin,
                                            kButtonWidth, kButtonHeight, dialog, HMENU(intptr_t(box.buttons[i].id)), 0,
                                            nullptr);
        if (i == defaultButton) focused = button;
    }
    // The box comes up with the focus on its default button, whatever held
    // the focus before (and took it back when it lost it): the modal loop
    // shows it and gives it the focus once the windows it keeps from the
    // user are disabled, so that the window that loses the focus sees a box
    // has it, whoever owns the box.  The hook runs from the loop.
    PostMessageA(dialog, kBoxShown, 0, 0);
    // A box owned by nothing is modal to its task: the thread's windows wait for it.
    return int(zl::RunModalLoop(dialog, IsWindow(focused) ? focused : 0,
                                owner ? zl::ModalScope::kOwner : zl::ModalScope::kThread));
}

void zl::SetMessageBoxHook(std::function<void(HWND box)> hook) {
    std::lock_guard<std::mutex> guard(HookLock());
    Hook() = std::move(hook);
}
