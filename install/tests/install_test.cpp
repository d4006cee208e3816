// The chart database installers: the registration program's registry table,
// its refusals and failures, and the wizard's page sequences against the
// stand-in servers, with failures injected through the faults registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "install/install.h"
#include "interfaces/chartengine.h"
#include "interfaces/dbinstall.h"
#include "interfaces/steward.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/commctrl.h"
#include "platform/comrt.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/globalmem.h"
#include "platform/guid.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/olectl.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "platform/windows.h"
#include "testsupport/clipboard.h"
#include "testsupport/registry_dump.h"
#include "testsupport/test_data.h"
#include "testsupport/type_library.h"

namespace fs = std::filesystem;

#define ASSERT_OK(x) ASSERT_EQ(HRESULT(x), S_OK)
#define EXPECT_OK(x) EXPECT_EQ(HRESULT(x), S_OK)

namespace {

constexpr const char* kTopic = "{B1A71F40-E933-11d3-9102-00105A1FEC4B}";

std::string ReadValue(HKEY root, const std::string& key, const char* value) {
    HKEY k = 0;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    char buf[1024] = {};
    DWORD size = sizeof buf - 1, type = 0;
    const LONG rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? std::string(buf) : "<none>";
}

void WriteValue(const std::string& key, const char* value, const std::string& text) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(k);
}

// Dark pixels (text, marks, outer frames) of `rc`, in client coordinates of `hwnd`.
bool Dark(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 96; }
int InkIn(HWND hwnd, const RECT& rc) {
    HDC dc = GetDC(hwnd);
    int ink = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) ink += Dark(GetPixel(dc, x, y));
    ReleaseDC(hwnd, dc);
    return ink;
}

// `child`'s rectangle in the client coordinates of `parent`.
RECT RectIn(HWND parent, HWND child) {
    RECT rc;
    GetWindowRect(child, &rc);
    MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

class Installers : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("install-test-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "registry");
        zl::SetRegistryStorePath((root_ / "registry").c_str());
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_OK(RegisterDatabaseInstallServers());
        install::SetPromptHandler([this](const std::string& text, UINT style) {
            prompts_.push_back(text);
            if (!answers_.empty()) {
                const int a = answers_.front();
                answers_.pop_front();
                return a;
            }
            return style == MB_YESNO ? IDYES : IDOK;
        });
    }
    void TearDown() override {
        install::SetPromptHandler(nullptr);
        shell::SetFolderBrowserDriver(nullptr);
        zl::faults::Reset();
        CoUninitialize();
        zl::SetRegistryStorePath(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A folder of chart cells (empty files are enough for the servers).
    std::string Cells(const std::string& name, int version = 0, const char* dbName = nullptr) {
        const fs::path f = root_ / "charts" / name;
        fs::create_directories(f / "sub");
        std::ofstream(f / "CELL1.000") << "x";
        std::ofstream(f / "CELL2.000") << "y";
        std::ofstream(f / "sub" / "DEEP.000") << "z";
        if (version || dbName) {
            std::ofstream info(f / "DBINFO.TXT");
            if (dbName) info << "NAME=" << dbName << "\n";
            if (version) info << "VERSION=" << version << "\n";
        }
        return f.string();
    }
    bool Has(const std::string& text) const {
        for (const auto& p : prompts_)
            if (p == text) return true;
        return false;
    }
    void SetKeyPath() { WriteValue(kInstallationEnumKey, "KeyPath", (root_ / "data").string() + "/"); }

    fs::path root_;
    std::vector<std::string> prompts_;
    std::deque<int> answers_;
};

// --- Stowage -------------------------------------------------------------------

TEST_F(Installers, StowageWritesTheTableInOrderWithKeyPath) {
    SetKeyPath();
    const std::string folder = Cells("World") + "/";
    install::Stowage s;
    ASSERT_OK(s.Open());
    EXPECT_EQ(s.Folder(), "C:\\");  // nothing stored yet
    ASSERT_OK(s.PickFolder(folder));
    EXPECT_EQ(s.Name(), "World");
    answers_ = {IDNO};  // no cache
    EXPECT_TRUE(s.InstallDatabase());
    const std::string path = folder.substr(0, folder.size() - 1);
    const std::string keyPath = (root_ / "data").string() + "/";
    struct Row {
        const char *key, *value;
        std::string data;
    };
    const std::vector<Row> expected = {
        {"HKCU\\SOFTWARE\\Zelmar\\Stowage", "(default)", folder},
        {"HKLM\\SOFTWARE\\Zelmar\\VPF\\Enum\\World", "Path", path},
        {"HKLM\\SOFTWARE\\Zelmar\\VPF\\Enum\\World", "TopicID", kTopic},
        {"HKLM\\SOFTWARE\\Zelmar\\VPF\\Enum\\World", "ID", kTopic},
        {"HKLM\\SOFTWARE\\Zelmar\\VPF\\Enum", "(default)", "World"},
        {"HKLM\\SOFTWARE\\Zelmar\\ManualUpdating\\{B1A71F40-E933-11d3-9102-00105A1FEC4B}", "Path", path + "\\Manual"},
        {"HKLM\\SOFTWARE\\Zelmar\\Topics\\{B1A71F40-E933-11d3-9102-00105A1FEC4B}", "DCTPath", keyPath + "VPF\\DCT"},
        {"HKLM\\SOFTWARE\\Zelmar\\VPF\\Enum\\World", "CachePath", keyPath + "VPF\\Databases\\World"},
    };
    ASSERT_EQ(s.Entries().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.Entries()[i].key, expected[i].key);
        EXPECT_EQ(s.Entries()[i].value, expected[i].value);
        EXPECT_EQ(s.Entries()[i].data, expected[i].data);
        EXPECT_TRUE(s.Entries()[i].written);
    }
    // What the registry holds, read back as the chart engine and the next run do.
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kGeoDatabaseEnumKey) + "\\World", "Path"), path);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kGeoDatabaseEnumKey) + "\\World", "TopicID"), kTopic);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Stowage", ""), folder);
    EXPECT_TRUE(fs::is_directory(root_ / "data" / "VPF" / "Databases" / "World"));
    EXPECT_EQ(prompts_, (std::vector<std::string>{"Do you want to create the cache of the Database ?",
                                                  "Database registered"}));
    // The next run starts in the folder used last.
    install::Stowage again;
    ASSERT_OK(again.Open());
    EXPECT_EQ(again.Folder(), folder);
}

// Every control lies inside the client area and shows its text.
TEST_F(Installers, StowageDrawsItsControlsInsideItsWindow) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    ASSERT_OK(s.PickFolder(Cells("World")));
    HWND dialog = s.Window();
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    zl::PumpMessages();
    if (const char* out = std::getenv("ZL_INSTALL_PNG")) zl::SaveSurfacePng(DWORD(dialog), out);
    RECT client;
    GetClientRect(dialog, &client);
    int children = 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT), ++children) {
        char text[64] = {};
        GetWindowTextA(c, text, sizeof text);
        SCOPED_TRACE(text);
        const RECT rc = RectIn(dialog, c);
        EXPECT_GE(rc.left, client.left);
        EXPECT_GE(rc.top, client.top);
        EXPECT_LE(rc.right, client.right);
        EXPECT_LE(rc.bottom, client.bottom);
        RECT inner;
        GetClientRect(c, &inner);
        InflateRect(&inner, -2, -2);  // inside any frame
        EXPECT_GT(InkIn(c, inner), 10);
    }
    EXPECT_EQ(children, 5);  // the picker's place, the label, the name and the two buttons
}

bool HasColour(HWND hwnd, COLORREF colour) {
    RECT client;
    GetClientRect(hwnd, &client);
    HDC dc = GetDC(hwnd);
    bool found = false;
    for (int y = 0; y < client.bottom && !found; ++y)
        for (int x = 0; x < client.right && !found; ++x) found = GetPixel(dc, x, y) == colour;
    ReleaseDC(hwnd, dc);
    return found;
}

