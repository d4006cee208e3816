// The object inspector's windows.  See inspector_window.h.
#include "inspector_window.h"

#include <algorithm>
#include <cstring>

#include "object_inspector.h"
#include "picture_view.h"
#include "platform/codepage.h"
#include "platform/comobject.h"
#include "platform/commctrl.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/owners.h"
#include "toolkit/layout.h"

namespace chartinfo {

using toolkit::ToolkitEvent;

namespace {

constexpr unsigned kReportRowChange = 0x80;  // a change of the current row reaches the owner as an action
constexpr int kListRowHeight = 30;
constexpr int kIconSize = 24;
// Applied in AXPictDescr::create, one value for each of palette indexes 0 to 4.
constexpr LONG kPictureShading[5] = {0, 10, 25, 75, 90};

void Fill(HDC dc, const RECT& rc, COLORREF colour) {
    // The brush is made and deleted on each call, so no GDI object outlives the fill.
    const HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &rc, b);
    DeleteObject(b);
}

int TextWidth(HDC dc, HFONT font, const std::string& s) {
    // The old font is selected back, so the caller's DC comes back unchanged.
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, s.c_str(), int(s.size()), &size);
    SelectObject(dc, old);
    return size.cx;
}

// One line of text, vertically centred in the row, from x.
void Line(HDC dc, HFONT font, int x, const RECT& row, const std::string& s) {
    if (s.empty()) return;
    const HGDIOBJ old = SelectObject(dc, font);
    // The rectangle reaches 2 pixels past the row at top and bottom. A glyph taller than the row
    // is then not cut by the rectangle, while DT_VCENTER keeps the same centre; DT_NOPREFIX shows
    // '&' as written.
    RECT r{x, row.top - 2, row.right, row.bottom + 2};
    DrawTextA(dc, s.c_str(), int(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
}

// A notification of a grid about itself, asking the owner for an answer.
bool OwnNotify(toolkit::cXGrid* grid, const ToolkitEvent* e, int code) {
    // The toolkit asks its owner about the grid with TE_NOTIFY events; matching source and code
    // here keeps another grid's questions from being answered by this one.
    return e != nullptr && e->type == toolkit::TE_NOTIFY && e->source == grid && e->detail5 == code;
}

// The XPICREPView class: through the registry, else (a host that never
// registered this library) from the library itself.
void EnsurePictureViewClass() {
    // When the registry already yields a factory for the class, nothing more is done. Otherwise a
    // factory is made from this module and registered, so that the later creation of the control
    // by CLSID finds it.
    ComPtr<IClassFactory> factory;
    if (SUCCEEDED(CoGetClassObject(CLSID_XPICREPView, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                                   factory.put_void())))
        return;
    if (SUCCEEDED(zl::CreateClassFactory(&XPICREPView::CreateObject<>, &zl::ThisModule(), IClassFactory::iid,
                                         factory.put_void())))
        zl::RegisterClassObject(CLSID_XPICREPView, factory.get());
}

}  // namespace

// ---------------------------------------------------------------------------
// Run-time class records of the inspector's components

namespace {
// The record keeps `name.data()`, which points into this object's own string. A NamedRecord must
// therefore stay where it was built, as the static array below keeps it.
struct NamedRecord {
    std::string name;
    toolkit::ClassRecord record;
    NamedRecord(const char* n, toolkit::ClassId parent) : name(n), record{name.data(), toolkit::classRecord(parent)} {}
};
}  // namespace

const toolkit::ClassRecord* InspectorClassRecord(InspectorClass which) {
    // Made once, on first use, and kept for the module's life.  The tabbed
    // attribute view and the attributes component are records only.
    static NamedRecord records[] = {
        {"cXTextDescr", toolkit::ClassId::ContainedWindow},
        {"cXPictDescr", toolkit::ClassId::Container},
        {"cXPictDescr::AXPictDescr", toolkit::ClassId::AXComponent},
        {"COITVPanel", toolkit::ClassId::Panel},
        {"COITVTabbedAttrView", toolkit::ClassId::TabContainer},
        {"COITVAttributes", toolkit::ClassId::cXComponent},
    };
    // The entry is found by the enum's value, so InspectorClass must list its members in the order
    // of this array and `which` must be one of its six entries.
    return &records[int(which)].record;
}

// ---------------------------------------------------------------------------
// Fonts

HFONT InspectorFonts::heading() const { return GetSystemMetrics(SM_CXSCREEN) > 1024 ? bold : underlined; }

void InspectorFonts::Make(LOGFONTA lf) {
    // Earlier fonts are deleted first, so calling Make again replaces the fonts instead of keeping
    // old handles.
    Release();
    // Only the charset, weight and underline are changed from the given font: the four variants
    // are normal and underlined at weight 400 and bold and bold underlined at 700, each with
    // charset 0.
    lf.lfCharSet = 0;
    lf.lfWeight = 400;
    lf.lfUnderline = 0;
    normal = CreateFontIndirectA(&lf);
    lf.lfUnderline = 1;
    underlined = CreateFontIndirectA(&lf);
    lf.lfUnderline = 0;
    lf.lfWeight = 700;
    bold = CreateFontIndirectA(&lf);
    lf.lfUnderline = 1;
    boldUnderlined = CreateFontIndirectA(&lf);
    own = true;
}

void InspectorFonts::Release() {
    for (HFONT* f : {&normal, &underlined, &bold, &boldUnderlined}) {
        // Each handle is zeroed after deletion, so a second Release deletes nothing twice.
        if (*f) DeleteObject(*f);
        *f = 0;
    }
}

// ---------------------------------------------------------------------------
// The object list

ObjectListGrid::ObjectListGrid(const std::vector<InspectorListRow>* rows, const InspectorFonts* fonts)
    : rows_(rows), fonts_(fonts) {}

int ObjectListGrid::create(HWND parentWindow) {
    if (!toolkit::cXGrid::create(parentWindow)) return 0;
    setGridStyle(toolkit::GS_HEADER | toolkit::GS_FIXEDHEIGHT | toolkit::GS_VLINES | toolkit::GS_HLINES,
                 toolkit::GS_OWNERDRAW | toolkit::GS_ROWSELECT | toolkit::GS_STRETCHLAST | kReportRowChange);
    // Columns are added only when the grid has none, so creating it again does not duplicate them.
    // The icon column is the icon plus 8, that is 32 pixels, wide.
    if (getColumnCount() == 0) {
        addColumn("Icon", "", toolkit::kCellLong, 0, "", 0);
        addColumn("Object", "", toolkit::kCellText, 0, "", 0);
        setColumnWidth(0, kIconSize + 8);
    }
    if (fonts_->normal) setFontHandle(fonts_->normal);
    return 1;
}

// Rows are never lower than 30 pixels, enough for the 24-pixel icon with its margin.
int ObjectListGrid::RowHeight() { return std::max(kListRowHeight, getStandardRowHeight()); }

void ObjectListGrid::Reload(int current) {
    if (!isCreated()) return;
    // Redraw is off while the rows are rebuilt, so the list is repainted once rather than row by
    // row.
    setRedraw(0);
    removeAllRows();
    for (const InspectorListRow& r : *rows_) {
        // The icon cell keeps the row word as its long value; the drawing reads the word from
        // rows_ by row index.
        const int row = appendRowLong(0, int(r.word), 0);
        setCellText(1, row, r.text.c_str(), 0);
    }
    dataChanged();
    // A current row outside the new list selects nothing.
    if (current >= 0 && current < getRowCount()) selectCell(1, current, false);
    setRedraw(1);
}

void ObjectListGrid::DrawIcon(HDC dc, const RECT& cell, DWORD word) {
    // The low 30 bits give the icon number, while the top bits carry the marks. An icon number of
    // 10 or more draws nothing at all, not even the mark background.
    const DWORD icon = word & 0x3FFFFFFFu;
    if (icon >= 10) return;
    RECT mark{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
    const bool dark = GetRValue(GetSysColor(COLOR_BTNFACE)) < 65;
    // The updated mark wins over the manual mark. A dark scheme, where the red part of the button
    // face is below 65, gets darker tints.
    if (word & kRowMarkUpdated) Fill(dc, mark, dark ? RGB(64, 64, 0) : RGB(255, 192, 0));
    else if (word & kRowMarkManual) Fill(dc, mark, dark ? RGB(0, 64, 64) : RGB(0, 255, 255));
    // The 24-pixel image, centred vertically with the same offset from the left.
    const int h = cell.bottom - cell.top;
    // For example, a 30-pixel row gives an offset of (30 - 24) / 2 = 3, so the image starts 3
    // pixels in from the left and the top; a row lower than 24 pixels gives 0.
    const int off = std::max(0, (h - kIconSize) / 2);
    const int x = cell.left + off, y = cell.top + off;
    const HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 128));
    // Only icon 8 is filled magenta; every other shape uses the same blue fill and dark blue pen.
    const HBRUSH brush = CreateSolidBrush(icon == 8 ? RGB(255, 0, 255) : RGB(0, 128, 192));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, brush);
    switch (icon) {
    case 1: Ellipse(dc, x + 7, y + 7, x + 17, y + 17); break;  // point
    case 2:  // line
        MoveToEx(dc, x + 3, y + 20, nullptr);
        LineTo(dc, x + 10, y + 8);
        LineTo(dc, x + 20, y + 4);
        break;
    case 3: {  // area
        const POINT p[] = {{x + 3, y + 18}, {x + 8, y + 4}, {x + 21, y + 7}, {x + 18, y + 20}};
        Polygon(dc, p, 4);
        break;
    }
    case 4:  // 3D points
        for (int i = 0; i < 3; ++i) Ellipse(dc, x + 3 + 6 * i, y + 14 - 4 * i, x + 8 + 6 * i, y + 19 - 4 * i);
        break;
    case 5: Rectangle(dc, x + 3, y + 3, x + 21, y + 21); break;  // data set
    case 6: case 7: {  // pelagon classes
        const POINT p[] = {{x + 12, y + 3}, {x + 21, y + 20}, {x + 3, y + 20}};
        Polygon(dc, p, 3);
        break;
    }
    case 8: {  // a light
        const POINT p[] = {{x + 12, y + 2}, {x + 16, y + 16}, {x + 12, y + 22}, {x + 8, y + 16}};
        Polygon(dc, p, 4);
        break;
    }
    case 9:  // a raster plan
        Rectangle(dc, x + 2, y + 4, x + 22, y + 20);
        MoveToEx(dc, x + 12, y + 4, nullptr);
        LineTo(dc, x + 12, y + 20);
        MoveToEx(dc, x + 2, y + 12, nullptr);
        LineTo(dc, x + 22, y + 12);
        break;
    // Icons 1 to 9 have their own cases, so only icon 0 reaches this small square.
    default:  // unknown geometry
        Rectangle(dc, x + 8, y + 8, x + 16, y + 16);
        break;
    }
    // The old pen and brush go back into the DC before the new ones are deleted, because a GDI
    // object still selected into a DC cannot be deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

