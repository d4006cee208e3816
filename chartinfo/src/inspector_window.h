// The object inspector's windows: toolkit components inside the control's
// window.  The object list and the attribute grid are owner-drawn grids over
// the inspector's models (list rows, attribute row model, hierarchy view);
// the right-hand panel holds the tab container with the "Attributes",
// "Pictorial description" and "Textual description" pages, or the hierarchy
// panel.  The components keep no data of their own beyond what they show:
// the inspector fills its models and then tells the windows to follow.
#pragma once

#include <string>
#include <vector>

#include "attribute_rows.h"
#include "hierarchy.h"
#include "interfaces/almanac_controls.h"
#include "toolkit/axcomponent.h"
#include "toolkit/button.h"
#include "toolkit/choice.h"
#include "toolkit/container.h"
#include "toolkit/grid.h"
#include "toolkit/tabcontainer.h"

namespace chartinfo {

struct InspectorListRow;

// The run-time class records of the inspector's own component classes.
enum class InspectorClass { TextDescr, PictDescr, AXPictDescr, COITVPanel, COITVTabbedAttrView, COITVAttributes };
const toolkit::ClassRecord* InspectorClassRecord(InspectorClass which);

// The four fonts of the inspector: normal, underlined, bold, bold underlined.
struct InspectorFonts {
    HFONT normal = 0, underlined = 0, bold = 0, boldUnderlined = 0;
    bool own = false;  // made here (deleted by Release), else clones of the host's font
    // Bold on screens wider than 1024 pixels, underlined otherwise.
    HFONT heading() const;
    // From a LOGFONT (character set forced to 0).
    void Make(LOGFONTA lf);
    void Release();
};

// Actions the components pass up to the inspector.
class InspectorWindowOwner {
public:
    virtual ~InspectorWindowOwner() = default;
    virtual void ListRowChosen(int row, bool doubleClick) = 0;
    virtual void HierarchyAction(const std::string& text) = 0;
};

// The object list: an icon column and the row texts; 30 pixels a row at least.
class ObjectListGrid : public toolkit::cXGrid {
public:
    ObjectListGrid(const std::vector<InspectorListRow>* rows, const InspectorFonts* fonts);
    int create(HWND parentWindow) override;
    int processEvent(toolkit::ToolkitEvent* event) override;
    // Refills the rows from the model and selects `current` without notifying.
    void Reload(int current);
    int RowHeight();

private:
    void DrawIcon(HDC dc, const RECT& cell, DWORD word);
    const std::vector<InspectorListRow>* rows_;
    const InspectorFonts* fonts_;
};

// The "Attributes" page: one owner-drawn column over the attribute row model.
class AttributeGrid : public toolkit::cXGrid {
public:
    AttributeGrid(AttributeModel* model, const InspectorFonts* fonts);
    int create(HWND parentWindow) override;
    int processEvent(toolkit::ToolkitEvent* event) override;
    // Rows as the model holds them; the column as wide as the widest row.
    void Reload();
    int ModelRowHeight();

private:
    void DrawRow(HDC dc, RECT rc, const ModelRow& row);
    int RowWidth(HDC dc, const ModelRow& row, int lightColumns[9]);
    void LightColumns(HDC dc, int widths[9]);
    AttributeModel* model_;
    const InspectorFonts* fonts_;
    bool toggling_ = false;  // guards the expand and collapse against re-entry
};

// The "Textual description" page: a read-only multi-line edit control.
class cXTextDescr : public toolkit::ContainedWindow {
public:
    ~cXTextDescr() override;
    const toolkit::ClassRecord* getClass() const override { return InspectorClassRecord(InspectorClass::TextDescr); }
    int create(HWND parentWindow) override;
    void Show(const std::string& text);
    const std::string& text() const { return text_; }
    int LineCount() const;
    // The vertical bar over the text's lines; scrolling moves the first shown line.
    void UpdateScrollBar();
    void ScrollTo(int line);
    // The horizontal bar over the widest line; scrolling moves the text sideways.
    void ScrollSideways(int x);
    int firstLine = 0;    // the edit control's vertical scroll position
    int firstColumn = 0;  // pixels of the lines scrolled off to the left
    WNDPROC editProc = nullptr;  // the edit control's own procedure, which gets what the view does not handle

private:
    std::string text_;
};

// The "Pictorial description" page: a zoom bar over the hosted picture view.
class cXPictDescr : public toolkit::Container {
public:
    static constexpr int kZoomSteps = 7;
    static constexpr LONG kZoomPercent[kZoomSteps] = {200, 150, 125, 100, 75, 50, 20};

