// The log book grid control with a running recorder: column
// specifications, the texts of the cells (as the grid shows them and as
// IHostedGridData gives them), positions and the track, refreshes on the
// recorder's events, a recorded day shown again, and the failures.
#include <gtest/gtest.h>

#include <climits>

#include <cfloat>
#include <functional>

#include "EventSink.h"
#include "LogBookClass.h"
#include "LogBookGrid.h"
#include "RecordTexts.h"
#include "RecorderFixture.h"
#include "TestSupport.h"
#include "logbook/Journal.h"
#include "logbook/JournalClasses.h"
#include "logbook/LogBookGrid.h"
#include "platform/comrt.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/windows.h"
#include "systime/SysTime.h"
#include "testsupport/key_counter.h"

using namespace journal_test;

namespace {

// Dates are day numbers, so one minute is 1/1440 of a day, just as the fixture's kHour is 1/24.
constexpr double kMinute = 1.0 / 1440;

// The host window only needs to exist as a parent, so every message goes to default handling.
LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Tokens are read as name, alias and width, with empty tokens and ';' or ',' placement ignored:
// ";;Class,,;Alias;;7,," gives one column, Class/Alias/7. A missing alias takes the name, and a
// missing width is 0.
TEST(LogBookGridColumns, SpecificationsAreReadThreeTokensAtATime) {
    const struct {
        const char* spec;
        std::vector<std::tuple<std::string, std::string, int>> columns;
    } cases[] = {
        {logbook::kDefaultGridColumns,
         {{"Class", "Class", 10}, {"Level", "Level", 10}, {"Type", "Type", 15}, {"LOC", "Date", 20},
          {"Remark", "Remark", 45}}},
        {"Remark,Note,100", {{"Remark", "Note", 100}}},
        {"Class,Class,10;Type", {{"Class", "Class", 10}, {"Type", "Type", 0}}},
        {";;Class,,;Alias;;7,,", {{"Class", "Alias", 7}}},
        {"Remark,Note", {{"Remark", "Note", 0}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        logbook::CLBGrid grid(0);
        grid.ParseColumns(c.spec);
        std::vector<std::tuple<std::string, std::string, int>> got;
        // Columns are collected as tuples so that a whole table compares in one EXPECT.
        for (const auto& col : grid.Columns()) got.emplace_back(col.name, col.alias, col.width);
        EXPECT_EQ(got, c.columns) << c.spec;
    }
    logbook::CLBGrid grid(0);
    grid.ParseColumns("Remark,Note,100");
    grid.ParseColumns(nullptr);  // a missing column description keeps the table
    // One column left shows that the null description kept the table from the line before.
    EXPECT_EQ(grid.Columns().size(), 1u);
}

class GridControl : public RecorderFixture {
protected:
    // The base SetUp registers the log book classes, so it must run before CoCreateInstance can
    // find CLSID_LogBookGrid.
    void SetUp() override {
        RecorderFixture::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "GridTestHost";
        RegisterClassA(&wc);
        host = CreateWindowExA(0, "GridTestHost", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 300, 0, 0, 0, nullptr);
        ASSERT_EQ(CoCreateInstance(CLSID_LogBookGrid, nullptr, CLSCTX_ALL, ILogBookGrid::iid, grid.put_void()), S_OK);
        ComPtr<IOleObject> ole;
        ASSERT_EQ(grid->QueryInterface(IOleObject::iid, ole.put_void()), S_OK);
        const RECT pos{0, 0, 640, 300};
        // In-place activation inside the host gives the control its window, and Open needs that
        // window (see the bare control in Failures).
        ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &pos), S_OK);
        control = static_cast<logbook::CLogBookGrid*>(grid.get());
        // The returned HRESULT is not checked; the tests rely on the grid giving IHostedGridData.
        grid->QueryInterface(IHostedGridData::iid, data.put_void());
    }
    void TearDown() override {
        // The recorder stops first, and the pump then lets queued messages for the control be
        // handled. After that the grid is released before the host window it lives in is
        // destroyed.
        if (book) book->Stop();
        for (int i = 0; i < 20; ++i) PumpUntil([] { return true; });
        grid.reset();
        data.reset();
        DestroyWindow(host);
        RecorderFixture::TearDown();
    }
    void Add(LONG cls, LONG type, const char* remark, double d1 = 0, double d2 = 0) {
        // A fatal ASSERT inside this helper returns only from the helper, so the calling test goes
        // on after a failed Add.
        ASSERT_EQ(RecorderFixture::Add(cls, type, remark, d1, d2), S_OK);
    }
    LONG Rows() {
        // The value starts at -1, so a failed GetRowCount never matches an expected count.
        LONG n = -1;
        data->GetRowCount(&n);
        return n;
    }
    // Opens the day in the grid and waits until it shows n rows.
    bool Show(double day, LONG n) {
        const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook");
        if (grid->Open(all.get(), day) != S_OK) return false;
        // Rows arrive through the message loop, so this waits (about 5 s at most) until both the
        // hosted data and the grid's own table show n. It returns false on timeout.
        return PumpUntil([&] { return Rows() == n && control->Grid()->getRowCount() == n; });
    }
    std::string Cell(LONG row, LONG column) {
        zl::Bstr text;
        if (data->GetCellText(row, column, text.put()) != S_OK) return "<none>";
        return text.ansi();
    }
    // A day: opened, a position, two target reports, a palette change,
    // two more positions, a scale change.
    void RecordDay() {
        At(kDay + 8 * kHour);
        // Start writes the "LOG BOOK Opened" record at 08:00, which becomes row 0; Initialize then
        // binds the grid to the started recorder.
        ASSERT_EQ(Start(), S_OK);
        ASSERT_EQ(grid->Initialize(book.get()), S_OK);
        At(kDay + 8 * kHour + kMinute);
        // Positions pass longitude as d1 and latitude as d2; the fixture adds course 90 and speed
        // 12. With seven Adds the day shows 8 rows.
        Add(1, 1, "", 10.25, 54.5);
        At(kDay + 8 * kHour + 2 * kMinute);
        // The remark carries the target number, distance to CPA and time to CPA, separated by ';'.
        Add(3, 14, "7;1.2;00:05", 10.4, 54.52);
        Add(3, 15, "7", 10.41, 54.53);
        Add(4, 28, "", 3);
        Add(1, 1, "", 10.3, 54.6);
        Add(1, 1, "", 10.35, 54.7);
        Add(4, 27, "", 50000.7, 45);
    }

    ComPtr<ILogBookGrid> grid;
    ComPtr<IHostedGridData> data;
    logbook::CLogBookGrid* control = nullptr;
    HWND host = 0;
};

// Rows follow the order of RecordDay, and columns follow the default specification: Class, Level,
// Type, LOC (alias Date) and Remark.
TEST_F(GridControl, CellTextsOfARecordedDay) {
    RecordDay();
    ASSERT_TRUE(Show(kDay, 8));
    LONG columns = 0;
    EXPECT_EQ(data->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 5);
    const std::string position = logbook::FormatPosition(54.5, 10.25) + logbook::FormatCourseSpeed(90, 12);
    // Row 0: the recorder's own first record; its remark as stored.
    EXPECT_EQ(Cell(0, 4), "LOG BOOK Opened");
    // kDay is 15 March 2023, and the clock stood at 08:00 local time when Start ran.
    EXPECT_EQ(Cell(0, 3), "15.03.2023 08:00:00");
    // A position: no "Position" prefix.
    EXPECT_EQ(Cell(1, 4), position);
    EXPECT_EQ(Cell(1, 2), logbook::TypeName(1));
    EXPECT_EQ(Cell(1, 0), logbook::ClassName(1));
    // A target report expands its remark into words and then appends the record's own position,
    // course and speed.
    EXPECT_EQ(Cell(2, 4), "Target N7 dis to CPA 1.2 time to CPA 00:05 " + logbook::FormatPosition(54.52, 10.4) +
                              logbook::FormatCourseSpeed(90, 12));
    EXPECT_EQ(Cell(3, 4), "Target N7 " + logbook::FormatPosition(54.53, 10.41) + logbook::FormatCourseSpeed(90, 12));
    EXPECT_EQ(Cell(4, 4), "Dusk");
    // 50000.7 shows as 1:50000, so the fraction is dropped; 45 shows with one decimal.
    EXPECT_EQ(Cell(7, 4), "Scale 1:50000 Angle 45.0");
    // What the grid itself shows is the same text.
    logbook::CLBGrid* g = control->Grid();
    ASSERT_NE(g, nullptr);
    // The grid takes (column, row) while IHostedGridData takes (row, column), so (4, 2) here is
    // Cell(2, 4).
    EXPECT_EQ(std::string(g->getCellDisplayText(4, 2).c_str()), Cell(2, 4));
    EXPECT_EQ(std::string(g->getColumnAlias(3).c_str()), "Date");
    // Beyond the table: left to the grid / S_FALSE.
    BSTR none = nullptr;
    EXPECT_EQ(data->GetCellText(99, 0, &none), S_FALSE);
    // With five columns, index 5 is already beyond the table. The out pointer is left untouched at
    // null.
    EXPECT_EQ(data->GetCellText(0, 5, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(data->GetCellText(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(data->GetRowCount(nullptr), E_POINTER);

    // Another date picture changes the grid's dates, not the host's texts.
    zl::Variant picture = zl::Variant::FromUtf8("yyyy-MM-dd");
    ComPtr<IHostedControlOptions> options;
    grid->QueryInterface(IHostedControlOptions::iid, options.put_void());
    EXPECT_EQ(options->SetOption(*picture.ptr()), S_OK);
    // Only the grid's display follows the picture; Cell below still gives the host the dd.MM.yyyy
    // form.
    EXPECT_EQ(std::string(g->getCellDisplayText(3, 0).c_str()), "2023-03-15 08:00:00");
    EXPECT_EQ(Cell(0, 3), "15.03.2023 08:00:00");
    // A LONG option is also accepted, as is orientation 1.
    EXPECT_EQ(options->SetOption(*zl::Variant(LONG(3)).ptr()), S_OK);
    EXPECT_EQ(options->SetOrientation(1), S_OK);
}

TEST_F(GridControl, APositionBeforeAnyViewIsTheLargestDouble) {
    // A host asks before the grid shows anything: directly, and through
    // IDispatch with its out-values as doubles or as VARIANTs.
    double lat = 1, lon = 2;
    // Nothing has been opened, so there is no row to take a position from, and both outputs become
    // DBL_MAX with S_FALSE.
    EXPECT_EQ(grid->GetPosition(&lat, &lon), S_FALSE);
    EXPECT_EQ(lat, DBL_MAX);
    EXPECT_EQ(lon, DBL_MAX);
    auto invoke = [&](VARIANT latRef, VARIANT lonRef) {
        // IDispatch arguments are passed in reverse order, so the longitude comes first. The call
        // uses dispatch id 5 with two positional arguments and no named ones.
        VARIANT args[2] = {lonRef, latRef};  // last-first
        DISPPARAMS p{args, nullptr, 2, 0};
        return grid->Invoke(5, GUID{}, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    };
    VARIANT latRef, lonRef;
    VariantInit(&latRef);
    VariantInit(&lonRef);
    lat = lon = 3;
    // Here the arguments are references to doubles, so the results are written through pdblVal.
    latRef.vt = lonRef.vt = VT_BYREF | VT_R8;
    latRef.pdblVal = &lat;
    lonRef.pdblVal = &lon;
    EXPECT_EQ(invoke(latRef, lonRef), S_FALSE);
    EXPECT_EQ(lat, DBL_MAX);
    EXPECT_EQ(lon, DBL_MAX);
    zl::Variant latSlot, lonSlot;
    latRef.vt = lonRef.vt = VT_BYREF | VT_VARIANT;
    latRef.pvarVal = latSlot.put();
    lonRef.pvarVal = lonSlot.put();
    EXPECT_EQ(invoke(latRef, lonRef), S_FALSE);
    // When the reference is to a VARIANT, the slot is given type VT_R8.
    ASSERT_EQ(latSlot.vt(), VT_R8);
    EXPECT_EQ(latSlot.ptr()->dblVal, DBL_MAX);
    EXPECT_EQ(lonSlot.ptr()->dblVal, DBL_MAX);
    lonRef.pvarVal = nullptr;
    // A VARIANT reference that points nowhere is refused as a type mismatch.
    EXPECT_EQ(invoke(latRef, lonRef), DISP_E_TYPEMISMATCH);
}

TEST_F(GridControl, ADrawRequestRepaintsTheGrid) {
    RecordDay();
    ASSERT_TRUE(Show(kDay, 8));
    const HWND window = control->Frame().window;
    const HWND rows = control->Grid()->getWindow();
    UpdateWindow(window);
    RECT pending{};
    // After UpdateWindow, the rows window has nothing pending, so the later check shows what
    // WM_PAINT itself caused.
    ASSERT_FALSE(GetUpdateRect(rows, &pending, FALSE));
    // What the host's window system sends when the control is to be drawn.
    SendMessageA(window, WM_PAINT, 0, 0);
    // A WM_PAINT sent to the control's frame invalidates the grid's rows window, which the next
    // UpdateWindow then paints.
    EXPECT_TRUE(GetUpdateRect(rows, &pending, FALSE));
    UpdateWindow(window);
    EXPECT_FALSE(GetUpdateRect(rows, &pending, FALSE));
}

TEST_F(GridControl, PositionsAndTrack) {
    RecordDay();
    ASSERT_TRUE(Show(kDay, 8));
    VARIANT track;
    ASSERT_EQ(grid->get_Track(&track), S_OK);
    ASSERT_EQ(track.vt, VT_ARRAY | VT_R8);
    // Only the three class 1 type 1 positions make up the track, as latitude and longitude pairs:
    // 3 × 2 = 6 doubles. Target reports are left out.
    ASSERT_EQ(track.parray->rgsabound[0].cElements, 6u);
    const double* t = static_cast<const double*>(track.parray->pvData);
    EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{54.5, 10.25, 54.6, 10.3, 54.7, 10.35}));
    // The caller owns the returned array and must clear it.
    VariantClear(&track);

    logbook::CLBGrid* g = control->Grid();
    double lat = 0, lon = 0;
    // selectCell takes the column first, so this selects row 4. GetPosition answers for the
    // selected row, and this row has no position.
    g->selectCell(0, 4, false);  // the palette change
    EXPECT_EQ(grid->GetPosition(&lat, &lon), S_FALSE);
    EXPECT_EQ(lat, DBL_MAX);
    EXPECT_EQ(lon, DBL_MAX);
    g->selectCell(0, 2, false);  // a target report
    // A target report gives its own position (d2 54.52, d1 10.4), not the position before it.
    EXPECT_EQ(grid->GetPosition(&lat, &lon), S_OK);
    EXPECT_EQ(lat, 54.52);
    EXPECT_EQ(lon, 10.4);
    EXPECT_EQ(grid->GetPosition(nullptr, &lon), E_INVALIDARG);

    zl::Variant window;
    EXPECT_EQ(grid->get_Property(3, window.put()), S_OK);
    // Property 3 returns the grid's window handle as a LONG; property 0 comes back empty.
    EXPECT_EQ(window.ptr()->lVal, LONG(g->getWindow()));
    zl::Variant other;
    EXPECT_EQ(grid->get_Property(0, other.put()), S_OK);
    EXPECT_EQ(other.vt(), VT_EMPTY);
    EXPECT_EQ(grid->get_Property(1, nullptr), E_INVALIDARG);
}

TEST_F(GridControl, ChangesRefreshOnlyWhileVisible) {
    RecordDay();
    ASSERT_TRUE(Show(kDay, 8));
    At(kDay + 9 * kHour);
    Add(4, 29, "watch handed over");
    // The new record reaches the control through the recorder's events and sets its changed flag;
    // the rows are not reloaded yet.
    ASSERT_TRUE(PumpUntil([&] { return control->ChangedFlag(); }));
    const HWND window = control->Frame().window;
    logbook::CLBGrid* g = control->Grid();
    ShowWindow(window, SW_HIDE);
    // Timer 1 drives the refresh. While the window is hidden it reloads nothing and leaves the
    // flag set for later.
    SendMessageA(window, WM_TIMER, 1, 0);
    EXPECT_EQ(g->getRowCount(), 8);
    EXPECT_TRUE(control->ChangedFlag());
    ShowWindow(window, SW_SHOW);
    SendMessageA(window, WM_TIMER, 1, 0);
    // Once the window is visible, the same timer reloads to 9 rows and clears the flag.
    EXPECT_TRUE(PumpUntil([&] { return g->getRowCount() == 9; }));
    EXPECT_FALSE(control->ChangedFlag());
    EXPECT_EQ(Cell(8, 4), "watch handed over");
    EXPECT_EQ(grid->put_RefreshInterval(2), S_OK);
    LONG interval = 0;
    EXPECT_EQ(grid->get_RefreshInterval(&interval), S_OK);
    EXPECT_EQ(interval, 2);
    EXPECT_EQ(grid->get_RefreshInterval(nullptr), E_INVALIDARG);
    // Any interval is kept as given (one that names no period runs no timer).
    for (const LONG given : std::initializer_list<LONG>{-5, INT_MIN, 0, INT_MAX, 3}) {
        EXPECT_EQ(grid->put_RefreshInterval(given), S_OK) << given;
        EXPECT_EQ(grid->get_RefreshInterval(&interval), S_OK) << given;
        EXPECT_EQ(interval, given);
    }
    // The recorder's end empties the grid (Recordset with none).
    ASSERT_EQ(book->Stop(), S_OK);
    // Stopping the recorder hands the grid an empty recordset, so both counts drop to 0.
    EXPECT_TRUE(PumpUntil([&] { return Rows() == 0 && g->getRowCount() == 0; }));
}

// A day recorded earlier is shown again by another recorder on the folder.
TEST_F(GridControl, ARecordedDayShownAgain) {
    RecordDay();
    ASSERT_TRUE(Show(kDay, 8));
    ASSERT_EQ(book->Stop(), S_OK);
    PumpUntil([&] { return Rows() == 0; });
    // The second recorder works on the same folder but starts three days later, so kDay is no
    // longer the current day.
    NewRecorder();
    At(kDay + 3);
    ASSERT_EQ(Start(), S_OK);
    ASSERT_EQ(grid->Initialize(book.get()), S_OK);
    // The day now ends with the first recorder's closing record.
    ASSERT_TRUE(Show(kDay, 9));
    EXPECT_EQ(Cell(4, 4), "Dusk");
}

TEST_F(GridControl, EnterEscapeAndNavigationKeysStayWithTheGrid) {
    ComPtr<IOleInPlaceActiveObject> active;
    ASSERT_EQ(grid->QueryInterface(IOleInPlaceActiveObject::iid, active.put_void()), S_OK);
    // The counting window takes focus, so whatever the control dispatches can be counted.
    HWND editor = zltest::MakeKeyCounter(host);
    SetFocus(editor);
    const struct {
        UINT message;
        WPARAM key;
        HRESULT hr;
    } keys[] = {{WM_KEYDOWN, VK_RETURN, S_OK}, {WM_KEYUP, VK_ESCAPE, S_OK},  {WM_KEYDOWN, VK_PRIOR, S_OK},
                {WM_KEYDOWN, VK_HOME, S_OK},   {WM_KEYUP, VK_DOWN, S_OK},    {WM_KEYDOWN, VK_LEFT, S_OK},
                {WM_KEYDOWN, VK_F2, S_FALSE},  {WM_KEYDOWN, VK_INSERT, S_FALSE}, {WM_CHAR, 'a', S_FALSE},
                {WM_SYSKEYDOWN, VK_RETURN, S_FALSE}};
    for (const auto& k : keys) {
        zltest::ResetKeyCount(editor);
        MSG m{editor, k.message, k.key, 0, 0, {}};
        EXPECT_EQ(active->TranslateAccelerator(&m), k.hr) << k.message << " " << k.key;
        // For S_OK the control has delivered the message once, key-ups of Escape and Down
        // included. For S_FALSE it delivered nothing, and the host keeps the key (F2, Insert,
        // characters, Alt+Enter).
        EXPECT_EQ(zltest::KeysCounted(editor), k.hr == S_OK ? 1 : 0) << k.message << " " << k.key;
    }
    DestroyWindow(editor);
}

TEST_F(GridControl, Failures) {
    const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook");
    // Open needs a recorder from Initialize first; none has been given yet.
    EXPECT_EQ(grid->Open(all.get(), kDay), E_FAIL);  // no recorder
    EXPECT_EQ(grid->Initialize(nullptr), E_INVALIDARG);
    // The clock object is not a recorder, so Initialize refuses it.
    EXPECT_EQ(grid->Initialize(clock.get()), E_INVALIDARG);  // not a recorder
    // Without a recorder, Requery still succeeds; the track stays empty and the row count stays 0.
    EXPECT_EQ(grid->Requery(), S_OK);
    VARIANT track;
    EXPECT_EQ(grid->get_Track(&track), S_FALSE);
    EXPECT_EQ(track.vt, VT_EMPTY);
    EXPECT_EQ(Rows(), 0);
    ComPtr<IHostedControl> hosted;
    grid->QueryInterface(IHostedControl::iid, hosted.put_void());
    // Colours given as a plain LONG are refused.
    EXPECT_EQ(hosted->SetColors(*zl::Variant(LONG(1)).ptr()), E_INVALIDARG);
    EXPECT_EQ(hosted->SetHostParams(1, 2), S_OK);
    EXPECT_EQ(hosted->GetPreferredSize(nullptr, nullptr), E_INVALIDARG);

    // A control without its window.
    ComPtr<ILogBookGrid> bare;
    ASSERT_EQ(CoCreateInstance(CLSID_LogBookGrid, nullptr, CLSCTX_ALL, ILogBookGrid::iid, bare.put_void()), S_OK);
    // The bare control was never activated in place, so it has no window. Initialize succeeds on
    // it, but Open, GetPosition and property 3 fail.
    ASSERT_EQ(bare->Initialize(book.get()), S_OK);
    EXPECT_EQ(bare->Open(all.get(), kDay), E_FAIL);
    double lat, lon;
    EXPECT_EQ(bare->GetPosition(&lat, &lon), E_NOINTERFACE);
    zl::Variant v;
    EXPECT_EQ(bare->get_Property(3, v.put()), OLE_E_BLANK);
}

}  // namespace