std::vector<std::string> ChildTexts(HWND parent) {
    std::vector<std::string> texts;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char text[64] = {};
        GetWindowTextA(c, text, sizeof text);
        texts.push_back(text);
    }
    return texts;
}

std::string TextOf(HWND hwnd) {
    char text[2048] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

// Plays the user at the message boxes: notes each box as it appears and,
// once it waits for its answer, makes the next gesture of the script on it
// through the window system's input (a click on a button, a key).  A box the
// script has no gesture for is a test failure, answered No or Cancel.
class BoxUser {
public:
    using Gesture = std::function<void(HWND box)>;
    struct Box {
        std::string caption, text;
        HWND owner = 0;
        int answer = 0;  // the button that ended it
    };

    BoxUser() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = "InstallTestBoxUser";
        RegisterClassA(&wc);
        script_ = CreateWindowExA(0, "InstallTestBoxUser", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
        SetWindowLongPtrA(script_, GWLP_USERDATA, LONG_PTR(this));
        zl::input::Reset();
        zl::SetMessageBoxHook([this](HWND box) {
            boxes.push_back({TextOf(box), {}, GetWindow(box, GW_OWNER)});
            for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (GetDlgCtrlID(c) <= 0) boxes.back().text = TextOf(c);
            // The box's own loop takes this once the box is waiting.
            PostMessageA(script_, WM_APP, WPARAM(box), 0);
        });
    }
    ~BoxUser() {
        zl::SetMessageBoxHook(nullptr);
        DestroyWindow(script_);
    }
    BoxUser& Then(Gesture g) {
        script.push_back(std::move(g));
        return *this;
    }
    static Gesture Click(std::string button) {
        return [button](HWND box) {
            for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (TextOf(c) == button) {
                    RECT r{};
                    GetClientRect(c, &r);
                    zl::input::Click(c, r.right / 2, r.bottom / 2);
                    return;
                }
            ADD_FAILURE() << "the box has no button " << button;
        };
    }
    static Gesture Key(UINT vk) {
        return [vk](HWND) { zl::input::Key(vk); };
    }

    std::deque<Gesture> script;
    std::vector<Box> boxes;

private:
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<BoxUser*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (msg != WM_APP || !self) return DefWindowProcA(hwnd, msg, wParam, lParam);
        const HWND box = HWND(wParam);
        if (self->script.empty()) {
            ADD_FAILURE() << "no answer for the box \"" << self->boxes.back().text << "\"";
            PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
            PostMessageA(box, WM_COMMAND, IDNO, 0);
            return 0;
        }
        const Gesture g = std::move(self->script.front());
        self->script.pop_front();
        g(box);
        return 0;
    }
    HWND script_ = 0;
};

// The icon's body colour.
constexpr COLORREF kDrum = RGB(0, 96, 160);

// The icon serves as large and small icon and as the drag icon; the system
// menu ends with the About command, which opens the About dialog; minimised,
// the window shows the icon in its middle.
TEST_F(Installers, StowageIconSystemMenuAboutAndMinimisedWindow) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    HWND dialog = s.Window();
    const LRESULT big = SendMessageA(dialog, WM_GETICON, ICON_BIG, 0);
    EXPECT_NE(big, 0);
    EXPECT_EQ(SendMessageA(dialog, WM_GETICON, ICON_SMALL, 0), big);
    EXPECT_EQ(SendMessageA(dialog, WM_QUERYDRAGICON, 0, 0), big);

    const HMENU menu = GetSystemMenu(dialog, FALSE);
    const int n = GetMenuItemCount(menu);
    ASSERT_GE(n, 2);
    EXPECT_TRUE(GetMenuState(menu, UINT(n - 2), MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(menu, n - 1), 16u);
    char item[64] = {};
    GetMenuStringA(menu, 16, item, sizeof item, MF_BYCOMMAND);
    EXPECT_STREQ(item, "&About Stowage...");

    std::vector<HWND> shown;
    install::Stowage::SetDialogShownHook([&](HWND about) {
        shown.push_back(about);
        EXPECT_EQ(GetWindow(about, GW_OWNER), dialog);
        EXPECT_EQ(ChildTexts(about), (std::vector<std::string>{"Stowage Version 1.0", "OK"}));
        EXPECT_TRUE(HasColour(about, kDrum));
        PostMessageA(about, WM_COMMAND, IDOK, 0);
    });
    SendMessageA(dialog, WM_SYSCOMMAND, 16, 0);
    install::Stowage::SetDialogShownHook(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(IsWindow(shown[0]));
    EXPECT_TRUE(IsWindow(dialog));

    ShowWindow(dialog, SW_SHOW);
    SendMessageA(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(IsIconic(dialog));
    UpdateWindow(dialog);
    zl::PumpMessages();
    RECT client;
    GetClientRect(dialog, &client);
    HDC dc = GetDC(dialog);
    EXPECT_EQ(GetPixel(dc, client.right / 2, client.bottom / 2), kDrum);
    EXPECT_NE(GetPixel(dc, 1, 1), kDrum);
    ReleaseDC(dialog, dc);
}

// Runs a script from inside the modal loop that comes next; a loop that the
// script's keys fail to end is ended after a while, so that the test fails
// rather than hangs.
struct InModalLoop {
    static inline std::function<void()> script;
    static inline std::vector<HWND> stuck;
    static void Run(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(0, id);
        if (auto f = std::exchange(script, nullptr)) f();
    }
    static void Unstick(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(0, id);
        for (HWND h : stuck)
            if (IsWindow(h)) EndDialog(h, IDABORT);
    }
};

// The program's dialog keys: the name field has the focus at opening,
// Return presses "Install Database", Tab walks the field and the buttons,
// Escape closes the About box and then the program.
TEST_F(Installers, StowageTakesTheDialogKeys) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    HWND dialog = s.Window();
    std::vector<int> focus;
    int aboutFocus = 0;
    install::Stowage::SetDialogShownHook([&](HWND about) {
        InModalLoop::stuck.push_back(about);
        InModalLoop::script = [&] {
            aboutFocus = GetDlgCtrlID(GetFocus());
            zl::input::Key(VK_ESCAPE);
        };
        SetTimer(0, 0, 10, &InModalLoop::Run);
    });
    InModalLoop::stuck = {dialog};
    InModalLoop::script = [&] {
        focus.push_back(GetDlgCtrlID(GetFocus()));
        zl::input::Key(VK_RETURN);  // no folder nor name yet: refused with a word
        EXPECT_FALSE(prompts_.empty());
        for (int i = 0; i < 3; ++i) {
            zl::input::Key(VK_TAB);
            focus.push_back(GetDlgCtrlID(GetFocus()));
        }
        SendMessageA(dialog, WM_SYSCOMMAND, 16, 0);  // About
        zl::input::Key(VK_ESCAPE);
    };
    SetTimer(0, 0, 10, &InModalLoop::Run);
    const UINT_PTR guard = SetTimer(0, 0, 5000, &InModalLoop::Unstick);
    EXPECT_EQ(s.RunModal(), IDCANCEL);
    KillTimer(0, guard);
    install::Stowage::SetDialogShownHook(nullptr);
    EXPECT_EQ(focus, (std::vector<int>{1001, IDOK, IDCANCEL, 1001}));
    EXPECT_EQ(aboutFocus, IDOK);
}

TEST_F(Installers, StowageWithoutKeyPathWritesNoCacheEntriesButAsksForTheCache) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.PickFolder(Cells("Atlas"));
    answers_ = {IDNO};
    EXPECT_TRUE(s.InstallDatabase());
    EXPECT_EQ(s.Entries().size(), 6u);
    for (const auto& e : s.Entries()) EXPECT_NE(e.value, "CachePath");
    EXPECT_TRUE(Has("Do you want to create the cache of the Database ?"));
    EXPECT_FALSE(fs::exists(root_ / "data"));
}

