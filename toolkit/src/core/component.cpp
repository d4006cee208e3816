// cXComponent: stored state, window operations, fonts, paint resources and
// the event dispatch of a component.
#include "toolkit/component.h"

#include <cstdio>

using namespace toolkit::base;

namespace toolkit {

const LOGFONTA& DefaultLogFont() {
    // The default GUI font's LOGFONT is read once, on first use. Every component then creates its
    // own font from it.
    static const LOGFONTA font = [] {
        LOGFONTA lf{};
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        return lf;
    }();
    return font;
}

cXComponent::cXComponent() : wrapper_(std::make_unique<WindowWrapper>(this)) {
    setLogFont(&DefaultLogFont());
}

cXComponent::~cXComponent() {
    *alive_ = false;
    // No event may reach this half-destroyed object from here on.
    wrapper_->detachOwner();
    const HWND w = wrapper_->hwnd;
    if (w != 0 && IsWindow(w)) DestroyWindow(w);
    wrapper_.reset();
    // Only a font this component created is deleted. A shared font handle is merely forgotten,
    // since it belongs elsewhere.
    if (ownFont_ != 0) DeleteObject(ownFont_);
    ownFont_ = 0;
    sharedFont_ = 0;
    if (tooltip_.tipWindow != 0 || tooltipWindow_ != 0) DetachTooltip(tooltip_);
    tooltipWindow_ = 0;
    // The cached brushes and pens are deleted with the component.
    for (int i = 0; i < kPaletteSize; ++i) {
        if (brushes_[i] != 0) DeleteObject(brushes_[i]);
        if (pens_[i] != 0) DeleteObject(pens_[i]);
    }
    if (paintFont_ != 0) DeleteObject(paintFont_);
}

// ---------------------------------------------------------------- window ---

HWND cXComponent::getWindow() const { return ownWindow(); }

int cXComponent::isCreated() const {
    const HWND w = ownWindow();
    return w != 0 && IsWindow(w) ? 1 : 0;
}

int cXComponent::isEnabled() const {
    const HWND w = ownWindow();
    return w != 0 && IsWindowEnabled(w) ? 1 : 0;
}

int cXComponent::isVisible() const {
    const HWND w = ownWindow();
    return w != 0 && IsWindowVisible(w) ? 1 : 0;
}

RECT WindowRectOf(HWND window) {
    RECT r{0, 0, 0, 0};
    // A null window, or a failing call, leaves all zeros.
    if (window != 0) GetWindowRect(window, &r);
    return r;
}

RECT ClientRectOf(HWND window) {
    RECT r{0, 0, 0, 0};
    if (window != 0) GetClientRect(window, &r);
    return r;
}

RECT cXComponent::getWindowRect() const { return WindowRectOf(ownWindow()); }

RECT cXComponent::getClientRect() const { return ClientRectOf(ownWindow()); }

int cXComponent::createWindow(HWND parentWindow, DWORD style) {
    if (parentWindow == 0 || !IsWindow(parentWindow)) return 0;
    // An existing live own window is kept and reused. The result depends only on the parent-window
    // check at the start, not on whether registerAndCreate made a window.
    if (!(wrapper_->hwnd != 0 && IsWindow(wrapper_->hwnd))) {
        wrapper_->registerAndCreate(parentWindow, RECT{0, 0, 0, 0}, style);
    }
    if (parent_ != nullptr) setFontHandle(parent_->getFont());
    return 1;
}

int cXComponent::create(HWND parentWindow) {
    // The default style includes WS_TABSTOP, which Label::create leaves out.
    return createWindow(parentWindow, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP);
}

int cXComponent::destroyWindow() {
    const HWND w = ownWindow();
    if (w == 0) return 0;
    return DestroyWindow(w) ? 1 : 0;
}

namespace {

int Deliver(WindowWrapper& wrapper, HWND w, ToolkitEvent* event, bool send) {
    if (w == 0 || event == nullptr || !IsWindow(w)) return 0;
    // The event is queued on the wrapper and the window is then woken. When sending, the wake is
    // handled before this returns and the window procedure's answer is passed back; when posting,
    // the result only says whether the wake message was queued.
    wrapper.enqueue(event);
    if (send) return int(SendMessageA(w, kToolkitWakeMessage, 0, 0));
    return PostMessageA(w, kToolkitWakeMessage, 0, 0) ? 1 : 0;
}

}  // namespace

int cXComponent::postEvent(ToolkitEvent* event) { return Deliver(*wrapper_, wrapper_->hwnd, event, false); }

int cXComponent::sendEvent(ToolkitEvent* event) { return Deliver(*wrapper_, wrapper_->hwnd, event, true); }

int cXComponent::setEnabled(int flag) {
    // enabled_ is kept even without a window.
    enabled_ = flag;
    const HWND w = ownWindow();
    if (w != 0) EnableWindow(w, flag != 0);
    return 1;
}

int cXComponent::setVisible(int flag) {
    const HWND w = ownWindow();
    if (w == 0) return 0;
    // Returns ShowWindow's answer, which tells whether the window was visible before, not whether
    // the call worked.
    return ShowWindow(w, flag != 0 ? SW_SHOW : SW_HIDE);
}

int cXComponent::requestFocus() {
    const HWND w = ownWindow();
    if (w == 0 || !IsWindow(w)) return 0;
    SetFocus(w);
    // Success is the focus being here now; SetFocus answers 0 whenever no
    // window had the focus before, which is no refusal.
    return GetFocus() == w ? 1 : 0;
}

POINT cXComponent::getLocation() const {
    const HWND w = ownWindow();
    if (w == 0) return POINT{-1, -1};
    // The qualified call reads this component's own window even in subclasses that override
    // getWindowRect. TabContainer's version, for example, answers with its tab control. The point
    // is in screen coordinates; (-1,-1) means no window.
    const RECT r = cXComponent::getWindowRect();
    return POINT{r.left, r.top};
}

int cXComponent::setLocation(int x, int y) {
    const HWND w = ownWindow();
    if (w == 0) return 0;
    const RECT r = cXComponent::getWindowRect();
    const int cx = r.right - r.left;
    const int cy = r.bottom - r.top;
    // The current size is kept. A window with zero width or height is not moved, and 0 is
    // returned.
    if (cx == 0 || cy == 0) return 0;
    return MoveWindow(w, x, y, cx, cy, TRUE) ? 1 : 0;
}

SIZE cXComponent::getSize() const {
    if (ownWindow() == 0) return SIZE{0, 0};
    const RECT r = cXComponent::getWindowRect();
    return SIZE{r.right - r.left, r.bottom - r.top};
}

int cXComponent::setSize(int cx, int cy, int redrawFlag) {
    const HWND w = ownWindow();
    if (w == 0) return 0;
    // With redrawFlag set, SWP_SHOWWINDOW is used, which also shows a hidden window.
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | (redrawFlag ? SWP_SHOWWINDOW : SWP_NOREDRAW);
    return SetWindowPos(w, 0, 0, 0, cx, cy, flags) ? 1 : 0;
}

int cXComponent::contains(int x, int y) const {
    const RECT r = cXComponent::getWindowRect();
    // x and y are screen coordinates, because the window rectangle is.
    return PtInRect(&r, POINT{x, y}) ? 1 : 0;
}

int cXComponent::setBounds(int x, int y, int cx, int cy, int forceMove, int redrawFlag) {
    const int oldLeft = bounds_.left;
    const int oldTop = bounds_.top;
    // bounds_ is stored even without a window. Example: with the old bounds at (5,5),
    // setBounds(5,5,80,20,0,0) sets SWP_NOMOVE and SWP_NOREDRAW.
    bounds_ = RECT{x, y, x + cx, y + cy};
    const HWND w = ownWindow();
    if (w == 0) return 0;
    UINT flags = SWP_NOZORDER;
    if (forceMove == 0 && x == oldLeft && y == oldTop) flags |= SWP_NOMOVE;
    if (redrawFlag == 0) flags |= SWP_NOREDRAW;
    return SetWindowPos(w, 0, x, y, cx, cy, flags) ? 1 : 0;
}

int cXComponent::moveWindow(int x, int y, int cx, int cy, int repaintFlag) {
    const HWND w = ownWindow();
    if (w == 0) return 0;
    bounds_ = RECT{x, y, x + cx, y + cy};
    return MoveWindow(w, x, y, cx, cy, repaintFlag != 0) ? 1 : 0;
}

void cXComponent::deferBounds(HDWP* batch, int x, int y, int cx, int cy, int) {
    const HWND w = ownWindow();
    if (w == 0 || batch == nullptr) return;
    if (*batch == 0) setBounds(x, y, cx, cy, 0, 1);
    UINT flags = SWP_NOZORDER;
    if (x == bounds_.left && y == bounds_.top) flags |= SWP_NOMOVE;
    *batch = DeferWindowPos(*batch, w, 0, x, y, cx, cy, flags);
    moveWindow(x, y, cx, cy, 1);
    repaint();
    bounds_ = RECT{x, y, x + cx, y + cy};
}

void cXComponent::setTextNumber(int n) {
    const HWND w = ownWindow();
    if (w == 0) return;
    char digits[16];
    // Sixteen bytes hold any int, including the sign and the terminator. The number goes only to
    // the window; text_ is not changed.
    std::snprintf(digits, sizeof digits, "%d", n);
    SetWindowTextA(w, digits);
}

void cXComponent::setText(const char* text) {
    // A null text becomes empty. text_ is kept even without a window, so that a later create can
    // apply it, as Button::create does.
    text_ = text != nullptr ? text : "";
    const HWND w = ownWindow();
    if (w != 0) SetWindowTextA(w, text_.c_str());
}

StringBuffer cXComponent::getText() const {
    const HWND w = ownWindow();
    if (w == 0) return StringBuffer("");
    const int length = GetWindowTextLengthA(w);
    // Reads the window, not text_. The buffer has one extra byte for the terminator and is cut
    // down to the count actually copied, which may be less than the reported length.
    std::string buffer(std::size_t(length > 0 ? length : 0) + 1, '\0');
    const int got = GetWindowTextA(w, buffer.data(), int(buffer.size()));
    buffer.resize(std::size_t(got > 0 ? got : 0));
    return StringBuffer(buffer.c_str());
}

void cXComponent::setTooltip(const char* text) {
    const HWND w = ownWindow();
    // The tooltip needs a live window, so a tooltip set before create is dropped.
    if (w == 0 || !IsWindow(w)) return;
    tooltipWindow_ = AttachTooltip(tooltip_, w, text);
}

// The base class only passes the request up. Containers such as TabContainer override this to move
// the focus among their children.
int cXComponent::transferFocus(HWND from) { return parent_ != nullptr ? parent_->transferFocus(from) : 0; }

// ----------------------------------------------------------------- fonts ---

bool cXComponent::setLogFont(const LOGFONTA* logfont) {
    if (logfont == nullptr) return false;
    cachedSize_ = SIZE{0, 0};
    // The new font is made before the old one is deleted, so a failed creation leaves the current
    // font in place. The cached size is cleared because a size measured in the old font no longer
    // holds.
    const HFONT font = CreateFontIndirectA(logfont);
    if (font == 0) return false;
    if (ownFont_ != 0) DeleteObject(ownFont_);
    sharedFont_ = 0;
    ownFont_ = font;
    const HWND w = ownWindow();
    if (w != 0) SendMessageA(w, WM_SETFONT, WPARAM(getFont()), TRUE);
    return true;
}

bool cXComponent::setFontFace(const char* face, int points, int bold, int italic) {
    if (face == nullptr) return false;
    LOGFONTA lf{};
    const HDC screen = GetDC(0);
    const int dpi = screen != 0 ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != 0) ReleaseDC(0, screen);
    // Points become pixels: 10 points at 96 dpi give -MulDiv(10,96,72) = -13. A negative height
    // asks for that character height. Without a screen context, 96 dpi is assumed.
    lf.lfHeight = -MulDiv(points, dpi, 72);
    lf.lfWeight = bold ? 700 : 400;
    lf.lfItalic = BYTE(italic ? 1 : 0);
    lf.lfCharSet = 1;  // DEFAULT_CHARSET
    // A face name longer than the field is cut short and always ends in a terminator.
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    return setLogFont(&lf);
}

