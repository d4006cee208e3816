// TabContainer: a container drawn as a tab control.
//
// One tab per child, labelled with the name given to add; only the child of
// the selected tab is visible, placed in the tab control's display area by a
// TabLayout (set up by setLayout).  Selecting a tab with the mouse or the
// keyboard shows its page; TAB pressed inside a page moves to the next tab.
// The children's windows are children of the tab control.
#pragma once

#include "toolkit/container.h"

namespace toolkit {

class TabContainer : public Container {
public:
    TabContainer() = default;
    ~TabContainer() override;

    const ClassRecord* getClass() const override { return classRecord(ClassId::TabContainer); }
    HWND getWindow() const override { return tabControl_; }
    int isCreated() const override;
    int isEnabled() const override;
    int isVisible() const override;
    RECT getWindowRect() const override;
    RECT getClientRect() const override;
    int create(HWND parentWindow) override;
    int destroyWindow() override;
    int setEnabled(int flag) override;
    int setSize(int cx, int cy, int redraw) override;
    int setBounds(int x, int y, int cx, int cy, int forceMove, int redraw) override;
    int moveWindow(int x, int y, int cx, int cy, int repaint) override;
    int transferFocus(HWND from) override;
    void setOleFont(IFont* font) override;
    bool setFontHandle(HFONT font) override;
    LONG getStyle() const override;
    LONG getExStyle() const override;
    int notify(ToolkitEvent* event) override;
    int add(const char* constraint, cXComponent* component, const char* name) override;
    void removeComponent(cXComponent* component, int deleteIt) override;
    void removeByName(const char* name, int deleteIt) override;
    void removeAt(int index, int deleteIt) override;
    // The argument is neither stored nor deleted: the first call gives the
    // container its TabLayout (active 0, sizeAll 1).
    void setLayout(Layout* ignored) override;

    // Selects a tab as a click would (the page follows); false without a window.
    bool setCurrentTab(int index);
    HWND tabControl() const { return tabControl_; }

private:
    void sizeTabControl();
    int indexOf(cXComponent* component) const;

    HWND tabControl_ = 0;
};

}  // namespace toolkit