TEST_F(Installers, StowageNameFollowsThePickedFolder) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.SetName("Kept");
    s.PickFolder("C:\\");
    EXPECT_EQ(s.Name(), "Kept");  // three characters: unchanged
    s.PickFolder("D:\\Charts\\World\\");
    EXPECT_EQ(s.Name(), "World");
    s.PickFolder("/srv/charts/Baltic/");
    EXPECT_EQ(s.Name(), "Baltic");
    // A folder whose name the code page holds gives it whole; one it cannot
    // hold comes by its alias, which is no name anyone could read: the
    // field is left for the user to fill (it proposed "Gtebor~8606C43C").
    fs::create_directories(root_ / "Карты");
    fs::create_directories(root_ / "Göteborg");
    s.PickFolder(zl::Utf8PathToAnsi((root_ / "Карты").string()));
    EXPECT_EQ(zl::AnsiToUtf8(s.Name()), "Карты");
    const std::string alias = zl::Utf8PathToAnsi((root_ / "Göteborg").string());
    ASSERT_NE(alias.find('~'), std::string::npos);
    s.PickFolder(alias);
    EXPECT_EQ(s.Name(), "");
}

// The name the program fills in from the folder, corrected by the user: a
// click places the caret, Delete takes the character after it, Ctrl+V pastes.
TEST_F(Installers, StowageNameIsCorrectedWithTheMouseDeleteAndPaste) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.PickFolder("/srv/charts/XWorld/");
    ASSERT_EQ(s.Name(), "XWorld");
    const HWND name = GetDlgItem(s.Window(), 1001);
    ASSERT_NE(name, HWND(0));
    ShowWindow(s.Window(), SW_SHOW);  // as the program's run shows it
    auto loop = [] {
        MSG m{};
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    };
    RECT r{};
    GetClientRect(name, &r);
    zl::input::Reset();
    zl::input::Click(name, 1, r.bottom / 2);  // before the first letter
    zl::input::Key(VK_DELETE);
    loop();
    EXPECT_EQ(GetFocus(), name);
    EXPECT_EQ(s.Name(), "World");
    ASSERT_TRUE(testsupport::PutClipboardText("Charts"));
    zl::input::Click(name, r.right - 2, r.bottom / 2);  // past the end
    PostMessageA(name, WM_CHAR, 0x16, 1);              // Ctrl+V
    loop();
    EXPECT_EQ(s.Name(), "WorldCharts");
}

TEST_F(Installers, StowageRefusesEmptyAndUnsafeInputWithoutWriting) {
    struct Case {
        const char* folder;
        const char* name;
        const char* message;
    };
    const char* unsafe = "The name of a Database cannot hold \\, / or control characters, nor be \".\" or \"..\"";
    const Case cases[] = {
        {"", "Name", "Please, provide correct path to Database"},
        {"/srv/charts/x", "", "Please, provide correct name of Database"},
        {"/srv/charts/x", ".", unsafe},
        {"/srv/charts/x", "..", unsafe},
        {"/srv/charts/x", "a\\b", unsafe},
        {"/srv/charts/x", "..\\..\\Classes", unsafe},
        {"/srv/charts/x", "a/b", unsafe},
        {"/srv/charts/x", "tab\there", unsafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.clear();
        install::Stowage s;
        ASSERT_OK(s.Open());
        s.PickFolder(c.folder);
        s.SetName(c.name);
        EXPECT_FALSE(s.InstallDatabase());
        EXPECT_EQ(prompts_, std::vector<std::string>{c.message});
        EXPECT_TRUE(s.Entries().empty());
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Stowage", ""), "<no key>");
    }
}

// A folder that cannot hold a database, or a blank name, is refused before
// anything is written, the stored last folder included.
TEST_F(Installers, StowageRefusesFoldersThatHoldNoDatabaseWithoutWriting) {
    fs::create_directories(root_ / "empty");
    std::ofstream(root_ / "plain.txt") << "x";
    const std::string cells = Cells("World");
    struct Case {
        std::string folder, name, message;
    };
    const Case cases[] = {
        {(root_ / "missing").string(), "", "The folder " + (root_ / "missing").string() + " does not exist"},
        {(root_ / "plain.txt").string(), "", (root_ / "plain.txt").string() + " is a file, not a folder"},
        {(root_ / "empty").string() + "/", "", "The folder " + (root_ / "empty").string() + " is empty"},
        {"/", "Root", "A Database cannot be registered at the root \\"},
        {"//", "Root", "A Database cannot be registered at the root \\"},
        {"C:\\", "Root", "A Database cannot be registered at the root C:\\"},
        {cells, "   ", "Please, provide correct name of Database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        prompts_.clear();
        install::Stowage s;
        ASSERT_OK(s.Open());
        s.SetName("Named");
        s.PickFolder(c.folder);
        if (!c.name.empty()) s.SetName(c.name);
        answers_ = {IDYES};
        EXPECT_FALSE(s.InstallDatabase());
        EXPECT_EQ(prompts_, std::vector<std::string>{c.message});
        EXPECT_TRUE(s.Entries().empty());
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Stowage", ""), "<no key>");
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\VPF\\Enum", ""), "<no key>");
    }
}

// Without a prompt handler the messages are the window system's message
// boxes: the registration program's carry its name, the wizard's none.
TEST_F(Installers, MessagesAreMessageBoxesWithTheirCaptions) {
    install::SetPromptHandler(nullptr);
    struct Box {
        std::string caption, text;
        std::vector<std::string> buttons;
        HWND owner;
    };
    std::vector<Box> boxes;
    zl::SetMessageBoxHook([&](HWND box) {
        char caption[64] = {};
        GetWindowTextA(box, caption, sizeof caption);
        std::vector<std::string> texts = ChildTexts(box);
        const HWND owner = GetWindow(box, GW_OWNER);
        boxes.push_back({caption, texts.front(), {texts.begin() + 1, texts.end()}, owner});
        PostMessageA(box, WM_COMMAND, boxes.back().buttons.size() == 2 ? IDNO : IDOK, 0);
    });
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.PickFolder("");
    EXPECT_FALSE(s.InstallDatabase());
    // The wizard's question, answered No.
    SetKeyPath();
    HWND frame = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 260, 0, 0, 0, nullptr);
    shell::SetFolderBrowserDriver([&](shell::BrowserSession& b) {
        b.Select(Cells("Solo"));
        return true;
    });
    install::ZLOrderWizard w;
    RECT rc{0, 0, 400, 260};
    ASSERT_OK(w.Create(frame, rc));
    w.Click(204);
    w.Click(246);
    w.Click(285);
    w.Click(204);
    zl::SetMessageBoxHook(nullptr);
    w.Destroy();
    DestroyWindow(frame);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Stowage");
    EXPECT_EQ(boxes[0].text, "Please, provide correct path to Database");
    EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(boxes[1].caption, "");
    EXPECT_EQ(boxes[1].text, "Do you really want to uninstall Database \"Solo.1\"");
    EXPECT_EQ(boxes[1].buttons, (std::vector<std::string>{"&Yes", "&No"}));
    // Each belongs to the window it was asked from; the wizard's window is a
    // child, so its box belongs to the frame the wizard sits in.
    EXPECT_EQ(boxes[0].owner, s.Window());
    EXPECT_EQ(boxes[1].owner, frame);
}

TEST_F(Installers, StowageReplacingAnsweredNoChangesNothing) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.PickFolder(Cells("World"));
    answers_ = {IDNO};
    ASSERT_TRUE(s.InstallDatabase());
    const std::string before = ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Stowage", "");
    s.PickFolder(Cells("Other"));
    s.SetName("World");
    prompts_.clear();
    answers_ = {IDNO};
    EXPECT_FALSE(s.InstallDatabase());
    EXPECT_EQ(prompts_, std::vector<std::string>{"Database already exist, rplace it ?"});
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "SOFTWARE\\Zelmar\\Stowage", ""), before);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\VPF\\Enum\\World", "Path"),
              (root_ / "charts" / "World").string());
    // Yes replaces it.
    answers_ = {IDYES, IDNO};
    EXPECT_TRUE(s.InstallDatabase());
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelmar\\VPF\\Enum\\World", "Path"),
              (root_ / "charts" / "Other").string());
}

