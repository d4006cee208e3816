// The chart database installers: the registration program's registry table,
// its refusals and failures, and the wizard's page sequences against the
// stand-in servers, with failures injected through the faults registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/install.h"
#include "interfaces/chartengine.h"
#include "interfaces/dbinstall.h"
#include "interfaces/steward.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/faults.h"
#include "platform/guid.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/olectl.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "platform/windows.h"
#include "testsupport/shared_data.h"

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

std::string S58Folder() {
    const std::string folder = testsupport::S58Folder();
    return fs::is_directory(folder) ? folder : std::string();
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

TEST_F(Installers, StowageReportsFailedWritesAndFoldersNeverFollowedByRegistered) {
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        prompts_.clear();
        install::Stowage s;
        ASSERT_OK(s.Open());
        s.PickFolder(Cells("World"));
        zl::faults::Arm("registry.write", n - 1);
        answers_ = {IDYES, IDNO};
        EXPECT_FALSE(s.InstallDatabase());
        zl::faults::Reset();
        ASSERT_FALSE(prompts_.empty());
        EXPECT_EQ(prompts_.back().rfind("Cannot write the registry value ", 0), 0u) << prompts_.back();
        EXPECT_FALSE(Has("Database registered"));
        ASSERT_FALSE(s.Entries().empty());
        EXPECT_FALSE(s.Entries().back().written);
    }
    // The data root is a file: the cache folder cannot be made.
    std::ofstream(root_ / "datafile") << "x";
    WriteValue(kInstallationEnumKey, "KeyPath", (root_ / "datafile").string());
    prompts_.clear();
    install::Stowage s;
    ASSERT_OK(s.Open());
    s.PickFolder(Cells("World"));
    answers_ = {IDYES};
    EXPECT_FALSE(s.InstallDatabase());
    EXPECT_EQ(prompts_.back().rfind("Cannot create the folder ", 0), 0u);
    EXPECT_FALSE(Has("Database registered"));
}

TEST_F(Installers, StowageBuildsTheCacheThroughTheChartEngine) {
    const std::string s58 = S58Folder();
    if (s58.empty()) GTEST_SKIP() << "S-58 cells not found";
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
    EXPECT_TRUE(s.InstallDatabase());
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
    // Each corner keeps its proportion (the design's rounding aside).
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

}  // namespace
