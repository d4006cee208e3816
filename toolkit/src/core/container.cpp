// Container, Panel and ContainedWindow.
//
// The children list owns its components: a row leaves the list before its
// component is deleted, so nothing reached during a deletion sees a dangling
// row.  Layout goes through a LayoutSite whose placements are deferred
// window moves of one batch for the whole tree.
#include "toolkit/container.h"

#include <utility>

#include "platform/commctrl.h"
#include "toolkit/button.h"

using namespace toolkit::base;

namespace toolkit {
namespace {

// Tells a nested Container from any other child; the layout, creation, lookup, counting and
// radio-button walks below recurse only through children for which this is true.
bool IsContainer(const cXComponent* c) { return isA(c, ClassId::Container); }

// The container's children as a layout sees them.
class ContainerSite : public LayoutSite {
public:
    // A null batch makes the site query-only: the size methods still work, but place() does
    // nothing.
    ContainerSite(Container& c, HDWP* batch) : c_(c), batch_(batch) {}
    int childCount() const override { return c_.childCount(); }
    // Reports whether the child has a live window, not whether one is merely stored.
    bool hasWindow(int i) const override { return c_.childAt(i)->isCreated() != 0; }
    bool isChoice(int i) const override { return isA(c_.childAt(i), ClassId::Choice); }
    const char* constraint(int i) const override { return c_.childConstraint(i); }
    SIZE preferredSize(int i, const RECT& a) override {
        return c_.childAt(i)->getPreferredSize(a.left, a.top, a.right, a.bottom);
    }
    SIZE minimumSize(int i) override { return c_.childAt(i)->getMinimumSize(); }
    // A child whose right edge is at or left of its left edge, or whose bottom is at or above its
    // top, counts as empty; for example {10,10,10,40} is empty.
    bool boundsEmpty(int i) const override {
        const RECT& b = c_.childAt(i)->bounds();
        return b.right <= b.left || b.bottom <= b.top;
    }
    // Placing is skipped without a batch, so measuring through getMinimumSize or getPreferredSize
    // never moves a window.
    void place(int i, int x, int y, int cx, int cy) override {
        if (batch_ == nullptr) return;
        cXComponent* child = c_.childAt(i);
        // The move joins the shared deferred batch and only happens when that batch is ended;
        // boundsChanged() still runs here, before the window has actually moved.
        child->deferBounds(batch_, x, y, cx, cy, 0);
        child->boundsChanged();
    }
    void setVisible(int i, bool v) override { c_.childAt(i)->setVisible(v ? 1 : 0); }

private:
    Container& c_;
    HDWP* batch_;
};

}  // namespace

// ------------------------------------------------------------- Container ---

Container::Container() { insets_ = RECT{0, 0, 0, 0}; }

// The children are deleted before the wrapper is detached and the window destroyed, so each
// child's own teardown still runs while this container's window exists.
Container::~Container() {
    deleteChildren();
    wrapper_->detachOwner();
    const HWND w = ownWindow();
    if (w != 0 && IsWindow(w)) DestroyWindow(w);
    // The layout is owned by the container, as setLayout also shows.
    delete layout_;
    layout_ = nullptr;
}

// Falls back to hostWindow_ when the container has no live window of its own, so children can be
// created inside a borrowed window.
HWND Container::getWindow() const {
    const HWND own = ownWindow();
    if (own != 0 && IsWindow(own)) return own;
    return hostWindow_;
}

RECT Container::getWindowRect() const { return WindowRectOf(getWindow()); }

RECT Container::getClientRect() const { return ClientRectOf(getWindow()); }

// Focus goes to the first child in list order that accepts it; the result is 0 when none does or
// when there are no children.
int Container::requestFocus() {
    for (const Child& c : children_) {
        if (c.component->requestFocus()) return 1;
    }
    return 0;
}

// Finds the child that owns the window losing focus and offers focus to the next child, wrapping
// from the last to the first. With 3 children and the owner at index 2, index 0 is tried next.
int Container::transferFocus(HWND from) {
    const int n = childCount();
    for (int i = 0; i < n; ++i) {
        if (!children_[i].component->ownsWindow(from)) continue;
        // With a single child, the next child is that same child.
        cXComponent* next = children_[i + 1 == n ? 0 : i + 1].component;
        if (next->requestFocus()) return 1;
    }
    // When no child here takes focus, the search is handed to the parent, and it ends at the top
    // with 0.
    return parent_ != nullptr ? parent_->transferFocus(from) : 0;
}

// Recursive through the children's own ownsWindow, so a window anywhere below a child counts as
// owned.
int Container::ownsWindow(HWND window) const {
    for (const Child& c : children_) {
        if (c.component->ownsWindow(window)) return 1;
    }
    return 0;
}

// The font handle is applied here only if the OLE font gives a nonzero handle, but each child is
// still passed the OLE font so it can read it itself.
void Container::setOleFont(IFont* font) {
    HFONT handle = 0;
    if (font != nullptr && SUCCEEDED(font->get_hFont(&handle)) && handle != 0) setFontHandle(handle);
    for (const Child& c : children_) c.component->setOleFont(font);
}

// Applies the font to this component and then pushes the same handle down to every child.
bool Container::setFontHandle(HFONT font) {
    cXComponent::setFontHandle(font);
    for (const Child& c : children_) c.component->setFontHandle(font);
    return true;
}

// Insets are subtracted from the client rectangle in layoutInto and added back to the measured
// sizes below.
void Container::setInsets(int left, int top, int right, int bottom) { insets_ = RECT{left, top, right, bottom}; }

void Container::setColors(VARIANT colors) {
    cXComponent::setColors(colors);
    for (const Child& c : children_) c.component->setColors(colors);
}

// Without a layout or children the minimum is {0,0}, and insets are then not added. Otherwise a
// layout minimum of 100x50 with insets {3,20,3,3} gives 106x73.
SIZE Container::getMinimumSize() {
    if (layout_ == nullptr || children_.empty()) return SIZE{0, 0};
    ContainerSite site(*this, nullptr);
    const SIZE s = LayoutMinimumSize(layout_, site);
    return SIZE{s.cx + insets_.left + insets_.right, s.cy + insets_.top + insets_.bottom};
}

// The given rectangle is passed on to the layout and to each child unchanged; the insets are added
// only to the result.
SIZE Container::getPreferredSize(int left, int top, int right, int bottom) {
    if (layout_ == nullptr || children_.empty()) return SIZE{0, 0};
    ContainerSite site(*this, nullptr);
    const SIZE s = LayoutPreferredSize(layout_, site, RECT{left, top, right, bottom});
    return SIZE{s.cx + insets_.left + insets_.right, s.cy + insets_.top + insets_.bottom};
}

// Returns 0 without laying out when there is no window, no layout, a zero-width or zero-height
// client area, or no children.
int Container::doLayout() {
    if (getWindow() == 0 || layout_ == nullptr) return 0;
    const RECT rc = getClientRect();
    if (rc.right - rc.left == 0 || rc.bottom - rc.top == 0 || children_.empty()) return 0;
    // The total number of descendants is the size hint for the batch, so one batch covers this
    // container and every nested container.
    HDWP batch = BeginDeferWindowPos(countWindows());
    // The batch is passed by address so child deferrals can replace the handle; if it ends up as
    // 0, it is not ended.
    layoutInto(&batch);
    if (batch != 0) EndDeferWindowPos(batch);
    return 1;
}

void Container::layoutInto(HDWP* batch) {
    if (layout_ == nullptr || children_.empty()) return;
    const RECT rc = getClientRect();
    if (rc.right <= rc.left || rc.bottom <= rc.top) return;
    // Records the client rectangle as the container's bounds for each pass that places children.
    bounds_ = rc;
    // The layout area is the client rectangle shrunk by the insets. For example, client
    // {0,0,200,100} with insets {3,20,3,3} gives {3,20,197,97}.
    const RECT area{rc.left + insets_.left, rc.top + insets_.top, rc.right - insets_.right,
                    rc.bottom - insets_.bottom};
    ContainerSite site(*this, batch);
    // Children are positioned before nested containers recurse, but all the moves stay deferred,
    // so each nested container measures its client rectangle as it was before this pass.
    PlaceChildren(layout_, site, area);
    for (const Child& c : children_) {
        cXComponent* child = c.component;
        // Only nested containers that are created and have WS_VISIBLE are laid out; hidden or
        // uncreated ones keep their old placement.
        if (child->isCreated() && IsContainer(child) && (DWORD(child->getStyle()) & WS_VISIBLE)) {
            static_cast<Container*>(child)->layoutInto(batch);
        }
    }
}

int Container::addChild(cXComponent* component, const char* name) { return add("", component, name); }

// A null constraint or name is stored as an empty string. The return value is the new row's index,
// or 0 for a null component, which is also the index of a first child.
int Container::add(const char* constraint, cXComponent* component, const char* name) {
    if (component == nullptr) return 0;
    children_.push_back(Child{component, constraint != nullptr ? constraint : "", name != nullptr ? name : ""});
    const int index = childCount() - 1;
    // The parent is set before create, so the child can already reach this container while it
    // builds its window.
    component->setParent(this);
    const HWND w = getWindow();
    // A child added after the container's window exists is created at once; otherwise
    // createChildren creates it later.
    if (w != 0 && !component->isCreated()) component->create(w);
    return index;
}

// An out-of-range index is ignored. The pointer is read before erase, because erasing the row
// shifts every later row down by one.
void Container::removeAt(int index, int deleteIt) {
    if (index < 0 || index >= childCount()) return;
    cXComponent* component = children_[std::size_t(index)].component;
    children_.erase(children_.begin() + index);
    // Without deleteIt the caller keeps the component and is responsible for deleting it.
    if (deleteIt) delete component;
}

// Only the first row with an equal name is removed; later duplicates stay.
void Container::removeByName(const char* name, int deleteIt) {
    if (name == nullptr) return;
    for (int i = 0; i < childCount(); ++i) {
        if (children_[std::size_t(i)].name == name) {
            removeAt(i, deleteIt);
            return;
        }
    }
}

// Compares pointers and removes only the first matching row.
void Container::removeComponent(cXComponent* component, int deleteIt) {
    for (int i = 0; i < childCount(); ++i) {
        if (children_[std::size_t(i)].component == component) {
            removeAt(i, deleteIt);
            return;
        }
    }
}

// Gives nullptr for an out-of-range index, as childConstraint gives "".
cXComponent* Container::childAt(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[std::size_t(index)].component;
}

const char* Container::childConstraint(int index) const {
    if (index < 0 || index >= childCount()) return "";
    // The pointer stays valid only while the row is unchanged; adding or removing children can
    // reallocate the strings.
    return children_[std::size_t(index)].position.c_str();
}

// Searches the direct children first and then each nested container depth-first, so a direct child
// wins over a deeper one with the same name.
cXComponent* Container::findComponent(const char* name) const {
    if (name != nullptr) {
        for (const Child& c : children_) {
            if (c.name == name) return c.component;
        }
    }
    // With a null name, the first loop is skipped and the nested searches also find nothing, so
    // the result is nullptr.
    for (const Child& c : children_) {
        if (!IsContainer(c.component)) continue;
        if (cXComponent* found = static_cast<const Container*>(c.component)->findComponent(name)) return found;
    }
    return nullptr;
}

void Container::deleteChildren() {
    // The list is emptied before any delete, so code reached from a child's destructor finds no
    // children, including the one being deleted.
    std::vector<Child> doomed;
    doomed.swap(children_);
    for (const Child& c : doomed) delete c.component;
}

// Does nothing until a window exists; otherwise creates each missing child window and then walks
// into nested containers, so grandchildren get their parent's new window.
void Container::createChildren() {
    const HWND w = getWindow();
    if (w == 0) return;
    for (const Child& c : children_) {
        if (!c.component->isCreated()) c.component->create(w);
        if (IsContainer(c.component)) static_cast<Container*>(c.component)->createChildren();
    }
}

// Works only with a TabLayout. It returns false when the index is already active or at or past the
// child count, and true after switching; -1 is accepted as an index.
bool Container::showTab(int index, int relayout) {
    if (!isA(layout_, ClassId::TabLayout)) return false;
    auto* tabs = static_cast<TabLayout*>(layout_);
    if (index == tabs->active) return false;
    if (index != -1 && index >= childCount()) return false;
    tabs->active = index;
    // With relayout 0, the new active index takes effect at the next doLayout.
    if (relayout) doLayout();
    return true;
}

// Counts every descendant component once, nested containers included; doLayout uses this as the
// batch size.
int Container::countWindows() const {
    int n = 0;
    for (const Child& c : children_) {
        ++n;
        if (IsContainer(c.component)) n += static_cast<const Container*>(c.component)->countWindows();
    }
    return n;
}

// Sets the indices on direct children only, not on grandchildren.
void Container::setChildColorIndices(int background, int foreground) {
    for (const Child& c : children_) {
        c.component->setBackgroundIndex(background);
        c.component->setForegroundIndex(foreground);
    }
}

// If the shared palette rejects the colors, the failure is returned and no component is changed.
HRESULT Container::setPaletteVariant(VARIANT colors) {
    const HRESULT hr = SetToolkitColors(colors);
    if (FAILED(hr)) return hr;
    setColors(colors);
    return S_OK;
}

// Takes ownership of the new layout. Setting the same pointer again is a no-op, so the layout
// being installed is never deleted.
void Container::setLayout(Layout* layout) {
    if (layout == layout_) return;
    delete layout_;
    layout_ = layout;
}

// Clears every radio button in the whole subtree except the one passed in; other button kinds are
// left alone.
void Container::uncheckRadioButtons(cXComponent* except) {
    for (const Child& c : children_) {
        cXComponent* child = c.component;
        if (isA(child, ClassId::Button) && child != except) {
            auto* button = static_cast<Button*>(child);
            if (button->kind == kRadioButton) button->setChecked(0);
        }
        if (IsContainer(child)) static_cast<Container*>(child)->uncheckRadioButtons(except);
    }
}

// ----------------------------------------------------------------- Panel ---

Panel::Panel(const char* text, int frame) : Panel(nullptr, text, frame) {}

// A null layout is replaced by a BorderLayout, so a Panel always has a layout.
Panel::Panel(Layout* layout, const char* text, int frame) {
    if (text != nullptr) text_ = text;
    frame_ = frame;
    layout_ = layout != nullptr ? layout : new BorderLayout(0, 0, false);
    background_ = 7;
    // Called after frame_ and text_ are set, because the effective insets depend on both.
    setInsets(0, 0, 0, 0);
}

int Panel::create(HWND parentWindow) {
    return createWindow(parentWindow, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_GROUP);
}

namespace {

// Caption band height of a font: tmHeight + 2 x tmDescent (0 without a
// device context).
bool CaptionMetrics(HDC hdc, HFONT font, TEXTMETRICA* tm) {
    // Without a device context the metrics are left as they were and false is returned.
    if (hdc == 0) return false;
    const HGDIOBJ old = SelectObject(hdc, font);
    const bool ok = GetTextMetricsA(hdc, tm) != 0;
    // The previous font is put back so the shared device context is left as it was found.
    SelectObject(hdc, old);
    return ok;
}

}  // namespace

// The requested insets are kept so they can be recomputed when the font changes. A frame adds 3 on
// every side, and a caption adds its band to the top. For example, a request of 0 with a frame and
// a font of tmHeight 16 and tmDescent 4 gives top 3+16+8=27 and 3 on the other sides.
void Panel::setInsets(int left, int top, int right, int bottom) {
    requestedInsets_ = RECT{left, top, right, bottom};
    const int grow = frame_ ? 3 : 0;
    RECT effective{left + grow, top + grow, right + grow, bottom + grow};
    if (!text_.empty()) {
        // The caption is measured on a screen device context, since the panel's own window may not
        // exist yet.
        const HDC screen = GetDC(0);
        TEXTMETRICA tm{};
        if (CaptionMetrics(screen, getFont(), &tm)) effective.top += tm.tmHeight + 2 * tm.tmDescent;
        if (screen != 0) ReleaseDC(0, screen);
    }
    Container::setInsets(effective.left, effective.top, effective.right, effective.bottom);
}

// The caption band depends on the font, so the insets are rebuilt from the stored request after
// each font change.
bool Panel::setFontHandle(HFONT font) {
    Container::setFontHandle(font);
    setInsets(requestedInsets_.left, requestedInsets_.top, requestedInsets_.right, requestedInsets_.bottom);
    return true;
}

int Panel::eraseBackground(ToolkitEvent* event) {
    // Handles only its own erase events that carry a device context in detail1; anything else
    // returns 0 and is left to other handling.
    if (event == nullptr || event->source != this || event->detail1 == 0) return 0;
    const HDC hdc = HDC(event->detail1);
    RECT client{};
    GetClientRect(ownWindow(), &client);
    FillSolidRect(hdc, client, GetSysColor(COLOR_BTNFACE));
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Draws an etched edge: a raised outer frame, then a sunken one 2 pixels inside it.
    auto frames = [&](RECT r) {
        Frame3D(hdc, r, light, shadow);
        InflateRect(&r, -2, -2);
        Frame3D(hdc, r, shadow, light);
    };
    if (!text_.empty()) {
        TEXTMETRICA tm{};
        // If the metrics cannot be read, tm stays zeroed and the band is 0 high.
        CaptionMetrics(hdc, getFont(), &tm);
        const int band = tm.tmHeight + 2 * tm.tmDescent;
        if (frame_) {
            RECT r = client;
            // The frame starts halfway down the caption band, so its top line runs through the
            // middle of the caption.
            r.top = client.top + band / 2 - 1;
            frames(r);
        }
        // The spaces and the opaque draw below blank the frame line on both sides of the caption.
        const std::string caption = " " + text_ + " ";
        const RECT bandRect{client.left + 2, client.top, client.right - 3, client.top + band};
        DrawTextBlock(hdc, getFont(), DT_CENTER, caption.c_str(), bandRect, GetSysColor(COLOR_BTNFACE),
                      GetSysColor(enabled_ ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT), OPAQUE, 0);
    } else if (frame_) {
        frames(client);
    }
    // Marking the event consumed makes the drain report it as handled.
    event->consumed = 1;
    return 1;
}

// ------------------------------------------------------- ContainedWindow ---

ContainedWindow::~ContainedWindow() {
    // Only the inner control is destroyed here; the outer window is left to the base component.
    if (control_ != 0 && IsWindow(control_)) DestroyWindow(control_);
    control_ = 0;
}

// Every accessor below acts only while both the outer window and the inner control are live.
bool ContainedWindow::bothWindows() const {
    const HWND outer = ownWindow();
    return outer != 0 && IsWindow(outer) && control_ != 0 && IsWindow(control_);
}

// Creates the outer window first and then a control of the given class, sized 0x0 inside it; an
// existing live control is kept.
int ContainedWindow::createWithControl(HWND parentWindow, const char* controlClass, DWORD controlStyle) {
    if (!cXComponent::create(parentWindow)) return 0;
    if (control_ == 0 || !IsWindow(control_)) {
        control_ = CreateWindowExA(0, controlClass, "", controlStyle, 0, 0, 0, 0, ownWindow(), 0, 0, nullptr);
    }
    if (control_ != 0) SendMessageA(control_, WM_SETFONT, WPARAM(getFont()), TRUE);
    // Applies an enabled state that was stored while the windows did not exist yet.
    return applyStoredEnabled();
}

int ContainedWindow::create(HWND parentWindow) {
    // The default control is a tree view; its notifications reach the
    // component window as TE_NOTIFY events (it is not subclassed).
    InitCommonControls();
    // Fails at once without a live parent, before the base creates anything.
    if (parentWindow == 0 || !IsWindow(parentWindow)) return 0;
    if (!cXComponent::create(parentWindow)) return 0;
    if (control_ == 0 || !IsWindow(control_)) {
        control_ = CreateWindowExA(WS_EX_CLIENTEDGE, "SysTreeView32", "",
                                   WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                       TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                   0, 0, 0, 0, ownWindow(), 0, 0, nullptr);
    }
    // Takes the parent's font, or handle 0 when there is no parent, and pushes it to the control
    // now that both windows exist.
    setFontHandle(parent_ != nullptr ? parent_->getFont() : 0);
    // Asks for the smallest indent the tree view allows.
    if (control_ != 0) SendMessageA(control_, TVM_SETINDENT, 0, 0);
    return applyStoredEnabled();
}

// Callers are given the inner control as the window, so messages and children go to the control
// rather than to the outer window.
HWND ContainedWindow::getWindow() const { return bothWindows() ? control_ : 0; }

int ContainedWindow::isCreated() const { return bothWindows() ? 1 : 0; }

int ContainedWindow::isEnabled() const { return bothWindows() && IsWindowEnabled(control_) ? 1 : 0; }

int ContainedWindow::isVisible() const { return bothWindows() && IsWindowVisible(control_) ? 1 : 0; }

RECT ContainedWindow::getWindowRect() const { return WindowRectOf(bothWindows() ? control_ : 0); }

int ContainedWindow::destroyWindow() {
    if (control_ != 0 && IsWindow(control_)) DestroyWindow(control_);
    control_ = 0;
    return cXComponent::destroyWindow();
}

// Before the windows exist, only the flag is stored, and it takes effect in applyStoredEnabled.
int ContainedWindow::setEnabled(int flag) {
    if (!bothWindows()) {
        // Kept as the base keeps it, and given to the windows when they are made.
        enabled_ = flag;
        return 1;
    }
    // The control and the outer window are always enabled or disabled together.
    EnableWindow(control_, flag != 0);
    EnableWindow(ownWindow(), flag != 0);
    if (flag != 0) enabled_ = 1;  // a disabling stored before the windows existed is over
    return 1;
}

// Only a stored disabled state is applied; an enabled state needs nothing.
int ContainedWindow::applyStoredEnabled() {
    if (bothWindows() && enabled_ == 0) {
        EnableWindow(control_, FALSE);
        EnableWindow(ownWindow(), FALSE);
    }
    return 1;
}

int ContainedWindow::requestFocus() {
    if (!bothWindows()) return 0;
    SetFocus(control_);
    // Succeeds only if the control actually holds the focus after the request.
    return GetFocus() == control_ ? 1 : 0;
}

// The control stays at the outer window's origin and is sized to fill it.
int ContainedWindow::setSize(int cx, int cy, int redrawFlag) {
    const int result = cXComponent::setSize(cx, cy, redrawFlag);
    if (bothWindows()) {
        SetWindowPos(control_, 0, 0, 0, cx, cy,
                     SWP_NOMOVE | SWP_NOZORDER | (redrawFlag ? SWP_SHOWWINDOW : SWP_NOREDRAW));
    }
    return result;
}

// With forceMove the control is moved to the outer window's origin 0,0; otherwise it keeps its
// place, and in both cases it takes the new size.
int ContainedWindow::setBounds(int x, int y, int cx, int cy, int forceMove, int redrawFlag) {
    const int result = cXComponent::setBounds(x, y, cx, cy, forceMove, redrawFlag);
    if (bothWindows()) {
        UINT flags = SWP_NOZORDER;
        if (forceMove == 0) flags |= SWP_NOMOVE;
        if (redrawFlag == 0) flags |= SWP_NOREDRAW;
        SetWindowPos(control_, 0, 0, 0, cx, cy, flags);
    }
    return result;
}

int ContainedWindow::moveWindow(int x, int y, int cx, int cy, int repaintFlag) {
    const int result = cXComponent::moveWindow(x, y, cx, cy, repaintFlag);
    if (bothWindows()) MoveWindow(control_, 0, 0, cx, cy, repaintFlag != 0);
    return result;
}

// The text is stored even with no windows, but it reaches the control only while both windows
// exist.
void ContainedWindow::setText(const char* text) {
    text_ = text != nullptr ? text : "";
    if (bothWindows()) SetWindowTextA(control_, text_.c_str());
}

StringBuffer ContainedWindow::getText() const {
    if (!bothWindows()) return StringBuffer("");
    const int length = GetWindowTextLengthA(control_);
    // One extra byte holds the terminator. The buffer is then cut to the count actually copied,
    // which can be shorter than the measured length.
    std::string buffer(std::size_t(length > 0 ? length : 0) + 1, '\0');
    const int got = GetWindowTextA(control_, buffer.data(), int(buffer.size()));
    buffer.resize(std::size_t(got > 0 ? got : 0));
    return StringBuffer(buffer.c_str());
}

bool ContainedWindow::setFontHandle(HFONT font) {
    cXComponent::setFontHandle(font);
    if (bothWindows()) SendMessageA(control_, WM_SETFONT, WPARAM(getFont()), TRUE);
    return true;
}

bool ContainedWindow::setFontFace(const char* face, int points, int bold, int italic) {
    const bool ok = cXComponent::setFontFace(face, points, bold, italic);
    if (ok && bothWindows()) SendMessageA(control_, WM_SETFONT, WPARAM(getFont()), TRUE);
    return ok;
}

// Style queries and changes apply to the inner control, not to the outer window.
LONG ContainedWindow::getStyle() const { return bothWindows() ? GetWindowLongA(control_, GWL_STYLE) : 0; }

LONG ContainedWindow::getExStyle() const { return bothWindows() ? GetWindowLongA(control_, GWL_EXSTYLE) : 0; }

namespace {

// Returns the old value when nothing changes, 0 when no SWP flags are given, and otherwise the
// SetWindowPos result. For example, old 0x10 with remove 0x10 and add 0x10 is unchanged and
// returns 0x10.
int ModifyControlLong(HWND control, int index, DWORD remove, DWORD add, UINT swpFlags) {
    const LONG old = GetWindowLongA(control, index);
    const DWORD updated = (DWORD(old) & ~remove) | add;
    if (updated == DWORD(old)) return old;
    SetWindowLongA(control, index, LONG(updated));
    if (swpFlags == 0) return 0;
    // The extra flags, such as SWP_FRAMECHANGED, let the control pick up the new style without
    // being moved, sized or reordered.
    return SetWindowPos(control, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
}

}  // namespace

int ContainedWindow::modifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return bothWindows() ? ModifyControlLong(control_, GWL_STYLE, remove, add, swpFlags) : 0;
}

int ContainedWindow::modifyExStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return bothWindows() ? ModifyControlLong(control_, GWL_EXSTYLE, remove, add, swpFlags) : 0;
}

int ContainedWindow::redraw(const RECT* rect, HRGN region, UINT flags) {
    return bothWindows() && RedrawWindow(control_, rect, region, flags) ? 1 : 0;
}

int ContainedWindow::invalidate(const RECT* rect) {
    return bothWindows() && InvalidateRect(control_, rect, TRUE) ? 1 : 0;
}

// Forwards the request to the control and returns redrawOn_, which is not changed here.
int ContainedWindow::setRedraw(int on) {
    if (bothWindows()) SendMessageA(control_, WM_SETREDRAW, WPARAM(on != 0), 0);
    return redrawOn_;
}

int ContainedWindow::repaint() { return bothWindows() && InvalidateRect(control_, nullptr, TRUE) ? 1 : 0; }

}  // namespace toolkit