// The registration the registry holds is this one only when every value
// it would write is there as it would write it: the same folder and name
// after it was made, not another folder under the name, nor once another
// database was registered since (the last one registered is named).
TEST_F(Installers, StowageHoldsItsRegistrationOnlyExactly) {
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.PickFolder(Cells("World"));
    EXPECT_FALSE(s.HoldsRegistration()) << "nothing registered";
    answers_ = {IDNO};
    ASSERT_TRUE(s.InstallDatabase());
    EXPECT_TRUE(s.HoldsRegistration()) << "just registered";
    s.PickFolder(Cells("Other"));
    s.SetName("World");
    EXPECT_FALSE(s.HoldsRegistration()) << "another folder under the name";
    s.SetName("Other");
    answers_ = {IDNO};
    ASSERT_TRUE(s.InstallDatabase());
    s.PickFolder(Cells("World"));
    s.SetName("World");
    EXPECT_FALSE(s.HoldsRegistration()) << "another database registered since";
}

// A registration that cannot be made whole is not made at all, and the
// message says so: the registry that cannot be written or read, and a cache
// folder that cannot be made (it was made after the values were written,
// and the database stayed registered under a message that said only that
// the folder failed).  Nothing of it is left: no value, no folder, not the
// folder used last.
TEST_F(Installers, StowageRegistersWhollyOrNotAtAll) {
    SetKeyPath();
    std::ofstream(root_ / "datafile") << "x";
    const std::string cache = (root_ / "data").string() + "/VPF\\Databases\\World";
    struct Case {
        const char* what;
        std::function<void()> arm;
        std::string message;
    };
    const Case cases[] = {
        {"the store cannot be written", [] { zl::faults::Arm("registry.rename", 0); },
         "The registry cannot be written (The configuration registry key could not be written.): the Database was "
         "not registered"},
        // The registration's values go with the folder used last in one write.
        {"the machine's values cannot be written", [] { zl::faults::Arm("registry.write", 0); },
         "The registry cannot be written (The configuration registry key could not be written.): the Database was "
         "not registered"},
        {"the store cannot be read", [] { zl::faults::Arm("registry.read", 0); },
         "The registry cannot be read (The configuration registry database is corrupt.): the Database was not "
         "registered"},
        {"the cache folder cannot be made", [] { zl::faults::Arm("files.mkdir", 3); },
         "Cannot create the folder " + cache + ": the Database was not registered"},
    };
    const std::string before = testsupport::RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE") +
                               testsupport::RegistryText(HKEY_CURRENT_USER, "SOFTWARE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts_.clear();
        install::Stowage s;
        ASSERT_OK(s.Open());
        s.PickFolder(Cells("World"));
        answers_ = {IDNO};
        c.arm();
        EXPECT_FALSE(s.InstallDatabase());
        zl::faults::Reset();
        EXPECT_EQ(prompts_, std::vector<std::string>{c.message});
        EXPECT_EQ(testsupport::RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE") +
                      testsupport::RegistryText(HKEY_CURRENT_USER, "SOFTWARE"),
                  before);
        EXPECT_FALSE(fs::exists(root_ / "data"));
    }
}

TEST_F(Installers, StowageBuildsTheCacheThroughTheChartEngine) {
    const std::string s58 = testsupport::S58Folder();
    ASSERT_TRUE(fs::is_directory(s58)) << "missing test data folder " << s58;
    const char* build = std::getenv("ZL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    HMODULE module = LoadLibraryA((std::string(build) + "/lib/libChartEngine.so").c_str());
    ASSERT_NE(module, HMODULE(0));
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_OK(reg());
    const fs::path folder = root_ / "charts" / "S58";
    fs::create_directories(folder);
    for (const char* cell : {"AA400002", "AA400003"})
        fs::copy_file(fs::path(s58) / cell / "ENC_ROOT" / (std::string(cell) + ".000"),
                      folder / (std::string(cell) + ".000"));
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.PickFolder(folder.string());
    answers_ = {IDYES};
    // The progress bar of "Create Cache" gets step 1 and the range of the
    // data sets, then one step per data set handed out.
    static std::vector<std::string> progress;
    static WNDPROC original = nullptr;
    progress.clear();
    std::string caption;
    install::Stowage::SetDialogShownHook([&](HWND cache) {
        char text[64] = {};
        GetWindowTextA(cache, text, sizeof text);
        caption = text;
        HWND bar = GetDlgItem(cache, 1002);
        ASSERT_NE(bar, HWND(0));
        original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(bar, GWLP_WNDPROC));
        SetWindowLongPtrA(bar, GWLP_WNDPROC, LONG_PTR(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                              const LRESULT r = CallWindowProcA(original, w, m, wp, lp);
                              if (m == PBM_SETSTEP) progress.push_back("step " + std::to_string(wp));
                              if (m == PBM_SETRANGE32)
                                  progress.push_back("range " + std::to_string(wp) + " " + std::to_string(lp));
                              if (m == PBM_STEPIT)
                                  progress.push_back("at " + std::to_string(CallWindowProcA(original, w, PBM_GETPOS, 0, 0)));
                              return r;
                          }));
    });
    EXPECT_TRUE(s.InstallDatabase());
    install::Stowage::SetDialogShownHook(nullptr);
    EXPECT_EQ(caption, "Create Cache");
    EXPECT_EQ(progress, (std::vector<std::string>{"step 1", "range 0 2", "at 1", "at 2"}));
    EXPECT_EQ(s.CachedDataSets(), 2);
    EXPECT_EQ(prompts_.back(), "Database registered");

    // An engine that cannot open it: reported in place of the plain message.
    zl::faults::Arm("chartengine.initialize", 0);
    prompts_.clear();
    answers_ = {IDYES, IDYES};
    EXPECT_FALSE(s.InstallDatabase());
    EXPECT_EQ(prompts_.back(), "Database registered, but its cache could not be created (0x80004005)");
    EXPECT_FALSE(Has("Database registered"));
}

// --- the wizard ------------------------------------------------------------------

class Wizard : public Installers {
protected:
    void SetUp() override {
        Installers::SetUp();
        frame_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 260, 0, 0, 0, nullptr);
        shell::SetFolderBrowserDriver([this](shell::BrowserSession& s) {
            browsed_.push_back(s.Info().title);
            for (const std::string& f : select_) s.Select(f);
            status_ = s.StatusText();
            okEnabled_ = s.OkEnabled();
            return pressOk_;
        });
    }
    void TearDown() override {
        wizard_.Destroy();
        DestroyWindow(frame_);
        Installers::TearDown();
    }
    void Open() {
        RECT rc{0, 0, 400, 260};
        ASSERT_OK(wizard_.Create(frame_, rc));
    }
    // Installs a folder through the wizard's install road.
    void InstallThroughWizard(const std::string& folder) {
        select_ = {folder};
        wizard_.Click(274);
        wizard_.Click(204);
        ASSERT_EQ(wizard_.CurrentPage(), 210);
        wizard_.Click(246);
        ASSERT_EQ(wizard_.CurrentPage(), 201);
    }
    // Chooses a database folder, then "Copy to hard disk" into `dest`, as
    // the user clicks them.
    void InstallCopy(const std::string& folder, const fs::path& dest) {
        select_ = {folder};
        wizard_.Click(274);
        wizard_.Click(204);
        ASSERT_EQ(wizard_.CurrentPage(), 210);
        wizard_.Click(248);
        select_ = {dest.string()};
        fs::create_directories(dest);
        wizard_.Click(246);
    }
    LONG Count() {
        ComPtr<IDatabaseRegistryServer> r;
        EXPECT_OK(CoCreateInstance(CLSID_DatabaseRegistryServer, nullptr, CLSCTX_INPROC_SERVER,
                                                  IDatabaseRegistryServer::iid, reinterpret_cast<void**>(r.put())));
        LONG n = -1;
        r->GetCount(&n);
        return n;
    }

    HWND frame_ = 0;
    install::ZLOrderWizard wizard_;
    std::vector<std::string> select_;
    std::vector<std::string> browsed_;
    std::string status_;
    bool okEnabled_ = false;
    bool pressOk_ = true;
};

