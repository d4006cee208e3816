// Button and Label painting, mouse handling and measuring.
#include "toolkit/button.h"

#include <cstring>
#include <string>

#include "toolkit/container.h"

namespace toolkit {

namespace {


// Preferred size of a text in a component's font: text width plus two
// average characters, text height plus 3 descents and 2 pixels (2 descents
// more for a multi-line text).  100 x 20 without a screen device context.
SIZE MeasureText(HFONT font, const char* text) {
    const HDC screen = GetDC(0);
    if (screen == 0) return SIZE{100, 20};
    // The font is selected into the screen device context so that metrics and DT_CALCRECT measure
    // in the component's font. The old object is put back before the context is released.
    const HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(screen, &tm);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT draws nothing. It grows the empty rectangle right and down to the text's extent,
    // and line breaks count because DT_SINGLELINE is not given.
    DrawTextA(screen, text, -1, &r, DT_CALCRECT);
    SelectObject(screen, old);
    ReleaseDC(0, screen);
    // Example: a one-line text 40 wide and 13 high, with descent 3 and average width 6, gives 52
    // by 24. With a carriage return in the text, the height becomes 30.
    int height = (r.bottom - r.top) + 3 * tm.tmDescent + 2;
    if (std::strchr(text, '\r') != nullptr) height += 2 * tm.tmDescent;
    return SIZE{(r.right - r.left) + 2 * tm.tmAveCharWidth, height};
}

// The device context a draw call paints on: the one given, or the
// component's own, released at the end.  Null without a live window.
class DrawTarget {
public:
    // own_ is set when no context is given, and only then does the destructor release it. hdc_
    // stays 0 for a null or dead window, even when a context was passed in, and the client area is
    // read only when there is a context.
    DrawTarget(const cXComponent& c, HWND w, HDC given)
        : c_(c), own_(given == 0), hdc_(w == 0 || !IsWindow(w) ? 0 : (given != 0 ? given : c.getDC())) {
        if (hdc_ != 0) GetClientRect(w, &area);
    }
    ~DrawTarget() {
        if (own_ && hdc_ != 0) c_.releaseDC(hdc_);
    }
    // Copying is forbidden so that an owned context is released exactly once.
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;
    HDC hdc() const { return hdc_; }

