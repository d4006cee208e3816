// The log book grid control: the COM class CLogBookGrid, its toolkit grid
// CLBGrid (virtual: every visible cell is built from the record at its row
// when the grid paints) and the sink it advises on the recorder.
#pragma once

#include <string>
#include <vector>

#include "logbook/Journal.h"
#include "logbook/JournalClasses.h"
#include "logbook/LogBookGrid.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/control_frame.h"
#include "platform/dispatch.h"
#include "toolkit/base/StringBuffer.h"
#include "toolkit/container.h"
#include "toolkit/grid.h"

namespace logbook {

using toolkit::base::StringBuffer;

class CLogBookGrid;

// Calls on a view store (late-bound: see LogBookGrid.cpp).
HRESULT StoreCount(IDispatch* store, LONG* count);
HRESULT StoreMove(IDispatch* store, LONG row);
HRESULT StoreMoveNext(IDispatch* store);
HRESULT StoreRequery(IDispatch* store);

// The default column description (text 13 of "LogBook").
inline constexpr const char* kDefaultGridColumns =
    "Class,Class,10;Level,Level,10;Type,Type,15;LOC,Date,20;Remark,Remark,45";

class CLBGrid : public toolkit::cXGrid {
public:
    struct ColumnSpec {
        std::string name;   // a field of the day store
        std::string alias;  // the column's title
        int width = 0;      // percent of the client width
    };
    // How a cell text is built: for the grid's own cells, or for
    // IHostedGridData (fixed pictures, untranslated target words).
    enum class TextFor { Grid, HostData };

    explicit CLBGrid(HWND controlWindow);
    ~CLBGrid() override;

    // Replaces the column table from a column description; null keeps it.
    void ParseColumns(const char* spec);
    const std::vector<ColumnSpec>& Columns() const { return columns_; }
    // Reloads from the store (none: the grid stays empty).
    void Reload(IDispatch* store);
    void ApplyWidths();
    void ReleaseSource() { source_.reset(); }
    IDispatch* Source() const { return source_.get(); }
    StringBuffer& DatePicture() { return datePicture_; }
    // The cell's text; false when the cell is left to the grid's own
    // handling (no such row, column or field, or the store could not move).
    bool CellText(int row, int column, TextFor use, std::string* text);
    bool RetryTimerRunning() const { return retryTimer_ != 0; }
    // True while a call on the store is under way (the grid is inside a
    // cell request or a count): a reload must wait until it has returned.
    bool Busy() const { return busy_ > 0; }

    int dataChanged() override;
    int processEvent(toolkit::ToolkitEvent* event) override;
    int mouseDown(toolkit::ToolkitEvent* event, int x, int y) override;
    int mouseMove(toolkit::ToolkitEvent* event, int x, int y) override;

private:
    void StopRetryTimer();
    void ToControlParent(toolkit::ToolkitEvent* event, UINT message, int x, int y);
    // A cell text wider than its column widens the column once the paint
    // that asked for it is over (never narrower than its percentage), so
    // that the horizontal scroll bar reaches the whole text.
    void NoteTextWidth(int column, const std::string& text);
    void FitColumns();

    HWND controlWindow_;
    ComPtr<IDispatch> source_;
    std::vector<ColumnSpec> columns_;
    StringBuffer datePicture_{"dd.MM.yyyy"};
    UINT_PTR retryTimer_ = 0;
    UINT_PTR fitTimer_ = 0;
    std::vector<int> fitted_;  // per column: the widest text shown since the reload, with its margins
    int busy_ = 0;
};

class GridEventSink;

class CLogBookGrid
    : public zl::ComObject<CLogBookGrid, zl::DispatchImpl<CLogBookGrid, ILogBookGrid>, IHostedControl,
                           IHostedControlOptions, IHostedGridData, zl::OleObjectImpl<CLogBookGrid>,
                           zl::OleInPlaceObjectImpl<CLogBookGrid>, zl::ConnectionPointContainerImpl> {
public:
    static constexpr bool kAggregatable = false;
    CLogBookGrid();
    ~CLogBookGrid() override;
    static zl::DispTable DispatchTable();
    static const zl::TypeLibrary& TypeLib() { return TypeLibrary(); }
    static const CLSID& ControlClassId() { return CLSID_LogBookGrid; }
    zl::ControlFrameState& Frame() { return frame_; }
    // Enter, Escape and the page, end, home and arrow keys stay with the grid.
    HRESULT ControlAccelerator(MSG* msg) { return zl::ForwardControlKeys(msg, {}); }
    HWND CreateControlWindow(HWND parent, const RECT& pos);

    // ILogBookGrid
    HRESULT Open(BSTR SQL, double dblDateStamp) override;
    HRESULT Requery() override;
    HRESULT Initialize(IUnknown* punk) override;
    HRESULT put_RefreshInterval(LONG seconds) override;
    HRESULT get_RefreshInterval(LONG* pIntervalSec) override;
    HRESULT GetPosition(double* Latitude, double* Longitude) override;
    HRESULT get_Track(VARIANT* retVal) override;
    HRESULT put_Property(LONG Property, VARIANT value) override;
    HRESULT get_Property(LONG Property, VARIANT* retVal) override;
    // IHostedControl
    HRESULT SetColors(VARIANT colors) override;
    HRESULT SetHostParams(LONG first, LONG second) override;
    HRESULT SetFonts(IFont* first, IFont* second, IFont* third) override;
    HRESULT GetPreferredSize(LONG* cx, LONG* cy) override;
    // IHostedControlOptions
    HRESULT SetOrientation(LONG orientation) override;
    HRESULT SetOption(VARIANT option) override;
    // IHostedGridData
    HRESULT GetRowCount(LONG* count) override;
    HRESULT GetColumnCount(LONG* count) override;
    HRESULT GetCellText(LONG row, LONG column, BSTR* text) override;

    // From the sink.
    void OnRecordset(IUnknown* punk);
    void OnChanged() { changed_ = true; }

    // The container asks the control to draw: the grid, when it exists,
    // repaints.
    void OnDraw();

    CLBGrid* Grid() const { return grid_; }
    bool ChangedFlag() const { return changed_; }

private:
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Disconnect();
    void ReloadNow();  // the private reload message
    void RefreshTick();
    void StopRefreshTimer();
    void StartRefreshTimer();
    static HRESULT GetPositionThunk(void* self, zl::DispCall& call);

    zl::ControlFrameState frame_;
    toolkit::Container root_;
    CLBGrid* grid_ = nullptr;  // owned by root_
    ComPtr<ILogBook> recorder_;
    ComPtr<GridEventSink> sink_;
    zl::AdviseGuard recorderEvents_;  // the grid's sink on the recorder's events
    ComPtr<IDispatch> view_;
    LONG refreshInterval_ = 0;
    UINT_PTR refreshTimer_ = 0;
    bool changed_ = false;
    zl::ConnectionPoint events_{this, DIID__ILogBookGridEvents};
    void* QueryExtraInterface(REFIID riid) override { return standard_.Query(riid); }
    zl::StandardControlInterfaces<CLogBookGrid> standard_{*this};
};

}  // namespace logbook
