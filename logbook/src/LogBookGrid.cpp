// The log book grid control.  See LogBookGrid.h.
#include "LogBookGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "RecordTexts.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/base/TextLookup.h"
#include "toolkit/layout.h"

using namespace toolkit::base;

namespace logbook {

namespace {

// Timer on the control's own window; every WM_TIMER there runs RefreshTick.
constexpr UINT_PTR kRefreshTimerId = 1;
// Timer on the grid's window, started when the store refuses a move while painting; it fires after
// kRetryMs and reloads the row count.
constexpr UINT_PTR kRetryTimerId = 1;
constexpr UINT kRetryMs = 100;
// Zero-period timer on the grid's window that lets FitColumns apply the widths NoteTextWidth
// gathered once the current paint has finished.
constexpr UINT_PTR kFitTimerId = 2;
// The margins the grid draws a cell's text within, as it sizes a column to its text.
constexpr int kTextMargins = 10;
// Registered once by CreateControlWindow; WindowProc serves every window of this class.
constexpr const char* kWindowClass = "ZLLogBookGridControl";
// Written to both outputs of GetPosition before any check, so a failed or S_FALSE call leaves this
// value and never a stale one.
constexpr double kNoPosition = DBL_MAX;

// The view store lives in the recorder's writer apartment: the grid holds a
// proxy of it, whose calls go through IDispatch (the platform's proxies
// carry only the IUnknown and IDispatch members), so every call on the store
// is made late-bound with the DISPIDs of the type library.
HRESULT StoreCall(IDispatch* s, DISPID id, WORD flags, VARIANT* argsReversed, UINT n, VARIANT* result) {
    // IDispatch takes its arguments last-first, and no named arguments are passed, so callers hand
    // the array in reversed order.
    DISPPARAMS params{argsReversed, nullptr, n, 0};
    EXCEPINFO info{};
    const HRESULT hr = s->Invoke(id, GUID_NULL, 0, flags, &params, result, &info, nullptr);
    // When the store raises an exception, its own scode is returned so callers see the store's
    // failure; E_FAIL stands in only when it gave no scode.
    if (hr == DISP_E_EXCEPTION) return info.scode ? info.scode : E_FAIL;
    return hr;
}

// The value of a field of the current record; false when it cannot be read.
bool Field(IDispatch* store, const char* name, zl::Variant* out) {
    // The field name goes as the single argument; any failing HRESULT gives false, and *out may
    // then hold whatever Invoke left.
    zl::Variant field = zl::Variant::FromUtf8(name);
    return SUCCEEDED(StoreCall(store, 11, DISPATCH_METHOD, field.ptr(), 1, out->put()));
}

// Any field type VariantChangeType can turn into a double is accepted (a string "12.5" gives
// 12.5); a null or unconvertible value returns false and leaves *out untouched.
bool FieldDouble(IDispatch* store, const char* name, double* out) {
    zl::Variant v;
    zl::Variant d;
    if (!Field(store, name, &v) || FAILED(VariantChangeType(d.put(), v.ptr(), 0, VT_R8))) return false;
    *out = d.ptr()->dblVal;
    return true;
}

// As FieldDouble, converting to a 32-bit long; *out is written only on success.
bool FieldLong(IDispatch* store, const char* name, LONG* out) {
    zl::Variant v;
    zl::Variant d;
    if (!Field(store, name, &v) || FAILED(VariantChangeType(d.put(), v.ptr(), 0, VT_I4))) return false;
    *out = d.ptr()->lVal;
    return true;
}

// A null lookup result becomes an empty string so it can be concatenated.
std::string Copy(const char* text) { return text ? text : ""; }

}  // namespace

// *count is zeroed first, so it is 0 on every failure; a failed call returns its own HRESULT, a
// result that is not convertible to a long returns E_FAIL.
HRESULT StoreCount(IDispatch* s, LONG* count) {
    *count = 0;
    zl::Variant r;
    const HRESULT hr = StoreCall(s, 6, DISPATCH_PROPERTYGET, nullptr, 0, r.put());
    zl::Variant n;
    if (FAILED(hr) || FAILED(VariantChangeType(n.put(), r.ptr(), 0, VT_I4))) return FAILED(hr) ? hr : E_FAIL;
    *count = n.ptr()->lVal;
    return S_OK;
}

// Returns the store's HRESULT unchanged; callers treat anything but S_OK, including other success
// codes, as a move that did not land.
HRESULT StoreMove(IDispatch* s, LONG row) {
    zl::Variant arg(row);
    return StoreCall(s, 12, DISPATCH_METHOD, arg.ptr(), 1, nullptr);
}

// get_Track walks the records with this after StoreMove to row 0 and stops at the first result
// that is not S_OK.
HRESULT StoreMoveNext(IDispatch* s) { return StoreCall(s, 15, DISPATCH_METHOD, nullptr, 0, nullptr); }

// Every caller ignores the result of the requery.
HRESULT StoreRequery(IDispatch* s) { return StoreCall(s, 3, DISPATCH_METHOD, nullptr, 0, nullptr); }

namespace {

// Counts nested calls into the store; OnRecordset reads it through Busy() to post rather than send
// the reload while a store call is still running.
struct BusyScope {
    explicit BusyScope(int& n) : n_(n) { ++n_; }
    ~BusyScope() { --n_; }
    int& n_;
};

// Case-insensitive ANSI comparison, used for every column-name test below.
bool Same(const std::string& a, const char* b) { return zl::AnsiCompareNoCase(a.c_str(), b) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The sink advised on the recorder's _ILogBookEvents.  It holds no reference
// on the control (the recorder holds the sink): the control detaches it.
class GridEventSink : public zl::ComObject<GridEventSink, IDispatch> {
public:
    // owner_ is a raw pointer; Disconnect calls Detach, after which events still delivered are
    // accepted and dropped.
    explicit GridEventSink(CLogBookGrid* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }
    // The sink is reached only through Invoke by DISPID, so type information and name lookup are
    // refused.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** t) override {
        if (t) *t = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The Recordset event must carry exactly one VT_UNKNOWN argument; the pointer is passed on
    // without a reference of its own, and OnRecordset queries IDispatch from it.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == DISPID_LogBookRecordset) {
            if (!params) return DISP_E_PARAMNOTFOUND;
            if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            if (params->rgvarg[0].vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
            if (owner_) owner_->OnRecordset(params->rgvarg[0].punkVal);
            return S_OK;
        }
        // The Changed event's arguments are not examined.
        if (id == DISPID_LogBookChanged) {
            if (owner_) owner_->OnChanged();
            return S_OK;
        }
        // Every other DISPID is refused, so the recorder sees that member as absent.
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    CLogBookGrid* owner_;
};

// ---------------------------------------------------------------------------
// CLBGrid

CLBGrid::CLBGrid(HWND controlWindow) : controlWindow_(controlWindow) {
    // In virtual style the grid keeps no cell data; processEvent answers its GN_CELLVALUE and
    // GN_ROWCOUNT notifications from the store.
    setGridStyle(0, toolkit::GS_VIRTUAL);
}

// Only the retry timer is killed here, and only while the grid still has a window.
CLBGrid::~CLBGrid() { StopRetryTimer(); }

// The spec is split on ',' and ';' into groups of name, alias and width percent; a null spec keeps
// the current columns. A name with no alias ends the list with alias equal to name and width left
// at its default, so "UTC,Time,20;Remark" gives UTC/Time/20 and Remark/Remark.
void CLBGrid::ParseColumns(const char* spec) {
    if (!spec) return;
    columns_.clear();
    StringBuffer text(spec);
    text.setDelimiters(",;");
    for (;;) {
        StringBuffer name = text.nextToken(1);
        if (name.isEmpty()) break;
        ColumnSpec c;
        c.name = name.c_str();
        StringBuffer alias = text.nextToken(1);
        if (alias.isEmpty()) {
            c.alias = c.name;
            columns_.push_back(c);
            break;
        }
        c.alias = alias.c_str();
        // A missing or non-numeric width reads as 0 through atoi.
        c.width = std::atoi(text.nextToken(1).c_str());
        columns_.push_back(c);
    }
}

// Each column gets its percent share of the client width, but never less than its fitted text
// width: 20% of 600 px is 120, raised to 150 when fitted_ holds 150. Redraw is off during the loop
// so the grid repaints once.
void CLBGrid::ApplyWidths() {
    if (!getWindow()) return;
    const RECT client = getClientRect();
    const int width = client.right - client.left;
    setRedraw(0);
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int share = columns_[i].width * width / 100;
        setColumnWidth(int(i), i < fitted_.size() ? std::max(share, fitted_[i]) : share);
    }
    setRedraw(1);
}

// Measures the text on the screen DC with the grid's font, or the default GUI font when it has
// none; widths only grow, so text that fits the current width changes nothing.
void CLBGrid::NoteTextWidth(int column, const std::string& text) {
    if (column < 0 || size_t(column) >= columns_.size() || !getWindow()) return;
    HDC dc = GetDC(0);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, getFont() ? HGDIOBJ(getFont()) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    // kTextMargins pads the measured extent; text 90 px wide wants 100 px.
    const int wanted = size.cx + kTextMargins;
    if (wanted <= getColumnWidth(column)) return;
    // fitted_ grows to the column count on first use, with 0 for columns not measured yet.
    if (fitted_.size() < columns_.size()) fitted_.resize(columns_.size(), 0);
    fitted_[size_t(column)] = std::max(fitted_[size_t(column)], wanted);
    // Widths change between paints, never inside one.
    if (!fitTimer_) fitTimer_ = SetTimer(getWindow(), kFitTimerId, 0, nullptr);
}

void CLBGrid::FitColumns() {
    // The zero-period timer is killed first so FitColumns runs once per batch of measurements.
    if (fitTimer_ && getWindow()) KillTimer(getWindow(), fitTimer_);
    fitTimer_ = 0;
    bool widened = false;
    for (size_t i = 0; i < fitted_.size() && i < columns_.size(); ++i)
        if (fitted_[i] > getColumnWidth(int(i))) {
            setColumnWidth(int(i), fitted_[i]);
            widened = true;
        }
    // Layout and repaint are skipped when no column grew, so a paint that widened nothing does not
    // trigger another paint.
    if (!widened) return;
    recalcLayout();
    repaint();
}

// The old store is released and the grid reset before columns are added again; fitted widths are
// cleared so old text widths do not carry over. A null store leaves the reset grid with no source
// and no columns.
void CLBGrid::Reload(IDispatch* store) {
    source_.reset();
    reset();
    fitted_.clear();
    if (!store) return;
    source_ = ComPtr<IDispatch>(store);
    for (const ColumnSpec& c : columns_) addColumn(c.name.c_str(), c.alias.c_str(), toolkit::kCellText, 1, nullptr, 0);
    ApplyWidths();
    dataChanged();
}

// A failed count or a negative one both give 0 rows; the copy in held keeps the store alive while
// StoreCount lets other calls run on this thread.
int CLBGrid::dataChanged() {
    LONG count = 0;
    const BusyScope busy(busy_);
    const ComPtr<IDispatch> held = source_;
    if (held && FAILED(StoreCount(held.get(), &count))) count = 0;
    if (count < 0) count = 0;
    // The row cache is cleared only when there are rows to fetch again.
    if (count != 0) clearCache();
    setRowCount(int(count), -1);
    recalcLayout();
    repaint();
    return 1;
}

void CLBGrid::StopRetryTimer() {
    if (retryTimer_ && getWindow()) KillTimer(getWindow(), retryTimer_);
    retryTimer_ = 0;
}

// Returns false when there is no text; for Grid use processEvent then lets the base grid answer.
// HostData use is stricter: Type must read, and plain columns other than dates and codes give
// empty text.
bool CLBGrid::CellText(int row, int column, TextFor use, std::string* text) {
    const BusyScope busy(busy_);
    // While a retry is pending, painting asks nothing of the store, so a refusing store is not
    // called once for every cell until the timer reloads.
    if (use == TextFor::Grid && retryTimer_) return false;
    // Held for the whole call: a call on the store's proxy runs calls sent
    // to this thread meanwhile, and one of them may be the Recordset event
    // that lets the store go.
    const ComPtr<IDispatch> held = source_;
    if (!held || row < 0) return false;
    if (StoreMove(held.get(), LONG(row)) != S_OK) {
        // Only painting starts the retry; the early return above ensures it is set only when none
        // is pending.
        if (use == TextFor::Grid && getWindow()) retryTimer_ = SetTimer(getWindow(), kRetryTimerId, kRetryMs, nullptr);
        return false;
    }
    // An out-of-range column fails only after the move, so the store still lands on the row.
    if (column < 0 || size_t(column) >= columns_.size()) return false;
    const std::string name = columns_[size_t(column)].name;
    IDispatch* s = held.get();
    LONG type = 0;
    // Type is read for every column: HostData requires it and the Remark text is built from it.
    const bool typeRead = FieldLong(s, "Type", &type);
    if (use == TextFor::HostData && !typeRead) return false;
    zl::Variant value;
    if (!Field(s, name.c_str(), &value)) return false;
    // Dates: only date values (the time stamps UTC and LOC); the numbers
    // Data1..Data4 are shown as numbers, not read as dates.
    if (value.vt() == VT_DATE) {
        // Grid cells use the picture set by SetOption; host data always gets day.month.year with
        // hours, minutes and seconds.
        const char* picture = use == TextFor::Grid ? datePicture_.c_str() : "dd.MM.yyyy";
        *text = StringBuffer(value.ptr()->date, picture, "HH:mm:ss").c_str();
        return true;
    }
    // Only the low byte of these codes names the entry, so 0x0103 shows the name for 3; a value
    // not convertible to a long shows the name for 0.
    if (Same(name, "Class") || Same(name, "Level") || Same(name, "Type")) {
        zl::Variant v;
        LONG id = 0;
        if (SUCCEEDED(VariantChangeType(v.put(), value.ptr(), 0, VT_I4))) id = v.ptr()->lVal;
        id &= 0xFF;
        *text = Same(name, "Class") ? ClassName(id) : Same(name, "Level") ? LevelName(id) : TypeName(id);
        return true;
    }
    if (!Same(name, "Remark")) {
        // For plain columns host data gets empty text with success.
        if (use == TextFor::HostData) {
            text->clear();
            return true;
        }
        zl::Variant shown;
        // A BSTR is taken as is; any other type is converted, and a value that does not convert (a
        // null, say) shows as empty text.
        if (value.vt() == VT_BSTR) *text = zl::BstrToAnsi(value.ptr()->bstrVal);
        else if (SUCCEEDED(VariantChangeType(shown.put(), value.ptr(), 0, VT_BSTR))) *text = zl::BstrToAnsi(shown.ptr()->bstrVal);
        else text->clear();
        return true;
    }
    // Remark text depends on the record type, so it fails when Type could not be read.
    if (!typeRead) return false;
    const bool remarkIsText = value.vt() == VT_BSTR;
    const std::string remark = remarkIsText ? zl::BstrToAnsi(value.ptr()->bstrVal) : std::string();
    double d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    switch (type & 0xFF) {
        // For these types the text is empty, yet still a success, when any of the four data fields
        // cannot be read; the position comes from Data2 and Data1, course and speed from Data3 and
        // Data4.
        case 1: case 2: case 14: case 15: case 16: case 17: case 25: {
            text->clear();
            if (!FieldDouble(s, "Data2", &d2) || !FieldDouble(s, "Data1", &d1) || !FieldDouble(s, "Data3", &d3) ||
                !FieldDouble(s, "Data4", &d4))
                return true;
            const LONG t = type & 0xFF;
            // For types 14 to 17 a text remark is split into up to three tokens: "7;1.2;05:00"
            // gives "Target N7 dis to CPA 1.2 time to CPA 05:00 " before the position, with the
            // labels translated only for the grid.
            if (t >= 14 && t <= 17 && remarkIsText) {
                const bool translated = use == TextFor::Grid;
                StringBuffer tokens(remark.c_str());
                tokens.setDelimiters("; ,");
                const StringBuffer n = tokens.nextToken(1), dis = tokens.nextToken(1), time = tokens.nextToken(1);
                *text = (translated ? Copy(LookupText("CLBGrid", 2, "Target N")) : std::string("Target N")) + n.c_str();
                if (!dis.isEmpty()) {
                    *text += (translated ? Copy(LookupText("CLBGrid", 3, " dis to CPA ")) : std::string(" dis to CPA ")) +
                             dis.c_str();
                    // The time appears only when a distance was given.
                    if (!time.isEmpty())
                        *text += (translated ? Copy(LookupText("CLBGrid", 4, " time to CPA ")) : std::string(" time to CPA ")) +
                                 time.c_str();
                }
                *text += " ";
            }
            *text += FormatPosition(d2, d1) + FormatCourseSpeed(d3, d4);
            return true;
        }
        // Position only, preceded by the remark when the remark is text.
        case 21: case 22: case 23: case 24:
            text->clear();
            if (!FieldDouble(s, "Data2", &d2) || !FieldDouble(s, "Data1", &d1)) return true;
            *text = (remarkIsText ? remark + " " : std::string()) + FormatPosition(d2, d1);
            return true;
        // An angle outside [0, 360) shows as 0; the scale is truncated toward zero and becomes 0
        // when not finite or beyond int range, so the int cast stays in range: Data1 25000.7 with
        // Data2 370 gives "Scale 1:25000 Angle 0.0".
        case 27: {
            text->clear();
            if (!FieldDouble(s, "Data1", &d1) || !FieldDouble(s, "Data2", &d2)) return true;
            const double angle = d2 >= 0 && d2 < 360 ? d2 : 0;
            // A translated format is used only with the same conversions.
            StringBuffer out;
            const double scale = std::isfinite(d1) && std::fabs(d1) < 2147483647.0 ? std::trunc(d1) : 0;
            out.format(LookupFormat("CLBGrid", 10, "Scale 1:%d Angle %.1f"), int(scale), angle);
            *text = out.c_str();
            return true;
        }
        case 28: {
            text->clear();
            if (!FieldDouble(s, "Data1", &d1)) return true;
            static const struct {
                LONG number;
                const char* name;
            } kPalettes[] = {{5, "Day"}, {6, "Day Blackback"}, {7, "Day Whiteback"}, {8, "Dusk"}, {9, "Night"}};
            // Data1 values 0 to 3 pick the first four entries; any other value, including
            // fractions and negatives, picks the last; number is the lookup id of the translated
            // name.
            const int i = d1 == 0 ? 0 : d1 == 1 ? 1 : d1 == 2 ? 2 : d1 == 3 ? 3 : 4;
            *text = Copy(LookupText("CLBGrid", kPalettes[i].number, kPalettes[i].name));
            return true;
        }
        default:
            // Host data gets the remark as stored, empty when it is not text; grid cells convert a
            // non-text remark.
            if (use == TextFor::HostData) {
                *text = remark;
                return true;
            }
            if (remarkIsText) {
                *text = remark;
            } else {
                zl::Variant shown;
                *text = SUCCEEDED(VariantChangeType(shown.put(), value.ptr(), 0, VT_BSTR))
                            ? zl::BstrToAnsi(shown.ptr()->bstrVal)
                            : std::string();
            }
            return true;
    }
}

// Only events raised by this grid are forwarded; the coordinates are packed as mouse messages
// carry them, low word x and high word y, so x 10, y 20 gives 0x0014000A.
void CLBGrid::ToControlParent(toolkit::ToolkitEvent* event, UINT message, int x, int y) {
    if (!event || event->source != this || !controlWindow_) return;
    const HWND parent = GetParent(controlWindow_);
    if (parent) SendMessageA(parent, message, 0, LPARAM(DWORD(WORD(y)) << 16 | WORD(x)));
}

int CLBGrid::mouseDown(toolkit::ToolkitEvent* event, int x, int y) {
    ToControlParent(event, WM_LBUTTONDOWN, x, y);
    // The parent sees the message before the grid handles it; the grid's own result is returned.
    return cXGrid::mouseDown(event, x, y);
}

int CLBGrid::mouseMove(toolkit::ToolkitEvent* event, int x, int y) {
    ToControlParent(event, WM_MOUSEMOVE, x, y);
    return cXGrid::mouseMove(event, x, y);
}

int CLBGrid::processEvent(toolkit::ToolkitEvent* event) {
    if (!event) return 0;
    // The notification carries the row in detail1, the column in detail3 and the VARIANT to fill
    // in detail8.
    if (event->type == toolkit::TE_NOTIFY && event->source == this && event->detail5 == toolkit::GN_CELLVALUE) {
        std::string text;
        if (!CellText(event->detail1, event->detail3, TextFor::Grid, &text)) return cXGrid::processEvent(event);
        auto* out = reinterpret_cast<VARIANT*>(event->detail8);
        // With no VARIANT to fill, the cell is neither measured nor answered.
        if (!out) return 0;
        NoteTextWidth(event->detail3, text);
        // The grid owns the VARIANT it asks with; the answer replaces what it held.
        const zl::Variant previous = zl::Variant::Attach(*out);
        *out = zl::Variant(zl::Bstr::FromAnsi(text)).Detach();
        return 1;
    }
    // The row count is asked of the store each time; a failure or negative count gives 0.
    if (event->type == toolkit::TE_NOTIFY && event->source == this && event->detail5 == toolkit::GN_ROWCOUNT) {
        LONG count = 0;
        const ComPtr<IDispatch> held = source_;
        if (held && FAILED(StoreCount(held.get(), &count))) count = 0;
        event->detail10 = count < 0 ? 0 : count;
        return 1;
    }
    if (event->type == toolkit::TE_TIMER && event->source == this && retryTimer_ &&
        UINT_PTR(event->detail1) == kRetryTimerId) {
        // The timer is cleared before dataChanged so CellText asks the store again on the next
        // paint.
        StopRetryTimer();
        dataChanged();
        return 1;
    }
    if (event->type == toolkit::TE_TIMER && event->source == this && fitTimer_ &&
        UINT_PTR(event->detail1) == kFitTimerId) {
        FitColumns();
        return 1;
    }
    // Both timers are killed while the window still exists; the event then goes on to the base
    // grid.
    if (event->type == toolkit::TE_DESTROY) {
        StopRetryTimer();
        if (fitTimer_ && getWindow()) KillTimer(getWindow(), fitTimer_);
        fitTimer_ = 0;
    }
    return cXGrid::processEvent(event);
}

// ---------------------------------------------------------------------------
// CLogBookGrid

CLogBookGrid::CLogBookGrid() { AddConnectionPoint(&events_); }

// Disconnect runs first so the store and sink are released before the window goes; clearing
// GWLP_USERDATA makes WindowProc send the messages raised by DestroyWindow to DefWindowProc
// instead of to this object.
CLogBookGrid::~CLogBookGrid() {
    Disconnect();
    if (frame_.window) {
        SetWindowLongPtrA(frame_.window, GWLP_USERDATA, 0);
        DestroyWindow(frame_.window);
        frame_.window = 0;
    }
    root_.deleteChildren();
    grid_ = nullptr;
}

zl::DispTable CLogBookGrid::DispatchTable() {
    using C = CLogBookGrid;
    // Put and get of RefreshInterval and of Property share one DISPID each; the last string names
    // the parameters in order.
    static const zl::DispEntry table[] = {
        {"Open", 1, DISPATCH_METHOD, zl::DispMethod<&C::Open>(), "SQL,dblDateStamp"},
        {"Requery", 2, DISPATCH_METHOD, zl::DispMethod<&C::Requery>()},
        {"Initialize", 3, DISPATCH_METHOD, zl::DispMethod<&C::Initialize>(), "punk"},
        {"RefreshInterval", 4, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_RefreshInterval>()},
        {"RefreshInterval", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_RefreshInterval>()},
        {"GetPosition", 5, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_R8 | VT_BYREF, VT_R8 | VT_BYREF>(&C::GetPositionThunk), "Latitude,Longitude"},
        {"Track", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_Track>()},
        {"Property", 7, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_Property>(), "Property"},
        {"Property", 7, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_Property>()},
    };
    return table;
}

HRESULT CLogBookGrid::GetPositionThunk(void* self, zl::DispCall& call) {
    // Both variables are checked first: a call refused for one (named in
    // puArgErr) writes neither.
    HRESULT check = call.Expect(2);
    if (SUCCEEDED(check)) check = call.CheckOut(0, VT_R8);
    if (SUCCEEDED(check)) check = call.CheckOut(1, VT_R8);
    if (FAILED(check)) return check;
    double lat = 0, lon = 0;
    // The outputs are written even when GetPosition fails, so the caller gets kNoPosition; a
    // failed write wins over GetPosition's own result.
    const HRESULT hr = static_cast<CLogBookGrid*>(self)->GetPosition(&lat, &lon);
    if (FAILED(check = call.PutOut(0, lat)) || FAILED(check = call.PutOut(1, lon))) return check;
    return hr;
}

LRESULT CLogBookGrid::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The object pointer given to CreateWindowExA is stored at WM_NCCREATE; messages before that
    // find no object and go to DefWindowProc.
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<CLogBookGrid*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
    return self->OnMessage(hwnd, message, wParam, lParam);
}

HWND CLogBookGrid::CreateControlWindow(HWND parent, const RECT& pos) {
    // The class is registered once per process by a static initializer; its result is not checked.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &CLogBookGrid::WindowProc;
        wc.lpszClassName = kWindowClass;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, pos.left, pos.top,
                           pos.right - pos.left, pos.bottom - pos.top, parent, 0, 0, this);
}

