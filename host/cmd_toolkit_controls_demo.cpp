// chart-host toolkit-controls-demo --out DIR: a form with the toolkit's
// controls: a tab container whose first page holds a grid of 1,000 rows
// with a column of every kind, whose second page holds masked editors, and
// above it a choice with type-ahead completion and a latitude editor.  A few
// clicks and keys drive it (sorting, scrolling, an in-place edit, type-ahead,
// a tab switch); each state is saved as a PNG in DIR.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host.h"
#include "host_support.h"
#include "platform/commctrl.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "toolkit_demo_window.h"
#include "toolkit/button.h"
#include "toolkit/choice.h"
#include "toolkit/container.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"
#include "toolkit/tabcontainer.h"

namespace {
namespace toolkit_controls_demo_road {

using namespace toolkit;

void Pump() { host::PumpMessages(); }

// The waypoint-like table: the form answers the grid's choice and commit
// notifications and shows them on its status line.
class ControlsForm : public Panel {
public:
    ControlsForm() : Panel(new BorderLayout(4, 4, false), "Toolkit controls", 1) {}

    int processEvent(ToolkitEvent* e) override {
        if (e != nullptr && grid != nullptr && e->source == grid && e->type == TE_NOTIFY) {
            if (e->detail5 == GN_WANTCHOICE && e->detail6 == 0) {
                for (const char* port : {"Northbound", "Southbound", "Eastbound", "Westbound"}) {
                    grid->choiceItems().addText(port);
                }
                return 1;
            }
            if (e->detail5 == GN_COMMIT || e->detail5 == GN_HEADERCLICK) {
                char line[160];
                std::snprintf(line, sizeof line, "%s column %d, row %d",
                              e->detail5 == GN_COMMIT ? "edited" : "sorted by", e->detail6, e->detail1);
                if (status != nullptr) status->setText(line);
                if (e->detail5 == GN_HEADERCLICK) grid->sortByColumn(e->detail6);
                return e->detail5 == GN_HEADERCLICK ? 1 : 0;
            }
        }
        return Panel::processEvent(e);
    }

