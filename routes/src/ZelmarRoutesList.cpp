// ZelmarRoutesList: the ActiveX control that lists the routes of the route
// database (Route Name, From Port, To Port) from the routes-list recordset
// of a route administrator, lets the user pick a route, edit its ports in
// place and show every route reversed (the ports swapped).
//
// The grid is a virtual cXGrid over the recordset (RecordsetGrid, and
// RoutesGrid for the reversal).  The list follows the administrator's
// _IXMarlinEvents and the outside route-list notifier, through which an
// edit made here reaches every other list.  The notifier is made with the
// window and kept until the window goes, Initialize included, so edits
// keep signalling the other lists.  Everything runs on the host's
// user-interface thread.
#include <memory>
#include <string>
#include <vector>

#include "MarlLibrary.h"
#include "ControlWindow.h"
#include "ControlSupport.h"
#include "RouteControls.h"
#include "routes/RouteDb.h"
#include "toolkit/base/ErrorLog.h"
#include "toolkit/base/TextLookup.h"
#include "interfaces/hosted_control.h"
#include "platform/com_call.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"
#include "toolkit/container.h"
#include "toolkit/grid.h"
#include "toolkit/layout.h"

using namespace toolkit::base;

namespace routes {
namespace {

using toolkit::ToolkitEvent;

// Text-lookup section of this control's headings and notifier name.
constexpr char kSection[] = "ZelmarRoutesList";
// bindRecordset shows a field when its name occurs anywhere in this text, as a substring.
constexpr char kColumnList[] = "NameRoute, FromPort, ToPort";
// Positions of the route name and the two ports in the routes-list recordset; fieldOf and
// shownField work in these positions.
constexpr int kFieldName = 0, kFieldFrom = 1, kFieldTo = 2;
// Width shares in percent for up to five columns; a share of 0 gives a width under
// kMinComputedWidth, so that column's width is not set.
const int kWidthPercent[] = {40, 30, 30, 0, 0};
// computeWidths leaves alone any column whose computed width falls below this many pixels.
constexpr int kMinComputedWidth = 11;
constexpr WORD kSetRowCountCode = 10;

// ADO data types and the grid cell kinds they are shown as.
int KindOfAdoType(LONG type) {
    switch (type) {
        case 2: case 3: case 16: case 20: return toolkit::kCellLong;   // small, integer, tiny, big
        case 5: case 14: return toolkit::kCellDouble;                  // double, decimal
        case 11: return toolkit::kCellBool;                            // boolean
        default: return toolkit::kCellText;
    }
}

// A virtual grid over the fields of one recordset.
class RecordsetGrid : public toolkit::cXGrid {
public:
    // The grid is virtual from construction, so its cells come from the recordset through
    // GN_CELLVALUE.
    RecordsetGrid() : records_(nullptr, false) { style_ |= toolkit::GS_VIRTUAL; }

    // Bits 0xA0 are never cleared through this call; callers can still set them.
    void setGridStyle(unsigned clearBits, unsigned setBits) override {
        toolkit::cXGrid::setGridStyle(clearBits & ~0xA0u, setBits);
    }
    virtual void bindRecordset(IUnknown* recordset, const char* columnList);
    // Dropping the recordset also removes every column and the column map, so no column points at
    // a field of a recordset no longer held.
    virtual void unbindRecordset() {
        records_.release();
        removeColumn(-1);
        fieldOf_.clear();
    }
    void setReverse(bool on) { reverse_ = on; }
    bool reverse() const { return reverse_; }
    RouteRecordsetWrapper& records() { return records_; }
    void setNotifier(IRouteListNotifier* n) { notifier_ = ComPtr<IRouteListNotifier>(n); }
    IRouteListNotifier* notifier() const { return notifier_.get(); }
    // The recordset field a grid column shows (-1 for none), before any exchange.
    LONG fieldOf(int column) const {
        return column >= 0 && column < int(fieldOf_.size()) ? fieldOf_[size_t(column)] : -1;
    }
    // The field read and written for a column: the ports exchanged while reversed.
    LONG shownField(int column) const {
        const LONG f = fieldOf(column);
        return reverse_ && (f == kFieldFrom || f == kFieldTo) ? (f == kFieldFrom ? kFieldTo : kFieldFrom) : f;
    }
    int fetched() const { return fetched_; }