LRESULT CLogBookGrid::OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // Builds a one-cell layout holding the grid; the column spec comes from the lookup text,
        // or kDefaultGridColumns when none is found.
        case WM_CREATE: {
            frame_.window = hwnd;
            root_.setHostWindow(hwnd);
            root_.setLayout(new toolkit::GridLayout(1, 1, 0, 0, nullptr, 68));
            grid_ = new CLBGrid(hwnd);
            grid_->ParseColumns(LookupText("LogBook", 13, kDefaultGridColumns));
            root_.add("", grid_, "grid");
            root_.createChildren();
            root_.doLayout();
            return 0;
        }
        case WM_SIZE:
            // Layout runs first so the grid has its new size before ApplyWidths reads the client
            // width.
            root_.doLayout();
            if (grid_) grid_->ApplyWidths();
            return 0;
        case WM_PAINT: {
            // The container's request to draw the control: the grid paints
            // its rows again (from the view store, as they are now).
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            OnDraw();
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_TIMER:
            RefreshTick();
            return 0;
        // A hit test with wParam 1 naming this window is the control's own reload request, sent by
        // OnRecordset and RefreshTick; every hit test returns 0.
        case WM_NCHITTEST:
            if (wParam == 1 && HWND(lParam) == hwnd) ReloadNow();
            return 0;
        case WM_DESTROY:
            // The grid is deleted with the children, so grid_ is cleared and later calls see no
            // grid.
            Disconnect();
            root_.deleteChildren();
            grid_ = nullptr;
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void CLogBookGrid::OnDraw() {
    if (grid_) grid_->repaint();
}

void CLogBookGrid::StopRefreshTimer() {
    if (refreshTimer_ && frame_.window) KillTimer(frame_.window, refreshTimer_);
    refreshTimer_ = 0;
}

void CLogBookGrid::Disconnect() {
    // The view and the grid's copy of the store go first, then the subscription; the sink is
    // detached so an event still in flight does nothing.
    view_.reset();
    if (grid_) grid_->ReleaseSource();
    recorderEvents_.Unadvise();
    if (sink_) sink_->Detach();
    sink_.reset();
    recorder_.reset();
    StopRefreshTimer();
}

void CLogBookGrid::OnRecordset(IUnknown* punk) {
    // The old view is dropped even when there is no grid; a punk without IDispatch leaves view_
    // null, and the reload then shows an empty grid.
    view_.reset();
    if (!grid_) return;
    grid_->ReleaseSource();
    if (punk) punk->QueryInterface(IDispatch::iid, view_.put_void());
    if (!frame_.window) return;
    // The event may arrive while the grid waits inside a call on the old
    // store (a proxy call runs the calls sent to this thread): the reload,
    // which rebuilds the columns, then waits until that call has returned.
    if (grid_->Busy()) PostMessageA(frame_.window, WM_NCHITTEST, 1, LPARAM(frame_.window));
    else SendMessageA(frame_.window, WM_NCHITTEST, 1, LPARAM(frame_.window));
}

void CLogBookGrid::ReloadNow() {
    // The timer is stopped and started again around the reload, so each period counts from the
    // last reload; changed_ is cleared afterwards.
    StopRefreshTimer();
    const ComPtr<IDispatch> view = view_;
    if (grid_) grid_->Reload(view.get());
    StartRefreshTimer();
    changed_ = false;
}

void CLogBookGrid::StartRefreshTimer() {
    // A negative interval names no period: like 0, it runs no timer.  A long
    // one is held to the longest period a timer takes.
    if (refreshInterval_ <= 0 || !frame_.window) return;
    // Seconds become milliseconds: 5 gives 5000 ms, and 3,000,000 would exceed 0x7FFFFFFF ms and
    // is held to it.
    const UINT period = UINT(std::min<long long>(refreshInterval_ * 1000LL, 0x7FFFFFFF));
    refreshTimer_ = SetTimer(frame_.window, kRefreshTimerId, period, nullptr);
}

void CLogBookGrid::RefreshTick() {
    // Runs only when changed_ is set and the control is visible and larger than 3 by 3 pixels, so
    // a hidden or collapsed control never requeries.
    if (!grid_ || !changed_ || !frame_.window || !IsWindowVisible(frame_.window)) return;
    const RECT r = root_.getClientRect();
    if (r.right - r.left <= 3 || r.bottom - r.top <= 3) return;
    if (const ComPtr<IDispatch> held = view_) StoreRequery(held.get());
    // The reload is sent, so it completes before RefreshTick returns.
    if (frame_.window) SendMessageA(frame_.window, WM_NCHITTEST, 1, LPARAM(frame_.window));
}

HRESULT CLogBookGrid::Open(BSTR SQL, double dblDateStamp) {
    return zl::ComCall([&]() -> HRESULT {
        // Fails with E_FAIL before Initialize has given a recorder; the recorder's result is not
        // checked, and the grid changes only when a Recordset event delivers a view.
        if (!grid_ || !recorder_) return E_FAIL;
        recorder_->OpenRecordset(SQL, dblDateStamp);
        return S_OK;
    });
}

HRESULT CLogBookGrid::Requery() {
    return zl::ComCall([&] {
        // Without a view this does nothing and still succeeds.
        if (view_) StoreRequery(view_.get());
    });
}

HRESULT CLogBookGrid::Initialize(IUnknown* punk) {
    return zl::ComCall([&]() -> HRESULT {
        if (!punk) return E_INVALIDARG;
        // Any earlier recorder is dropped first, so a punk that is not an ILogBook leaves the
        // control disconnected.
        Disconnect();
        ComPtr<ILogBook> recorder;
        if (FAILED(punk->QueryInterface(ILogBook::iid, recorder.put_void())) || !recorder) return E_INVALIDARG;
        recorder_ = recorder;
        sink_ = GridEventSink::MakeObject(this);
        if (!sink_) return E_OUTOFMEMORY;
        // The result of Advise is not checked.
        recorderEvents_.Advise(recorder_.get(), DIID__ILogBookEvents, static_cast<IDispatch*>(sink_.get()));
        return S_OK;
    });
}

HRESULT CLogBookGrid::put_RefreshInterval(LONG seconds) {
    return zl::ComCall([&] {
        // The running timer is replaced so the new period takes effect at once; 0 or a negative
        // value leaves refreshing off.
        StopRefreshTimer();
        refreshInterval_ = seconds;  // kept as given, whatever it is
        StartRefreshTimer();
    });
}

HRESULT CLogBookGrid::get_RefreshInterval(LONG* pIntervalSec) {
    if (!pIntervalSec) return E_INVALIDARG;
    *pIntervalSec = refreshInterval_;
    return S_OK;
}

// Reads the grid's current row and leaves the store positioned on it. S_FALSE for no row, no
// store, an empty grid or a type without position; E_FAIL when the move or a field fails or the
// coordinates are out of range.
HRESULT CLogBookGrid::GetPosition(double* Latitude, double* Longitude) {
    return zl::ComCall([&]() -> HRESULT {
        if (!Latitude || !Longitude) return E_INVALIDARG;
        *Latitude = *Longitude = kNoPosition;
        if (!grid_) return E_NOINTERFACE;
        const int row = grid_->getCurrentRow();
        const ComPtr<IDispatch> held(grid_->Source());
        IDispatch* s = held.get();
        if (row < 0 || !s || grid_->getRowCount() == 0) return S_FALSE;
        if (StoreMove(s, LONG(row)) != S_OK) return E_FAIL;
        double lat = 0, lon = 0;
        if (!FieldDouble(s, "Data2", &lat) || !FieldDouble(s, "Data1", &lon)) return E_FAIL;
        // NaN fails both range tests, so an unreadable coordinate is refused too.
        if (!(lon >= -360 && lon <= 360) || !(lat >= -90 && lat <= 90)) return E_FAIL;
        LONG type = 0;
        if (!FieldLong(s, "Type", &type)) return E_FAIL;
        switch (type & 0xFF) {
            case 1: case 2: case 14: case 15: case 16: case 17: case 21: case 22: case 23: case 24: case 25:
                *Latitude = lat;
                *Longitude = lon;
                return S_OK;
            default:
                return S_FALSE;
        }
    });
}

// Gathers the position of every type-1 record in store order into a flat array of latitude then
// longitude; S_FALSE with VT_EMPTY when there is no view or no such record.
HRESULT CLogBookGrid::get_Track(VARIANT* retVal) {
    if (!retVal) return E_INVALIDARG;
    VariantInit(retVal);
    return zl::ComCall([&]() -> HRESULT {
        const ComPtr<IDispatch> view = view_;
        if (!view) return S_FALSE;
        std::vector<double> points;
        try {
            // A record that cannot be read fails the track: a track without
            // it would be a different passage.
            HRESULT hr = StoreMove(view.get(), 0);
            for (; hr == S_OK; hr = StoreMoveNext(view.get())) {
                double lat = 0, lon = 0;
                LONG type = 0;
                if (!FieldLong(view.get(), "Type", &type)) return E_FAIL;
                if ((type & 0xFF) != 1) continue;
                if (!FieldDouble(view.get(), "Data2", &lat) || !FieldDouble(view.get(), "Data1", &lon)) return E_FAIL;
                points.push_back(lat);
                points.push_back(lon);
            }
            if (FAILED(hr)) return hr;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return E_FAIL;
        }
        if (points.empty()) return S_FALSE;
        // The array holds two doubles per point, so three points give a length of six.
        zl::SafeArray sa = zl::SafeArray::Attach(SafeArrayCreateVector(VT_R8, 0, ULONG(points.size())));
        if (!sa.get()) return E_OUTOFMEMORY;
        void* data = nullptr;
        // When the array cannot be locked, the result is VT_ERROR with S_FALSE, and the wrapper
        // releases the array.
        if (FAILED(SafeArrayAccessData(sa.get(), &data))) {
            retVal->vt = VT_ERROR;
            return S_FALSE;
        }
        std::memcpy(data, points.data(), points.size() * sizeof(double));
        SafeArrayUnaccessData(sa.get());
        retVal->vt = VT_ARRAY | VT_R8;
        retVal->parray = sa.Detach();
        return S_OK;
    });
}

// Accepted and ignored.
HRESULT CLogBookGrid::put_Property(LONG, VARIANT) { return S_OK; }

HRESULT CLogBookGrid::get_Property(LONG Property, VARIANT* retVal) {
    if (!retVal) return E_INVALIDARG;
    VariantInit(retVal);
    return zl::ComCall([&]() -> HRESULT {
        if (!grid_) return HRESULT(0x80040007u);  // OLE_E_BLANK
        // 1 and 2 return the Remark text of the row under the mouse cursor: S_FALSE off the rows,
        // an empty BSTR when there is no Remark column. 3 returns the grid's window handle; any
        // other value returns S_OK with VT_EMPTY.
        if (Property == 1 || Property == 2) {
            POINT p{};
            GetCursorPos(&p);
            ScreenToClient(grid_->getWindow(), &p);
            const POINT cell = grid_->hitTest(p.x, p.y);
            if (cell.y < 0) return S_FALSE;
            std::string text;
            const auto& columns = grid_->Columns();
            for (size_t i = 0; i < columns.size(); ++i) {
                if (Same(columns[i].name, "Remark")) {
                    text = grid_->getCellDisplayText(int(i), cell.y).c_str();
                    break;
                }
            }
            retVal->vt = VT_BSTR;
            retVal->bstrVal = zl::Bstr::FromAnsi(text).Detach();
            return S_OK;
        }
        if (Property == 3) {
            retVal->vt = VT_I4;
            retVal->lVal = LONG(grid_->getWindow());
        }
        return S_OK;
    });
}

HRESULT CLogBookGrid::SetColors(VARIANT colors) {
    return zl::ComCall([&]() -> HRESULT {
        // Only an array variant is accepted; its contents are left to the layout root.
        if (!(colors.vt & VT_ARRAY)) return E_INVALIDARG;
        root_.setColors(colors);
        if (frame_.window) InvalidateRect(frame_.window, nullptr, TRUE);
        return S_OK;
    });
}

// Accepted and ignored.
HRESULT CLogBookGrid::SetHostParams(LONG, LONG) { return S_OK; }

HRESULT CLogBookGrid::SetFonts(IFont*, IFont* second, IFont*) {
    return zl::ComCall([&] {
        // Only the second font is used; layout runs again so sizes follow the new font.
        root_.setOleFont(second);
        root_.doLayout();
        if (frame_.window) InvalidateRect(frame_.window, nullptr, TRUE);
    });
}

// Both pointers are checked before the layout is asked.
HRESULT CLogBookGrid::GetPreferredSize(LONG* cx, LONG* cy) {
    if (!cx || !cy) return E_INVALIDARG;
    return zl::ComCall([&] {
        const SIZE s = root_.getPreferredSize(0, 0, 0, 0);
        *cx = s.cx;
        *cy = s.cy;
    });
}

// Accepted and ignored.
HRESULT CLogBookGrid::SetOrientation(LONG) { return S_OK; }

HRESULT CLogBookGrid::SetOption(VARIANT option) {
    return zl::ComCall([&]() -> HRESULT {
        // A string sets the date picture for grid cells; any other value must convert to a long or
        // fails with E_INVALIDARG, and is otherwise not kept. Either way the grid reloads so dates
        // are drawn again.
        if (option.vt == VT_BSTR) {
            if (grid_) grid_->DatePicture() = StringBuffer(zl::BstrToAnsi(option.bstrVal).c_str());
        } else {
            zl::Variant v;
            if (FAILED(VariantChangeType(v.put(), &option, 0, VT_I4))) return E_INVALIDARG;
        }
        if (grid_) grid_->dataChanged();
        return S_OK;
    });
}

// Asked of the view each time; a failure gives 0 and still S_OK.
HRESULT CLogBookGrid::GetRowCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = 0;
    const ComPtr<IDispatch> view = view_;
    if (view && FAILED(StoreCount(view.get(), count))) *count = 0;
    return S_OK;
}

// The count of parsed columns, 0 without a grid.
HRESULT CLogBookGrid::GetColumnCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = grid_ ? LONG(grid_->Columns().size()) : 0;
    return S_OK;
}

HRESULT CLogBookGrid::GetCellText(LONG row, LONG column, BSTR* text) {
    if (!text) return E_POINTER;
    return zl::ComCall([&]() -> HRESULT {
        std::string value;
        // Uses host-data text; S_FALSE leaves *text untouched when the cell gives no text.
        if (!grid_ || !grid_->CellText(int(row), int(column), CLBGrid::TextFor::HostData, &value)) return S_FALSE;
        *text = zl::Bstr::FromAnsi(value).Detach();
        return S_OK;
    });
}

}  // namespace logbook
