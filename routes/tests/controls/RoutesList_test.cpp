// The routes list: rows from the administrator's routes-list recordset,
// reversal (shown and edited), selection and its events, the
// administrator's events, the notifier across Initialize, a direct edit
// that fails, and the preferred size.
#include <fstream>
#include <iterator>

#include "ControlFixture.h"
#include "interfaces/hosted_control.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/ado.h"
#include "platform/faults.h"
#include "platform/files.h"

namespace routestest {
namespace {

using namespace routes;

class RoutesListTest : public ControlTest {
protected:
    ComPtr<IZelmarRoutesList> list;
    toolkit::cXGrid* g = nullptr;
    EventLog log;

    void SetUp() override {
        ControlTest::SetUp();
        StoreRoutes({"Alpha", "Bravo", "Charlie"});
    }
    void MakeList(LONG reverse = 0) {
        list = Make<IZelmarRoutesList>(&CreateZelmarRoutesList, RECT{0, 0, 600, 200});
        g = Grid(list.get());
        log.connect(list.get(), DIID__IZelmarRoutesListEvents);
        ASSERT_EQ(list->Initialize(xmarlin.get(), reverse), S_OK);
        Pump();
    }
    std::string Selected() {
        BSTR b = nullptr;
        list->get_Selected(&b);
        const std::string s = zl::BstrToUtf8(b);
        SysFreeString(b);
        return s;
    }
};

TEST_F(RoutesListTest, RowsAndInitialiseResults) {
    list = Make<IZelmarRoutesList>(&CreateZelmarRoutesList, RECT{0, 0, 600, 200});
    EXPECT_EQ(list->Initialize(canvas_.get(), 0), E_INVALIDARG);
    EXPECT_EQ(list->Initialize(nullptr, 0), E_INVALIDARG);
    g = Grid(list.get());
    ASSERT_EQ(list->Initialize(xmarlin.get(), 0), S_OK);
    ASSERT_EQ(g->getRowCount(), 3);
    EXPECT_EQ(Cell(g, 0, 0), "Alpha");
    EXPECT_EQ(Cell(g, 1, 1), "Bravo from");
    EXPECT_EQ(Cell(g, 2, 2), "Charlie to");
    EXPECT_STREQ(g->getColumnAlias(0).c_str(), "Route Name");
    EXPECT_FALSE(g->isColumnEditable(0));
    EXPECT_TRUE(g->isColumnEditable(1));
    EXPECT_EQ(Selected(), "Alpha");
    EXPECT_EQ(list->get_Selected(nullptr), E_POINTER);
    EXPECT_EQ(list->get_Reverse(nullptr), E_POINTER);
}

TEST_F(RoutesListTest, ReversedRowsAndEdits) {
    MakeList(1);
    LONG reverse = 0;
    list->get_Reverse(&reverse);
    EXPECT_EQ(reverse, 1);
    EXPECT_EQ(Cell(g, 1, 0), "Alpha to");
    EXPECT_EQ(Cell(g, 2, 0), "Alpha from");
    // The From Port column of a reversed list edits the route's ToPort.
    ClickCell(g, 1, 1);
    ASSERT_TRUE(g->editOpen());
    TypeEnter("Bergen");
    EXPECT_EQ(Query("select ToPort from Routes where NameRoute = 'Bravo'"), "Bergen");
    EXPECT_EQ(Query("select FromPort from Routes where NameRoute = 'Bravo'"), "Bravo from");
    EXPECT_EQ(Cell(g, 1, 1), "Bergen");
    ASSERT_EQ(list->put_Reverse(0), S_OK);
    EXPECT_EQ(Cell(g, 2, 1), "Bergen");
}

TEST_F(RoutesListTest, SelectionAndEvents) {
    MakeList();
    B none(u"Zulu"), charlie(u"charlie");
    log.events.clear();
    EXPECT_EQ(list->put_Selected(none), S_OK);
    EXPECT_EQ(Selected(), "Alpha");
    EXPECT_EQ(list->put_Selected(nullptr), E_INVALIDARG);
    EXPECT_EQ(list->put_Selected(charlie), S_OK);
    EXPECT_EQ(Selected(), "Charlie");
    log.events.clear();
    ClickCell(g, 0, 1);
    ClickCell(g, 0, 0, true);
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events.front(), "#1 2 Bravo");
    EXPECT_EQ(log.events.back(), "#1 1 Alpha");
}

// What a host sends to set the row count: WM_COMMAND with notification code
// 10 from control 0 and the count in lParam.  The rows are reported
// reloaded, so the first route is selected again; another code or control
// changes nothing.
TEST_F(RoutesListTest, HostSetsTheRowCount) {
    MakeList();
    ClickCell(g, 0, 2);
    ASSERT_EQ(Selected(), "Charlie");
    log.events.clear();
    SendMessageA(g->getWindow(), WM_COMMAND, MAKEWPARAM(0, 11), 1);
    SendMessageA(g->getWindow(), WM_COMMAND, MAKEWPARAM(3, 10), 1);
    EXPECT_EQ(g->getRowCount(), 3);
    EXPECT_TRUE(log.events.empty());
    SendMessageA(g->getWindow(), WM_COMMAND, MAKEWPARAM(0, 10), 2);
    Pump();
    EXPECT_EQ(g->getRowCount(), 2);
    EXPECT_EQ(Selected(), "Alpha");
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "#1 2 Alpha");
    EXPECT_EQ(Cell(g, 0, 1), "Bravo");
    SendMessageA(g->getWindow(), WM_COMMAND, MAKEWPARAM(0, 10), -4);
    EXPECT_EQ(g->getRowCount(), 0);
}