bool cXComponent::setFontHandle(HFONT font) {
    cachedSize_ = SIZE{0, 0};
    // The handle is not owned, so it is never deleted here. Any own font is kept, and the result
    // is always true.
    sharedFont_ = font;
    const HWND w = ownWindow();
    if (w != 0) SendMessageA(w, WM_SETFONT, WPARAM(font), TRUE);
    return true;
}

void cXComponent::setInsets(int left, int top, int right, int bottom) {
    cachedSize_ = SIZE{0, 0};
    insets_ = RECT{left, top, right, bottom};
}

// --------------------------------------------------------------- colours ---

bool cXComponent::setPalette(const COLORREF* table, int count) {
    if (table == nullptr || count != kPaletteSize) return false;
    // Writes the shared ToolkitPalette that every component reads, but repaints only this one. The
    // table must have exactly kPaletteSize entries.
    for (int i = 0; i < kPaletteSize; ++i) ToolkitPalette[i] = table[i];
    repaint();
    return true;
}

int* cXComponent::roleField(int role) {
    // Maps a colour role to the member that stores its palette index. An unknown role gives null,
    // and the callers turn that into a failure.
    switch (role) {
        case kRoleBackground: return &background_;
        case kRoleForeground: return &foreground_;
        case kRoleHighlight: return &highlight_;
        case kRoleHighlightText: return &highlightText_;
        case kRoleButtonFace: return &buttonFace_;
        case kRoleButtonShadow: return &buttonShadow_;
        case kRoleGrayText: return &grayText_;
        case kRoleButtonText: return &buttonText_;
        case kRoleButtonHighlight: return &buttonHighlight_;
        default: return nullptr;
    }
}

