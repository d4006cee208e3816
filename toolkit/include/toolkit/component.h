// cXComponent: the root of every visible toolkit object.
//
// A component owns at most one window, made on demand as a child of a parent
// window, and keeps the state that must survive while no window exists
// (bounds, insets, text, fonts, colour roles).  Window operations fail softly
// without a window: they return the value documented for that case and change
// only the stored fields.  Handlers return nonzero when they handled an event
// and 0 to let processEvent pass it on to the parent component.
//
// Components are heap objects; a Container owns and deletes its children.
// Every colour role holds a ToolkitPalette index, range-checked on entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/base/StringBuffer.h"
#include "platform/gdi.h"
#include "platform/oleauto.h"
#include "platform/olectl.h"
#include "platform/windows.h"
#include "toolkit/class_record.h"
#include "toolkit/event.h"
#include "toolkit/palette.h"
#include "toolkit/tooltip.h"

namespace toolkit {

// Window or client rectangle of a window; all zero for window 0.
RECT WindowRectOf(HWND window);
RECT ClientRectOf(HWND window);

// The LOGFONT of the stock DEFAULT_GUI_FONT, from which every component
// makes its own font.
const LOGFONTA& DefaultLogFont();

// Colour role numbers (the Win32 COLOR_ numbers) accepted by setColorIndex.
inline constexpr int kRoleBackground = 5;
inline constexpr int kRoleForeground = 8;
inline constexpr int kRoleHighlight = 13;
inline constexpr int kRoleHighlightText = 14;
inline constexpr int kRoleButtonFace = 15;
inline constexpr int kRoleButtonShadow = 16;
inline constexpr int kRoleGrayText = 17;
inline constexpr int kRoleButtonText = 18;
inline constexpr int kRoleButtonHighlight = 20;

class cXComponent : public Object {
public:
    cXComponent();
    ~cXComponent() override;
    cXComponent(const cXComponent&) = delete;
    cXComponent& operator=(const cXComponent&) = delete;

    // ---- virtual operations, in table order -------------------------------
    const ClassRecord* getClass() const override { return classRecord(ClassId::cXComponent); }
    virtual cXComponent* getParent() const { return parent_; }
    virtual void setParent(cXComponent* parent) { parent_ = parent; }
    virtual HWND getWindow() const;
    virtual int isCreated() const;
    virtual int isEnabled() const;
    virtual int isVisible() const;
    virtual RECT getWindowRect() const;
    virtual RECT getClientRect() const;
    virtual int create(HWND parentWindow);
    virtual int destroyWindow();
    virtual int postEvent(ToolkitEvent* event);
    virtual int sendEvent(ToolkitEvent* event);
    virtual int setEnabled(int flag);
    virtual int setVisible(int flag);
    virtual int requestFocus();
    virtual POINT getLocation() const;
    virtual int setLocation(int x, int y);
    virtual SIZE getSize() const;
    virtual int setSize(int cx, int cy, int redraw);
    virtual int contains(int x, int y) const;
    virtual int setBounds(int x, int y, int cx, int cy, int forceMove, int redraw);
    virtual int moveWindow(int x, int y, int cx, int cy, int repaint);
    virtual void deferBounds(HDWP* batch, int x, int y, int cx, int cy, int unused);
    virtual void setTextNumber(int n);
    virtual void setText(const char* text);
    virtual base::StringBuffer getText() const;
    virtual void setState(int state) { state_ = state; }
    virtual void setTooltip(const char* text);
    virtual void boundsChanged() {}
    virtual int transferFocus(HWND from);
    virtual int ownsWindow(HWND window) const { return window != 0 && window == getWindow(); }
    virtual HFONT getFont() const { return sharedFont_ != 0 ? sharedFont_ : ownFont_; }
    virtual bool setLogFont(const LOGFONTA* logfont);
    virtual bool setFontFace(const char* face, int points, int bold, int italic);
    virtual void setOleFont(IFont* font) { (void)font; }
    virtual bool setFontHandle(HFONT font);
    virtual void setInsets(int left, int top, int right, int bottom);
    virtual bool setPalette(const COLORREF* table, int count);
    virtual bool setColorIndex(int role, int index);
    virtual LONG getStyle() const;
    virtual LONG getExStyle() const;
    virtual int modifyStyle(DWORD remove, DWORD add, UINT swpFlags);
    virtual int modifyExStyle(DWORD remove, DWORD add, UINT swpFlags);
    // The two reserved hooks do nothing in every class: they hold their places
    // in the order of the virtual members, which derived components written
    // against that order rely on.
    virtual void reservedHook1(int) {}
    virtual int redraw(const RECT* rect, HRGN region, UINT flags);
    virtual int invalidate(const RECT* rect);
    virtual int setRedraw(int on);
    virtual void reservedHook2() {}  // reserved, as reservedHook1
    virtual int scrollWindow(int dx, int dy);
    virtual int scrollWindowEx(int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                               UINT flags);
    virtual int repaint();
    virtual HWND setCapture();
    virtual int getScrollPos(int bar) const;
    virtual int setScrollPos(int bar, int pos);
    virtual int setScrollInfo(int bar, SCROLLINFO* info, int redraw);
    virtual int getScrollInfo(int bar, SCROLLINFO* info) const;
    virtual int paintMessage(ToolkitEvent* event);
    virtual int paint(HDC hdc) { (void)hdc; return 0; }
    virtual int processEvent(ToolkitEvent* event);
    virtual int action(ToolkitEvent*) { return 0; }
    virtual int keyDown(ToolkitEvent*, int) { return 0; }
    virtual int keyUp(ToolkitEvent*, int) { return 0; }
    virtual int keyChar(ToolkitEvent*, char) { return 0; }
    virtual int mouseDown(ToolkitEvent*, int, int) { return 0; }
    virtual int mouseUp(ToolkitEvent*, int, int) { return 0; }
    virtual int mouseMove(ToolkitEvent*, int, int) { return 0; }
    virtual int mouseDrag(ToolkitEvent*, int, int) { return 0; }
    virtual int mouseEnter(ToolkitEvent*, int, int) { return 0; }
    virtual int mouseExit(ToolkitEvent*, int, int) { return 0; }
    virtual int gotFocus(ToolkitEvent*) { return 0; }
    virtual int lostFocus(ToolkitEvent*) { return 0; }
    virtual int scroll(ToolkitEvent*) { return 0; }
    virtual int moved(ToolkitEvent*) { return 0; }
    virtual int resized(ToolkitEvent*) { return 0; }
    virtual int eraseBackground(ToolkitEvent* event);
    virtual int setCursor(ToolkitEvent*) { return 0; }
    virtual int notify(ToolkitEvent*) { return 0; }
    virtual void setColors(VARIANT colors);
    virtual SIZE getMinimumSize() { return SIZE{10, 10}; }
    virtual SIZE getPreferredSize(int left, int top, int right, int bottom);
    virtual int fireAction();
    virtual void setBackgroundIndex(int index);
    virtual int getBackgroundIndex() const { return background_; }
    virtual void setForegroundIndex(int index);
    virtual int getForegroundIndex() const { return foreground_; }
    virtual void setFrame(int frame) { frame_ = frame; }
    // Modal message box over this component: its font and window rectangle;
    // the dialog's end code (IDOK, IDYES, IDNO, IDCANCEL), -1 when it cannot run.
    virtual int showMessageBox(const char* text, int style);
    // Modal input box likewise; `result` receives the typed text when the box
    // closes with its OK (or YES) button, the empty text otherwise.
    virtual int showInputBox(const char* text, base::StringBuffer& result, int style);