// The mouse resting over a cell shows that cell's text in the tooltip;
// over no cell the tooltip has no text.
TEST_F(RoutesListTest, TooltipShowsTheCellUnderTheCursor) {
    MakeList();
    auto restOver = [&](int x, int y) { RestMouse(g->getWindow(), x, y); };
    const RECT cell = g->getCellRect(1, 1);
    restOver((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    EXPECT_EQ(g->tooltip().text, "Bravo from");
    EXPECT_EQ(g->tooltip().shown, 1);
    restOver(-40, -40);  // away: the tooltip hides, and asks again when it next shows
    EXPECT_EQ(g->tooltip().shown, 0);
    restOver(6, 195);  // below the last row
    EXPECT_EQ(g->tooltip().text, "");
}

TEST_F(RoutesListTest, AdministratorEvents) {
    MakeList();
    // Removing the current last route selects the one before it.
    B charlie(u"Charlie"), bravo(u"Bravo"), alpha(u"Alpha"), renamed(u"ALPHA 2");
    list->put_Selected(charlie);
    log.events.clear();
    ASSERT_EQ(xmarlin->DeleteRoute(charlie), S_OK);
    EXPECT_EQ(g->getRowCount(), 2);
    EXPECT_EQ(Selected(), "Bravo");
    // A rename keeps the renamed route selected (names compared without case).
    ASSERT_EQ(xmarlin->put_RouteInfo(alpha, rif_RouteName, renamed), S_OK);
    EXPECT_EQ(Selected(), "ALPHA 2");
    ASSERT_EQ(xmarlin->DeleteRoute(bravo), S_OK);
    ASSERT_EQ(xmarlin->DeleteRoute(renamed), S_OK);
    EXPECT_EQ(g->getRowCount(), 0);
    EXPECT_EQ(log.events.back(), "#1 2 ALPHA 2");
}

// The notifier made with the window stays across Initialize, so an edit in
// one list still reaches another; a direct edit that the recordset refuses
// is cancelled and goes to the administrator instead.
TEST_F(RoutesListTest, NotifierAcrossInitialiseAndFailedDirectEdit) {
    MakeList();
    ASSERT_EQ(list->Initialize(xmarlin.get(), 0), S_OK);
    auto other = Make<IZelmarRoutesList>(&CreateZelmarRoutesList, RECT{0, 300, 600, 500});
    ASSERT_EQ(other->Initialize(xmarlin.get(), 0), S_OK);
    toolkit::cXGrid* og = Grid(other.get());
    EXPECT_EQ(Cell(og, 1, 0), "Alpha from");
    ClickCell(g, 1, 0);
    TypeEnter("Oslo");
    EXPECT_EQ(Query("select FromPort from Routes where NameRoute = 'Alpha'"), "Oslo");
    // The other list re-read its rows: it shows the new port without being asked.
    EXPECT_EQ(Cell(og, 1, 0), "Oslo");

    // The recordset refuses the edit and so does the administrator (the
    // route was renamed behind the list's back): nothing is stored, and no
    // pending edit is left for the next update to store.
    Exec("update Routes set NameRoute = 'Alpha 2' where NameRoute = 'Alpha'");
    zl::faults::Arm("ado.update", 0);
    ClickCell(g, 2, 0);
    TypeEnter("Tromso");
    zl::faults::Disarm("ado.update");
    EXPECT_EQ(Query("select ToPort from Routes where NameRoute = 'Alpha 2'"), "Alpha to");
    ClickCell(g, 1, 2);
    TypeEnter("Narvik");
    EXPECT_EQ(Query("select ToPort from Routes where NameRoute = 'Alpha 2'"), "Alpha to");
    EXPECT_EQ(Query("select FromPort from Routes where NameRoute = 'Charlie'"), "Narvik");
}

// A port typed into the list that neither the recordset nor the
// administrator can store (the database refuses every write): the row
// shows the port the database holds, not the one typed, no selection event
// claims the edit, and the diagnostic log says which route lost its edit.
TEST_F(RoutesListTest, APortStoredNowhereShowsTheStoredPortAndIsLogged) {
    const toolkit::base::RegistryKeyPath key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar");
    ASSERT_TRUE(key.writeString("Pelagonv3\\Enum", "KeyPath", zl::FromNativePath(dir_.c_str()).c_str()));
    struct Case {
        int column;
        const char* field;
        const char* stored;
    };
    const Case cases[] = {{1, "FromPort", "Bravo from"}, {2, "ToPort", "Bravo to"}};
    MakeList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ClickCell(g, c.column, 1);
        ASSERT_TRUE(g->editOpen());
        const size_t events = log.events.size();
        zl::faults::Arm("ado.update", 0, E_FAIL, 2);  // the direct write, then the administrator's
        TypeEnter("Tromso");
        zl::faults::Disarm("ado.update");
        EXPECT_EQ(Query(std::string("select ") + c.field + " from Routes where NameRoute = 'Bravo'"), c.stored);
        EXPECT_EQ(Cell(g, c.column, 1), c.stored);
        const std::string claimed = "#1 " + std::to_string(int(rla_FocusChanged)) + " Bravo";
        for (size_t i = events; i < log.events.size(); ++i)
            EXPECT_NE(log.events[i], claimed) << "an event for an edit stored nowhere";
        std::ifstream f(dir_ / "error.log", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("ZelmarRoutesList: the edit of route Bravo could not be stored"), std::string::npos)
            << text;
    }
}

// Refresh and the notifier's re-read show the rows as they are now: a port
// changed through another connection (another administrator on the same
// file, or another process) shows, without the list being initialised again.
TEST_F(RoutesListTest, ReReadShowsWhatAnotherConnectionChanged) {
    MakeList();
    ASSERT_EQ(Cell(g, 1, 1), "Bravo from");
    Exec("update Routes set FromPort = 'Gdansk' where NameRoute = 'Bravo'");
    ASSERT_EQ(list->Refresh(), S_OK);
    EXPECT_EQ(Cell(g, 1, 1), "Gdansk");
    EXPECT_EQ(g->getRowCount(), 3);

    ComPtr<IXMarlin> second;
    ASSERT_EQ(CoCreateInstance(CLSID_XMarlin, nullptr, CLSCTX_ALL, IXMarlin::iid, second.put_void()), S_OK);
    ASSERT_EQ(second->Initialize(B(U(db_.c_str())), canvas_.get(), 100.0, 5.0, 12.0), S_OK);
    auto other = Make<IZelmarRoutesList>(&CreateZelmarRoutesList, RECT{0, 300, 600, 500});
    ASSERT_EQ(other->Initialize(second.get(), 0), S_OK);
    toolkit::cXGrid* og = Grid(other.get());
    ClickCell(og, 1, 2);
    TypeEnter("Visby");
    EXPECT_EQ(Query("select FromPort from Routes where NameRoute = 'Charlie'"), "Visby");
    EXPECT_EQ(Cell(g, 1, 2), "Visby") << "the notifier's signal re-read the first list";
}

// A click on a column header re-reads the rows and keeps the current route.
TEST_F(RoutesListTest, HeaderClickKeepsTheCurrentRoute) {
    MakeList();
    ClickCell(g, 0, 1);
    ASSERT_EQ(Selected(), "Bravo");
    log.events.clear();
    const RECT cell = g->getCellRect(2, 0);
    zl::input::Click(g->getWindow(), (cell.left + cell.right) / 2, g->headerHeight() / 2);
    Pump();
    EXPECT_EQ(Selected(), "Bravo");
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), "#1 2 Bravo");
}