bool cXComponent::setColorIndex(int role, int index) {
    int* field = roleField(role);
    // Both the role and the index must be valid, or nothing changes.
    if (field == nullptr || !IsPaletteIndex(index)) return false;
    *field = index;
    return true;
}

int cXComponent::colorIndex(int role) const {
    // The const_cast only reuses the lookup; the field is read, never written. An unknown role
    // answers -1.
    const int* field = const_cast<cXComponent*>(this)->roleField(role);
    return field != nullptr ? *field : -1;
}

void cXComponent::setBackgroundIndex(int index) {
    // An index outside the palette is ignored without notice.
    if (IsPaletteIndex(index)) background_ = index;
}

void cXComponent::setForegroundIndex(int index) {
    if (IsPaletteIndex(index)) foreground_ = index;
}

void cXComponent::setColors(VARIANT) {
    const HWND w = ownWindow();
    // The argument is ignored. The component repaints only when its window has the WS_VISIBLE
    // style.
    if (w != 0 && (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE)) repaint();
}

// ---------------------------------------------------------------- styles ---

LONG cXComponent::getStyle() const {
    const HWND w = ownWindow();
    return w != 0 ? GetWindowLongA(w, GWL_STYLE) : 0;
}

LONG cXComponent::getExStyle() const {
    const HWND w = ownWindow();
    return w != 0 ? GetWindowLongA(w, GWL_EXSTYLE) : 0;
}