    int processEvent(ToolkitEvent* e) override;

protected:
    bool readCell(int column, int row, ToolkitEvent* e);
    bool writeCell(ToolkitEvent* e);

    RouteRecordsetWrapper records_;
    std::vector<LONG> fieldOf_;  // the column map: grid column -> PosInRecordset
    bool reverse_ = false;
    // Counts cell reads since the last GN_CACHELOADING.
    int fetched_ = 0;
    ComPtr<IRouteListNotifier> notifier_;
};

// The routes list's grid; it answers cell reads itself (the reversal).
class RoutesGrid final : public RecordsetGrid {
public:
    std::function<void()> afterDirectEdit;
    int processEvent(ToolkitEvent* e) override;
};

// Columns are added in field order, so fieldOf_[c] is the recordset position of grid column c;
// this needs the grid to hold no columns before, which unbindRecordset ensures.
void RecordsetGrid::bindRecordset(IUnknown* recordset, const char* columnList) {
    unbindRecordset();
    records_.attach(recordset);
    const std::string list = columnList ? columnList : "";
    const LONG fields = records_.fieldCount();
    for (LONG i = 0; i < fields; ++i) {
        BSTR raw = nullptr;
        records_.fieldName(i, &raw);
        const zl::Bstr name = zl::Bstr::Attach(raw);
        const std::string ansi = name.ansi();
        if (!list.empty() && list.find(ansi) == std::string::npos) continue;
        LONG type = 0;
        records_.fieldType(i, &type);
        fieldOf_.push_back(i);
        addColumn(ansi.c_str(), ansi.c_str(), KindOfAdoType(type), 1, nullptr, 0);
    }
    // With no fields no columns exist, so dataChanged is not called.
    if (fields > 0) dataChanged();
}

bool RecordsetGrid::readCell(int column, int row, ToolkitEvent* e) {
    auto* v = reinterpret_cast<VARIANT*>(e->detail8);
    const LONG field = shownField(column);
    // A cell that cannot be read, whether unmapped, with a failed move or a failed read, returns
    // false, and the caller passes the event on.
    if (!v || field < 0 || records_.move(row) != S_OK || FAILED(records_.getValueAt(field, v))) return false;
    if (v->vt == VT_BSTR) {
        LONG size = 0;
        records_.fieldDefinedSize(column, &size);
        e->detail9 = size;
    }
    // An empty or NULL value of a text field becomes an empty string, so the grid gets text; for
    // other types the VARIANT is left cleared.
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
        VARTYPE vt = VT_BSTR;
        records_.fieldVarType(field, &vt);
        VariantClear(v);
        if (vt == VT_BSTR) {
            v->vt = VT_BSTR;
            v->bstrVal = SysAllocString(u"");
        }
    }
    ++fetched_;
    return true;
}

// A committed edit written straight into the recordset.  A write that fails
// is cancelled, so no pending edit is left for a later update to store.
bool RecordsetGrid::writeCell(ToolkitEvent* e) {
    auto* v = reinterpret_cast<VARIANT*>(e->detail8);
    const LONG field = shownField(e->detail3);
    // detail1 is the grid row and detail3 the column; shownField applies the reversal, so a
    // reversed edit lands in the exchanged port.
    if (!v || field < 0 || records_.move(e->detail1) != S_OK) return false;
    if (records_.putValueAt(field, *v, false) != S_OK || records_.update() != S_OK) {
        // CancelUpdate, not Cancel: the field written stays pending otherwise.
        if (records_.recordset) records_.recordset->CancelUpdate();
        return false;
    }
    return true;
}

int RecordsetGrid::processEvent(ToolkitEvent* e) {
    // A host that knows how many rows it holds says so with WM_COMMAND,
    // notification code 10 from control 0 and the count in lParam; the
    // rows are then laid out and reported reloaded as after a re-read.
    if (e && e->source == this && e->type == toolkit::TE_COMMAND && LOWORD(e->detail5) == kSetRowCountCode &&
        HIWORD(e->detail5) == 0) {
        // A negative count is taken as 0.
        setRowCount(std::max(int(e->detail6), 0), -1);
        recalcLayout();
        repaint();
        notifyOwner(toolkit::GN_RELOADED, 0, 0);
        return 1;
    }
    if (e && e->source == this && e->type == toolkit::TE_NOTIFY) {
        switch (e->detail5) {
            case toolkit::GN_ROWCOUNT:
                // The row count comes from the recordset, and is 0 while none is bound.
                e->detail10 = records_.recordset ? records_.recordCount() : 0;
                return 1;
            case toolkit::GN_CACHELOADING: fetched_ = 0; break;
            default: break;
        }
    }
    return toolkit::cXGrid::processEvent(e);
}

int RoutesGrid::processEvent(ToolkitEvent* e) {
    // Tooltips come first; cell reads go through readCell so the reversal applies, and a direct
    // write that succeeds is reported as taken through detail10 = 1.
    if (e && e->source == this && AnswerCellTooltip(this, e)) return 1;
    if (e && e->source == this && e->type == toolkit::TE_NOTIFY) {
        if (e->detail5 == toolkit::GN_CELLVALUE && readCell(e->detail3, e->detail1, e)) return 1;
        // A write the recordset refuses is passed on to RecordsetGrid::processEvent, and through
        // it the commit can still reach handOverEdit.
        if (e->detail5 == toolkit::GN_COMMIT && writeCell(e)) {
            e->detail10 = 1;
            if (afterDirectEdit) afterDirectEdit();
            return 1;
        }
    }
    return RecordsetGrid::processEvent(e);
}

// The sink the route-list notifier calls; cut from its list with detach().
class NotifierSink final : public zl::ComObject<NotifierSink, IRouteListSink> {
public:
    // changed_ runs on each notifier Changed call until detach clears it.
    explicit NotifierSink(std::function<void()> changed) : changed_(std::move(changed)) {}
    HRESULT Changed() override {
        if (changed_) changed_();
        return S_OK;
    }
    HRESULT Reserved4() override { return S_OK; }
    // Cutting the callback leaves any later Changed without effect even while the notifier still
    // holds the sink.
    void detach() { changed_ = nullptr; }

private:
    std::function<void()> changed_;
};

class ZelmarRoutesList final
    : public zl::ComObject<ZelmarRoutesList, zl::DispatchImpl<ZelmarRoutesList, IZelmarRoutesList>,
                           zl::ConnectionPointContainerImpl, IHostedControl, IGridTextSource, IRouteControlGrid,
                           zl::OleObjectImpl<ZelmarRoutesList>, zl::OleInPlaceObjectImpl<ZelmarRoutesList>>,
      public ControlWindow {
public:
    static const zl::TypeLibrary& TypeLib() { return MarlLibrary(); }
    // The grid is created with the object and kept for its whole life, so the members use grid_
    // without a null check; its window is made only at WM_CREATE.
    ZelmarRoutesList() : body_(std::make_unique<ControlBody<ZelmarRoutesList>>(this)) {
        AddConnectionPoint(&events_);
        grid_ = new RoutesGrid();
        body_->add("Center", grid_, nullptr);
        // A direct edit the grid stores itself is followed by afterDirectEdit, which tells the
        // other lists and the administrator.
        grid_->afterDirectEdit = [this] { afterDirectEdit(); };
    }
    // The window goes first; then the administrator, the notifier and the client sinks are
    // released in that order.
    ~ZelmarRoutesList() override {
        DestroyControlWindow();
        detachAdministrator();
        releaseNotifier();
        events_.UnadviseAll();
    }
    static zl::DispTable DispatchTable();
    // Keys the grid's in-place editors keep from the host's accelerators.
    HRESULT ControlAccelerator(MSG* msg) {
        // Insert and Delete are kept for the grid's editors as well as character keys.
        return zl::ForwardControlKeys(msg, {.insertDelete = true, .characters = true});
    }

    // ---- IZelmarRoutesList ----------------------------------------------------
    HRESULT Initialize(IUnknown* admin, LONG reverse) override {
        return zl::ComCall([&] { return initialize(admin, reverse); });
    }
    HRESULT get_Selected(BSTR* name) override {
        if (!name) return E_POINTER;
        // Returns the text of column 0 in the current row, or an empty string while the grid has
        // no rows.
        return zl::ComCall([&] { *name = NewBstr(currentName()); });
    }
    HRESULT put_Selected(BSTR name) override {
        // A null name is refused with E_INVALIDARG; a name that matches no row leaves the
        // selection as it is.
        if (!name) return E_INVALIDARG;
        return zl::ComCall([&] { select(name); });
    }
    HRESULT get_Reverse(LONG* reverse) override {
        if (!reverse) return E_POINTER;
        *reverse = reverse_;
        return S_OK;
    }
    HRESULT put_Reverse(LONG reverse) override {
        return zl::ComCall([&] { setReverse(reverse); });
    }
    HRESULT Refresh() override {
        return zl::ComCall([&] { refreshRows(); });
    }

    // ---- IHostedControl -------------------------------------------------------
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG, LONG) override { return S_OK; }
    // Only the second font is used, for the grid; without it the grid gets handle 0.
    HRESULT SetFonts(IFont*, IFont* font, IFont*) override {
        return zl::ComCall([&] {
            HFONT handle = 0;
            if (font) font->get_hFont(&handle);
            grid_->setFontHandle(handle);
        });
    }
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override;