    cXPictDescr();
    ~cXPictDescr() override;
    const toolkit::ClassRecord* getClass() const override { return InspectorClassRecord(InspectorClass::PictDescr); }
    int create(HWND parentWindow) override;
    int processEvent(toolkit::ToolkitEvent* event) override;
    int action(toolkit::ToolkitEvent* event) override;

    // The hosted view (null before the window exists or when the class cannot be had).
    IXPICREPView* view() const;
    HRESULT Load(const std::string& nativePath);
    int zoomStep() const { return step_; }
    // The buttons: in towards step 0 (200%), out towards step 6 (20%).
    void Zoom(bool in);
    void ApplyZoom(int step);
    toolkit::Button* zoomIn() const { return in_; }
    toolkit::Button* zoomOut() const { return out_; }
    toolkit::Choice* steps() const { return choice_; }

    // The hosted XPICREPView (the control of this library).
    class AXPictDescr : public toolkit::AXComponent {
    public:
        AXPictDescr();
        const toolkit::ClassRecord* getClass() const override {
            return InspectorClassRecord(InspectorClass::AXPictDescr);
        }
        int create(HWND parentWindow) override;
        bool hasPicture = false;
    };

private:
    toolkit::Button* out_ = nullptr;
    toolkit::Button* in_ = nullptr;
    toolkit::Choice* choice_ = nullptr;
    AXPictDescr* host_ = nullptr;
    HIMAGELIST images_ = 0;  // the buttons' images, destroyed with the view
    int step_ = 3;  // 100%
};

// The hierarchy panel: the tree of stations and coverages with its two
// buttons, beside (or above) the attributes of the picked tree row.
class COITVPanel : public toolkit::Panel {
public:
    COITVPanel(HierarchyView* view, InspectorWindowOwner* owner, const InspectorFonts* fonts);
    const toolkit::ClassRecord* getClass() const override { return InspectorClassRecord(InspectorClass::COITVPanel); }
    int action(toolkit::ToolkitEvent* event) override;
    void SetOrientation(bool sideBySide);
    // Rows of the view; the current rows selected, the first of them picked.
    void Reload();
    void Pick(int row);
    toolkit::cXGrid* tree() const { return tree_; }
    toolkit::cXGrid* attributes() const { return attributes_; }
    toolkit::Button* showStation() const { return station_; }
    toolkit::Button* highlightCoverage() const { return coverage_; }

private:
    HierarchyView* view_;
    InspectorWindowOwner* owner_;
    const InspectorFonts* fonts_;
    toolkit::GridLayout* layout_;
    toolkit::cXGrid* tree_ = nullptr;
    toolkit::cXGrid* attributes_ = nullptr;
    toolkit::Button* station_ = nullptr;
    toolkit::Button* coverage_ = nullptr;
    int picked_ = -1;
};

// The right-hand panel: the tab container or the hierarchy panel, one at a time.
class DetailsPanel : public toolkit::Panel {
public:
    DetailsPanel();
    void ShowHierarchy(bool on);
    bool showsHierarchy() const { return hierarchy_; }
    toolkit::TabContainer* tabs = nullptr;
    COITVPanel* hierarchyPanel = nullptr;

private:
    bool hierarchy_ = false;
};

// The root: the object list and the details, side by side or stacked; it
// hears the list's row changes and the hierarchy's action texts.
class InspectorRoot : public toolkit::Container {
public:
    explicit InspectorRoot(InspectorWindowOwner* owner) : owner_(owner) {}
    int processEvent(toolkit::ToolkitEvent* event) override;
    int action(toolkit::ToolkitEvent* event) override;
    void SetOrientation(bool sideBySide);
    ObjectListGrid* list = nullptr;
    DetailsPanel* details = nullptr;

private:
    InspectorWindowOwner* owner_;
};

}  // namespace chartinfo