int ObjectListGrid::processEvent(ToolkitEvent* e) {
    if (OwnNotify(this, e, toolkit::GN_ROWHEIGHT)) {
        // The row height is given back in detail10, which is how the grid takes the owner's
        // answer.
        e->detail10 = RowHeight();
        return 1;
    }
    // Only the icon column is drawn here; the object column falls through to the grid's own
    // drawing. A row beyond the model gets the background only.
    if (OwnNotify(this, e, toolkit::GN_DRAWCELL) && e->detail3 == 0) {
        const auto* d = reinterpret_cast<const toolkit::GridDrawRecord*>(e->detail8);
        const int row = e->detail1;
        Fill(d->hdc, d->rect, GetSysColor(COLOR_WINDOW));
        if (row >= 0 && size_t(row) < rows_->size()) DrawIcon(d->hdc, d->rect, (*rows_)[size_t(row)].word);
        return 1;
    }
    return toolkit::cXGrid::processEvent(e);
}

// ---------------------------------------------------------------------------
// The attribute grid

AttributeGrid::AttributeGrid(AttributeModel* model, const InspectorFonts* fonts) : model_(model), fonts_(fonts) {}

int AttributeGrid::create(HWND parentWindow) {
    if (!toolkit::cXGrid::create(parentWindow)) return 0;
    setGridStyle(toolkit::GS_HEADER | toolkit::GS_VLINES | toolkit::GS_HLINES,
                 toolkit::GS_OWNERDRAW | toolkit::GS_HIDING | toolkit::GS_FIXEDHEIGHT | kReportRowChange);
    // Columns are added only when the grid has none, so creating it again keeps a single column.
    if (getColumnCount() == 0) addColumn("Attributes", "", toolkit::kCellLong, 0, "", 0);
    // The row height is that of the bold underlined font + 6 pixels.
    if (fonts_->boldUnderlined) setFontHandle(fonts_->boldUnderlined);
    return 1;
}