    // ---- IGridTextSource ----------------------------------------------------------
    HRESULT GetRowCount(LONG* rows) override {
        if (!rows) return E_POINTER;
        *rows = grid_->getRowCount();
        return S_OK;
    }
    HRESULT GetColumnCount(LONG* columns) override {
        if (!columns) return E_POINTER;
        *columns = grid_->getColumnCount();
        return S_OK;
    }
    HRESULT GetCellText(LONG row, LONG column, BSTR* text) override {
        if (!text) return E_POINTER;
        // No range check is made here; the grid's getCellDisplayText gets the indices as they
        // come.
        return zl::ComCall([&] { *text = NewBstr(grid_->getCellDisplayText(column, row)); });
    }
    toolkit::cXGrid* ControlGrid() override { return grid_; }

    LRESULT WindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;
    int onBodyEvent(ToolkitEvent* e);

    static const CLSID& ControlClassId() { return CLSID_ZelmarRoutesList; }

private:
    HRESULT initialize(IUnknown* admin, LONG reverse);
    void detachAdministrator();
    void createNotifier();
    void releaseNotifier();
    void computeWidths();
    // The name of a row is the text of grid column 0, and is empty for a row out of range.
    StringBuffer rowName(int row) { return row >= 0 && row < grid_->getRowCount() ? grid_->getCellText(0, row) : ""; }
    StringBuffer currentName() { return grid_->getRowCount() > 0 ? rowName(grid_->getCurrentRow()) : ""; }
    void fireAction(LONG action, const char* name);
    void select(BSTR name);
    void selectRow(int row);
    void setReverse(LONG reverse);
    void refreshRows();
    void afterDirectEdit();
    void reload(const std::string& pending);
    void onAdministratorAction(LONG code, BSTR name);
    int rowsReloaded();
    int handOverEdit(ToolkitEvent* e);

