// Message and input boxes: built in code (no dialog templates), a "#32770"
// dialog window whose procedure hands its messages to the root container.
#include "toolkit/dialogs.h"

#include <algorithm>
#include <string>

#include "platform/commctrl.h"
#include "toolkit/button.h"
#include "toolkit/edit2.h"
#include "toolkit/layout.h"

using namespace toolkit::base;

namespace toolkit {

namespace {

std::function<void(HWND, MessageBoxDialog*)>& ShownHook() {
    static std::function<void(HWND, MessageBoxDialog*)> hook;
    return hook;
}

constexpr UINT kShownMessage = WM_APP + 0x3F01;

INT_PTR DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* root = reinterpret_cast<MessageBoxDialog*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, LONG_PTR(root));
        root->build(dialog);
        return 1;
    }
    auto* root = reinterpret_cast<MessageBoxDialog*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (root == nullptr) return 0;
    if (msg == kShownMessage) {
        if (ShownHook()) ShownHook()(dialog, root);
        return 1;
    }
    const bool handled = root->handle(dialog, msg, wParam, lParam);
    // The hook runs once the dialog is on screen, from its modal loop.
    if (msg == WM_SHOWWINDOW && wParam != 0 && lParam == 0 && ShownHook()) PostMessageA(dialog, kShownMessage, 0, 0);
    return handled ? 1 : 0;
}

}  // namespace

int RunDialogBox(MessageBoxDialog* root) {
    if (root == nullptr) return -1;
    const HWND parent = GetActiveWindow();
    const RECT rc{100, 100, 420, 260};
    const HWND dialog =
        zl::CreateDialogWindow(parent, DialogProc, LPARAM(root), rc, WS_POPUP | WS_CAPTION | WS_SYSMENU, "");
    if (dialog == 0) return -1;
    // With no window active the box is owned by nothing: modal to its task.
    return int(zl::RunModalLoop(dialog, root->initialFocus(dialog),
                                parent != 0 ? zl::ModalScope::kOwner : zl::ModalScope::kThread));
}

void SetDialogShownHook(std::function<void(HWND, MessageBoxDialog*)> hook) { ShownHook() = std::move(hook); }

MessageBoxDialog::MessageBoxDialog(cXComponent* ownerComponent, const char* text, int buttonStyle,
                                   const char* okCaption, bool compact)
    : owner(ownerComponent), style(buttonStyle), message(text != nullptr ? text : ""), okCaption_(okCaption),
      compact_(compact) {}

void MessageBoxDialog::addButtons(Panel* panel, bool inputBox) {
    struct Spec {
        const char* caption;
        const char* compactCaption;
        const char* name;
    };
    const Spec ok{"    OK    ", okCaption_ != nullptr ? okCaption_ : "OK", "OK"};
    // YES and NO answer their letters (Alt+Y, Alt+N, or Y and N alone), as
    // the system's boxes do.
    const Spec yes{"    &YES    ", "&YES", "OK"};
    const Spec no{"    &NO    ", "&NO", "NO"};
    const Spec cancel{"  Cancel  ", "Cancel", "CANCEL"};
    std::vector<Spec> buttons;
    switch (buttonType()) {
        case 1: buttons = {ok, cancel}; break;
        case 3: buttons = {yes, no, cancel}; break;
        case 4: buttons = {yes, no}; break;
        default: buttons = {ok}; break;
    }
    (void)inputBox;
    // The dialog keys reach the buttons: Tab moves the focus among them
    // (inside the panel), and each can take the focus.
    panel->modifyExStyle(0, WS_EX_CONTROLPARENT, 0);
    for (const Spec& s : buttons) {
        auto* b = new Button(compact_ ? s.compactCaption : s.caption);
        panel->addChild(b, s.name);
        b->modifyStyle(0, WS_TABSTOP, 0);
        if (compact_) {
            if (std::string(s.name) == "CANCEL") b->setInsets(10, 0, 10, 0);
            else b->setInsets(20, 0, 20, 0);
        }
    }
}

cXComponent* MessageBoxDialog::defaultButton() const {
    if (buttonPanel == nullptr || buttonPanel->childCount() == 0) return nullptr;
    // MB_DEFBUTTON2 and 3 name the second and third button; a button the
    // box lacks names its first.
    const int index = (style >> 8) & 0xF;
    return buttonPanel->childAt(index < buttonPanel->childCount() ? index : 0);
}