// The arrow keys move the current route, Enter chooses it.
TEST_F(RoutesListTest, KeysMoveAndChooseARoute) {
    MakeList();
    ClickCell(g, 0, 0);
    log.events.clear();
    zl::input::Key(VK_DOWN);
    zl::input::Key(VK_RETURN);
    Pump();
    EXPECT_EQ(log.events, (std::vector<std::string>{"#1 2 Bravo", "#1 1 Bravo"}));
}

// A loaded route is marked in its row header; saving the current route
// reports it current again, saving another route reports nothing.
TEST_F(RoutesListTest, LoadedRoutesAreMarkedAndSavesReported) {
    MakeList();
    // The pixels of a row's header that differ from the header's own colour.
    auto ink = [&](int row) {
        g->repaint();
        Pump();
        const RECT cell = g->getCellRect(0, row);
        HDC dc = GetDC(g->getWindow());
        const COLORREF background = GetPixel(dc, 1, cell.top + 1);
        int n = 0;
        for (int x = 1; x < cell.left - 1; ++x)
            for (int y = cell.top + 1; y < cell.bottom - 1; ++y) n += GetPixel(dc, x, y) != background;
        ReleaseDC(g->getWindow(), dc);
        return n;
    };
    ASSERT_EQ(ink(1), ink(2));
    BSTR loaded = nullptr;
    ASSERT_EQ(xmarlin->CreateRoute(B(u"Bravo"), crt_LoadRoute, 0, &loaded), S_OK);
    SysFreeString(loaded);
    EXPECT_GT(ink(1), ink(2)) << "Bravo is loaded";
    ClickCell(g, 0, 1);
    log.events.clear();
    ASSERT_EQ(Save(u"Bravo"), S_OK);
    EXPECT_EQ(log.events, (std::vector<std::string>{"#1 2 Bravo"}));
    ClickCell(g, 0, 2);
    log.events.clear();
    ASSERT_EQ(Save(u"Bravo"), S_OK);
    EXPECT_TRUE(log.events.empty());
}

