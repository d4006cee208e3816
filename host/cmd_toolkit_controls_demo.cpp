// chart-host toolkit-controls-demo --out DIR: a form with the toolkit's
// controls: a tab container whose first page holds a grid of 1,000 rows
// with a column of every kind, whose second page holds masked editors, and
// above it a choice with type-ahead completion and a latitude editor.  A few
// clicks and keys drive it (sorting, scrolling, an in-place edit, type-ahead,
// a tab switch); each state is saved as a PNG in DIR.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host.h"
#include "platform/commctrl.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "toolkit/button.h"
#include "toolkit/choice.h"
#include "toolkit/container.h"
#include "toolkit/edit2.h"
#include "toolkit/grid.h"
#include "toolkit/tabcontainer.h"

namespace {

using namespace toolkit;

void Pump() {
    MSG m{};
    for (int i = 0; i < 20000 && PeekMessageA(&m, 0, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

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
    grid->addColumnAndRefresh("ETA", "Arrival", kCellDateTime, 1, "dd.MM.yyyy HH:mm", 1);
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
        grid->setCellDouble(7, r, eta + r / 24.0, 0);
    }
    for (int c = 0; c < 8; ++c) grid->autoSizeColumns(c, 50);
}

struct Shots {
    std::filesystem::path out;
    HWND host = 0;
    int count = 0;
    int failures = 0;
    bool save(const char* name) {
        Pump();
        const std::string path = (out / name).string();
        if (!zl::SaveSurfacePng(host, path)) {
            std::fprintf(stderr, "toolkit-controls-demo: cannot write %s\n", path.c_str());
            ++failures;
            return false;
        }
        std::printf("wrote %s\n", path.c_str());
        ++count;
        return true;
    }
};

void ClickAt(HWND window, int x, int y) {
    zl::input::Reset();
    zl::input::Click(window, x, y);
    Pump();
}

int RunControlsDemo(const std::vector<std::string>& args) {
    std::string outDir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) outDir = args[++i];
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "usage: chart-host toolkit-controls-demo --out DIR\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "toolkit-controls-demo: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
        return 1;
    }
    zl::TestClock::Enable();
    InitCommonControls();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "ToolkitControlsDemoHost";
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    RegisterClassExA(&wc);
    Shots shots{outDir};
    shots.host = CreateWindowExA(0, "ToolkitControlsDemoHost", "Toolkit controls", WS_POPUP | WS_VISIBLE, 20, 20,
                                 860, 560, 0, 0, 0, nullptr);
    if (shots.host == 0) {
        std::fprintf(stderr, "toolkit-controls-demo: cannot create the host window\n");
        return 1;
    }
    Container root;
    root.setHostWindow(shots.host);
    root.setLayout(new BorderLayout(0, 0, false));
    auto* form = new ControlsForm();
    root.add("Center", form, "form");

    // North: a port choice with type-ahead and a latitude editor.
    auto* top = new Panel(new FlowLayout(0, 8, 4), nullptr, 0);
    form->add("North", top, "top");
    top->add("", new Label("Port:", DT_LEFT), "portLabel");
    auto* port = new Choice(0, 16, 1);
    port->autoComplete = 1;
    for (const char* p : {"Aberdeen", "Bergen", "Brest", "Cadiz", "Gdansk", "Southampton", "Stavanger", "Tallinn"}) {
        port->addItem(p);
    }
    top->add("", port, "port");
    top->add("", new Label("Latitude:", DT_LEFT), "latLabel");
    auto* latitude = new cXEdit2(0);
    latitude->setKind(kEditLatitude, nullptr);
    latitude->setValue(57.1497);
    top->add("", latitude, "latitude");