int MessageBoxDialog::keyUp(ToolkitEvent* event, int key) {
    // Space presses the button that has the focus, as it does a button of
    // the system's dialogs.
    if (event == nullptr || key != int(VK_SPACE) || buttonPanel == nullptr) return 0;
    for (int i = 0; i < buttonPanel->childCount(); ++i) {
        cXComponent* b = buttonPanel->childAt(i);
        if (event->source == b && b->getWindow() != 0 && GetFocus() == b->getWindow()) {
            ToolkitEvent pressed(b, TE_ACTION, b->getWindow());
            action(&pressed);
            return 1;
        }
    }
    return 0;
}

void MessageBoxDialog::build(HWND dialog) {
    setHostWindow(dialog);
    if (owner != nullptr) setFontHandle(owner->getFont());
    setLayout(new BorderLayout(0, 0, false));
    add("center", new Label(message.c_str(), DT_CENTER), nullptr);
    buttonPanel = new Panel(new FlowLayout(kAlignCentre, 5, 0), nullptr, 0);
    add("south", buttonPanel, nullptr);
    buttonPanel->setInsets(0, 0, 0, 10);
    addButtons(buttonPanel, false);
    doLayout();
    // The box comes up with the focus on its default button (initialFocus),
    // which the modal loop gives once the box is up: the window that loses
    // the focus then sees a box has it, whoever owns the box.
}

HWND MessageBoxDialog::initialFocus(HWND) const {
    const cXComponent* b = defaultButton();
    return b != nullptr ? b->getWindow() : 0;
}

HWND InputBoxDialog::initialFocus(HWND dialog) const { return GetDlgItem(dialog, kInputBoxEditId); }

void MessageBoxDialog::coverOwner(HWND dialog) {
    if (owner == nullptr || !owner->isCreated()) return;
    const RECT r = owner->getWindowRect();
    SetWindowPos(dialog, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOREDRAW | SWP_NOZORDER);
}

bool MessageBoxDialog::answerKey(HWND dialog, WPARAM wParam) {
    const int id = LOWORD(wParam);
    if (id == IDCANCEL) {
        // Escape (or closing the window): the box is cancelled, whatever its buttons.
        EndDialog(dialog, IDCANCEL);
        return true;
    }
    if (id != IDOK) return false;
    // Return answers the button that has the focus, else the default one
    // (the first, OK or YES, unless the style names another).
    cXComponent* chosen = nullptr;
    const HWND focus = GetFocus();
    for (const char* name : {"OK", "NO", "CANCEL"}) {
        cXComponent* b = findComponent(name);
        if (b != nullptr && focus != 0 && b->getWindow() == focus) chosen = b;
    }
    if (chosen == nullptr) chosen = defaultButton();
    if (chosen != nullptr) {
        ToolkitEvent e(chosen, TE_ACTION, chosen->getWindow());
        action(&e);
    } else {
        EndDialog(dialog, IDOK);
    }
    return true;
}

bool MessageBoxDialog::handle(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            // The dialog keys: Return (IDOK) and Escape (IDCANCEL) from the
            // dialog's keyboard handling; the toolkit's buttons send none.
            return answerKey(dialog, wParam);
        case WM_SHOWWINDOW:
            if (wParam != 0 && lParam == 0) coverOwner(dialog);
            return true;
        case WM_SIZE:
        case WM_ERASEBKGND: doLayout(); return msg == WM_SIZE;
        case WM_DESTROY:
            deleteChildren();
            return true;
        default: return false;
    }
}

int MessageBoxDialog::action(ToolkitEvent* event) {
    const HWND dialog = hostWindow();
    cXComponent* source = event != nullptr ? event->source : nullptr;
    int code = IDOK;
    if (source != nullptr && source == findComponent("OK")) code = buttonType() != 0 ? IDYES : IDOK;
    else if (source != nullptr && source == findComponent("NO")) code = IDNO;
    else if (source != nullptr && source == findComponent("CANCEL")) code = IDCANCEL;
    // A style-1 box says OK with IDOK as well.
    if (code == IDYES && buttonType() == 1) code = IDOK;
    EndDialog(dialog, code);
    return 0;
}