// A host that deactivates the list in place and activates it again (its
// window made anew) finds it still initialised: the same rows, and the
// administrator's events still followed.
TEST_F(RoutesListTest, ReactivatedListKeepsItsAdministrator) {
    MakeList();
    ClickCell(g, 0, 1);
    ComPtr<IOleInPlaceObject> inPlace = list.as<IOleInPlaceObject>();
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    Pump();
    ASSERT_FALSE(IsWindow(g->getWindow()));
    RECT rc{0, 0, 600, 200};
    ASSERT_EQ(list.as<IOleObject>()->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &rc), S_OK);
    Pump();
    ASSERT_TRUE(IsWindow(g->getWindow()));
    ASSERT_EQ(g->getRowCount(), 3);
    EXPECT_EQ(Cell(g, 1, 2), "Charlie from");
    MakeRoute("Delta", {{"P", 50, 1}, {"Q", 51, 2}});
    EXPECT_EQ(g->getRowCount(), 4) << "the creation reloaded the rows";
    EXPECT_EQ(Selected(), "Delta");
}

TEST_F(RoutesListTest, EditorKeysAndCharactersStayWithTheList) {
    list = Make<IZelmarRoutesList>(&CreateZelmarRoutesList, RECT{0, 0, 600, 200});
    const struct {
        UINT message;
        WPARAM key;
        HRESULT hr;
    } keys[] = {{WM_KEYDOWN, VK_RETURN, S_OK}, {WM_KEYUP, VK_ESCAPE, S_OK}, {WM_KEYDOWN, VK_NEXT, S_OK},
                {WM_KEYDOWN, VK_UP, S_OK},     {WM_KEYDOWN, VK_INSERT, S_OK}, {WM_KEYUP, VK_DELETE, S_OK},
                {WM_CHAR, 'x', S_OK},          {WM_KEYDOWN, VK_F2, S_FALSE},  {WM_KEYDOWN, 'A', S_FALSE}};
    for (const auto& k : keys) {
        bool arrived = false;
        EXPECT_EQ(OfferKey(list.get(), k.message, k.key, &arrived), k.hr) << k.message << " " << k.key;
        EXPECT_EQ(arrived, k.hr == S_OK) << k.message << " " << k.key;
    }
}

TEST_F(RoutesListTest, PreferredSize) {
    MakeList();
    ComPtr<IHostedControl> hosted = list.as<IHostedControl>();
    LONG cx = 0, cy = 0;
    ASSERT_EQ(hosted->GetPreferredSize(&cx, &cy), S_OK);
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, g->getFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    EXPECT_EQ(cx, g->getStandardRowHeight() + 10 + 50 * tm.tmMaxCharWidth);
    EXPECT_EQ(cy, 6 * g->headerHeight());
    EXPECT_EQ(hosted->GetPreferredSize(nullptr, &cy), E_POINTER);
}

}  // namespace
}  // namespace routestest