    RECT area{0, 0, 0, 0};  // the client rectangle

private:
    const cXComponent& c_;
    bool own_;
    HDC hdc_;
};

// setText of the toolkit-painted controls: only a new text is stored (and
// sent to the window), then the control draws itself.
template <typename Control>
void SetTextAndDraw(Control& control, const std::string& stored, const char* text) {
    // A null text, or one equal to the stored text, does nothing and causes no redraw. The base
    // setText is called by its qualified name, because the control's own setText calls this
    // template and would recurse.
    if (text == nullptr || stored == text) return;
    control.cXComponent::setText(text);
    control.draw(0);
}

}  // namespace

// ---------------------------------------------------------------- Button ---

Button::Button(const char* text) {
    // Starts released. setText stores the text, and nothing is drawn while there is no window.
    state_ = kButtonReleased;
    setText(text);
}

Button::Button(HIMAGELIST list, int index) {
    state_ = kButtonReleased;
    SIZE image{};
    // The image is kept only when the list is non-null and its size can be read; otherwise the
    // button has no image and is measured by its text.
    if (list != 0 && ImageListImageSize(list, index, &image)) {
        imageList = list;
        imageIndex = index;
        imageWidth = image.cx;
        imageHeight = image.cy;
    }
}

int Button::create(HWND parentWindow) {
    const int made = cXComponent::create(parentWindow);
    // The text may have been stored before the window existed, so it is copied into the new window
    // here.
    if (made && ownWindow() != 0) SetWindowTextA(ownWindow(), text_.c_str());
    return made;
}

int Button::setEnabled(int flag) {
    const int before = state_;
    // Only the disabled bit changes; the window's own enabled state is left as it is, and the
    // mouse handlers test disabled() instead. The button is redrawn only when the state really
    // changed.
    if (flag) state_ &= ~kButtonDisabled; else state_ |= kButtonDisabled;
    if (state_ != before) draw(0);
    return 1;
}

void Button::setText(const char* text) { SetTextAndDraw(*this, text_, text); }

int Button::paint(HDC hdc) {
    draw(hdc);
    return 1;
}

void Button::uncheckSiblings() {
    if (isA(parent_, ClassId::Container)) static_cast<Container*>(parent_)->uncheckRadioButtons(this);
}

void Button::setChecked(int flag) {
    // Does nothing for kinds whose low two bits are 0. Otherwise the low two bits of state_ are
    // replaced by pressed or released and the higher bits are kept. Checking a button unchecks its
    // radio siblings.
    if ((kind & 3) == 0) return;
    state_ = (state_ & ~3) | (flag ? kButtonPressed : kButtonReleased);
    if (flag) uncheckSiblings();
    draw(0);
}

int Button::mouseDown(ToolkitEvent* event, int, int) {
    if (event == nullptr || event->source != this || disabled()) return 0;
    // A plain button is pressed, captures the mouse so that the release reaches it even off the
    // button, and fires its action only in mouseUp.
    if (!toggles()) {
        state_ = kButtonPressed;
        setCapture();
        draw(0);
        return 0;
    }
    // A pressed radio button ignores the click, so clicking it can never uncheck it. Other
    // toggling kinds flip their state and fire at once.
    if (kind == kRadioButton && state_ == kButtonPressed) return 0;
    state_ = state_ == kButtonPressed ? kButtonReleased : kButtonPressed;
    draw(0);
    if (kind == kRadioButton) uncheckSiblings();
    fireAction();
    return 0;
}

int Button::mouseDrag(ToolkitEvent* event, int, int) {
    if (event == nullptr || event->source != this || disabled() || toggles()) return 0;
    POINT p{0, 0};
    GetCursorPos(&p);
    const RECT r = getWindowRect();
    // While the mouse is captured, the cursor is compared with the window rectangle, both in
    // screen coordinates. The look follows the cursor in and out, and the button is redrawn only
    // on a change.
    if (PtInRect(&r, p)) {
        if (state_ != kButtonPressed) {
            state_ = kButtonPressed;
            draw(0);
        }
    } else if (state_ != kButtonReleased) {
        state_ = kButtonReleased;
        draw(0);
    }
    return 0;
}

int Button::mouseUp(ToolkitEvent*, int, int) {
    if (disabled() || toggles()) return 0;
    const bool wasPressed = state_ == kButtonPressed;
    state_ = kButtonReleased;
    ReleaseCapture();
    draw(0);
    // The action fires only when the button was still pressed, that is, when the mouse was
    // released over it. Dragging off and then releasing fires nothing.
    if (wasPressed) fireAction();
    return 0;
}

void Button::draw(HDC given) {
    DrawTarget target(*this, ownWindow(), given);
    const HDC hdc = target.hdc();
    if (hdc == 0) return;
    RECT& area = target.area;
    const bool off = disabled();
    // Pressed: a filled area with two nested frames. Released: two nested panels in a style that
    // includes frame_. Each frame shrinks the area by one pixel on every side, so the image and
    // text lie inside a 2-pixel border. With neither bit set, nothing is drawn.
    if (state_ & kButtonPressed) {
        FillSolidRect(hdc, area, GetSysColor(COLOR_GRAYTEXT));
        Frame3D(hdc, area, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        InflateRect(&area, -1, -1);
        Frame3D(hdc, area, RGB(16, 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
        InflateRect(&area, -1, -1);
        DrawImageCentred(imageList, imageIndex, hdc, area);
        DrawTextBlock(hdc, getFont(), DT_CENTER, text_.c_str(), area, GetSysColor(COLOR_BTNFACE),
                      GetSysColor(off ? COLOR_BTNFACE : COLOR_HIGHLIGHTTEXT), TRANSPARENT, 0);
    } else if (state_ & kButtonReleased) {
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
        const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
        const int style = 2 | frame_;
        DrawPanelBoxColors(hdc, area, face, shadow, light, style);
        InflateRect(&area, -1, -1);
        DrawPanelBoxColors(hdc, area, face, shadow, light, style);
        InflateRect(&area, -1, -1);
        DrawImageCentred(imageList, imageIndex, hdc, area);
        DrawTextBlock(hdc, getFont(), DT_CENTER, text_.c_str(), area, face,
                      GetSysColor(off ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT), TRANSPARENT, 0);
    }
}

SIZE Button::getMinimumSize() { return getPreferredSize(0, 0, 0, 0); }

SIZE Button::getPreferredSize(int, int, int, int) {
    SIZE s{0, 0};
    // The button is measured by its text when it has text or has no image. An image-only button is
    // its image plus 4 pixels in each direction. Insets are added in both cases.
    if (!text_.empty() || imageList == 0) {
        s = MeasureText(getFont(), text_.c_str());
    } else {
        s = SIZE{imageWidth + 4, imageHeight + 4};
    }
    return SIZE{s.cx + insets_.left + insets_.right, s.cy + insets_.top + insets_.bottom};
}

// ----------------------------------------------------------------- Label ---

Label::Label(const char* text, UINT fmt) : format(fmt) {
    if (text != nullptr) text_ = text;
    foreground_ = 0;
    background_ = 7;
}

// Unlike the base create, the label's window gets no WS_TABSTOP.
int Label::create(HWND parentWindow) { return createWindow(parentWindow, WS_CHILD | WS_VISIBLE | WS_GROUP); }

void Label::setText(const char* text) { SetTextAndDraw(*this, text_, text); }

int Label::paint(HDC hdc) {
    draw(hdc);
    return 1;
}

void Label::draw(HDC given) {
    DrawTarget target(*this, ownWindow(), given);
    const HDC hdc = target.hdc();
    if (hdc == 0) return;
    RECT& area = target.area;
    FillSolidRect(hdc, area, GetSysColor(COLOR_BTNFACE));
    // The area is narrowed by 2 pixels on each side so the text keeps off the edges. The text
    // colour follows enabled_, not the window's state.
    area.left += 2;
    area.right -= 2;
    DrawTextBlock(hdc, getFont(), format | DT_VCENTER, text_.c_str(), area, GetSysColor(COLOR_BTNFACE),
                  GetSysColor(enabled_ ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT), TRANSPARENT, 0);
}

SIZE Label::getMinimumSize() { return getPreferredSize(0, 0, 0, 0); }

SIZE Label::getPreferredSize(int, int, int, int) {
    // An empty label is measured as five characters, so it still gets some width.
    const SIZE s = MeasureText(getFont(), text_.empty() ? "AAAAA" : text_.c_str());
    return SIZE{s.cx + insets_.left + insets_.right, s.cy + insets_.top + insets_.bottom};
}

}  // namespace toolkit