    std::unique_ptr<ControlBody<ZelmarRoutesList>> body_;
    RoutesGrid* grid_ = nullptr;
    ComPtr<IXMarlin> admin_;
    SinkConnection adminSink_;
    // Made at WM_CREATE and released at WM_DESTROY; Initialize and detachAdministrator leave it
    // alone.
    ComPtr<IRouteListNotifier> notifier_;
    ComPtr<NotifierSink> notifierSink_;
    // Route name to select once the grid reports its rows reloaded; rowsReloaded clears it.
    std::string pending_;
    // True while handOverEdit waits on put_RouteInfo, so the raa_ChangeInfo this causes does not
    // reload the list.
    bool renaming_ = false;
    // The Reverse property as the host set it; handOverEdit uses it to exchange the port flags.
    LONG reverse_ = 0;
    zl::ConnectionPoint events_{this, DIID__IZelmarRoutesListEvents};
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    zl::StandardControlInterfaces<ZelmarRoutesList> standard_{*this};
};

// ---------------------------------------------------------------------------
void ZelmarRoutesList::createNotifier() {
    releaseNotifier();
    // When the notifier cannot be created the list works alone: edits are not signalled and no
    // changes arrive from other lists.
    if (FAILED(CoCreateInstance(CLSID_RouteListNotifier, nullptr, CLSCTX_ALL, IRouteListNotifier::iid,
                                notifier_.put_void())))
        return;
    // Each change signalled by another list refreshes these rows.
    notifierSink_ = NotifierSink::MakeObject([this] { refreshRows(); });
    const zl::Bstr name = zl::Bstr::FromAnsi(LookupText(kSection, 1, "RouteList changed"));
    if (notifierSink_) notifier_->Subscribe(name.get(), 1, static_cast<IRouteListSink*>(notifierSink_.get()));
}