// The standard row height also serves as the indent of group texts, light tables and related
// attributes, so all of them shift together when the font changes.
int AttributeGrid::ModelRowHeight() { return getStandardRowHeight(); }

void AttributeGrid::LightColumns(HDC dc, int widths[9]) {
    // Each of the 9 light columns is as wide as its caption plus 10, widened to fit the widest
    // cell text of every light row. Cell texts are measured in the heading font.
    for (int c = 0; c < 9; ++c) widths[c] = TextWidth(dc, fonts_->normal, kLightCaptions[c]) + 10;
    for (const ModelRow& r : model_->rows)
        if (r.kind == kRowLight)
            for (int c = 0; c < 9; ++c)
                widths[c] = std::max(widths[c], TextWidth(dc, fonts_->heading(), r.lights[size_t(c)]) + 10);
}

int AttributeGrid::RowWidth(HDC dc, const ModelRow& r, int light[9]) {
    const int indent = ModelRowHeight();
    switch (r.kind) {
    // For example, with a row height of 20 and a group text 80 pixels wide, the row is 20 + 5 + 80
    // + 10 = 115 pixels.
    case kRowGroup: return indent + 5 + TextWidth(dc, fonts_->boldUnderlined, r.slave) + 10;
    case kRowLight: {
        int w = indent + 90;
        for (int c = 0; c < 9; ++c) w += light[c];
        return w;
    }
    default: {
        const std::string& text = r.kind == kRowAttribute ? r.master : r.slave;
        // The name is the first `data` characters of the text, clamped to 0 and the text length,
        // and the rest is the value. For example, "Depth 12 m" with data 6 gives the name "Depth "
        // and the value "12 m". A wide row takes the whole text as its name and its value from
        // RowText past that text.
        const size_t nameLength = (r.flags & kRowWide) ? text.size() : std::min(text.size(), size_t(std::max<LONG>(r.data, 0)));
        const std::string name = text.substr(0, nameLength);
        std::string value = (r.flags & kRowWide) ? model_->RowText(r).substr(text.size()) : text.substr(nameLength);
        const int left = 5 + (r.kind == kRowRelatedAttribute ? indent : 0);
        return left + TextWidth(dc, fonts_->normal, name) +
               TextWidth(dc, (r.flags & kRowAlone) ? fonts_->heading() : fonts_->normal, value) + 10;
    }
    }
}

void AttributeGrid::Reload() {
    if (!isCreated()) return;
    setRedraw(0);
    removeAllRows();
    // Each row's long holds its model index. Visibility is set only after all rows exist, so every
    // index refers to an existing row.
    for (size_t i = 0; i < model_->rows.size(); ++i) appendRowLong(0, int(i), 0);
    for (size_t i = 0; i < model_->rows.size(); ++i) setRowVisible(int(i), model_->rows[i].visible);
    // The column is as wide as the widest row, at least 100 pixels.
    const HDC dc = GetDC(0);
    int light[9];
    LightColumns(dc, light);
    int width = 100;
    for (const ModelRow& r : model_->rows) width = std::max(width, RowWidth(dc, r, light));
    ReleaseDC(0, dc);
    setColumnWidth(0, width);
    dataChanged();
    setRedraw(1);
}