    // Center: the tab container with the grid and the editors.
    auto* tabs = new TabContainer();
    tabs->setLayout(nullptr);
    form->add("Center", tabs, "tabs");
    auto* grid = new cXGrid();
    grid->setGridStyle(0, GS_ROWHEADER);
    form->grid = grid;
    tabs->add("", grid, "Waypoints");
    auto* editors = new Panel(new GridLayout(5, 2, 8, 8, "30,70", kAlignCentre), nullptr, 0);
    tabs->add("", editors, "Editors");
    struct EditorSpec {
        const char* label;
        int kind;
        const char* picture;
    } specs[] = {{"Latitude", kEditLatitude, "DD\xB0MM'.mm $"},
                 {"Longitude", kEditLongitude, nullptr},
                 {"Date", kEditDate, "dd.MM.yyyy"},
                 {"Stop (pictured)", kEditText, "99d 99h 99m"},
                 {"Speed", kEditDecimal, nullptr}};
    cXEdit2* editorList[5];
    for (int i = 0; i < 5; ++i) {
        editors->add("", new Label(specs[i].label, DT_LEFT), nullptr);
        editorList[i] = new cXEdit2(0);
        editorList[i]->setKind(specs[i].kind, specs[i].picture);
        editors->add("", editorList[i], specs[i].label);
    }

    form->status = new Label("ready", DT_LEFT);
    form->add("South", form->status, "status");
    root.createChildren();
    FillGrid(grid);
    editorList[0]->setValue(-33.8568);
    editorList[1]->setValue(151.2153);
    editorList[2]->setValue(46371.25);
    editorList[3]->setTextValue("01d 06h 30m");  // the picture stays: same length
    editorList[4]->setValue(12.5);
    root.doLayout();
    tabs->doLayout();
    grid->recalcLayout();
    if (!shots.save("controls-1-grid.png")) return 1;

    // Sort by the waypoint name (a header click), then by speed.
    RECT header = grid->getCellRect(0, -1);
    ClickAt(grid->getWindow(), (header.left + header.right) / 2, (header.top + header.bottom) / 2);
    shots.save("controls-2-sorted-by-name.png");
    header = grid->getCellRect(1, -1);
    ClickAt(grid->getWindow(), (header.left + header.right) / 2, (header.top + header.bottom) / 2);
    shots.save("controls-3-sorted-by-speed.png");

    // Page down twice and edit a latitude in place.
    grid->pageDown();
    grid->pageDown();
    Pump();
    const int row = grid->rowAtPosition(grid->verticalPosition() + 2);
    RECT cell = grid->getCellRect(5, row);
    ClickAt(grid->getWindow(), (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    zl::input::Chars("4812345n");
    Pump();
    shots.save("controls-4-editing-latitude.png");
    zl::input::Key(VK_RETURN);
    Pump();
    // The first column edits through a drop-down choice.
    cell = grid->getCellRect(0, row);
    ClickAt(grid->getWindow(), (cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    if (grid->choiceEditor() != nullptr) {
        SendMessageA(grid->choiceEditor()->getWindow(), WM_SETTEXT, 0, LPARAM(""));
        zl::input::Chars("ea");
        Pump();
        shots.save("controls-5-choice-editor.png");
        zl::input::Key(VK_RETURN);
        Pump();
    }
    shots.save("controls-6-edited.png");

    // Type-ahead in the port choice.
    SetFocus(port->getWindow());
    SendMessageA(port->getWindow(), WM_SETTEXT, 0, LPARAM(""));
    zl::input::Chars("sou");
    Pump();
    shots.save("controls-7-type-ahead.png");
    std::printf("type-ahead: \"sou\" -> \"%s\"\n", port->getText().c_str());

    // The editors page.
    RECT tab{};
    SendMessageA(tabs->tabControl(), TCM_GETITEMRECT, 1, LPARAM(&tab));
    ClickAt(tabs->tabControl(), (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    editorList[2]->requestFocus();
    zl::input::Chars("24");
    Pump();
    shots.save("controls-8-editors-page.png");

    std::printf("status: %s\n", form->status->storedText());
    std::printf("grid: %d rows, %d columns, sorted by column %d\n", grid->getRowCount(), grid->getColumnCount(),
                grid->getSortColumn());
    std::printf("%d surfaces saved\n", shots.count);
    zl::TestClock::Disable();
    return shots.failures ? 1 : 0;
}

}  // namespace

CHART_HOST_COMMAND(toolkit_controls_demo, "toolkit-controls-demo", "--out DIR", RunControlsDemo);
