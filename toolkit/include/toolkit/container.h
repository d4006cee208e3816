// Containers, panels and contained windows.
//
// A Container keeps its children in order, each with a position constraint
// and a name; it owns them (and its layout) and deletes them.  It creates
// their windows inside its own window, or inside a host window while it has
// none, lays them out through its Layout, passes fonts and colours down the
// tree, resolves TAB focus traversal among its children and keeps radio
// buttons exclusive.  A Panel is a container with its own window that can
// draw a caption and a 3-D frame.  A ContainedWindow shows one standard
// child control inside its component window and forwards its operations to
// that control.
#pragma once

#include <string>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/layout.h"

namespace toolkit {

class Container : public cXComponent {
public:
    Container();
    ~Container() override;

    const ClassRecord* getClass() const override { return classRecord(ClassId::Container); }
    HWND getWindow() const override;
    RECT getWindowRect() const override;
    RECT getClientRect() const override;
    int requestFocus() override;
    int transferFocus(HWND from) override;
    int ownsWindow(HWND window) const override;
    void setOleFont(IFont* font) override;
    bool setFontHandle(HFONT font) override;
    void setInsets(int left, int top, int right, int bottom) override;
    void setColors(VARIANT colors) override;
    SIZE getMinimumSize() override;
    SIZE getPreferredSize(int left, int top, int right, int bottom) override;

    // ---- appended operations ----------------------------------------------
    virtual int doLayout();
    virtual int addChild(cXComponent* component, const char* name);
    virtual int add(const char* constraint, cXComponent* component, const char* name);
    virtual void removeComponent(cXComponent* component, int deleteIt);
    virtual void removeByName(const char* name, int deleteIt);
    virtual void removeAt(int index, int deleteIt);
    virtual void setChildColorIndices(int background, int foreground);
    virtual HRESULT setPaletteVariant(VARIANT colors);
    virtual void setLayout(Layout* layout);
    virtual void uncheckRadioButtons(cXComponent* except);

    // ---- non-virtual ------------------------------------------------------
    int childCount() const { return int(children_.size()); }
    cXComponent* childAt(int index) const;
    const char* childConstraint(int index) const;
    cXComponent* findComponent(const char* name) const;
    void deleteChildren();
    void setHostWindow(HWND window) { hostWindow_ = window; }
    HWND hostWindow() const { return hostWindow_; }
    void createChildren();
    bool showTab(int index, int relayout);
    int countWindows() const;
    Layout* layout() const { return layout_; }

    // Lays this container (and its visible nested containers) out into a
    // deferred-position batch.
    void layoutInto(HDWP* batch);

protected:
    struct Child {
        cXComponent* component;
        std::string position;
        std::string name;
    };
    std::vector<Child> children_;
    HWND hostWindow_ = 0;
    Layout* layout_ = nullptr;
};

class Panel : public Container {
public:
    Panel(const char* text, int frame);
    Panel(Layout* layout, const char* text, int frame);
    ~Panel() override = default;

    const ClassRecord* getClass() const override { return classRecord(ClassId::Panel); }
    int create(HWND parentWindow) override;
    bool setFontHandle(HFONT font) override;
    void setInsets(int left, int top, int right, int bottom) override;
    int eraseBackground(ToolkitEvent* event) override;

    const RECT& requestedInsets() const { return requestedInsets_; }

private:
    RECT requestedInsets_{0, 0, 0, 0};
};

class ContainedWindow : public cXComponent {
public:
    ContainedWindow() = default;
    ~ContainedWindow() override;

    const ClassRecord* getClass() const override { return classRecord(ClassId::ContainedWindow); }
    HWND getWindow() const override;
    int isCreated() const override;
    int isEnabled() const override;
    int isVisible() const override;
    RECT getWindowRect() const override;
    int create(HWND parentWindow) override;
    int destroyWindow() override;
    int setEnabled(int flag) override;
    int requestFocus() override;
    int setSize(int cx, int cy, int redraw) override;
    int setBounds(int x, int y, int cx, int cy, int forceMove, int redraw) override;
    int moveWindow(int x, int y, int cx, int cy, int repaint) override;
    void setText(const char* text) override;
    base::StringBuffer getText() const override;
    bool setFontHandle(HFONT font) override;
    bool setFontFace(const char* face, int points, int bold, int italic) override;
    LONG getStyle() const override;
    LONG getExStyle() const override;
    int modifyStyle(DWORD remove, DWORD add, UINT swpFlags) override;
    int modifyExStyle(DWORD remove, DWORD add, UINT swpFlags) override;
    int redraw(const RECT* rect, HRGN region, UINT flags) override;
    int invalidate(const RECT* rect) override;
    int setRedraw(int on) override;
    int repaint() override;

    // The component window itself (getWindow answers the control).
    virtual HWND getOuterWindow() const { return cXComponent::getWindow(); }
    HWND control() const { return control_; }

protected:
    // Makes the component window, then the control of the given class inside
    // it, subclassed so that its messages become events of this component.
    int createWithControl(HWND parentWindow, const char* controlClass, DWORD controlStyle);
    bool bothWindows() const;
    // Disables both windows when setEnabled(0) came before they existed; 1.
    int applyStoredEnabled();

    HWND control_ = 0;
};

}  // namespace toolkit
