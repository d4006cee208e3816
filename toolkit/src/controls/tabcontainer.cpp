// TabContainer: the tab control keeps the labels and the selection; the
// container keeps the pages in the same order, so a page's index is its
// tab's index.  Tab control notifications reach the component window as
// TE_NOTIFY events (the tab control is not subclassed).
#include "toolkit/tabcontainer.h"

#include "platform/commctrl.h"

namespace toolkit {

TabContainer::~TabContainer() { destroyWindow(); }

// Counts as created only when the own window and the tab control inside it are both live windows,
// so a container whose tab control could not be made reports 0.
int TabContainer::isCreated() const {
    const HWND own = ownWindow();
    return own != 0 && IsWindow(own) && tabControl_ != 0 && IsWindow(tabControl_) ? 1 : 0;
}

// Enabled and visible states are read from the tab control, not from the own window, and both are
// 0 before create.
int TabContainer::isEnabled() const { return tabControl_ != 0 ? IsWindowEnabled(tabControl_) : 0; }
int TabContainer::isVisible() const { return tabControl_ != 0 ? IsWindowVisible(tabControl_) : 0; }

// The window rectangle is the tab control's, in screen coordinates; it is all zero before create.
RECT TabContainer::getWindowRect() const {
    RECT r{0, 0, 0, 0};
    if (tabControl_ != 0) GetWindowRect(tabControl_, &r);
    return r;
}

// Starts from the own window's client area and lets the tab control shrink it to the display area
// below the tabs (TCM_ADJUSTRECT with FALSE), so pages placed in this rectangle leave the tab
// strip free. The rectangle is zero without a live own window.
RECT TabContainer::getClientRect() const {
    RECT r{0, 0, 0, 0};
    const HWND own = ownWindow();
    if (own == 0 || !IsWindow(own)) return r;
    GetClientRect(own, &r);
    if (tabControl_ != 0) SendMessageA(tabControl_, TCM_ADJUSTRECT, FALSE, LPARAM(&r));
    return r;
}

int TabContainer::create(HWND parentWindow) {
    InitCommonControls();
    if (parentWindow == 0 || !IsWindow(parentWindow)) return 0;
    // The own window must exist first because the tab control is created as its child. The 15 by
    // 15 size is only a starting size: setSize, setBounds and moveWindow resize the own window and
    // then stretch the tab control through sizeTabControl.
    if (!wrapper_->registerAndCreate(parentWindow, RECT{0, 0, 15, 15}, WS_CHILD | WS_VISIBLE)) return 0;
    tabControl_ = CreateWindowExA(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE | WS_GROUP, 0, 0, 10, 10,
                                  ownWindow(), 0, 0, nullptr);
    // If the tab control cannot be made, 0 is returned while the own window stays, and isCreated
    // answers 0.
    if (tabControl_ == 0) return 0;
    // Takes the parent's font, or none without a parent. The setFontHandle override also hands it
    // to the tab control, which is why this comes after the tab control exists.
    setFontHandle(parent_ != nullptr ? parent_->getFont() : 0);
    return 1;
}

// The tab control goes first and tabControl_ is cleared, so the methods that test tabControl_ see
// no tab control afterwards. The result is whether the own window was destroyed.
int TabContainer::destroyWindow() {
    if (tabControl_ != 0 && IsWindow(tabControl_)) DestroyWindow(tabControl_);
    tabControl_ = 0;
    const HWND own = ownWindow();
    return own != 0 && DestroyWindow(own) ? 1 : 0;
}

// enabled_ is stored even without windows. Both windows are switched so that the tab control,
// which isEnabled reads, agrees with the own window.
int TabContainer::setEnabled(int flag) {
    enabled_ = flag;
    if (ownWindow() != 0) EnableWindow(ownWindow(), flag != 0);
    if (tabControl_ != 0) EnableWindow(tabControl_, flag != 0);
    return 1;
}

// Stretches the tab control over the whole client area of the own window from its top-left corner.
// Each sizing method calls this after it changes the own window.
void TabContainer::sizeTabControl() {
    if (tabControl_ == 0 || ownWindow() == 0) return;
    RECT r{};
    GetClientRect(ownWindow(), &r);
    MoveWindow(tabControl_, 0, 0, r.right, r.bottom, TRUE);
}

int TabContainer::setSize(int cx, int cy, int redrawFlag) {
    const HWND own = ownWindow();
    if (own == 0) return 0;
    // With redrawFlag set, SWP_SHOWWINDOW is used, which also shows a hidden window. Without it
    // the window is not redrawn.
    const int r = SetWindowPos(own, 0, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | (redrawFlag ? SWP_SHOWWINDOW : SWP_NOREDRAW));
    sizeTabControl();
    return r;
}

int TabContainer::setBounds(int x, int y, int cx, int cy, int forceMove, int redrawFlag) {
    const RECT old = bounds_;
    bounds_ = RECT{x, y, x + cx, y + cy};
    const HWND own = ownWindow();
    if (own == 0) return 0;
    UINT flags = SWP_NOZORDER;
    // The move is skipped when the position equals the stored one and forceMove is 0. For example,
    // with bounds at (10,20), setBounds(10,20,200,100,0,1) only resizes.
    if (!forceMove && x == old.left && y == old.top) flags |= SWP_NOMOVE;
    if (!redrawFlag) flags |= SWP_NOREDRAW;
    const int r = SetWindowPos(own, 0, x, y, cx, cy, flags);
    sizeTabControl();
    return r;
}

int TabContainer::moveWindow(int x, int y, int cx, int cy, int repaintFlag) {
    const HWND own = ownWindow();
    if (own == 0) return 0;
    bounds_ = RECT{x, y, x + cx, y + cy};
    const int r = MoveWindow(own, x, y, cx, cy, repaintFlag);
    sizeTabControl();
    return r;
}

void TabContainer::setOleFont(IFont* font) {
    Container::setOleFont(font);
    // After the base class has taken the font, the tab control gets whatever getFont now answers,
    // so the labels use the same font as the container.
    if (tabControl_ != 0) SendMessageA(tabControl_, WM_SETFONT, WPARAM(getFont()), TRUE);
}

bool TabContainer::setFontHandle(HFONT font) {
    const bool ok = Container::setFontHandle(font);
    if (tabControl_ != 0) SendMessageA(tabControl_, WM_SETFONT, WPARAM(getFont()), TRUE);
    return ok;
}

LONG TabContainer::getStyle() const { return tabControl_ != 0 ? GetWindowLongA(tabControl_, GWL_STYLE) : 0; }
LONG TabContainer::getExStyle() const { return tabControl_ != 0 ? GetWindowLongA(tabControl_, GWL_EXSTYLE) : 0; }

int TabContainer::notify(ToolkitEvent* event) {
    // Only WM_NOTIFY messages sent for this component are handled: detail5 holds the message and
    // detail7 the NMHDR pointer. A 0 result lets processEvent pass the event on to the parent.
    if (event == nullptr || event->source != this || event->detail5 != int(WM_NOTIFY) || event->detail7 == 0) return 0;
    const auto* header = reinterpret_cast<const NMHDR*>(event->detail7);
    if (header->code == TCN_SELCHANGE) {
        const int selection = int(SendMessageA(tabControl_, TCM_GETCURSEL, 0, 0));
        // -1 means no tab is selected. Otherwise the page at the selected index is shown, and a
        // nonzero result stops the bubbling.
        return selection != -1 ? (showTab(selection, 1) ? 1 : 0) : 0;
    }
    if (header->code == TCN_KEYDOWN) {
        const auto* key = reinterpret_cast<const NMTCKEYDOWN*>(header);
        // The focus moves on, but 0 is still returned, so the parent hears of the key as well.
        if (key->wVKey == VK_TAB) transferFocus(tabControl_);
    }
    return 0;
}

// The index is passed to TCM_SETCURFOCUS without a range check. The result is true whenever the
// container is created.
bool TabContainer::setCurrentTab(int index) {
    if (!isCreated()) return false;
    SendMessageA(tabControl_, TCM_SETCURFOCUS, WPARAM(index), 0);
    return true;
}

// When from belongs to one of the pages, the next tab becomes current, wrapping after the last.
// For example, with 3 pages and the focus in page 2, tab 0 becomes current. Otherwise the parent
// decides.
int TabContainer::transferFocus(HWND from) {
    for (int i = 0; i < childCount(); ++i) {
        if (childAt(i)->ownsWindow(from)) {
            setCurrentTab(i + 1 < childCount() ? i + 1 : 0);
            return 1;
        }
    }
    return parent_ != nullptr ? parent_->transferFocus(from) : 0;
}

// The first argument is ignored and the page is added to the base container. Its tab is inserted
// at the page's returned index, so tab order follows page order. A null name gives an empty label.
// Without a tab control, only the page is added.
int TabContainer::add(const char*, cXComponent* component, const char* name) {
    if (component == nullptr) return 0;
    const int index = Container::add("", component, name);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(name != nullptr ? name : "");
    item.iImage = -1;
    if (tabControl_ != 0) SendMessageA(tabControl_, TCM_INSERTITEMA, WPARAM(index), LPARAM(&item));
    return index;
}

// Searches the pages by pointer and returns -1 when the component is absent.
int TabContainer::indexOf(cXComponent* component) const {
    for (int i = 0; i < childCount(); ++i) {
        if (childAt(i) == component) return i;
    }
    return -1;
}

void TabContainer::removeAt(int index, int deleteIt) {
    // An index out of range, including the -1 that indexOf gives for an unknown component, changes
    // nothing. The page and its tab are removed at the same index, so the two lists stay aligned.
    if (index < 0 || index >= childCount()) return;
    Container::removeAt(index, deleteIt);
    if (tabControl_ != 0) SendMessageA(tabControl_, TCM_DELETEITEM, WPARAM(index), 0);
}

void TabContainer::removeByName(const char* name, int deleteIt) {
    cXComponent* c = findComponent(name);
    // An unknown name changes nothing.
    if (c != nullptr) removeAt(indexOf(c), deleteIt);
}

void TabContainer::removeComponent(cXComponent* component, int deleteIt) { removeAt(indexOf(component), deleteIt); }

// The argument is ignored. A TabLayout with active 0 and sizeAll 1 is installed only when no
// layout is set yet, and later calls keep whatever layout is there.
void TabContainer::setLayout(Layout*) {
    if (layout_ != nullptr) return;
    auto* tabs = new TabLayout;
    tabs->active = 0;
    tabs->sizeAll = 1;
    layout_ = tabs;
}

}  // namespace toolkit