TEST_F(Wizard, WithoutKeyPathTheWizardStaysEmpty) {
    Open();
    EXPECT_EQ(wizard_.CurrentPage(), 0);
    EXPECT_EQ(wizard_.Page(), HWND(0));
}

TEST_F(Wizard, NoDatabaseOffersInstallOnlyAndBackDoesNothing) {
    SetKeyPath();
    Open();
    ASSERT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_TRUE(wizard_.IsChecked(274));
    EXPECT_FALSE(wizard_.IsEnabled(285));
    EXPECT_EQ(wizard_.ControlText(274), "Instal/Update Database");
    SendMessageA(wizard_.Page(), WM_COMMAND, 202, 0);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_TRUE(wizard_.History().empty());
}

TEST_F(Wizard, FolderWithoutDatabaseCannotBeConfirmed) {
    SetKeyPath();
    Open();
    fs::create_directories(root_ / "empty");
    select_ = {(root_ / "empty").string()};
    wizard_.Click(204);
    EXPECT_FALSE(okEnabled_);
    EXPECT_EQ(status_, "");
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    // A database folder, then a plain one: OK follows the last selection.
    select_ = {Cells("World"), (root_ / "empty").string()};
    wizard_.Click(204);
    EXPECT_FALSE(okEnabled_);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    select_ = {Cells("World")};
    wizard_.Click(204);
    EXPECT_TRUE(okEnabled_);
    EXPECT_EQ(status_, "World.1");
    EXPECT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(browsed_.back(), " - Select folder with Database and press \"OK\"");
}

TEST_F(Wizard, InstallGoesThroughPage210AndBack) {
    SetKeyPath();
    Open();
    select_ = {Cells("World")};
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(wizard_.History(), std::vector<int>{201});
    EXPECT_TRUE(wizard_.IsChecked(247));
    EXPECT_EQ(wizard_.ControlText(249).find("More recent"), std::string::npos);
    wizard_.Click(246);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_TRUE(wizard_.History().empty());
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kInstallationEnumKey) + "\\World\\Volumes\\00", ""),
              (root_ / "charts" / "World").string());
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kGeoDatabaseEnumKey) + "\\World", "Path"),
              (root_ / "charts" / "World").string());
    // Page 201 shown again made it the current database: uninstall is offered.
    EXPECT_TRUE(wizard_.IsEnabled(285));
}

TEST_F(Wizard, OlderOrSameVersionWarnsButUpdates) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("v2", 2, "Harbour"));
    select_ = {Cells("v1", 1, "Harbour")};
    wizard_.Click(274);
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(wizard_.ControlText(249).rfind("More recent or same database is installed on your computer.", 0), 0u);
    wizard_.Click(246);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kInstallationEnumKey) + "\\Harbour\\Volumes\\00", ""),
              (root_ / "charts" / "v1").string());
    // A newer version gives no warning.
    select_ = {Cells("v3", 3, "Harbour")};
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(wizard_.ControlText(249).find("More recent"), std::string::npos);
}

TEST_F(Wizard, CopyToHardDiskCopiesTheFolderFilesOnly) {
    SetKeyPath();
    Open();
    select_ = {Cells("World")};
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    wizard_.Click(248);
    EXPECT_TRUE(wizard_.IsChecked(248));
    EXPECT_FALSE(wizard_.IsChecked(247));
    const fs::path dest = root_ / "disk" / "WorldCopy";
    select_ = {dest.string()};
    fs::create_directories(dest);
    wizard_.Click(246);
    EXPECT_EQ(browsed_.back(), "Select destination folder for Database");
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_TRUE(fs::exists(dest / "CELL1.000"));
    EXPECT_TRUE(fs::exists(dest / "CELL2.000"));
    EXPECT_FALSE(fs::exists(dest / "sub"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kInstallationEnumKey) + "\\WorldCopy\\Volumes\\00", ""),
              dest.string());
}

// A copy to hard disk into a folder that holds another database's files
// asks before it replaces any of them, in a box of the window the wizard
// sits in, which the user answers by mouse or keys (no one was asked: every
// question was answered Cancel, so such a copy could never complete).
// Cancelled, nothing is copied, registered or changed, and the wizard stays
// on page 210; answered Yes for each file, the copy is made and registered.
TEST_F(Wizard, CopyIntoAnotherDatabasesFolderAsksTheUserBeforeReplacing) {
    SetKeyPath();
    Open();
    const fs::path dest = root_ / "disk" / "Charts";
    InstallCopy(Cells("harbour", 1, "Harbour"), dest);
    ASSERT_EQ(Count(), 1);
    std::ofstream(dest / "CELL1.000") << "Harbour's own cell";

    BoxUser user;
    user.Then(BoxUser::Key(VK_ESCAPE));
    InstallCopy(Cells("world", 2, "World"), dest);
    ASSERT_EQ(user.boxes.size(), 1u);  // the first question's Cancel ends it
    EXPECT_EQ(user.boxes[0].caption, "Confirm File Replace");
    EXPECT_EQ(user.boxes[0].owner, frame_);
    const std::string source = (root_ / "charts" / "world").string();
    EXPECT_EQ(user.boxes[0].text, "This folder already contains a file named \"CELL1.000\".\n\nWould you like to "
                                  "replace the existing file\n" + (dest / "CELL1.000").string() +
                                  "\n\nwith this one?\n" + source + "/CELL1.000");
    EXPECT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(Count(), 1);
    std::ifstream cell(dest / "CELL1.000");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cell), {}), "Harbour's own cell");
    std::ifstream info(dest / "DBINFO.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(info), {}), "NAME=Harbour\nVERSION=1\n");
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kGeoDatabaseEnumKey) + "\\World", "Path"), "<no key>");

    // Yes for each file, by a click, by its mnemonic and by Return.
    user.boxes.clear();
    user.Then(BoxUser::Click("&Yes")).Then(BoxUser::Key('Y')).Then(BoxUser::Key(VK_RETURN));
    wizard_.Click(246);
    std::vector<std::string> asked;
    for (const auto& box : user.boxes) asked.push_back(box.text.substr(0, box.text.find('.') + 4));
    EXPECT_EQ(asked, (std::vector<std::string>{"This folder already contains a file named \"CELL1.000",
                                               "This folder already contains a file named \"CELL2.000",
                                               "This folder already contains a file named \"DBINFO.TXT"}));
    EXPECT_TRUE(user.script.empty());
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kGeoDatabaseEnumKey) + "\\World", "Path"), dest.string());
    std::ifstream copied(dest / "CELL1.000");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "x");
}

// Each way of answering the question, by mouse and by keys: Yes replaces
// the file, No keeps it and copies the rest, Cancel copies nothing.
TEST_F(Wizard, TheReplaceQuestionTakesEveryAnswerByMouseAndKeys) {
    const fs::path from = Cells("World"), dest = root_ / "disk";
    struct Case {
        const char* how;
        BoxUser::Gesture gesture;
        int result;
        const char* cell1;  // CELL1.000 after the copy
        bool cell2;         // CELL2.000 copied
    };
    const Case cases[] = {
        {"click Yes", BoxUser::Click("&Yes"), 0, "x", true},
        {"key Y", BoxUser::Key('Y'), 0, "x", true},
        {"Return", BoxUser::Key(VK_RETURN), 0, "x", true},
        {"click No", BoxUser::Click("&No"), 0, "old", true},
        {"key N", BoxUser::Key('N'), 0, "old", true},
        {"click Cancel", BoxUser::Click("Cancel"), shell::kCopyCancelled, "old", false},
        {"Escape", BoxUser::Key(VK_ESCAPE), shell::kCopyCancelled, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(dest);
        fs::create_directories(dest);
        std::ofstream(dest / "CELL1.000") << "old";
        BoxUser user;
        user.Then(c.gesture);
        const std::string list = (from / "*.*").string() + '\0', to = dest.string() + '\0';
        EXPECT_EQ(shell::CopyFiles(frame_, list.c_str(), to.c_str(), shell::kFilesOnly), c.result);
        EXPECT_EQ(user.boxes.size(), 1u);
        std::ifstream cell(dest / "CELL1.000");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cell), {}), c.cell1);
        EXPECT_EQ(fs::exists(dest / "CELL2.000"), c.cell2);
    }
}

