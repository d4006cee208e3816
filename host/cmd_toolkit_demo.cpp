// chart-host toolkit-demo --out DIR: builds a small form with the toolkit
// (flow, border, grid and tab layouts, buttons, labels, a tooltip), drives a
// few clicks and key presses through the window system, and saves the
// window surfaces as PNG files in DIR so that a person can look at them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "host.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "toolkit/button.h"
#include "toolkit/container.h"

namespace {

using namespace toolkit;

void Pump() {
    MSG m{};
    for (int i = 0; i < 10000 && PeekMessageA(&m, 0, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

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

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

struct Demo {
    std::filesystem::path out;
    HWND host = 0;
    int shots = 0;
    int failures = 0;

    bool save(const char* name) {
        Pump();
        const std::string path = (out / name).string();
        if (!zl::SaveSurfacePng(host, path)) {
            std::fprintf(stderr, "toolkit-demo: cannot write %s\n", path.c_str());
            ++failures;
            return false;
        }
        std::printf("wrote %s\n", path.c_str());
        ++shots;
        return true;
    }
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

int RunToolkitDemo(const std::vector<std::string>& args) {
    std::string outDir;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) outDir = args[++i];
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "usage: chart-host toolkit-demo --out DIR\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "toolkit-demo: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
        return 1;
    }
    zl::TestClock::Enable();

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "ToolkitDemoHost";
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    RegisterClassExA(&wc);
    Demo demo{outDir};
    demo.host = CreateWindowExA(0, "ToolkitDemoHost", "Toolkit demo", WS_POPUP | WS_VISIBLE, 40, 40, 480, 320, 0, 0,
                                0, nullptr);
    if (demo.host == 0) {
        std::fprintf(stderr, "toolkit-demo: cannot create the host window\n");
        return 1;
    }

    // Root holder over the host window; the form fills it.
    Container root;
    root.setHostWindow(demo.host);
    root.setLayout(new BorderLayout(0, 0, false));
    auto* form = new DemoForm();
    root.add("Center", form, "form");

    // North: a centred flow of push buttons.
    auto* buttons = new Panel(new FlowLayout(kAlignCentre, 6, 4), nullptr, 0);
    form->add("North", buttons, "buttons");
    auto* ok = new Button("OK");
    auto* cancel = new Button("Cancel");
    auto* next = new Button("Next page");
    buttons->add("", ok, "ok");
    buttons->add("", cancel, "cancel");
    buttons->add("", next, "next");
    form->next = next;

    // West: a grid of radio buttons.
    auto* choices = new Panel(new GridLayout(3, 1, 4, 4, nullptr, kAlignCentre), "Projection", 1);
    form->add("West", choices, "choices");
    const char* names[] = {"Mercator", "Polar", "Gnomonic"};
    Button* radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = new Button(names[i]);
        radios[i]->kind = kRadioButton;
        choices->add("", radios[i], names[i]);
    }

    // Center: two pages under a tab layout.
    auto* tabs = new Container();
    tabs->setLayout(new TabLayout());
    form->add("Center", tabs, "tabs");
    form->tabs = tabs;
    auto* page1 = new Panel("First page", 1);
    page1->add("Center", new Label("Labels draw centred text.", DT_CENTER), "text1");
    auto* page2 = new Panel(new GridLayout(2, 1, 0, 6, nullptr, kAlignCentre), "Second page", 1);
    auto* check = new Button("Show soundings");
    check->kind = kCheckButton;
    page2->add("", new Label("A check button:", DT_LEFT), "text2");
    page2->add("", check, "check");
    tabs->add("", page1, "page1");
    tabs->add("", page2, "page2");

    // South: the status line.
    form->status = new Label("ready", DT_LEFT);
    form->add("South", form->status, "status");

    root.createChildren();
    root.doLayout();
    cancel->setTooltip("Closes nothing: this is a demo");
    if (!demo.save("toolkit-1-initial.png")) return 1;

    Click(ok);
    demo.save("toolkit-2-ok-clicked.png");
    Click(radios[1]);
    demo.save("toolkit-3-radio-polar.png");
    Click(next);
    Click(check);
    demo.save("toolkit-4-second-page-checked.png");
    SetFocus(check->getWindow());
    zl::input::Key('X');
    Pump();
    demo.save("toolkit-5-key-pressed.png");

    // Rest the cursor over "Cancel" until its tooltip shows.
    const POINT c = CentreOf(cancel);
    zl::input::MoveTo(cancel->getWindow(), c.x, c.y);
    for (int t = 0; t < 30; ++t) {
        zl::TestClock::Advance(50);
        Pump();
    }
    const HWND tip = cancel->tooltipWindow();
    if (tip != 0 && IsWindowVisible(tip)) {
        const std::string path = (demo.out / "toolkit-6-tooltip.png").string();
        if (zl::SaveSurfacePng(tip, path)) {
            std::printf("wrote %s\n", path.c_str());
            ++demo.shots;
        } else {
            std::fprintf(stderr, "toolkit-demo: cannot write %s\n", path.c_str());
            ++demo.failures;
        }
    } else {
        std::fprintf(stderr, "toolkit-demo: the tooltip did not show\n");
        ++demo.failures;
    }
    std::printf("status: %s\n", form->status->storedText());
    std::printf("%d surfaces saved\n", demo.shots);
    zl::TestClock::Disable();
    return demo.failures ? 1 : 0;
}

}  // namespace

CHART_HOST_COMMAND(toolkit_demo, "toolkit-demo", "--out DIR", RunToolkitDemo);