InputBoxDialog::InputBoxDialog(cXComponent* ownerComponent, const char* text, int buttonStyle)
    : MessageBoxDialog(ownerComponent, text, buttonStyle) {}

void InputBoxDialog::build(HWND dialog) {
    setHostWindow(dialog);
    if (owner != nullptr) setFontHandle(owner->getFont());
    setLayout(new BorderLayout(0, 0, false));
    auto* centre = new Panel(new BorderLayout(0, 0, false), nullptr, 0);
    add("center", centre, nullptr);
    centre->setInsets(0, 0, 0, 10);
    centre->add("center", new Label(message.c_str(), DT_CENTER), nullptr);
    auto* place = new cXEdit2(0);
    place->setKind(0, nullptr);  // only reserves the edit field's place
    centre->add("south", place, "EDIT");
    buttonPanel = new Panel(new FlowLayout(kAlignCentre, 5, 0), nullptr, 0);
    add("south", buttonPanel, nullptr);
    buttonPanel->setInsets(0, 10, 0, 10);
    addButtons(buttonPanel, true);
    InitCommonControls();
    const HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 10, 10,
                                      dialog, HMENU(ULONG_PTR(kInputBoxEditId)), 0, nullptr);
    if (edit != 0) SendMessageA(edit, WM_SETFONT, WPARAM(getFont()), FALSE);
    doLayout();
    placeEdit(dialog);
}

void InputBoxDialog::placeEdit(HWND dialog) {
    cXComponent* place = findComponent("EDIT");
    const HWND edit = GetDlgItem(dialog, kInputBoxEditId);
    if (place == nullptr || edit == 0 || !place->isCreated()) return;
    const RECT r = place->getWindowRect();
    POINT tl{r.left, r.top};
    ScreenToClient(dialog, &tl);
    SetWindowPos(edit, HWND_TOP, tl.x, tl.y, r.right - r.left, r.bottom - r.top, SWP_NOREDRAW);
    place->setVisible(0);
}

bool InputBoxDialog::handle(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SHOWWINDOW:
            if (wParam != 0 && lParam == 0) {
                coverOwner(dialog);
                doLayout();
                placeEdit(dialog);
            }
            return true;
        case WM_SIZE:
        case WM_ERASEBKGND:
            doLayout();
            coverOwner(dialog);
            placeEdit(dialog);
            return msg == WM_SIZE;
        default: return MessageBoxDialog::handle(dialog, msg, wParam, lParam);
    }
}

int InputBoxDialog::action(ToolkitEvent* event) {
    cXComponent* source = event != nullptr ? event->source : nullptr;
    const HWND dialog = hostWindow();
    if (source != nullptr && source == findComponent("OK")) {
        // All of the typed text, however long.
        const HWND edit = GetDlgItem(dialog, kInputBoxEditId);
        std::string text(std::size_t(edit != 0 ? std::max(GetWindowTextLengthA(edit), 0) : 0) + 1, '\0');
        if (edit != 0) GetWindowTextA(edit, text.data(), int(text.size()));
        result = text.c_str();
        // The OK button answers 6 whatever its caption, as the input box's
        // callers compare it.
        EndDialog(dialog, IDYES);
        return 0;
    }
    if (source != nullptr && source == findComponent("NO")) EndDialog(dialog, IDNO);
    else if (source != nullptr && source == findComponent("CANCEL")) EndDialog(dialog, IDCANCEL);
    else EndDialog(dialog, IDOK);
    return 0;
}

int cXComponent::showMessageBox(const char* text, int style) { return ShowMessageBox(this, text, style); }

int cXComponent::showInputBox(const char* text, StringBuffer& result, int style) {
    return ShowInputBox(this, text, result, style);
}

int ShowMessageBox(cXComponent* owner, const char* text, int style) {
    MessageBoxDialog root(owner, text, style);
    return RunDialogBox(&root);
}

int ShowInputBox(cXComponent* owner, const char* text, StringBuffer& result, int style) {
    InputBoxDialog root(owner, text, style);
    const int code = RunDialogBox(&root);
    result = root.result;
    return code;
}

}  // namespace toolkit