void ZelmarRoutesList::releaseNotifier() {
    // The sink loses its callback before the references go, so a call through a reference the
    // notifier still holds does not reach this object.
    if (notifierSink_) notifierSink_->detach();
    notifierSink_.reset();
    notifier_.reset();
    // The grid holds its own reference to the notifier, which is released too.
    grid_->setNotifier(nullptr);
}

void ZelmarRoutesList::detachAdministrator() {
    // The columns and the recordset go with the administrator; the notifier and the reverse flag
    // stay.
    grid_->unbindRecordset();
    adminSink_.unadvise();
    admin_.reset();
}

HRESULT ZelmarRoutesList::initialize(IUnknown* admin, LONG reverse) {
    detachAdministrator();
    reverse_ = reverse;
    // The grid follows the property from the start, so cells, direct edits
    // and edits handed to the administrator agree.
    grid_->setReverse(reverse != 0);
    // An object without IXMarlin, or none at all, gives E_INVALIDARG and leaves the list empty.
    if (!admin || FAILED(admin->QueryInterface(IXMarlin::iid, admin_.put_void()))) return E_INVALIDARG;
    ComPtr<IUnknown> records;
    if (FAILED(admin_->GetRoutesInfo(rif_RouteName, records.put())) || !records) return E_FAIL;
    // Only the name and port fields are bound as columns; the headings and editability are set by
    // recordset position, not by column order.
    grid_->bindRecordset(records.get(), kColumnList);
    const int columns = grid_->getColumnCount();
    for (int c = 0; c < columns; ++c) {
        const LONG field = grid_->fieldOf(c);
        if (field == kFieldName) grid_->setColumnAlias(c, LookupText(kSection, 2, "Route Name"));
        else if (field == kFieldFrom) grid_->setColumnAlias(c, LookupText(kSection, 3, "From Port"));
        else if (field == kFieldTo) grid_->setColumnAlias(c, LookupText(kSection, 4, "To Port"));
        // The name column is read-only; only the two ports can be edited.
        grid_->setColumnEditable(c, field != kFieldName);
    }
    // Column resizing is cleared while the row header is set; GN_ROWSYMBOL marks in it the rows of
    // loaded routes.
    grid_->setGridStyle(toolkit::GS_RESIZECOLUMNS, toolkit::GS_ROWHEADER);
    computeWidths();
    adminSink_.advise(admin_.get(), DIID__IXMarlinEvents, [this](DISPID id, DISPPARAMS* p) {
        LONG code = 0;
        BSTR name = nullptr;
        const HRESULT hr = ReadMarlinAction(id, p, &code, &name);
        if (SUCCEEDED(hr)) onAdministratorAction(code, name);
        return hr;
    });
    grid_->repaint();
    return S_OK;
}

// The width left after the row header is shared out by kWidthPercent. For a client width of 400
// and a row height of 20 this leaves 380: 152 for the first column and 114 for each port.
void ZelmarRoutesList::computeWidths() {
    const RECT client = toolkit::ClientRectOf(grid_->getWindow());
    const int w = client.right - client.left - grid_->getStandardRowHeight();
    for (int c = 0; c < 5 && c < grid_->getColumnCount(); ++c) {
        const int width = w * kWidthPercent[c] / 100;
        if (width >= kMinComputedWidth) grid_->setColumnWidth(c, width);
    }
}

void ZelmarRoutesList::fireAction(LONG action, const char* name) {
    // text owns the BSTR for as long as the event is fired.
    zl::Variant text{zl::Bstr::Attach(NewBstr(name))};
    VARIANT args[2];
    args[0] = *text.ptr();  // last parameter first; `text` keeps the string
    args[1].vt = VT_I4;
    args[1].lVal = action;
    // The two arguments go in reverse order, the action code as the event's first parameter and
    // the route name as its second.
    events_.FireInvoke(1, args, 2);
}

void ZelmarRoutesList::selectRow(int row) {
    // Redraw is off while the cell is selected and scrolled into view, so the grid is painted
    // once.
    body_->setRedraw(0);
    grid_->selectCell(0, row, true);
    grid_->ensureVisible(0, row);
    body_->setRedraw(1);
}