    // ---- non-virtual operations -------------------------------------------
    HDC getDC() const;
    int releaseDC(HDC hdc) const;

    // Paint resources: cached per palette index 0..19 (null for any other).
    HBRUSH getBrush(int index);
    HPEN getPen(int index);
    HBRUSH getSysBrush(int colorNumber);
    HPEN getSysPen(int colorNumber);
    HGDIOBJ selectBrush(HDC hdc, HBRUSH brush);
    HGDIOBJ selectPen(HDC hdc, HPEN pen);
    HGDIOBJ selectFont(HDC hdc, HFONT font);
    int setBkMode(HDC hdc, int mode);
    COLORREF setTextColor(HDC hdc, COLORREF colour);
    COLORREF setBkColor(HDC hdc, COLORREF colour);
    int drawTextLine(HDC hdc, const char* text, RECT* rect, UINT flags);
    void releasePaintResources(HDC hdc);

    // Stored state, readable without a window.
    const RECT& bounds() const { return bounds_; }
    const RECT& insets() const { return insets_; }
    const char* storedText() const { return text_.c_str(); }
    int state() const { return state_; }
    int enabledFlag() const { return enabled_; }
    int frame() const { return frame_; }
    int redrawOn() const { return redrawOn_; }
    // Palette index of a colour role (role numbers as setColorIndex); -1 for
    // an unknown role.
    int colorIndex(int role) const;
    TooltipRecord& tooltip() { return tooltip_; }
    HWND tooltipWindow() const { return tooltipWindow_; }
    WindowWrapper& windowWrapper() const { return *wrapper_; }

    // A token that turns false when the component is destroyed; dispatch
    // code holds one across handler calls that may delete the component.
    std::shared_ptr<const bool> lifeToken() const { return alive_; }

protected:
    // The component's own window (0 when none).  The base operations act on
    // it; getWindow() may answer another window in derived classes (a
    // container's host window, a contained control).
    HWND ownWindow() const { return wrapper_ ? wrapper_->hwnd : 0; }
    // Creates the component window with the given style (component class).
    int createWindow(HWND parentWindow, DWORD style);

    RECT bounds_{0, 0, 0, 0};
    SIZE cachedSize_{0, 0};
    int redrawOn_ = 1;
    RECT insets_{0, 0, 0, 0};
    cXComponent* parent_ = nullptr;
    std::unique_ptr<WindowWrapper> wrapper_;
    HFONT ownFont_ = 0;
    HFONT sharedFont_ = 0;
    int enabled_ = 1;
    int state_ = 0;
    std::string text_;
    int frame_ = 0;
    int background_ = 7;
    int foreground_ = 0;
    int buttonFace_ = 7;
    int buttonShadow_ = 8;
    int buttonHighlight_ = 19;
    int buttonText_ = 0;
    int grayText_ = 8;
    int highlight_ = 0;
    int highlightText_ = 7;
    HBRUSH brushes_[kPaletteSize] = {};
    HGDIOBJ savedBrush_ = 0;
    HPEN pens_[kPaletteSize] = {};
    HGDIOBJ savedPen_ = 0;
    HFONT paintFont_ = 0;
    HGDIOBJ savedFont_ = 0;
    int savedBkMode_ = 0;
    bool bkModeSaved_ = false;
    COLORREF savedBkColor_ = 0;
    bool bkColorSaved_ = false;
    COLORREF savedTextColor_ = 0;
    bool textColorSaved_ = false;
    TooltipRecord tooltip_;
    HWND tooltipWindow_ = 0;

private:
    int* roleField(int role);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace toolkit
