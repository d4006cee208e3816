// Layout managers: flow, border, grid and tab.
//
// A layout object is a small parameter record with a class record; the
// algorithms that place children and measure the container live beside it
// and dispatch on Layout::layoutKind().  They reach the children through a
// LayoutSite, so the same code serves a Container (whose site defers real
// window moves) and plain-geometry callers.  Only children that have a
// window take part.  A layout of unknown kind places nothing and measures
// 0 x 0.
#pragma once

#include <string>

#include "platform/wintypes.h"
#include "toolkit/class_record.h"

namespace toolkit {

// Flow row alignment and grid/border mode values used by the toolkit.
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignCentre = 68;  // flow: centred rows; grid: equal row heights
inline constexpr int kBorderMode = 16;
inline constexpr int kGridProportionCount = 20;

class Layout : public Object {
public:
    const ClassRecord* getClass() const override { return classRecord(ClassId::Layout); }
    // 0 flow, 1 border, 2 grid, 3 tab, 4 splitter, -1 none (tested in that order).
    int layoutKind() const;

    int mode = 0;
    int hgap = 0;  // horizontal gap in pixels
    int vgap = 0;  // vertical gap in pixels
};

class FlowLayout : public Layout {
public:
    FlowLayout(int mode, int hgap, int vgap);
    const ClassRecord* getClass() const override { return classRecord(ClassId::FlowLayout); }
};

class BorderLayout : public Layout {
public:
    BorderLayout(int hgap, int vgap, bool centreAtMinimum);
    const ClassRecord* getClass() const override { return classRecord(ClassId::BorderLayout); }
    int centreAtMinimum = 0;
};

class GridLayout : public Layout {
public:
    // proportions: percent of the width per column, as "35,65" (null: equal).
    GridLayout(int rows, int cols, int hgap, int vgap, const char* proportions, int mode);
    const ClassRecord* getClass() const override { return classRecord(ClassId::GridLayout); }
    // Reads integers separated by blanks, commas or semicolons into the
    // proportions from the first on; stops at an empty token or after 20.
    bool setProportions(const char* text);

    int rows = 0;
    int cols = 0;
    int proportions[kGridProportionCount] = {};
};

class TabLayout : public Layout {
public:
    TabLayout();
    const ClassRecord* getClass() const override { return classRecord(ClassId::TabLayout); }
    int active = 0;   // index of the shown child, -1 none
    int sizeAll = 1;  // size from the largest child, else from the active one
};

// What a layout needs of the container whose children it places.
class LayoutSite {
public:
    virtual ~LayoutSite() = default;
    virtual int childCount() const = 0;
    virtual bool hasWindow(int i) const = 0;
    virtual bool isChoice(int i) const = 0;
    virtual const char* constraint(int i) const = 0;  // never null
    virtual SIZE preferredSize(int i, const RECT& area) = 0;
    virtual SIZE minimumSize(int i) = 0;
    // Stored bounds of the child are empty (it was never placed).
    virtual bool boundsEmpty(int i) const = 0;
    // Moves the child (deferred), then tells it boundsChanged.
    virtual void place(int i, int x, int y, int cx, int cy) = 0;
    virtual void setVisible(int i, bool visible) = 0;
};

// Places the children inside `area` (the work area: client rectangle less
// the insets).
void PlaceChildren(const Layout* layout, LayoutSite& site, const RECT& area);
// The layout's preferred size for the offered area, and its minimum size,
// without the container's insets.
SIZE LayoutPreferredSize(const Layout* layout, LayoutSite& site, const RECT& area);
SIZE LayoutMinimumSize(const Layout* layout, LayoutSite& site);

}  // namespace toolkit
