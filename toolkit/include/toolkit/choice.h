// Choice: the toolkit's combo box, and the tree view of ContainedWindow.
//
// A Choice is a ContainedWindow whose control is a COMBOBOX, editable or
// drop-down list only, optionally sorted, with owner-drawn items,
// select-all on focus (not on the focus given back after a box, which finds
// the field as the user left it) and optional type-ahead completion.  Before its
// window exists it keeps its items and selection in a table and moves them
// into the combo box when the window is made, so callers can fill it first.
// Keys other than TAB, RETURN and ESC stay with the combo box and never
// reach the Choice's parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/container.h"

namespace toolkit {

class Choice : public ContainedWindow {
public:
    Choice(int horizontalExtent, int widthChars, int editable);
    ~Choice() override;

    const ClassRecord* getClass() const override { return classRecord(ClassId::Choice); }
    int create(HWND parentWindow) override;
    int setBounds(int x, int y, int cx, int cy, int forceMove, int redraw) override;
    int moveWindow(int x, int y, int cx, int cy, int repaint) override;
    void deferBounds(HDWP* batch, int x, int y, int cx, int cy, int unused) override;
    int transferFocus(HWND from) override;
    int processEvent(ToolkitEvent* event) override;
    int eraseBackground(ToolkitEvent* event) override;
    int notify(ToolkitEvent* event) override;
    SIZE getMinimumSize() override;
    SIZE getPreferredSize(int left, int top, int right, int bottom) override;

    int addItem(const char* text);
    int itemCount() const;
    int getSelectedIndex() const;
    void select(int index);
    void selectText(const char* text);
    base::StringBuffer getItemText(int index) const;
    base::StringBuffer getSelectedText() const;
    void setEditSelection(int start, int end);

    std::uint8_t autoComplete = 0;  // type-ahead completion (editable boxes)
    int sorted = 0;                 // 1: CBS_SORT

    int horizontalExtent() const { return horizontalExtent_; }
    int widthChars() const { return widthChars_; }
    int editable() const { return editable_; }

private:
    void complete();

    int selectedIndex_ = -1;
    std::vector<std::string> items_;  // kept while there is no window
    int horizontalExtent_;
    int widthChars_;
    int editable_;
    // The focus left since it last came, and the focus arriving now is given
    // back after a box (the field goes on where it was).
    bool focusLeft_ = false;
    bool givenBack_ = false;
};

}  // namespace toolkit