void AttributeGrid::DrawRow(HDC dc, RECT rc, const ModelRow& r) {
    Fill(dc, rc, GetSysColor(COLOR_WINDOW));
    const int h = rc.bottom - rc.top;
    const int indent = ModelRowHeight();
    // The horizontal scroll position is subtracted so that the drawn content moves left as the
    // grid scrolls.
    const int x0 = rc.left - horizontalPosition();
    // SaveDC and RestoreDC undo the clip, background mode and text colour set below, so the grid's
    // DC comes back as it was given.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, rc.left + 4, rc.top - 2, rc.right, rc.bottom + 2);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    if (r.kind == kRowGroup) {
        // The square's side is the row height less 15, rounded up to even and at least 4. For
        // example, a 30-pixel row gives 15, then 16.
        int side = h - 15;
        if (side & 1) ++side;
        side = std::max(side, 4);
        const int sx = x0 + 10, sy = rc.top + (h - side) / 2;
        Fill(dc, RECT{sx, sy + side / 2 - 2, sx + side, sy + side / 2 + 2}, RGB(0, 0, 0));
        const size_t self = size_t(&r - model_->rows.data());
        // The row's own index is found from its address, so `r` must be an element of
        // model_->rows. A group is drawn closed, with the vertical bar that makes a plus, when it
        // has rows (data above 0) and the row after it is hidden.
        const bool closed = r.data > 0 && self + 1 < model_->rows.size() && !model_->rows[self + 1].visible;
        if (closed) Fill(dc, RECT{sx + side / 2 - 2, sy, sx + side / 2 + 2, sy + side}, RGB(0, 0, 0));
        Line(dc, fonts_->boldUnderlined, x0 + indent + 5, rc, r.slave);
    } else if (r.kind == kRowLight) {
        int light[9];
        LightColumns(dc, light);
        int x = x0 + indent;
        // A light row marked kRowAlone uses the normal font and other light rows the heading font,
        // while LightColumns measures all cells in the heading font.
        const HFONT font = (r.flags & kRowAlone) ? fonts_->normal : fonts_->heading();
        for (int c = 0; c < 9; ++c) {
            const RECT cell{x, rc.top, x + light[c], rc.bottom};
            Fill(dc, RECT{cell.left, cell.top, cell.right, cell.top + 2}, RGB(128, 128, 128));
            Fill(dc, RECT{cell.left, cell.bottom - 2, cell.right, cell.bottom}, RGB(128, 128, 128));
            Fill(dc, RECT{cell.left, cell.top, cell.left + 2, cell.bottom}, RGB(128, 128, 128));
            Fill(dc, RECT{cell.right - 2, cell.top, cell.right, cell.bottom}, RGB(128, 128, 128));
            const std::string& s = r.lights[size_t(c)];
            RECT t = cell;
            const HGDIOBJ old = SelectObject(dc, font);
            DrawTextA(dc, s.c_str(), int(s.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
            SelectObject(dc, old);
            x += light[c];
        }
    } else {
        const std::string& text = r.kind == kRowAttribute ? r.master : r.slave;
        // The name and value are split exactly as in RowWidth, so the drawn row fits the width
        // that Reload gave the column.
        const size_t nameLength =
            (r.flags & kRowWide) ? text.size() : std::min(text.size(), size_t(std::max<LONG>(r.data, 0)));
        const std::string name = text.substr(0, nameLength);
        const int left = x0 + 5 + (r.kind == kRowRelatedAttribute ? indent : 0);
        // A continuation line draws no name; its value lines up under the first.
        if (!(r.flags & kRowContinued)) Line(dc, fonts_->normal, left, rc, name);
        const int valueX = left + TextWidth(dc, fonts_->normal, name);
        if (r.flags & kRowWide) {
            // Wide text is drawn through the system code page.
            Line(dc, fonts_->normal, valueX, rc, model_->RowText(r).substr(text.size()));
        } else {
            Line(dc, (r.flags & kRowAlone) ? fonts_->heading() : fonts_->normal, valueX, rc, text.substr(nameLength));
        }
    }
    RestoreDC(dc, saved);
}

int AttributeGrid::processEvent(ToolkitEvent* e) {
    if (OwnNotify(this, e, toolkit::GN_DRAWCELL)) {
        const auto* d = reinterpret_cast<const toolkit::GridDrawRecord*>(e->detail8);
        const int row = e->detail1;
        // A negative column or a row outside the model is left unanswered (0) for the grid to
        // handle.
        if (e->detail3 < 0 || row < 0 || size_t(row) >= model_->rows.size()) return 0;
        DrawRow(d->hdc, d->rect, model_->rows[size_t(row)]);
        return 1;
    }
    // Choosing a group header shows or hides its rows.
    if (e != nullptr && e->type == toolkit::TE_ACTION && e->source == this && e->detail5 == 1) {
        const int row = e->detail1;
        // toggling_ blocks a second toggle while the grid's own calls below may raise further
        // actions. Every row's visibility is set again because ToggleGroup may change many rows at
        // once.
        if (!toggling_ && row >= 0 && size_t(row) < model_->rows.size() && model_->rows[size_t(row)].kind == kRowGroup) {
            toggling_ = true;
            model_->ToggleGroup(size_t(row));
            for (size_t i = 0; i < model_->rows.size(); ++i) setRowVisible(int(i), model_->rows[i].visible);
            recalcLayout();
            repaint();
            toggling_ = false;
        }
        return 1;
    }
    // Other questions this grid asks about itself are left unanswered rather than passed to the
    // base grid.
    if (e != nullptr && e->type == toolkit::TE_NOTIFY && e->source == this) return 0;
    return toolkit::cXGrid::processEvent(e);
}

// ---------------------------------------------------------------------------
// The text view

namespace {

// Lines of a text split at CR LF, CR or LF.
std::vector<std::pair<size_t, size_t>> TextLines(const std::string& text) {
    // Each line is a start and a length, and CR LF counts as one break. For example, "a\r\nb\n"
    // gives (0,1), (3,1), (5,0); a break at the end leaves an empty last line, and an empty text
    // gives one empty line.
    std::vector<std::pair<size_t, size_t>> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(start, end - start);
        if (end >= text.size()) break;
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// A null font measures with the default GUI font. The result is at least 1, because
// UpdateScrollBar divides by it.
int EditLineHeight(HWND hwnd, HFONT font) {
    const HDC dc = GetDC(hwnd);
    const HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return std::max<int>(tm.tmHeight, 1);
}

// The widest line of a text in pixels.
int WidestLine(HWND hwnd, HFONT font, const std::string& text) {
    // The same font choice as EditLineHeight, so the width agrees with what WM_PAINT draws.
    const HDC dc = GetDC(hwnd);
    const HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    int widest = 0;
    for (const auto& [start, length] : TextLines(text)) {
        SIZE e{};
        GetTextExtentPoint32A(dc, text.data() + start, int(length), &e);
        widest = std::max<int>(widest, e.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return widest;
}

// The edit control of the text view: the read-only text painted line by
// line from its first shown line and column, scrolled both ways by its bars
// and by the page and arrow keys; what the view does not handle goes on to
// the edit control.
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* owner = reinterpret_cast<cXTextDescr*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // A zero user-data value means the view has let go of the control, and the message goes to the
    // default procedure.
    if (!owner) return DefWindowProcA(hwnd, msg, wParam, lParam);
    const WNDPROC base = owner->editProc;
    // Messages the view does not handle go to the edit control's original procedure, kept in
    // editProc when the control was taken over.
    auto passOn = [&] { return base ? CallWindowProcA(base, hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam); };
    switch (msg) {
    // The view paints the whole client itself; the edit control's own copy of the text is never
    // drawn.
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT rc{};
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, HBRUSH(COLOR_WINDOW + 1));
        const HGDIOBJ old =
            SelectObject(dc, owner->getFont() ? HGDIOBJ(owner->getFont()) : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const int lineHeight = EditLineHeight(hwnd, owner->getFont());
        const std::string& text = owner->text();
        const auto lines = TextLines(text);
        int y = 1;
        // Lines are drawn from firstLine down until one starts below the client area. Each is
        // moved left by firstColumn pixels from a 3-pixel margin.
        for (size_t i = size_t(std::max(owner->firstLine, 0)); i < lines.size() && y < rc.bottom; ++i, y += lineHeight)
            TextOutA(dc, 3 - owner->firstColumn, y, text.data() + lines[i].first, int(lines[i].second));
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // WM_PAINT fills the whole client itself, so the background is not erased beforehand.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        // A resize changes the page sizes, so both bars are set again and the first line and
        // column are clamped.
        owner->UpdateScrollBar();
        return 0;
    case WM_VSCROLL: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(hwnd, SB_VERT, &si);
        int line = owner->firstLine;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --line; break;
        case SB_LINEDOWN: ++line; break;
        case SB_PAGEUP: line -= int(si.nPage); break;
        case SB_PAGEDOWN: line += int(si.nPage); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: line = si.nTrackPos; break;
        case SB_TOP: line = 0; break;
        case SB_BOTTOM: line = si.nMax; break;
        // Other codes, such as SB_ENDSCROLL, change nothing.
        default: return 0;
        }
        owner->ScrollTo(line);
        return 0;
    }
    case WM_HSCROLL: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(hwnd, SB_HORZ, &si);
        // One step sideways is half a line height; for example, a 16-pixel font scrolls 8 pixels.
        const int step = std::max(EditLineHeight(hwnd, owner->getFont()) / 2, 1);
        int x = owner->firstColumn;
        switch (LOWORD(wParam)) {
        case SB_LINELEFT: x -= step; break;
        case SB_LINERIGHT: x += step; break;
        case SB_PAGELEFT: x -= int(si.nPage); break;
        case SB_PAGERIGHT: x += int(si.nPage); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: x = si.nTrackPos; break;
        case SB_LEFT: x = 0; break;
        case SB_RIGHT: x = si.nMax; break;
        default: return 0;
        }
        owner->ScrollSideways(x);
        return 0;
    }
    case WM_KEYDOWN: {
        // A read-only text: the keys that move the caret scroll the view.
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // Each caret key is turned into the matching scroll message, so the keys and the scroll
        // bars go through the same clamping.
        switch (UINT(wParam)) {
        case VK_NEXT: SendMessageA(hwnd, WM_VSCROLL, SB_PAGEDOWN, 0); return 0;
        case VK_PRIOR: SendMessageA(hwnd, WM_VSCROLL, SB_PAGEUP, 0); return 0;
        case VK_DOWN: SendMessageA(hwnd, WM_VSCROLL, SB_LINEDOWN, 0); return 0;
        case VK_UP: SendMessageA(hwnd, WM_VSCROLL, SB_LINEUP, 0); return 0;
        case VK_RIGHT: SendMessageA(hwnd, WM_HSCROLL, SB_LINERIGHT, 0); return 0;
        case VK_LEFT: SendMessageA(hwnd, WM_HSCROLL, SB_LINELEFT, 0); return 0;
        case VK_HOME: SendMessageA(hwnd, ctrl ? WM_VSCROLL : WM_HSCROLL, ctrl ? SB_TOP : SB_LEFT, 0); return 0;
        case VK_END: SendMessageA(hwnd, ctrl ? WM_VSCROLL : WM_HSCROLL, ctrl ? SB_BOTTOM : SB_RIGHT, 0); return 0;
        default: return passOn();
        }
    }
    case WM_LBUTTONDOWN:
        // A click takes the focus, so the keys that follow reach this procedure.
        if (GetFocus() != hwnd) SetFocus(hwnd);
        return passOn();
    // The dialog manager then leaves the arrow keys and characters to this control instead of
    // using them for navigation.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return passOn();
    }
}

}  // namespace