// A copy to hard disk whose database then cannot be installed is taken
// away again, the folder it made with it (the files stayed unregistered,
// and the next try asked about each of them); files that were there before
// stay.
TEST_F(Wizard, ACopyWhoseInstallFailsIsTakenAway) {
    SetKeyPath();
    Open();
    const fs::path dest = root_ / "disk" / "new" / "Copy";
    std::vector<std::string> trace;
    wizard_.SetTrace([&](const std::string& line) { trace.push_back(line); });
    select_ = {Cells("World")};
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    wizard_.Click(248);
    select_ = {dest.string()};  // a folder that is not there yet: the copy makes it
    zl::faults::Arm("dbregistry.install", 0);
    wizard_.Click(246);
    EXPECT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(Count(), 0);
    EXPECT_FALSE(fs::exists(root_ / "disk" / "new"));
    EXPECT_NE(std::find(trace.begin(), trace.end(), "copy removed from " + dest.string() + ": 2 files"), trace.end());
    // Into a folder that holds a file of its own, which stays.
    fs::create_directories(dest);
    std::ofstream(dest / "README") << "mine";
    zl::faults::Arm("dbregistry.install", 0);
    wizard_.Click(246);
    EXPECT_EQ(wizard_.CurrentPage(), 210);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dest)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"README"});
}

// A copy that fails on a full disk leaves no short file under a real name:
// a file it was let replace keeps its old contents whole.
TEST_F(Wizard, ACopyOnAFullDiskLeavesNoShortFile) {
    const fs::path from = Cells("World"), dest = root_ / "disk";
    fs::create_directories(dest);
    std::ofstream(dest / "CELL1.000") << "the old cell, whole";
    BoxUser user;
    user.Then(BoxUser::Key('Y'));
    zl::faults::Arm("files.write", 0, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    const std::string list = (from / "*.*").string() + '\0', to = dest.string() + '\0';
    EXPECT_NE(shell::CopyFiles(frame_, list.c_str(), to.c_str(), shell::kFilesOnly), 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dest)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"CELL1.000"});
    std::ifstream cell(dest / "CELL1.000");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cell), {}), "the old cell, whole");
}

TEST_F(Wizard, CancelledBrowsersAndFailedCopyChangeNothing) {
    SetKeyPath();
    Open();
    pressOk_ = false;
    select_ = {Cells("World")};
    wizard_.Click(204);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    pressOk_ = true;
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    wizard_.Click(248);
    pressOk_ = false;
    wizard_.Click(246);
    EXPECT_EQ(wizard_.CurrentPage(), 210);
    pressOk_ = true;
    select_ = {(root_ / "disk").string()};
    zl::faults::Arm("shell.copyfiles", 0);
    wizard_.Click(246);
    EXPECT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(Count(), 0);
}

TEST_F(Wizard, UninstallWithOneDatabaseAsksAtOnce) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("v4", 4, "Solo"));
    ASSERT_TRUE(wizard_.IsEnabled(285));
    wizard_.Click(285);
    answers_ = {IDNO};
    wizard_.Click(204);
    EXPECT_EQ(prompts_, std::vector<std::string>{"Do you really want to uninstall Database \"Solo.4\""});
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    wizard_.Click(204);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_FALSE(wizard_.IsEnabled(285));
    EXPECT_TRUE(wizard_.IsChecked(274));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kGeoDatabaseEnumKey) + "\\Solo", "Path"), "<no key>");
}

TEST_F(Wizard, UninstallWithSeveralDatabasesGoesThroughPage203) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("a", 1, "Alpha"));
    InstallThroughWizard(Cells("b", 2, "Bravo"));
    wizard_.Click(285);
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 203);
    EXPECT_EQ(wizard_.ListEntries(), (std::vector<std::string>{"Alpha", "Bravo"}));
    EXPECT_EQ(wizard_.ListSelection(), 0);  // the current one
    EXPECT_EQ(wizard_.ControlText(282), " - Select desired Database and press \"Continue\".");
    wizard_.SelectListEntry(-1);
    EXPECT_FALSE(wizard_.IsEnabled(244));
    wizard_.SelectListEntry(1);
    EXPECT_TRUE(wizard_.IsEnabled(244));
    wizard_.Click(244);
    EXPECT_EQ(prompts_.back(), "Do you really want to uninstall Database \"Bravo.2\"");
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_TRUE(wizard_.History().empty());
    EXPECT_EQ(Count(), 1);
}

// Page 203 as a user works it: a click picks an installed database from the
// list, the arrow keys move the pick, a click on Continue uninstalls it.
TEST_F(Wizard, TheUserPicksTheDatabaseToUninstallByMouseAndKeys) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("a", 1, "Alpha"));
    InstallThroughWizard(Cells("b", 2, "Bravo"));
    InstallThroughWizard(Cells("c", 3, "Charlie"));
    wizard_.Click(285);
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 203);
    const HWND list = GetDlgItem(wizard_.Page(), 221);
    ASSERT_NE(list, HWND(0));
    EXPECT_TRUE(IsWindowVisible(list));
    const int h = int(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(h, 0);
    auto loop = [] {
        MSG m{};
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    };
    zl::input::Reset();
    zl::input::Click(list, 30, 2 * h + h / 2);  // the third name
    loop();
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(wizard_.ListSelection(), 2);
    EXPECT_TRUE(wizard_.IsEnabled(244));
    zl::input::Key(VK_UP);
    loop();
    EXPECT_EQ(wizard_.ListSelection(), 1);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    answers_ = {IDYES};
    RECT button{};
    const HWND cont = GetDlgItem(wizard_.Page(), 244);
    GetClientRect(cont, &button);
    zl::input::Click(cont, button.right / 2, button.bottom / 2);
    loop();
    EXPECT_EQ(prompts_.back(), "Do you really want to uninstall Database \"Bravo.2\"");
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, std::string(kGeoDatabaseEnumKey) + "\\Bravo", "Path"), "<no key>");
}

TEST_F(Wizard, FailingServerCallsEndTheActionQuietly) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("a", 1, "Alpha"));
    struct Case {
        const char* point;
        int expectedPage;
    };
    // Each failure leaves the wizard on page 210 with nothing installed.
    for (const char* point : {"dbregistry.install", "dbregistry.inspectfolder"}) {
        SCOPED_TRACE(point);
        select_ = {Cells("b", 1, "Bravo")};
        wizard_.Click(274);
        wizard_.Click(204);
        ASSERT_EQ(wizard_.CurrentPage(), 210);
        zl::faults::Arm(point, 0);
        wizard_.Click(246);
        EXPECT_EQ(wizard_.CurrentPage(), 210);
        EXPECT_EQ(Count(), 1);
        SendMessageA(wizard_.Page(), WM_COMMAND, 202, 0);
        ASSERT_EQ(wizard_.CurrentPage(), 201);
    }
    // The catalogue refusing the current database: install/update only.
    wizard_.Destroy();
    zl::faults::Arm("catalogue.selectdatabase", 0);
    Open();
    ASSERT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_FALSE(wizard_.IsEnabled(285));
    // Tried again when page 201 is shown the next time.
    wizard_.Destroy();
    Open();
    EXPECT_TRUE(wizard_.IsEnabled(285));
    // The uninstall itself failing: asked, refused, still installed.
    wizard_.Click(285);
    zl::faults::Arm("dbregistry.uninstall", 0);
    wizard_.Click(204);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(wizard_.CurrentPage(), 201);
}