void ZelmarRoutesList::select(BSTR name) {
    if (!grid_->records().recordset) return;
    int row = -1;
    // find's S_OK gives the found record's position as the row, S_FALSE means no such route and
    // changes nothing, and a failing find falls back to searching the text of column 0.
    const HRESULT found = grid_->records().find(RouteNameCriterion(std::u16string(name, SysStringLen(name))).c_str(), 1);
    if (found == S_OK) row = grid_->records().currentRecord();
    if (found == S_FALSE) return;
    if (row < 0) row = grid_->findRowByText(0, zl::BstrToAnsi(name).c_str(), false);
    if (row >= 0) selectRow(row);
}

void ZelmarRoutesList::setReverse(LONG reverse) {
    // The property is stored even when the grid already shows this direction.
    reverse_ = reverse;
    if (grid_->reverse() == (reverse != 0)) return;
    const int row = grid_->getCurrentRow();
    body_->setRedraw(0);
    grid_->setReverse(reverse != 0);
    // dataChanged makes every cell be read again through the exchanged fields, and the row that
    // was current is selected again.
    grid_->dataChanged();
    if (grid_->getRowCount() > 0) {
        grid_->selectCell(0, row, true);
        grid_->ensureVisible(0, row);
    }
    body_->setRedraw(1);
    grid_->repaint();
}

void ZelmarRoutesList::refreshRows() {
    // The rows as they are now, also what another connection or process
    // changed; the rows themselves stay until the administrator reloads them.
    if (_Recordset* records = grid_->records().get()) records->Resync(adAffectAll, 2);
    // The cached cells are dropped so the next paint reads the resynced values; only a created,
    // visible grid is repainted at once.
    grid_->clearCache();
    if (grid_->isCreated() && grid_->isVisible()) grid_->repaint();
}

void ZelmarRoutesList::afterDirectEdit() {
    refreshRows();
    // Other lists learn of the edit through the notifier, and the administrator is asked through
    // rap_Refresh, with two empty VARIANTs, to refresh its data.
    if (grid_->notifier()) grid_->notifier()->Signal(1, 0);
    if (admin_) {
        VARIANT empty;
        VariantInit(&empty);
        admin_->put_Property(rap_Refresh, empty, empty);
    }
}

// The rows read again from a new routes-list recordset; `pending` is selected afterwards.
void ZelmarRoutesList::reload(const std::string& pending) {
    // rowsReloaded selects pending_ when GN_RELOADED arrives; the focus event is fired for pending
    // even when no new recordset was obtained.
    pending_ = pending;
    ComPtr<IUnknown> records;
    if (SUCCEEDED(admin_->GetRoutesInfo(rif_RouteName, records.put())) && records) {
        grid_->records().attach(records.get());
        grid_->dataChanged();
    }
    fireAction(rla_FocusChanged, pending.c_str());
}

void ZelmarRoutesList::onAdministratorAction(LONG code, BSTR name) {
    const std::string routeName = zl::BstrToAnsi(name);
    // Suppresses the ChangeInfo that this list's own handOverEdit causes.
    if (renaming_ && code == raa_ChangeInfo) return;
    const int current = grid_->getRowCount() > 0 ? grid_->getCurrentRow() : -1;
    switch (code) {
        case raa_CreateRoute:
        case raa_ChangeInfo: reload(routeName); break;
        case raa_RemoveRoute: {
            // After a removal the row after the current one is chosen, otherwise the row before
            // it, otherwise the removed name. With rows 0 to 2 and row 2 current, row 3 does not
            // exist, so row 1 is chosen.
            const int after = current < 0 ? 0 : current + 1;
            std::string next = after < grid_->getRowCount() ? rowName(after).c_str() : "";
            if (next.empty() && current > 0) next = rowName(current - 1).c_str();
            reload(next.empty() ? routeName : next);
            break;
        }
        case raa_UpdateRoutesList: reload(current >= 0 ? std::string(rowName(current).c_str()) : routeName); break;
        case raa_LoadRoute:
        // Loading and closing change only the loaded marks in the row header.
        case raa_CloseRoute: grid_->invalidateRowHeaders(); break;
        case raa_SaveRoute:
            // After a save with no row current, the first row is selected and announced; otherwise
            // focus is announced only when the current row has the saved name, compared without
            // case.
            if (current < 0 && grid_->getRowCount() > 0) {
                grid_->selectCell(0, 0, true);
                fireAction(rla_FocusChanged, rowName(0).c_str());
            } else if (current >= 0 && compareNoCase(rowName(current).c_str(), routeName.c_str()) == 0) {
                fireAction(rla_FocusChanged, routeName.c_str());
            }
            break;
        default: break;
    }
}