namespace {

// Returns 0, and touches nothing, when the new value equals the old one. SetWindowPos runs only
// when swpFlags are given, so that flags such as SWP_FRAMECHANGED can make a style change take
// effect without moving, sizing or activating the window.
int ModifyLong(HWND w, int index, DWORD remove, DWORD add, UINT swpFlags) {
    if (w == 0) return 0;
    const DWORD old = DWORD(GetWindowLongA(w, index));
    const DWORD updated = (old & ~remove) | add;
    if (updated == old) return 0;
    SetWindowLongA(w, index, LONG(updated));
    if (swpFlags != 0) {
        SetWindowPos(w, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    }
    return 1;
}

}  // namespace

int cXComponent::modifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyLong(ownWindow(), GWL_STYLE, remove, add, swpFlags);
}

int cXComponent::modifyExStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyLong(ownWindow(), GWL_EXSTYLE, remove, add, swpFlags);
}

// ------------------------------------------------------- redraw, scroll ---

int cXComponent::redraw(const RECT* rect, HRGN region, UINT flags) {
    const HWND w = ownWindow();
    // While redrawing is off, this and the other invalidation and scroll calls below do nothing
    // and answer 0.
    if (w == 0 || !redrawOn_) return 0;
    return RedrawWindow(w, rect, region, flags) ? 1 : 0;
}