    cXGrid* grid = nullptr;
    Label* status = nullptr;
};

void FillGrid(cXGrid* grid) {
    grid->addColumnAndRefresh("Name", "Waypoint", kCellText, 1, nullptr, 1);
    grid->addColumnAndRefresh("Speed", "Speed", kCellLong, 6, "%d kn", 1);
    grid->addColumnAndRefresh("Distance", "Distance", kCellDouble, 6, "%.2f nm", 1);
    grid->addColumnAndRefresh("Stop", "Stop", kCellBool, 4, nullptr, 1);
    grid->addColumnAndRefresh("State", "State", kCellState, 4, nullptr, 0);
    grid->addColumnAndRefresh("Lat", "Latitude", kCellLatitude, 1, nullptr, 1);
    grid->addColumnAndRefresh("Lon", "Longitude", kCellLongitude, 1, nullptr, 1);
    // Date-time cells are the owner's to give (a virtual grid); this grid holds its texts.
    grid->addColumnAndRefresh("ETA", "Arrival", kCellText, 1, nullptr, 1);
    const char* names[] = {"Buoy", "Light", "Cape", "Harbour", "Reef", "Sound", "Pier", "Channel"};
    SYSTEMTIME start{2026, 12, 0, 14, 6, 0, 0, 0};
    double eta = 0;
    SystemTimeToVariantTime(&start, &eta);
    for (int r = 0; r < 1000; ++r) {
        char name[32];
        std::snprintf(name, sizeof name, "%s %03d", names[(r * 7) % 8], r);
        grid->appendRowText(0, name, 24);
        grid->setCellLong(1, r, 6 + (r * 37) % 19, 0);
        grid->setCellDouble(2, r, std::fmod(r * 13.37, 250.0), 0);
        grid->setCellLong(3, r, (r % 3) == 0 ? 1 : 0, 0);
        grid->setCellLong(4, r, ((1 + r % 5) << 16) | (9 + r % 6), 0);
        grid->setCellDouble(5, r, 59.5 - r * 0.013, 0);
        grid->setCellDouble(6, r, -10.25 + r * 0.021, 0);
        SYSTEMTIME at{};
        VariantTimeToSystemTime(eta + r / 24.0, &at);
        char arrival[32];
        std::snprintf(arrival, sizeof arrival, "%02u.%02u.%04u %02u:%02u", unsigned(at.wDay), unsigned(at.wMonth),
                      unsigned(at.wYear), unsigned(at.wHour), unsigned(at.wMinute));
        grid->setCellText(7, r, arrival, 0);
    }
    for (int c = 0; c < 8; ++c) grid->autoSizeColumns(c, 50);
}

void ClickAt(HWND window, int x, int y) {
    zl::input::Reset();
    zl::input::Click(window, x, y);
    Pump();
}

// Clicks the middle of a rectangle of a window.
void ClickIn(HWND window, const RECT& r) { ClickAt(window, (r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// The components the demo drives.
struct ControlsWidgets {
    ControlsForm* form = nullptr;
    Choice* port = nullptr;
    TabContainer* tabs = nullptr;
    cXGrid* grid = nullptr;
    cXEdit2* editors[5] = {};
};

// North: a port choice with type-ahead and a latitude editor.
void AddPortLine(ControlsWidgets& w) {
    auto* top = new Panel(new FlowLayout(0, 8, 4), nullptr, 0);
    w.form->add("North", top, "top");
    top->add("", new Label("Port:", DT_LEFT), "portLabel");
    w.port = new Choice(0, 16, 1);
    w.port->autoComplete = 1;
    for (const char* p : {"Aberdeen", "Bergen", "Brest", "Cadiz", "Gdansk", "Southampton", "Stavanger", "Tallinn"}) {
        w.port->addItem(p);
    }
    top->add("", w.port, "port");
    top->add("", new Label("Latitude:", DT_LEFT), "latLabel");
    auto* latitude = new cXEdit2(0);
    latitude->setKind(kEditLatitude, nullptr);
    latitude->setValue(57.1497);
    top->add("", latitude, "latitude");
}

// Center: the tab container with the grid and the editors.
void AddTabs(ControlsWidgets& w) {
    w.tabs = new TabContainer();
    w.tabs->setLayout(nullptr);
    w.form->add("Center", w.tabs, "tabs");
    w.grid = new cXGrid();
    w.grid->setGridStyle(0, GS_ROWHEADER);
    w.form->grid = w.grid;
    w.tabs->add("", w.grid, "Waypoints");
    auto* editors = new Panel(new GridLayout(5, 2, 8, 8, "30,70", kAlignCentre), nullptr, 0);
    w.tabs->add("", editors, "Editors");
    struct EditorSpec {
        const char* label;
        int kind;
        const char* picture;
    } specs[] = {{"Latitude", kEditLatitude, "DD\xB0MM'.mm $"},
                 {"Longitude", kEditLongitude, nullptr},
                 {"Date", kEditDate, "dd.MM.yyyy"},
                 {"Stop (pictured)", kEditText, "99d 99h 99m"},
                 {"Speed", kEditDecimal, nullptr}};
    for (int i = 0; i < 5; ++i) {
        editors->add("", new Label(specs[i].label, DT_LEFT), nullptr);
        w.editors[i] = new cXEdit2(0);
        w.editors[i]->setKind(specs[i].kind, specs[i].picture);
        editors->add("", w.editors[i], specs[i].label);
    }
}

ControlsWidgets BuildForm(Container& root, HWND host) {
    ControlsWidgets w;
    w.form = host::FillRoot(root, host, new ControlsForm());
    AddPortLine(w);
    AddTabs(w);
    w.form->status = new Label("ready", DT_LEFT);
    w.form->add("South", w.form->status, "status");
    root.createChildren();
    FillGrid(w.grid);
    w.editors[0]->setValue(-33.8568);
    w.editors[1]->setValue(151.2153);
    w.editors[2]->setValue(46371.25);
    w.editors[3]->setTextValue("01d 06h 30m");  // the picture stays: same length
    w.editors[4]->setValue(12.5);
    root.doLayout();
    w.tabs->doLayout();
    w.grid->recalcLayout();
    return w;
}

// Sort by the waypoint name (a header click), then by speed.
void SortGrid(const ControlsWidgets& w, host::DemoSurfaces& surfaces) {
    ClickIn(w.grid->getWindow(), w.grid->getCellRect(0, -1));
    surfaces.Save("controls-2-sorted-by-name.png");
    ClickIn(w.grid->getWindow(), w.grid->getCellRect(1, -1));
    surfaces.Save("controls-3-sorted-by-speed.png");
}

// Page down twice and edit a latitude in place, then a name through the
// first column's drop-down choice.
void EditGrid(const ControlsWidgets& w, host::DemoSurfaces& surfaces) {
    cXGrid* grid = w.grid;
    grid->pageDown();
    grid->pageDown();
    Pump();
    const int row = grid->rowAtPosition(grid->verticalPosition() + 2);
    ClickIn(grid->getWindow(), grid->getCellRect(5, row));
    zl::input::Chars("4812345n");
    Pump();
    surfaces.Save("controls-4-editing-latitude.png");
    zl::input::Key(VK_RETURN);
    Pump();
    ClickIn(grid->getWindow(), grid->getCellRect(0, row));
    if (grid->choiceEditor() != nullptr) {
        SendMessageA(grid->choiceEditor()->getWindow(), WM_SETTEXT, 0, LPARAM(""));
        zl::input::Chars("ea");
        Pump();
        surfaces.Save("controls-5-choice-editor.png");
        zl::input::Key(VK_RETURN);
        Pump();
    }
    surfaces.Save("controls-6-edited.png");
}

// Type-ahead in the port choice, then typing on the editors page.
void TypeInEditors(const ControlsWidgets& w, host::DemoSurfaces& surfaces) {
    SetFocus(w.port->getWindow());
    SendMessageA(w.port->getWindow(), WM_SETTEXT, 0, LPARAM(""));
    zl::input::Chars("sou");
    Pump();
    surfaces.Save("controls-7-type-ahead.png");
    std::printf("type-ahead: \"sou\" -> \"%s\"\n", w.port->getText().c_str());
    RECT tab{};
    SendMessageA(w.tabs->tabControl(), TCM_GETITEMRECT, 1, LPARAM(&tab));
    ClickIn(w.tabs->tabControl(), tab);
    w.editors[2]->requestFocus();
    zl::input::Chars("24");
    Pump();
    surfaces.Save("controls-8-editors-page.png");
}

int RunControlsDemo(const std::vector<std::string>& args) {
    int exitCode = 0;
    std::optional<host::DemoSurfaces> started = host::StartDemo(
        args, "toolkit-controls-demo", "ToolkitControlsDemoHost", "Toolkit controls", RECT{20, 20, 880, 580}, &exitCode);
    if (!started) return exitCode;
    host::DemoSurfaces& surfaces = *started;
    InitCommonControls();
    Container root;
    const ControlsWidgets w = BuildForm(root, surfaces.window);
    if (!surfaces.Save("controls-1-grid.png")) return 1;
    SortGrid(w, surfaces);
    EditGrid(w, surfaces);
    TypeInEditors(w, surfaces);
    std::printf("status: %s\n", w.form->status->storedText());
    std::printf("grid: %d rows, %d columns, sorted by column %d\n", w.grid->getRowCount(), w.grid->getColumnCount(),
                w.grid->getSortColumn());
    std::printf("%d surfaces saved\n", surfaces.saved);
    zl::TestClock::Disable();
    return surfaces.failures ? 1 : 0;
}

}  // namespace toolkit_controls_demo_road
}  // namespace

CHART_HOST_COMMAND(toolkit_controls_demo, "toolkit-controls-demo", "--out DIR",
                   "the toolkit's controls, saved as PNG pages", toolkit_controls_demo_road::RunControlsDemo);
