// The route controls made by libMarl show the texts of its table Marlin.csv
// through the text server: column titles and "No name" of the routes list,
// the waypoint list and the schedule; the library lets its cached server go
// when it is found unlocked, and the next control reads the table anew.
#include <fstream>

#include "ControlFixture.h"
#include "platform/files.h"

namespace routestest {
namespace {

// Registers the text server built under ZL_BUILD_DIR, points it at the fixture's folder through
// ZL_TEXT_FOLDER, and keeps the handle of libMarl so that a test can ask the library whether it
// may unload.
class ControlTexts : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        const char* build = std::getenv("ZL_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        server_ = LoadLibraryA((std::string(build) + "/lib/libzltextserver.so").c_str());
        ASSERT_NE(server_, HMODULE(0));
        auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server_, "DllRegisterServer"));
        ASSERT_TRUE(reg && reg() == S_OK);
        // The folder is passed in the form zl::FromNativePath gives, with a trailing backslash
        // appended.
        setenv("ZL_TEXT_FOLDER", (zl::FromNativePath(dir_.c_str()) + "\\").c_str(), 1);
        // GetModuleHandleA does not load the library: marl_ stays 0 unless libMarl is already in
        // the process, and TearDown then skips DllCanUnloadNow.
        marl_ = GetModuleHandleA((std::string(build) + "/lib/libMarl.so").c_str());
    }
    void TearDown() override {
        // Every object of the library goes, and with the library found
        // unlocked its cached text server goes too: the next test of this
        // process reads its own table.
        CloseControls();
        xmarlin.reset();
        Pump();
        if (marl_)
            if (auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(marl_, "DllCanUnloadNow"))) canUnload();
        ControlTest::TearDown();
        unsetenv("ZL_TEXT_FOLDER");
    }
    void WriteTable(const std::string& lines) {
        std::ofstream f(dir_ / "Marlin.csv", std::ios::binary);
        // The file is opened in binary mode so the \r\n endings reach the server as written; each
        // line names a control, a text number and the text shown for it.
        f << "# route texts\r\n" << lines;
    }
    // A null grid gives "-", so a missing control fails the comparison instead of crashing.
    static std::string Title(toolkit::cXGrid* g, int column) { return g ? g->getColumnAlias(column).c_str() : "-"; }

    HMODULE server_ = 0, marl_ = 0;
};

TEST_F(ControlTexts, EachControlShowsTheTable) {
    WriteTable("ZelmarRoutesList;2;Reiseweg\r\nZelmarRoutesList;3;Abfahrt\r\n"
               "ZelmarWPList;1;Ohne Namen\r\nZelmarWPList;3;Bezeichnung\r\n"
               "ZLSchedule;1;Namenlos\r\nZLSchedule;6;Liegezeit\r\n");
    ComPtr<IXRoute> route;
    // The first waypoint has an empty name, so the lists show the table's text for an unnamed
    // point.
    const std::u16string name = MakeRoute("Texts", {{"", 60.0, 5.0}, {"Utsira", 59.3, 4.7}}, &route);

    auto list = MakeByClass<IZelmarRoutesList>(CLSID_ZelmarRoutesList, RECT{0, 0, 600, 200});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Initialize(xmarlin.get(), 0), S_OK);
    toolkit::cXGrid* g = Grid(list.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Title(g, g->findColumn("NameRoute")), "Reiseweg");
    EXPECT_EQ(Title(g, g->findColumn("FromPort")), "Abfahrt");
    // The table has no line for this title, so the control keeps its own text.
    EXPECT_EQ(Title(g, g->findColumn("ToPort")), "To Port") << "no translation: the built-in text";

    auto points = MakeByClass<IZelmarWPList>(CLSID_ZelmarWPList, RECT{0, 200, 1000, 400});
    ASSERT_TRUE(points);
    ASSERT_EQ(points->AttachRoute(route.get(), 10), S_OK);
    g = Grid(points.get());
    ASSERT_NE(g, nullptr);
    const int nameColumn = g->findColumn("Bezeichnung");
    ASSERT_GE(nameColumn, 0) << "the name column under its translated title";
    // Columns are found by their shown title, so the untranslated one is gone.
    EXPECT_EQ(g->findColumn("Name"), -1);
    EXPECT_EQ(Cell(g, nameColumn, 0), "Ohne Namen");
    EXPECT_EQ(Cell(g, nameColumn, 1), "Utsira");

    auto schedule = MakeByClass<IZLSchedule>(CLSID_ZLSchedule, RECT{0, 400, 1000, 700});
    ASSERT_TRUE(schedule);
    ASSERT_EQ(schedule->Initialize(xmarlin.get()), S_OK);
    ASSERT_EQ(schedule->Attach(B(name)), S_OK);
    g = Grid(schedule.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Title(g, g->findColumn("Stop")), "Liegezeit");
    BSTR shownName = nullptr;
    ASSERT_EQ(schedule->GetPoint(0, nullptr, &shownName, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(zl::BstrToUtf8(shownName), "Namenlos");
    SysFreeString(shownName);
}

TEST_F(ControlTexts, AnUnlockedLibraryLetsItsTextServerGo) {
    ASSERT_NE(marl_, HMODULE(0));
    auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(marl_, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    WriteTable("ZelmarRoutesList;2;First\r\n");
    // Each call builds and initializes a fresh routes list and returns the title of its NameRoute
    // column, or "-" if any step fails.
    auto titleOfANewList = [&] {
        auto list = MakeByClass<IZelmarRoutesList>(CLSID_ZelmarRoutesList, RECT{0, 0, 600, 200});
        if (!list || list->Initialize(xmarlin.get(), 0) != S_OK) return std::string("-");
        toolkit::cXGrid* g = Grid(list.get());
        return Title(g, g ? g->findColumn("NameRoute") : -1);
    };
    EXPECT_EQ(titleOfANewList(), "First");
    WriteTable("ZelmarRoutesList;2;Second\r\n");
    EXPECT_EQ(canUnload(), S_FALSE) << "objects alive: the server stays";
    // The table was rewritten, but the server that read it is still cached, so the old text stays.
    EXPECT_EQ(titleOfANewList(), "First");
    // Every object of the library is released, and pending messages are pumped, before asking
    // again whether it can unload.
    CloseControls();
    xmarlin.reset();
    Pump();
    ASSERT_EQ(canUnload(), S_OK);
    // xmarlin was reset above, and a new list needs an initialized one, so it is created again on
    // the same database and canvas.
    ASSERT_EQ(CoCreateInstance(CLSID_XMarlin, nullptr, CLSCTX_ALL, IXMarlin::iid, xmarlin.put_void()), S_OK);
    B path(U(db_.c_str()));
    ASSERT_EQ(xmarlin->Initialize(path, canvas_.get(), 100.0, 5.0, 12.0), S_OK);
    EXPECT_EQ(titleOfANewList(), "Second") << "a new server read the table again";
}

}  // namespace
}  // namespace routestest