int cXComponent::invalidate(const RECT* rect) {
    const HWND w = ownWindow();
    if (w == 0 || !redrawOn_) return 0;
    return InvalidateRect(w, rect, TRUE) ? 1 : 0;
}

int cXComponent::setRedraw(int on) {
    redrawOn_ = on != 0 ? 1 : 0;
    const HWND w = ownWindow();
    // WM_SETREDRAW also switches the window itself. When redrawing is turned back on, the whole
    // window is repainted, because changes made while it was off were never drawn.
    if (w != 0) SendMessageA(w, WM_SETREDRAW, WPARAM(on != 0), 0);
    if (on != 0) repaint();
    return redrawOn_;
}

int cXComponent::scrollWindow(int dx, int dy) {
    const HWND w = ownWindow();
    if (w == 0 || !redrawOn_) return 0;
    return ScrollWindow(w, dx, dy, nullptr, nullptr) ? 1 : 0;
}

int cXComponent::scrollWindowEx(int dx, int dy, const RECT* scrollRect, const RECT* clip, HRGN update,
                                RECT* updateRect, UINT flags) {
    const HWND w = ownWindow();
    if (w == 0 || !redrawOn_) return 0;
    return ScrollWindowEx(w, dx, dy, scrollRect, clip, update, updateRect, flags);
}

int cXComponent::repaint() {
    const HWND w = ownWindow();
    if (w == 0 || !redrawOn_) return 0;
    return InvalidateRect(w, nullptr, TRUE) ? 1 : 0;
}

HWND cXComponent::setCapture() {
    const HWND w = ownWindow();
    return w != 0 ? SetCapture(w) : 0;
}

// The scroll getters and setters answer -1 when there is no window.
int cXComponent::getScrollPos(int bar) const {
    const HWND w = ownWindow();
    return w != 0 ? GetScrollPos(w, bar) : -1;
}

int cXComponent::setScrollPos(int bar, int pos) {
    const HWND w = ownWindow();
    return w != 0 ? SetScrollPos(w, bar, pos, TRUE) : -1;
}

int cXComponent::setScrollInfo(int bar, SCROLLINFO* info, int redrawFlag) {
    const HWND w = ownWindow();
    return w != 0 ? SetScrollInfo(w, bar, info, redrawFlag != 0) : -1;
}

int cXComponent::getScrollInfo(int bar, SCROLLINFO* info) const {
    const HWND w = ownWindow();
    return w != 0 ? (GetScrollInfo(w, bar, info) ? 1 : 0) : -1;
}

// ---------------------------------------------------------------- events ---

int cXComponent::paintMessage(ToolkitEvent* event) {
    const HWND w = ownWindow();
    // Handles only this component's own paint events. BeginPaint and EndPaint are always paired,
    // so the update region is validated even while redrawing is off; 1 then stops the event from
    // bubbling.
    if (w == 0 || event == nullptr || event->source != this) return 0;
    PAINTSTRUCT ps{};
    const HDC hdc = BeginPaint(w, &ps);
    const int result = redrawOn_ ? paint(hdc) : 1;
    EndPaint(w, &ps);
    return result;
}

int cXComponent::eraseBackground(ToolkitEvent* event) {
    if (event == nullptr || event->source != this) return 0;
    // Marks the event consumed and answers 1, so the parent does not handle the erase.
    event->consumed = 1;
    return 1;
}

