// Message and input boxes: modal dialog windows whose whole content is a
// toolkit container tree (a centred label, for the input box an edit field,
// and a row of buttons chosen by a style number after the Win32 MB_
// styles).  The dialog covers the window rectangle of the component that
// asked, takes its font, and ends with a Win32 dialog result code.
//
// Styles: 0 OK; 1 OK and Cancel; 3 YES, NO and Cancel; 4 YES and NO; any
// other style shows OK alone, so every box can be closed.  MB_DEFBUTTON2 or
// 3 added to the style makes the second or third button the default: the
// message box comes up with the focus on its default button, the input box
// in its field; Return answers the focused button, else the default one;
// Tab moves among the field and the buttons, Space presses the focused one.  In the message
// box OK answers IDOK (IDYES when the style is not 0), in the input box
// IDYES; YES IDYES, NO IDNO, Cancel IDCANCEL; -1 when the dialog cannot run.
#pragma once

#include <functional>

#include "toolkit/base/StringBuffer.h"
#include "toolkit/container.h"

namespace toolkit {

// Identifier of the input box's edit control.
inline constexpr int kInputBoxEditId = 201;

// Root container of the message box (answers Container's class record).
class MessageBoxDialog : public Container {
public:
    // okCaption and compact give the log book's look: the single button of
    // the style-0 box captioned okCaption ("OK" when null), captions without
    // surrounding blanks, and side insets on every button.
    MessageBoxDialog(cXComponent* owner, const char* message, int style, const char* okCaption = nullptr,
                     bool compact = false);
    int action(ToolkitEvent* event) override;

    // Builds the content in the dialog window (WM_INITDIALOG).
    virtual void build(HWND dialog);
    // The dialog's other messages; true when handled.
    virtual bool handle(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
    // The control that takes the focus once the box is shown, whatever held
    // it while the box was built: the default button.
    virtual HWND initialFocus(HWND dialog) const;

    Panel* buttonPanel = nullptr;
    cXComponent* owner = nullptr;
    int style = 0;
    base::StringBuffer message;

    // Space presses the focused button.
    int keyUp(ToolkitEvent* event, int key) override;

protected:
    // The MB_ button type (style & 0xF); MB_DEFBUTTON2 and 3 (0x100, 0x200)
    // name the default button.
    int buttonType() const { return style & 0xF; }
    cXComponent* defaultButton() const;
    void addButtons(Panel* panel, bool inputBox);
    void coverOwner(HWND dialog);
    // WM_COMMAND of the dialog keys: Return answers a button, Escape cancels.
    bool answerKey(HWND dialog, WPARAM wParam);
    const char* okCaption_;
    bool compact_;
};

// Root container of the input box.
class InputBoxDialog : public MessageBoxDialog {
public:
    InputBoxDialog(cXComponent* owner, const char* message, int style);
    int action(ToolkitEvent* event) override;
    void build(HWND dialog) override;
    bool handle(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The edit field.
    HWND initialFocus(HWND dialog) const override;

    base::StringBuffer result;

private:
    void placeEdit(HWND dialog);
};

// Runs a box built on any root (the log book's look, for one) modally; the
// dialog's end code, -1 when it cannot run.
int RunDialogBox(MessageBoxDialog* root);
// Runs a message box for `owner` (may be null) modally; the dialog's end code.
int ShowMessageBox(cXComponent* owner, const char* text, int style);
// Runs an input box; `result` receives the typed text when the box closes
// with its OK (or YES) button, the empty text otherwise.
int ShowInputBox(cXComponent* owner, const char* text, base::StringBuffer& result, int style);

// Test seam: called with the dialog window and its root each time a box is
// shown, before its modal loop waits for input.  Null removes it.
void SetDialogShownHook(std::function<void(HWND, MessageBoxDialog*)> hook);

}  // namespace toolkit