// Only the version comes from GetVersion: its failure still selects the
// current database, which can then be uninstalled.
TEST_F(Wizard, AFailingGetVersionStillSelectsTheCurrentDatabase) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("a", 1, "Alpha"));
    wizard_.Destroy();
    zl::faults::Arm("dbregistry.getversion", 0);
    Open();
    ASSERT_EQ(wizard_.CurrentPage(), 201);
    EXPECT_TRUE(wizard_.IsEnabled(285));
    wizard_.Click(285);
    answers_ = {IDYES};
    wizard_.Click(204);
    ASSERT_FALSE(prompts_.empty());
    EXPECT_NE(prompts_.back().find("\"Alpha"), std::string::npos);
    EXPECT_EQ(Count(), 0);
}

// Back takes the page off the history before the page's show routine runs.
TEST_F(Wizard, BackLeavesTheHistoryBeforeThePageIsShown) {
    SetKeyPath();
    Open();
    select_ = {Cells("World")};
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    ASSERT_EQ(wizard_.History(), std::vector<int>{201});
    std::vector<std::vector<int>> seen;  // the history as each server call of the show saw it
    wizard_.SetTrace([&](const std::string& line) {
        if (line.rfind("call ", 0) == 0) seen.push_back(wizard_.History());
    });
    wizard_.Click(202);
    wizard_.SetTrace({});
    EXPECT_EQ(wizard_.CurrentPage(), 201);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().empty());
    EXPECT_TRUE(wizard_.History().empty());
}

// The host deactivating and activating the hosted wizard again: the action
// chosen before is still chosen.
TEST_F(Wizard, TheHostedWizardKeepsTheChosenActionAcrossReactivation) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("a", 1, "Alpha"));
    wizard_.Destroy();  // the hosted one alone in the frame
    const std::string lib = std::string(std::getenv("ZL_BUILD_DIR")) + "/lib/libSteward.so";
    HMODULE module = LoadLibraryA(lib.c_str());
    ASSERT_NE(module, HMODULE(0)) << lib;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ComPtr<IOleObject> ole;
    ASSERT_EQ(CoCreateInstance(CLSID_ZLOrderWizard, nullptr, CLSCTX_INPROC_SERVER, IOleObject::iid, ole.put_void()),
              S_OK);
    ComPtr<IOleInPlaceObject> inPlace = ole.as<IOleInPlaceObject>();
    ASSERT_TRUE(inPlace);
    const RECT rc{0, 0, 400, 260};
    auto activate = [&] {
        EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, frame_, &rc), S_OK);
        HWND window = 0;
        inPlace->GetWindow(&window);
        return GetWindow(window, GW_CHILD);
    };
    auto checked = [](HWND page, int id) { return SendMessageA(GetDlgItem(page, id), BM_GETCHECK, 0, 0); };
    HWND page = activate();
    ASSERT_NE(page, HWND(0));
    const HWND uninstall = GetDlgItem(page, 285);
    ASSERT_TRUE(IsWindowEnabled(uninstall));
    RECT option{};
    GetClientRect(uninstall, &option);
    zl::input::Reset();
    zl::input::Click(uninstall, 6, option.bottom / 2);
    zl::PumpMessages();
    ASSERT_EQ(checked(page, 285), LRESULT(BST_CHECKED));
    EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    page = activate();
    ASSERT_NE(page, HWND(0));
    EXPECT_EQ(checked(page, 285), LRESULT(BST_CHECKED));
    EXPECT_EQ(checked(page, 274), LRESULT(BST_UNCHECKED));
    ole->Close(OLECLOSE_NOSAVE);
}