int ZelmarRoutesList::rowsReloaded() {
    // With nothing pending the first row is selected, or an empty focus change is fired for an
    // empty list.
    if (pending_.empty()) {
        if (grid_->getRowCount() > 0) grid_->selectCell(0, 0, true);
        else fireAction(rla_FocusChanged, "");
    } else {
        auto& records = grid_->records();
        const LONG n = records.recordCount();
        // Records are searched in order by the name field, compared without case; the first match
        // is selected, and a failing read ends the search.
        for (LONG i = 0; i < n; ++i) {
            zl::Variant value;
            if (records.move(i) != S_OK || FAILED(records.getValueAt(LONG(kFieldName), value.put()))) break;
            if (value.vt() == VT_BSTR && compareNoCase(zl::BstrToAnsi(value.ptr()->bstrVal).c_str(), pending_.c_str()) == 0) {
                grid_->selectCell(0, int(i), true);
                break;
            }
        }
        pending_.clear();
    }
    // Widths are recomputed after each reload, since the rows were read again.
    computeWidths();
    return 1;
}

// An edit the recordset did not take goes to the administrator.
int ZelmarRoutesList::handOverEdit(ToolkitEvent* e) {
    const auto* v = reinterpret_cast<const VARIANT*>(e->detail8);
    const LONG field = grid_->fieldOf(e->detail3);
    LONG flag = 0;
    // Each edited field maps to the route-info flag the administrator stores. While reversed, the
    // port flags are exchanged as in shownField, so the value lands in the port the cell shows.
    if (field == kFieldName) flag = rif_RouteName;
    else if (field == kFieldFrom) flag = reverse_ ? rif_RouteToPort : rif_RouteFromPort;
    else if (field == kFieldTo) flag = reverse_ ? rif_RouteFromPort : rif_RouteToPort;
    // An edit with no administrator, no mapped field or no text is left as it is and reported
    // handled.
    if (!admin_ || flag == 0 || !v || v->vt != VT_BSTR) return 1;
    // renaming_ covers only the put_RouteInfo call, during which the administrator's ChangeInfo
    // event arrives.
    renaming_ = true;
    const StringBuffer name = rowName(e->detail1);
    const zl::Bstr route = zl::Bstr::FromAnsi(name.c_str());
    const HRESULT hr = admin_->put_RouteInfo(route.get(), flag, v->bstrVal);
    if (SUCCEEDED(hr)) fireAction(rla_FocusChanged, name.c_str());
    // detail10 tells the grid whether the edit was taken.
    e->detail10 = SUCCEEDED(hr) ? 1 : 0;
    renaming_ = false;
    if (FAILED(hr)) {
        // Stored nowhere: the row shows again what the database holds, and
        // the failure goes to the diagnostic log with the administrator's
        // error, where a user looking for the lost edit finds it.
        const std::string line = "ZelmarRoutesList: the edit of route " + std::string(name.c_str()) +
                                 " could not be stored";
        WriteErrorLog(line.c_str(), hr, true, nullptr, true);
        refreshRows();
    }
    return 1;
}

int ZelmarRoutesList::onBodyEvent(ToolkitEvent* e) {
    if (!e || e->source != grid_) return -1;
    if (e->type == toolkit::TE_ACTION) {
        // Only actions with detail5 1 and detail4 0 are announced; a nonzero detail2 reports the
        // row as Selected, otherwise as a focus change.
        if (e->detail5 == 1 && e->detail4 == 0)
            fireAction(e->detail2 ? rla_Selected : rla_FocusChanged, rowName(e->detail1).c_str());
        return 0;
    }
    if (e->type != toolkit::TE_NOTIFY) return -1;
    switch (e->detail5) {
        case toolkit::GN_COMMIT: return handOverEdit(e);
        case toolkit::GN_ROWSYMBOL: {
            LONG loaded = 0;
            const zl::Bstr name = zl::Bstr::FromAnsi(rowName(e->detail1).c_str());
            // detail10 = 1 marks the row header of a route the administrator has loaded.
            if (admin_ && SUCCEEDED(admin_->get_IsLoaded(name.get(), &loaded)) && loaded) e->detail10 = 1;
            return 1;
        }
        case toolkit::GN_HEADERCLICK:
            // The current name is kept in pending_, so rowsReloaded can select it again once the
            // grid reports its rows reloaded.
            pending_ = currentName().c_str();
            grid_->refresh();
            return 1;
        case toolkit::GN_RELOADED: return rowsReloaded();
        default: return -1;
    }
}

