// chart-host toolkit-demo --out DIR: builds a small form with the toolkit
// (flow, border, grid and tab layouts, buttons, labels, a tooltip), drives a
// few clicks and key presses through the window system, and saves the
// window surfaces as PNG files in DIR so that a person can look at them.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host.h"
#include "host_support.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "toolkit_demo_window.h"
#include "toolkit/button.h"
#include "toolkit/container.h"

namespace {
namespace toolkit_demo_road {

using namespace toolkit;

void Pump() { host::PumpMessages(); }

// The form: reports every action on its status label.
class DemoForm : public Panel {
public:
    DemoForm() : Panel(new BorderLayout(4, 4, false), "Toolkit demo", 1) {}

    int action(ToolkitEvent* e) override {
        cXComponent* source = e->source;
        if (source == next && tabs != nullptr) {
            const int active = static_cast<TabLayout*>(tabs->layout())->active;
            tabs->showTab(active == 0 ? 1 : 0, 1);
        }
        char line[160];
        std::snprintf(line, sizeof line, "action from \"%s\" (%d so far)", source->storedText(), ++actions);
        status->setText(line);
        return 1;
    }
    int keyDown(ToolkitEvent*, int key) override {
        char line[80];
        std::snprintf(line, sizeof line, "key 0x%02X pressed", key);
        status->setText(line);
        return 1;
    }

    Label* status = nullptr;
    Button* next = nullptr;
    Container* tabs = nullptr;
    int actions = 0;
};

// Centre of a component in its own client coordinates.
POINT CentreOf(const cXComponent* c) {
    const RECT r = c->getClientRect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Click(const cXComponent* c) {
    const POINT p = CentreOf(c);
    zl::input::Click(c->getWindow(), p.x, p.y);
    Pump();
}

// The components the demo drives.
struct DemoWidgets {
    DemoForm* form = nullptr;
    Button* ok = nullptr;
    Button* cancel = nullptr;
    Button* next = nullptr;
    Button* radios[3] = {};
    Button* check = nullptr;
};

// North: a centred flow of push buttons.
void AddButtons(DemoWidgets& w) {
    auto* buttons = new Panel(new FlowLayout(kAlignCentre, 6, 4), nullptr, 0);
    w.form->add("North", buttons, "buttons");
    w.ok = new Button("OK");
    w.cancel = new Button("Cancel");
    w.next = new Button("Next page");
    buttons->add("", w.ok, "ok");
    buttons->add("", w.cancel, "cancel");
    buttons->add("", w.next, "next");
    w.form->next = w.next;
}

// West: a grid of radio buttons.
void AddChoices(DemoWidgets& w) {
    auto* choices = new Panel(new GridLayout(3, 1, 4, 4, nullptr, kAlignCentre), "Projection", 1);
    w.form->add("West", choices, "choices");
    const char* names[] = {"Mercator", "Polar", "Gnomonic"};
    for (int i = 0; i < 3; ++i) {
        w.radios[i] = new Button(names[i]);
        w.radios[i]->kind = kRadioButton;
        choices->add("", w.radios[i], names[i]);
    }
}

// Center: two pages under a tab layout.
void AddPages(DemoWidgets& w) {
    auto* tabs = new Container();
    tabs->setLayout(new TabLayout());
    w.form->add("Center", tabs, "tabs");
    w.form->tabs = tabs;
    auto* page1 = new Panel("First page", 1);
    page1->add("Center", new Label("Labels draw centred text.", DT_CENTER), "text1");
    auto* page2 = new Panel(new GridLayout(2, 1, 0, 6, nullptr, kAlignCentre), "Second page", 1);
    w.check = new Button("Show soundings");
    w.check->kind = kCheckButton;
    page2->add("", new Label("A check button:", DT_LEFT), "text2");
    page2->add("", w.check, "check");
    tabs->add("", page1, "page1");
    tabs->add("", page2, "page2");
}

// The form in the root holder over the host window; the form fills it.
DemoWidgets BuildForm(Container& root, HWND host) {
    DemoWidgets w;
    w.form = host::FillRoot(root, host, new DemoForm());
    AddButtons(w);
    AddChoices(w);
    AddPages(w);
    // South: the status line.
    w.form->status = new Label("ready", DT_LEFT);
    w.form->add("South", w.form->status, "status");
    root.createChildren();
    root.doLayout();
    w.cancel->setTooltip("Closes nothing: this is a demo");
    return w;
}

// Rests the cursor over "Cancel" until its tooltip shows, and saves it.
void ShowTooltip(const DemoWidgets& w, host::DemoSurfaces& surfaces) {
    const POINT c = CentreOf(w.cancel);
    zl::input::MoveTo(w.cancel->getWindow(), c.x, c.y);
    for (int t = 0; t < 30; ++t) {
        zl::TestClock::Advance(50);
        Pump();
    }
    const HWND tip = w.cancel->tooltipWindow();
    if (tip != 0 && IsWindowVisible(tip)) {
        surfaces.SaveWindow(tip, "toolkit-6-tooltip.png");
        return;
    }
    host::Failure("the tooltip did not show");
    ++surfaces.failures;
}

// Clicks, a key and the tooltip, a saved page after each.
void DriveForm(const DemoWidgets& w, host::DemoSurfaces& surfaces) {
    Click(w.ok);
    surfaces.Save("toolkit-2-ok-clicked.png");
    Click(w.radios[1]);
    surfaces.Save("toolkit-3-radio-polar.png");
    Click(w.next);
    Click(w.check);
    surfaces.Save("toolkit-4-second-page-checked.png");
    SetFocus(w.check->getWindow());
    zl::input::Key('X');
    Pump();
    surfaces.Save("toolkit-5-key-pressed.png");
    ShowTooltip(w, surfaces);
}

int RunToolkitDemo(const std::vector<std::string>& args) {
    int exitCode = 0;
    std::optional<host::DemoSurfaces> started =
        host::StartDemo(args, "toolkit-demo", "ToolkitDemoHost", "Toolkit demo", RECT{40, 40, 520, 360}, &exitCode);
    if (!started) return exitCode;
    host::DemoSurfaces& surfaces = *started;
    Container root;
    const DemoWidgets w = BuildForm(root, surfaces.window);
    if (!surfaces.Save("toolkit-1-initial.png")) return 1;
    DriveForm(w, surfaces);
    std::printf("status: %s\n", w.form->status->storedText());
    std::printf("%d surfaces saved\n", surfaces.saved);
    zl::TestClock::Disable();
    return surfaces.failures ? 1 : 0;
}

}  // namespace toolkit_demo_road
}  // namespace

CHART_HOST_COMMAND(toolkit_demo, "toolkit-demo", "--out DIR",
                   "the window toolkit, saved as PNG pages", toolkit_demo_road::RunToolkitDemo);