TEST_F(Wizard, ResizingMovesControlsProportionallyAndTabWalksStops) {
    SetKeyPath();
    Open();
    InstallThroughWizard(Cells("a", 1, "Alpha"));
    // Edges relative to the page, against the page's client size.
    auto Edges = [&](int id, RECT* out, SIZE* size) {
        RECT page, control;
        GetWindowRect(wizard_.Page(), &page);
        GetWindowRect(GetDlgItem(wizard_.Page(), id), &control);
        *out = {control.left - page.left, control.top - page.top, control.right - page.left,
                control.bottom - page.top};
        RECT client;
        GetClientRect(wizard_.Page(), &client);
        *size = {client.right, client.bottom};
    };
    RECT before, after;
    SIZE sizeBefore, sizeAfter;
    Edges(204, &before, &sizeBefore);
    MoveWindow(wizard_.Window(), 0, 0, 800, 520, TRUE);
    Edges(204, &after, &sizeAfter);
    RECT wizardClient;
    GetClientRect(wizard_.Window(), &wizardClient);
    RECT pageWindow;
    GetWindowRect(wizard_.Page(), &pageWindow);
    EXPECT_EQ(pageWindow.right - pageWindow.left, wizardClient.right);
    EXPECT_EQ(pageWindow.bottom - pageWindow.top, wizardClient.bottom);
    ASSERT_GT(sizeAfter.cx, sizeBefore.cx);
    // Each corner keeps its proportion (the layout's rounding aside).
    EXPECT_NEAR(double(after.left) / sizeAfter.cx, double(before.left) / sizeBefore.cx, 0.01);
    EXPECT_NEAR(double(after.right) / sizeAfter.cx, double(before.right) / sizeBefore.cx, 0.01);
    EXPECT_NEAR(double(after.top) / sizeAfter.cy, double(before.top) / sizeBefore.cy, 0.01);
    EXPECT_NEAR(double(after.bottom) / sizeAfter.cy, double(before.bottom) / sizeBefore.cy, 0.01);
    RECT page;
    // A page made later takes the control's size at once.
    select_ = {Cells("b", 1, "Bravo")};
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    GetWindowRect(wizard_.Page(), &page);
    EXPECT_EQ(page.right - page.left, wizardClient.right);
    // Tab and Shift+Tab through 247, 248, 202, 246.
    SetFocus(GetDlgItem(wizard_.Page(), 247));
    SendMessageA(wizard_.Page(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(wizard_.Page(), 248));
    zl::input::KeyDown(VK_SHIFT);
    SendMessageA(wizard_.Window(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(wizard_.Page(), 247));
    SendMessageA(wizard_.Page(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(wizard_.Page(), 246));
    zl::input::KeyUp(VK_SHIFT);
}

// A page that dies with the focus hands it to the wizard, so the keyboard
// lives on: the next Tab reaches the new page's first stop.
TEST_F(Wizard, TabWorksAfterAPageChange) {
    SetKeyPath();
    Open();
    select_ = {Cells("a", 1, "Alpha")};
    SetFocus(GetDlgItem(wizard_.Page(), 204));
    wizard_.Click(274);
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    EXPECT_EQ(GetFocus(), wizard_.Window());
    zl::input::Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(wizard_.Page(), 247));
}

// The first and last rows of `rc` (client coordinates of `hwnd`) drawn on
// the face: where the mark or the label is.
std::pair<int, int> InkRows(HWND hwnd, const RECT& rc) {
    HDC dc = GetDC(hwnd);
    int first = -1, last = -1;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            if (GetPixel(dc, x, y) != GetSysColor(COLOR_BTNFACE)) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    ReleaseDC(hwnd, dc);
    return {first, last};
}

// Stretched far beyond its laid-out size, each option button keeps a round mark
// with its label beside it, on the same rows.
TEST_F(Wizard, StretchedOptionButtonsAreRoundWithTheirLabelsBeside) {
    SetKeyPath();
    MoveWindow(frame_, 0, 0, 960, 640, TRUE);
    RECT rc{0, 0, 960, 640};
    ASSERT_OK(wizard_.Create(frame_, rc));
    ASSERT_EQ(wizard_.CurrentPage(), 201);
    zl::PumpMessages();
    if (const char* out = std::getenv("ZL_INSTALL_PNG")) zl::SaveSurfacePng(DWORD(frame_), out);
    for (int id : {274, 285}) {
        SCOPED_TRACE(id);
        HWND option = GetDlgItem(wizard_.Page(), id);
        ASSERT_NE(option, HWND(0));
        RECT client;
        GetClientRect(option, &client);
        ASSERT_GT(client.bottom, 40);  // stretched
        const RECT markColumns{0, 0, kButtonMarkSize, client.bottom};
        const RECT labelColumns{kButtonMarkSize + 2, 0, client.right, client.bottom};
        const auto [markTop, markBottom] = InkRows(option, markColumns);
        const auto [labelTop, labelBottom] = InkRows(option, labelColumns);
        ASSERT_GE(markTop, 0);
        ASSERT_GE(labelTop, 0);
        EXPECT_NEAR((markTop + markBottom) / 2.0, (labelTop + labelBottom) / 2.0, 3.0);
        // Round: the corners of the mark's square are the face, the middle of its edges are not.
        HDC dc = GetDC(option);
        const int mid = (markTop + markBottom) / 2;
        EXPECT_EQ(GetPixel(dc, 0, markTop), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(GetPixel(dc, kButtonMarkSize - 1, markBottom), GetSysColor(COLOR_BTNFACE));
        EXPECT_NE(GetPixel(dc, kButtonMarkSize / 2, markTop), GetSysColor(COLOR_BTNFACE));
        EXPECT_NE(GetPixel(dc, 0, mid), GetSysColor(COLOR_BTNFACE));
        ReleaseDC(option, dc);
    }
    // The chosen action's mark is filled, the other's is not.
    HWND install = GetDlgItem(wizard_.Page(), 274), uninstall = GetDlgItem(wizard_.Page(), 285);
    RECT client;
    GetClientRect(install, &client);
    const RECT centre{4, client.bottom / 2 - 2, kButtonMarkSize - 4, client.bottom / 2 + 2};
    EXPECT_GT(InkIn(install, centre), 0);
    EXPECT_EQ(InkIn(uninstall, centre), 0);
}

TEST_F(Wizard, StewardServesTheWizardAsARegisteredControl) {
    SetKeyPath();
    const std::string lib = std::string(std::getenv("ZL_BUILD_DIR")) + "/lib/libSteward.so";
    HMODULE module = LoadLibraryA(lib.c_str());
    ASSERT_NE(module, HMODULE(0)) << lib;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"ZLCL.ZLOrderWizard", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ZLOrderWizard);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "CLSID\\{BE952BF8-9DA2-45D5-945A-8D3DE188B21B}", ""),
              "ZLOrderWizard ActiveX");
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "CLSID\\{BE952BF8-9DA2-45D5-945A-8D3DE188B21B}\\InprocServer32",
                        "ThreadingModel"),
              "Apartment");
    // Its TypeLib value names a registered library that declares the class.
    GUID libid{};
    ASSERT_TRUE(zl::GuidFromString(
        ReadValue(HKEY_CLASSES_ROOT, "CLSID\\{BE952BF8-9DA2-45D5-945A-8D3DE188B21B}\\TypeLib", ""), &libid));
    EXPECT_EQ(libid, LIBID_STEWARDLib);
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(libid, 1, 0, 0, library.put()), S_OK);
    ComPtr<ITypeInfo> coclass;
    EXPECT_EQ(library->GetTypeInfoOfGuid(CLSID_ZLOrderWizard, coclass.put()), S_OK);
    // Hosted in a host window, it shows page 201 of its wizard.
    AtlAxWinInit();
    HWND host = CreateWindowExA(0, "AtlAxWin7", "ZLCL.ZLOrderWizard", WS_CHILD | WS_VISIBLE, 0, 0, 400, 260, frame_,
                                0, 0, nullptr);
    ComPtr<IUnknown> control;
    ASSERT_EQ(AtlAxGetControl(host, control.put()), S_OK);
    EXPECT_TRUE(control.as<IOleObject>());
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(control.as<IProvideClassInfo>()->GetClassInfo(info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, CLSID_ZLOrderWizard);
    info->ReleaseTypeAttr(attr);
    HWND wizardWindow = GetWindow(host, GW_CHILD);
    ASSERT_NE(wizardWindow, HWND(0));
    HWND page = GetWindow(wizardWindow, GW_CHILD);
    ASSERT_NE(page, HWND(0));
    EXPECT_NE(GetDlgItem(page, 274), HWND(0));
    EXPECT_NE(GetDlgItem(page, 204), HWND(0));
    control = nullptr;
    DestroyWindow(host);
}

// The loop of a host: each message offered to the hosted control first.
void RunHostLoop() {
    MSG m{};
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        if (AtlAxPreTranslateMessage(&m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Hosted as a control, the wizard takes the dialog keys through the host's
// loop: Tab and Shift+Tab walk the enabled stops of its page, also from the
// wizard's own window, where the focus lands when a page goes.
TEST_F(Wizard, HostedWizardTakesTheDialogKeys) {
    SetKeyPath();
    const std::string lib = std::string(std::getenv("ZL_BUILD_DIR")) + "/lib/libSteward.so";
    HMODULE module = LoadLibraryA(lib.c_str());
    ASSERT_NE(module, HMODULE(0)) << lib;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    AtlAxWinInit();
    HWND host = CreateWindowExA(0, "AtlAxWin7", "ZLCL.ZLOrderWizard", WS_CHILD | WS_VISIBLE, 0, 0, 400, 260, frame_,
                                0, 0, nullptr);
    HWND wizard = GetWindow(host, GW_CHILD);
    ASSERT_NE(wizard, HWND(0));
    HWND page = GetWindow(wizard, GW_CHILD);
    ASSERT_NE(GetDlgItem(page, 274), HWND(0));
    auto press = [](UINT vk) {
        const HWND focus = GetFocus();
        PostMessageA(focus, WM_KEYDOWN, vk, 1);
        PostMessageA(focus, WM_KEYUP, vk, LPARAM(0xC0000001u));
        RunHostLoop();
    };
    SetFocus(GetDlgItem(page, 274));
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 204));
    press(VK_TAB);  // past the disabled "uninstall" option, round to the start
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 274));
    zl::input::KeyDown(VK_SHIFT);
    press(VK_TAB);
    zl::input::KeyUp(VK_SHIFT);
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 204));
    // The wizard itself with the focus, as after a page change: Tab enters the page.
    SetFocus(wizard);
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 274));
    DestroyWindow(host);
}

}  // namespace

namespace {
// The host's font reaches every control of the page shown and of the pages
// made after it.
TEST_F(Wizard, TheHostsFontReachesThePageAndLaterPages) {
    SetKeyPath();
    Open();
    ASSERT_EQ(wizard_.CurrentPage(), 201);
    LOGFONTA lf{};
    lf.lfHeight = -19;
    std::strcpy(lf.lfFaceName, "Sans");
    const HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, HFONT(0));
    SendMessageA(wizard_.Window(), WM_SETFONT, WPARAM(font), TRUE);
    auto fontOf = [&](int id) { return HFONT(SendMessageA(GetDlgItem(wizard_.Page(), id), WM_GETFONT, 0, 0)); };
    for (int id : {274, 285, 204, 270}) EXPECT_EQ(fontOf(id), font) << id;
    select_ = {Cells("World")};
    wizard_.Click(204);
    ASSERT_EQ(wizard_.CurrentPage(), 210);
    for (int id : {247, 248, 249, 202, 246}) EXPECT_EQ(fontOf(id), font) << id;
    wizard_.Destroy();
    DeleteObject(font);
}
}  // namespace

// The registered library lists the wizard's class by name; it has no
// dispatch interface to list.
TEST(StewardLibrary, DeclaresTheWizardClass) {
    zltest::RegisteredServer server("Steward");
    ASSERT_EQ(server.Registered(), S_OK);
    zltest::ExpectLibraryDeclares(LIBID_STEWARDLib,
                                  {{&CLSID_ZLOrderWizard, "ZLOrderWizard", zltest::Declared::CoClass}});
}