// The edit control outlives this part of the object (the base destroys the
// windows): it gets its own procedure back and no longer names the view.
cXTextDescr::~cXTextDescr() {
    // Nothing is undone when the control is already gone.
    if (!control_ || !IsWindow(control_)) return;
    SetWindowLongPtrA(control_, GWLP_USERDATA, 0);
    if (editProc) SetWindowLongPtrA(control_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProc));
}

int cXTextDescr::create(HWND parentWindow) {
    // The text is then written into the edit control so that the control holds the view's text.
    if (!createWithControl(parentWindow, "Edit", 0x503308C4u)) return 0;
    if (control_) {
        SetWindowLongA(control_, GWL_EXSTYLE, GetWindowLongA(control_, GWL_EXSTYLE) | LONG(WS_EX_CLIENTEDGE));
        // The view is stored in the user data before the procedure is swapped, so the first
        // message that reaches EditProc already finds its owner.
        SetWindowLongPtrA(control_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        editProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(control_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
        SetWindowTextA(control_, text_.c_str());
    }
    return 1;
}

// The view goes back to its first line and column. Without a control the text is only kept, and
// create applies it later.
void cXTextDescr::Show(const std::string& text) {
    text_ = text;
    firstLine = 0;
    firstColumn = 0;
    if (control_) {
        SetWindowTextA(control_, text_.c_str());
        UpdateScrollBar();
        InvalidateRect(control_, nullptr, TRUE);
    }
}

// At least 1, since TextLines gives one line even for an empty text.
int cXTextDescr::LineCount() const { return int(TextLines(text_).size()); }

void cXTextDescr::UpdateScrollBar() {
    if (!control_) return;
    RECT rc{};
    GetClientRect(control_, &rc);
    // For example, a 300-pixel client with 15-pixel lines gives a page of 20 lines.
    const int page = std::max(1, int(rc.bottom - rc.top) / EditLineHeight(control_, getFont()));
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, LineCount() - 1);
    si.nPage = UINT(page);
    // With 50 lines and a 20-line page, the bar ranges over 0 to 49 and firstLine is clamped to at
    // most 30, so the last page stays full.
    firstLine = std::clamp(firstLine, 0, std::max(0, LineCount() - page));
    si.nPos = firstLine;
    SetScrollInfo(control_, SB_VERT, &si, TRUE);
    // The horizontal bar: the widest line and its margins over the client width.
    const int width = std::max(1, int(rc.right - rc.left));
    // The widest line plus 6 pixels, which is the 3-pixel margin on each side, is the width the
    // horizontal bar covers.
    const int content = WidestLine(control_, getFont(), text_) + 6;
    SCROLLINFO sh{};
    sh.cbSize = sizeof sh;
    sh.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    sh.nMin = 0;
    sh.nMax = std::max(0, content - 1);
    sh.nPage = UINT(width);
    firstColumn = std::clamp(firstColumn, 0, std::max(0, content - width));
    sh.nPos = firstColumn;
    SetScrollInfo(control_, SB_HORZ, &sh, TRUE);
}

void cXTextDescr::ScrollSideways(int x) {
    if (!control_) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(control_, SB_HORZ, &si);
    // The limit nMax - nPage + 1 is the last position that still fills a page, matching the clamp
    // in UpdateScrollBar. An unchanged position skips the repaint.
    x = std::clamp(x, 0, std::max(0, si.nMax - int(si.nPage) + 1));
    if (x == firstColumn) return;
    firstColumn = x;
    SetScrollPos(control_, SB_HORZ, x, TRUE);
    InvalidateRect(control_, nullptr, TRUE);
}

void cXTextDescr::ScrollTo(int line) {
    if (!control_) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(control_, SB_VERT, &si);
    // Clamped the same way as sideways scrolling; an unchanged line skips the repaint.
    line = std::clamp(line, 0, std::max(0, si.nMax - int(si.nPage) + 1));
    if (line == firstLine) return;
    firstLine = line;
    SetScrollPos(control_, SB_VERT, line, TRUE);
    InvalidateRect(control_, nullptr, TRUE);
}

// ---------------------------------------------------------------------------
// The picture view

cXPictDescr::AXPictDescr::AXPictDescr() : toolkit::AXComponent(CLSID_XPICREPView, IXPICREPView::iid, 1) {}

int cXPictDescr::AXPictDescr::create(HWND parentWindow) {
    // The class must be findable before the base component creates the control by its CLSID.
    EnsurePictureViewClass();
    if (!toolkit::AXComponent::create(parentWindow)) return 0;
    if (auto* view = static_cast<IXPICREPView*>(control()))
        for (ULONG i = 0; i < 5; ++i) view->SetPalIdxShading(i, kPictureShading[i]);
    return 1;
}

namespace {

// ImageList_AddMasked makes this colour transparent, so the magnifiers show without their square
// background.
constexpr COLORREF kImageMask = RGB(192, 192, 192);

// The two 16-pixel button images: 0 zoom in (a magnifier with a plus), 1
// zoom out (with a minus), on the mask colour.
HIMAGELIST ZoomImages() {
    // Both images are drawn side by side on one 32 by 16 DIB, top-down because of the negative
    // height. ImageList_AddMasked cuts it into two 16-pixel images. A zero list makes the
    // constructor fall back to text buttons.
    const HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 1);
    if (!list) return 0;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, 0, 0);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    Fill(dc, RECT{0, 0, 32, 16}, kImageMask);
    const HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    for (int i = 0; i < 2; ++i) {
        const int x = 16 * i;
        // Each magnifier is a ring, a diagonal handle and a horizontal stroke. Image 0 also gets
        // the vertical stroke that turns the minus into a plus.
        Ellipse(dc, x + 1, 1, x + 11, 11);
        MoveToEx(dc, x + 9, 9, nullptr);
        LineTo(dc, x + 15, 15);
        MoveToEx(dc, x + 3, 6, nullptr);
        LineTo(dc, x + 9, 6);
        if (i == 0) {
            MoveToEx(dc, x + 6, 3, nullptr);
            LineTo(dc, x + 6, 9);
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // The bitmap is taken out of the DC before it is handed to the image list, which keeps its own
    // copy, so the bitmap is deleted afterwards.
    SelectObject(dc, oldBitmap);
    DeleteObject(pen);
    DeleteDC(dc);
    ImageList_AddMasked(list, bitmap, kImageMask);
    DeleteObject(bitmap);
    return list;
}

}  // namespace

cXPictDescr::~cXPictDescr() {
    // The buttons draw from the image list: they go first.
    deleteChildren();
    if (images_) ImageList_Destroy(images_);
}

cXPictDescr::cXPictDescr() {
    // The bar sits north with zoom out, the zoom list and zoom in, right-aligned; the picture
    // fills the centre.
    setLayout(new toolkit::BorderLayout(0, 0, false));
    auto* bar = new toolkit::Panel(new toolkit::FlowLayout(toolkit::kAlignRight, 0, 0), nullptr, 0);
    images_ = ZoomImages();
    out_ = images_ ? new toolkit::Button(images_, 1) : new toolkit::Button("-");
    choice_ = new toolkit::Choice(0, 6, 0);
    in_ = images_ ? new toolkit::Button(images_, 0) : new toolkit::Button("+");
    // One list entry per zoom step, written as the percentage with "%". The list's indexes are
    // therefore the step numbers that ApplyZoom and processEvent use.
    for (LONG z : kZoomPercent) choice_->addItem((std::to_string(z) + "%").c_str());
    choice_->select(step_);
    bar->add("", out_, "ZoomOut");
    bar->add("", choice_, "Zoom");
    bar->add("", in_, "ZoomIn");
    host_ = new AXPictDescr;
    add("north", bar, "Bar");
    add("center", host_, "Picture");
}

int cXPictDescr::create(HWND parentWindow) {
    if (!cXComponent::create(parentWindow)) return 0;
    createChildren();
    // Applying the current step after the children exist sets the buttons' states and the
    // control's zoom.
    ApplyZoom(step_);
    return 1;
}

IXPICREPView* cXPictDescr::view() const { return static_cast<IXPICREPView*>(host_->control()); }

HRESULT cXPictDescr::Load(const std::string& nativePath) {
    // The flag is cleared first, so a load that fails leaves no picture marked as shown.
    host_->hasPicture = false;
    IXPICREPView* v = view();
    if (!v) return E_NOINTERFACE;
    // The view takes the path in the system's own (Windows) form.
    zl::Variant name(zl::Bstr::FromAnsi(zl::FromNativePath(nativePath.c_str())));
    const HRESULT hr = v->put_Property(PRV_PICFILENAME, *name.ptr());
    if (FAILED(hr)) return hr;
    host_->hasPicture = true;
    // The zoom is applied again after the file is set, so a new picture shows at the current step.
    ApplyZoom(step_);
    return S_OK;
}

void cXPictDescr::ApplyZoom(int step) {
    // The step is clamped to the table, so ApplyZoom accepts any number; for example, -3 gives
    // step 0.
    step_ = std::clamp(step, 0, kZoomSteps - 1);
    if (choice_->getSelectedIndex() != step_) choice_->select(step_);
    // Zooming in moves toward step 0, so the zoom-in button is disabled at step 0 and zoom-out at
    // the last step.
    in_->setEnabled(step_ != 0);
    out_->setEnabled(step_ != kZoomSteps - 1);
    if (IXPICREPView* v = view()) {
        zl::Variant zoom(kZoomPercent[step_]);
        v->put_Property(PRV_ZOOMPERCENT, *zoom.ptr());
    }
}

void cXPictDescr::Zoom(bool in) {
    // At either end of the steps nothing happens, and no zoom is sent to the control again.
    if (in ? step_ == 0 : step_ == kZoomSteps - 1) return;
    ApplyZoom(step_ + (in ? -1 : 1));
}

int cXPictDescr::action(ToolkitEvent* e) {
    if (e == nullptr) return 0;
    if (e->source == in_) Zoom(true);
    else if (e->source == out_) Zoom(false);
    else return 0;
    return 1;
}

int cXPictDescr::processEvent(ToolkitEvent* e) {
    // A choice of the list applies its step.
    if (e != nullptr && e->type == toolkit::TE_COMMAND && e->source == choice_) {
        const int chosen = choice_->getSelectedIndex();
        // No selection (-1), or the step already shown, changes nothing.
        if (chosen >= 0 && chosen != step_) ApplyZoom(chosen);
        return 1;
    }
    return toolkit::Container::processEvent(e);
}

// ---------------------------------------------------------------------------
// The hierarchy panel

namespace {

constexpr COLORREF kLabelCell = RGB(210, 210, 210);
constexpr COLORREF kValueCell = RGB(255, 255, 255);

// The tree rows and the picked node's attributes, drawn by the panel.
class HierarchyGrid : public toolkit::cXGrid {
public:
    using Draw = void (*)(void* context, HDC, const RECT&, int row, int state);
    // multiple: several rows can be selected at once (the tree's current rows).
    HierarchyGrid(const char* column, void* context, Draw draw, bool multiple)
        : column_(column), context_(context), draw_(draw), multiple_(multiple) {}
    int create(HWND parentWindow) override {
        if (!toolkit::cXGrid::create(parentWindow)) return 0;
        setGridStyle(toolkit::GS_VLINES | toolkit::GS_HLINES,
                     toolkit::GS_OWNERDRAW | toolkit::GS_ROWSELECT | toolkit::GS_STRETCHLAST | kReportRowChange |
                         (multiple_ ? toolkit::GS_MULTISELECT : 0u));
        if (getColumnCount() == 0) addColumn(column_, column_, toolkit::kCellLong, 0, "", 0);
        return 1;
    }
    int processEvent(ToolkitEvent* e) override {
        // Only cells with a column index of 0 or more are drawn here; anything else goes to the
        // base grid.
        if (OwnNotify(this, e, toolkit::GN_DRAWCELL) && e->detail3 >= 0) {
            const auto* d = reinterpret_cast<const toolkit::GridDrawRecord*>(e->detail8);
            draw_(context_, d->hdc, d->rect, e->detail1, d->state);
            return 1;
        }
        return toolkit::cXGrid::processEvent(e);
    }

private:
    const char* column_;
    void* context_;
    Draw draw_;
    bool multiple_;
};

}  // namespace

COITVPanel::COITVPanel(HierarchyView* view, InspectorWindowOwner* owner, const InspectorFonts* fonts)
    : toolkit::Panel(nullptr, nullptr, 0), view_(view), owner_(owner), fonts_(fonts) {
    // The layout is kept so that SetOrientation can change its rows, columns and gaps later.
    layout_ = new toolkit::GridLayout(1, 2, 3, 0, nullptr, toolkit::kAlignCentre);
    setLayout(layout_);
    auto* left = new toolkit::Panel(new toolkit::BorderLayout(0, 0, false), nullptr, 0);
    tree_ = new HierarchyGrid("Hierarchy", this, [](void* c, HDC dc, const RECT& rc, int row, int state) {
        auto* self = static_cast<COITVPanel*>(c);
        const auto& rows = self->view_->rows();
        // Bit 0 of the state marks a selected row, drawn in the highlight colours. Current rows
        // use bold, and class 2 rows are indented 10 pixels.
        const bool selected = (state & 1) != 0;
        Fill(dc, rc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        if (row < 0 || size_t(row) >= rows.size()) return;
        const HierarchyRow& r = rows[size_t(row)];
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const std::string name = r.node->className.empty() ? std::to_string(r.node->classCode) : r.node->className;
        Line(dc, r.current ? self->fonts_->bold : self->fonts_->normal, rc.left + 1 + 10 * r.indent, rc, name);
    }, true);
    auto* buttons = new toolkit::Panel(new toolkit::GridLayout(2, 1, 0, 0, nullptr, toolkit::kAlignCentre), nullptr, 0);
    station_ = new toolkit::Button("Show station");
    coverage_ = new toolkit::Button("Highlight coverage");
    buttons->add("", station_, "ShowStation");
    buttons->add("", coverage_, "HighlightCoverage");
    left->add("center", tree_, "Hierarchy");
    left->add("south", buttons, "Buttons");
    attributes_ = new HierarchyGrid("Attributes", this, [](void* c, HDC dc, const RECT& rc, int row, int) {
        auto* self = static_cast<COITVPanel*>(c);
        Fill(dc, rc, kValueCell);
        if (self->picked_ < 0 || size_t(self->picked_) >= self->view_->rows().size()) return;
        const HierarchyNode& node = *self->view_->rows()[size_t(self->picked_)].node;
        if (row < 0 || size_t(row) >= node.attributes.size()) return;
        // A grey label cell as wide as the widest label + 10, the value 5 pixels into the white.
        int labelWidth = 0;
        for (const auto& a : node.attributes) labelWidth = std::max(labelWidth, TextWidth(dc, self->fonts_->normal, a.first));
        labelWidth += 10;
        Fill(dc, RECT{rc.left, rc.top, rc.left + labelWidth, rc.bottom}, kLabelCell);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        Line(dc, self->fonts_->normal, rc.left + 2, rc, node.attributes[size_t(row)].first);
        Line(dc, self->fonts_->normal, rc.left + labelWidth + 5, rc, node.attributes[size_t(row)].second);
    }, false);
    add("", left, "Tree");
    add("", attributes_, "Attributes");
}

void COITVPanel::SetOrientation(bool sideBySide) {
    // Only the layout's fields change here; the new arrangement takes effect at the next layout.
    layout_->rows = sideBySide ? 1 : 2;
    layout_->cols = sideBySide ? 2 : 1;
    layout_->hgap = sideBySide ? 3 : 0;
    layout_->vgap = sideBySide ? 0 : 3;
}

void COITVPanel::Reload() {
    // picked_ is reset even before the grid exists, so no stale row is read by the attribute
    // drawer.
    picked_ = -1;
    if (!tree_->isCreated()) return;
    tree_->removeAllRows();
    attributes_->removeAllRows();
    const auto& rows = view_->rows();
    int first = -1;
    for (size_t i = 0; i < rows.size(); ++i) tree_->appendRowLong(0, int(i), 0);
    tree_->dataChanged();
    // Every current row is added to the selection, since the tree allows several. The first
    // current row also becomes the selected cell and is picked; with no current row the attribute
    // grid stays empty.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].current) continue;
        if (first < 0) {
            first = int(i);
            tree_->selectCell(0, first, false);
        }
        tree_->addToSelection(int(i));
    }
    if (first >= 0) Pick(first);
    attributes_->dataChanged();
}

void COITVPanel::Pick(int row) {
    // An out-of-range row is ignored and leaves the previous pick as it was.
    if (row < 0 || size_t(row) >= view_->rows().size()) return;
    picked_ = row;
    const HierarchyNode& node = view_->Pick(size_t(row));
    attributes_->removeAllRows();
    // The attribute rows hold only indexes; the drawer reads the texts from the picked node.
    for (size_t i = 0; i < node.attributes.size(); ++i) attributes_->appendRowLong(0, int(i), 0);
    attributes_->dataChanged();
    const bool enabled = view_->ButtonsEnabled(size_t(row));
    station_->setEnabled(enabled);
    coverage_->setEnabled(enabled);
}

int COITVPanel::action(ToolkitEvent* e) {
    if (e == nullptr) return 0;
    // A row action of the tree (detail5 1) picks that row.
    if (e->source == tree_ && e->detail5 == 1) {
        Pick(e->detail1);
        return 1;
    }
    if ((e->source == station_ || e->source == coverage_) && picked_ >= 0) {
        // The buttons act on the tree's current row, else on the picked row. Highlight coverage
        // uses the row's neighbour, and an empty text from a missing neighbour sends nothing.
        const int row = tree_->getCurrentRow() >= 0 ? tree_->getCurrentRow() : picked_;
        const std::string text = view_->ActionText(size_t(row), e->source == coverage_);
        if (!text.empty()) owner_->HierarchyAction(text);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The details panel and the root

DetailsPanel::DetailsPanel() : toolkit::Panel(new toolkit::TabLayout, nullptr, 0) {}

void DetailsPanel::ShowHierarchy(bool on) {
    hierarchy_ = on;
    // Child 0 the tabs, child 1 the hierarchy panel: one shown at a time.
    if (!showTab(on ? 1 : 0, 1)) doLayout();
}

int InspectorRoot::processEvent(ToolkitEvent* e) {
    // The grids' owner notifications that nobody below answered end here.
    if (e != nullptr && e->type == toolkit::TE_NOTIFY && e->source != this &&
        dynamic_cast<toolkit::cXGrid*>(e->source) != nullptr)
        return 0;
    return toolkit::Container::processEvent(e);
}

int InspectorRoot::action(ToolkitEvent* e) {
    // Only row actions of the object list reach the owner, with the row and whether detail2 was
    // set.
    if (e == nullptr || e->source != list || e->detail5 != 1) return 0;
    owner_->ListRowChosen(e->detail1, e->detail2 != 0);
    return 1;
}

void InspectorRoot::SetOrientation(bool sideBySide) {
    // Side by side, the two columns are split "35,65" with a 3-pixel gap; otherwise they are
    // stacked in two rows 3 pixels apart.
    if (sideBySide) setLayout(new toolkit::GridLayout(1, 2, 3, 0, "35,65", toolkit::kAlignCentre));
    else setLayout(new toolkit::GridLayout(2, 1, 0, 3, nullptr, toolkit::kAlignCentre));
}

}  // namespace chartinfo