int cXComponent::processEvent(ToolkitEvent* event) {
    if (event == nullptr) return 0;
    // A TAB key moves the focus and ends the event here; no keyDown handler sees it.
    if (event->type == TE_KEY_DOWN && event->detail1 == int(VK_TAB)) {
        transferFocus(event->window);
        return 1;
    }
    // A handler may delete this component (or its parent): keep what the
    // bubbling needs, and tokens that tell whether the objects still live.
    const std::shared_ptr<const bool> self = alive_;
    // The parent is read before any handler runs, because parent_ cannot be read once a handler
    // has deleted this component.
    cXComponent* const up = parent_;
    const std::shared_ptr<const bool> upAlive = up != nullptr ? up->lifeToken() : nullptr;

    // The TAB character that follows a TAB key has already moved the focus
    // on; it must not pull it back to the window it was posted to.
    const bool tabChar = event->type == TE_KEY_CHAR && (event->detail1 & 0xFF) == '\t';
    if ((event->type == TE_KEY_DOWN || (event->type == TE_KEY_CHAR && !tabChar) || event->type == TE_MOUSE_DOWN) &&
        event->source == this) {
        const HWND w = getWindow();
        // Taking the focus may end an edit of a child, and whoever hears of
        // that may delete this component: then the event goes no further.
        // Input typed ahead for a window hidden since (an in-place editor
        // retired by the key before) takes no focus to where none can see it.
        if ((GetFocus() != w || w == 0) && (w == 0 || IsWindowVisible(w))) requestFocus();
        if (!*self) return 0;
    }
    int result = 0;
    switch (event->type) {
        case TE_ACTION: result = action(event); break;
        case TE_NOTIFY: result = notify(event); break;
        case TE_FOCUS_GAINED: result = gotFocus(event); break;
        case TE_KEY_DOWN: result = keyDown(event, event->detail1); break;
        case TE_KEY_UP: result = keyUp(event, event->detail1); break;
        case TE_KEY_CHAR: result = keyChar(event, char(event->detail1 & 0xFF)); break;
        case TE_FOCUS_LOST: result = lostFocus(event); break;
        case TE_MOUSE_DOWN: result = mouseDown(event, event->detail3, event->detail1); break;
        case TE_MOUSE_DRAG: result = mouseDrag(event, event->detail3, event->detail1); break;
        case TE_MOUSE_ENTER: result = mouseEnter(event, event->detail3, event->detail1); break;
        case TE_MOUSE_EXIT: result = mouseExit(event, event->detail3, event->detail1); break;
        case TE_MOUSE_MOVE: result = mouseMove(event, event->detail3, event->detail1); break;
        case TE_MOUSE_UP: result = mouseUp(event, event->detail3, event->detail1); break;
        case TE_SCROLL_THUMB:
        case TE_SCROLL_LINE_DOWN:
        case TE_SCROLL_LINE_UP:
        case TE_SCROLL_PAGE_DOWN:
        case TE_SCROLL_PAGE_UP: result = scroll(event); break;
        case TE_MAXIMIZED:
        case TE_MINIMIZED:
        case TE_RESIZED: result = resized(event); break;
        case TE_MOVED: result = moved(event); break;
        case TE_PAINT: result = paintMessage(event); break;
        case TE_ERASE: result = eraseBackground(event); break;
        case TE_SET_CURSOR: result = setCursor(event); break;
        default: break;  // no handler: straight to the parent
    }
    // A nonzero result ends the event. A zero result lets the parent try it, so events bubble up
    // the chain until someone answers.
    if (result != 0) return result;
    if (!*self) {
        // Deleted by its own handler: the parent known before still gets it.
        return up != nullptr && upAlive && *upAlive ? up->processEvent(event) : 0;
    }
    return parent_ != nullptr ? parent_->processEvent(event) : 0;
}

int cXComponent::fireAction() {
    if (parent_ == nullptr) return 0;
    // The event lives on the stack and goes straight to the parent's processEvent instead of being
    // queued, so it exists only for the length of that call. Without a parent, 0 is returned.
    ToolkitEvent event(this, TE_ACTION, getWindow());
    return parent_->processEvent(&event);
}

SIZE cXComponent::getPreferredSize(int, int, int, int) { return SIZE{10, 10}; }

// --------------------------------------------------------------- drawing ---

HDC cXComponent::getDC() const {
    const HWND w = ownWindow();
    return w != 0 ? GetDC(w) : 0;
}

int cXComponent::releaseDC(HDC hdc) const {
    const HWND w = ownWindow();
    return w != 0 ? ReleaseDC(w, hdc) : 0;
}

HBRUSH cXComponent::getBrush(int index) {
    if (!IsPaletteIndex(index)) return 0;
    // Brushes and pens are created lazily, one per palette index, with the colour the palette has
    // at that moment. They stay cached until releasePaintResources or destruction.
    if (brushes_[index] == 0) brushes_[index] = CreateSolidBrush(ToolkitPalette[index]);
    return brushes_[index];
}

HPEN cXComponent::getPen(int index) {
    if (!IsPaletteIndex(index)) return 0;
    if (pens_[index] == 0) pens_[index] = CreatePen(PS_SOLID, 1, ToolkitPalette[index]);
    return pens_[index];
}

