// Buttons and labels: plain component windows painted by the toolkit.
//
// A Button shows a text (or an image of an image list), follows the mouse
// with a pressed look and fires an action when released over itself; its
// kind makes it a check or radio button that toggles on press.  A Label
// shows a text with DrawText format flags and never takes the focus.
#pragma once

#include "toolkit/component.h"

namespace toolkit {

// Button kinds.
inline constexpr int kPushButton = 0;
inline constexpr int kCheckButton = 2;
inline constexpr int kRadioButton = 3;

// Bits of a button's state word.
inline constexpr int kButtonPressed = 1;   // pressed, or checked
inline constexpr int kButtonReleased = 2;  // released, or unchecked
inline constexpr int kButtonDisabled = 4;

class Button : public cXComponent {
public:
    explicit Button(const char* text);
    Button(HIMAGELIST imageList, int index);
    ~Button() override = default;

    const ClassRecord* getClass() const override { return classRecord(ClassId::Button); }
    // The window carries the text too: a dialog reads its mnemonic there.
    int create(HWND parentWindow) override;
    int setEnabled(int flag) override;
    void setText(const char* text) override;
    int paint(HDC hdc) override;
    int mouseDown(ToolkitEvent* event, int x, int y) override;
    int mouseUp(ToolkitEvent* event, int x, int y) override;
    int mouseDrag(ToolkitEvent* event, int x, int y) override;
    SIZE getMinimumSize() override;
    SIZE getPreferredSize(int left, int top, int right, int bottom) override;

    virtual void draw(HDC hdc);
    virtual void setChecked(int flag);
    virtual int isChecked() const { return state_ & kButtonPressed; }

    int kind = kPushButton;
    HIMAGELIST imageList = 0;
    int imageIndex = -1;
    int imageWidth = 0;
    int imageHeight = 0;

private:
    bool disabled() const { return (state_ & kButtonDisabled) != 0; }
    bool toggles() const { return kind == kCheckButton || kind == kRadioButton; }
    void uncheckSiblings();
};

class Label : public cXComponent {
public:
    Label(const char* text, UINT format);
    ~Label() override = default;

    const ClassRecord* getClass() const override { return classRecord(ClassId::Label); }
    // A label never takes the focus, so its window is no tab stop either: Tab
    // in a dialog passes it by.
    int create(HWND parentWindow) override;
    int requestFocus() override { return 0; }
    void setText(const char* text) override;
    int paint(HDC hdc) override;
    SIZE getMinimumSize() override;
    SIZE getPreferredSize(int left, int top, int right, int bottom) override;

    virtual void draw(HDC hdc);

    UINT format = 0;  // DrawText format flags
};

}  // namespace toolkit