LRESULT ZelmarRoutesList::WindowMessage(UINT msg, WPARAM wParam, LPARAM, bool* handled) {
    *handled = true;
    switch (msg) {
        case WM_CREATE:
            // The notifier is made before the grid's window, and the grid is given it once the
            // children exist.
            createNotifier();
            body_->setHostWindow(ControlHwnd());
            body_->createChildren();
            AttachCellTooltip(grid_);
            grid_->setNotifier(notifier_.get());
            return 0;
        case WM_DESTROY:
            // The administrator stays: a host that activates the list again
            // finds it initialised.  The notifier belongs to the window.
            releaseNotifier();
            // Only the grid's window goes; the RoutesGrid object stays for a later WM_CREATE.
            grid_->destroyWindow();
            return 0;
        case WM_SIZE: {
            RECT rc;
            GetClientRect(ControlHwnd(), &rc);
            // The grid fills the client area, and the column widths follow the new size.
            grid_->setBounds(0, 0, rc.right, rc.bottom, 1, 1);
            computeWidths();
            return 0;
        }
        case WM_ENABLE: grid_->setEnabled(int(wParam)); return 0;
        default: *handled = false; return 0;
    }
}

HRESULT ZelmarRoutesList::SetColors(VARIANT colors) {
    SAFEARRAY* array = ColorArray(colors);
    if (!array) return E_INVALIDARG;
    return zl::ComCall([&]() -> HRESULT {
        void* data = nullptr;
        // With a failing bound query upper stays -1 and lower 0, so the count passed on is 0; a
        // palette the grid refuses gives E_INVALIDARG.
        LONG upper = -1, lower = 0;
        SafeArrayGetLBound(array, 1, &lower);
        SafeArrayGetUBound(array, 1, &upper);
        if (FAILED(SafeArrayAccessData(array, &data))) return E_INVALIDARG;
        const bool ok = grid_->setPalette(static_cast<const COLORREF*>(data), int(upper - lower + 1));
        SafeArrayUnaccessData(array);
        return ok ? S_OK : E_INVALIDARG;
    });
}

HRESULT ZelmarRoutesList::GetPreferredSize(LONG* cx, LONG* cy) {
    if (!cx || !cy) return E_POINTER;
    return zl::ComCall([&] {
        HDC dc = GetDC(0);
        HGDIOBJ old = SelectObject(dc, grid_->getFont());
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(0, dc);
        *cx = grid_->getStandardRowHeight() + 10 + 50 * tm.tmMaxCharWidth;
        *cy = 6 * grid_->headerHeight();
    });
}

// DISPIDs 1 to 4 match IZelmarRoutesList; Selected and Reverse each use one DISPID for both get
// and put.
zl::DispTable ZelmarRoutesList::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"Initialize", 1, DISPATCH_METHOD, zl::DispMethod<&ZelmarRoutesList::Initialize>(), "pIXMarlin,bReverse"},
        {"Selected", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&ZelmarRoutesList::get_Selected>()},
        {"Selected", 2, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarRoutesList::put_Selected>()},
        {"Reverse", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&ZelmarRoutesList::get_Reverse>()},
        {"Reverse", 3, DISPATCH_PROPERTYPUT, zl::DispMethod<&ZelmarRoutesList::put_Reverse>()},
        {"Refresh", 4, DISPATCH_METHOD, zl::DispMethod<&ZelmarRoutesList::Refresh>()},
    };
    return table;
}

}  // namespace

zl::DispTable ZelmarRoutesListDispatchTable() { return ZelmarRoutesList::DispatchTable(); }

HRESULT CreateZelmarRoutesList(IUnknown* outer, REFIID riid, void** ppv) {
    return ZelmarRoutesList::CreateObject(outer, riid, ppv);
}

}  // namespace routes