HBRUSH cXComponent::getSysBrush(int colorNumber) {
    if (!IsPaletteIndex(colorNumber)) return 0;
    if (brushes_[colorNumber] == 0) brushes_[colorNumber] = CreateSolidBrush(GetSysColor(colorNumber));
    return brushes_[colorNumber];
}

HPEN cXComponent::getSysPen(int colorNumber) {
    if (!IsPaletteIndex(colorNumber)) return 0;
    if (pens_[colorNumber] == 0) pens_[colorNumber] = CreatePen(PS_SOLID, 1, GetSysColor(colorNumber));
    return pens_[colorNumber];
}

HGDIOBJ cXComponent::selectBrush(HDC hdc, HBRUSH brush) {
    const HGDIOBJ old = SelectObject(hdc, brush);
    // Only the first object replaced is remembered, so releasePaintResources puts back the
    // context's original. For example, after selecting A and then B, the saved object is the
    // original one, not A.
    if (savedBrush_ == 0) savedBrush_ = old;
    return old;
}

HGDIOBJ cXComponent::selectPen(HDC hdc, HPEN pen) {
    const HGDIOBJ old = SelectObject(hdc, pen);
    if (savedPen_ == 0) savedPen_ = old;
    return old;
}

HGDIOBJ cXComponent::selectFont(HDC hdc, HFONT font) {
    const HGDIOBJ old = SelectObject(hdc, font);
    if (savedFont_ == 0) savedFont_ = old;
    return old;
}

namespace {

// Keeps the value a paint-state setter replaced, the first time only.
template <typename T>
T RememberFirst(T old, T* saved, bool* isSaved) {
    // A separate flag marks the first call because 0 is a valid earlier value here: black is
    // colour 0.
    if (!*isSaved) {
        *saved = old;
        *isSaved = true;
    }
    return old;
}

}  // namespace

int cXComponent::setBkMode(HDC hdc, int mode) {
    return RememberFirst(SetBkMode(hdc, mode), &savedBkMode_, &bkModeSaved_);
}

COLORREF cXComponent::setTextColor(HDC hdc, COLORREF colour) {
    return RememberFirst(SetTextColor(hdc, colour), &savedTextColor_, &textColorSaved_);
}

COLORREF cXComponent::setBkColor(HDC hdc, COLORREF colour) {
    return RememberFirst(SetBkColor(hdc, colour), &savedBkColor_, &bkColorSaved_);
}

int cXComponent::drawTextLine(HDC hdc, const char* text, RECT* rect, UINT flags) {
    if (hdc == 0 || text == nullptr || rect == nullptr) return 0;
    // DT_VCENTER takes effect only together with DT_SINGLELINE, so both are always added to the
    // caller's flags.
    return DrawTextA(hdc, text, -1, rect, flags | DT_VCENTER | DT_SINGLELINE);
}

void cXComponent::releasePaintResources(HDC hdc) {
    // The original selections go back into the context before the cached brushes, pens and font
    // are deleted, so that no object is deleted while still selected. The next paint then
    // recreates the brushes and pens from the current palette. With a null context, only the
    // bookkeeping and the deletion happen.
    if (hdc != 0) {
        if (savedBrush_ != 0) SelectObject(hdc, savedBrush_);
        if (savedPen_ != 0) SelectObject(hdc, savedPen_);
        if (savedFont_ != 0) SelectObject(hdc, savedFont_);
        if (bkModeSaved_) SetBkMode(hdc, savedBkMode_);
        if (bkColorSaved_) SetBkColor(hdc, savedBkColor_);
        if (textColorSaved_) SetTextColor(hdc, savedTextColor_);
    }
    savedFont_ = 0;
    bkModeSaved_ = bkColorSaved_ = textColorSaved_ = false;
    for (int i = 0; i < kPaletteSize; ++i) {
        if (brushes_[i] != 0) DeleteObject(brushes_[i]);
        if (pens_[i] != 0) DeleteObject(pens_[i]);
        brushes_[i] = 0;
        pens_[i] = 0;
    }
    if (paintFont_ != 0) DeleteObject(paintFont_);
    paintFont_ = 0;
}

}  // namespace toolkit
