// Registration of raster chart databases and volumes through TesselStorage.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "TesselFixture.h"
#include "TesselStorage.h"
#include "platform/comobject.h"
#include "platform/faults.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sweep_report.h"
#include "testsupport/lock_wait.h"
#include "testsupport/registry_dump.h"

using namespace toolkit::base;

namespace {

class StorageTest : public ::testing::Test, public TesselFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(rasterdb::TesselStorage::CreateObject(nullptr, ITesselStorage::iid, storage.put_void())));
    }
    bool KeyExists(const std::string& sub) const {
        return RegistryKeyPath(HKEY_LOCAL_MACHINE, rasterdb::kStorageBaseKey).keyExists(sub.c_str());
    }
    std::vector<std::string> Strings(IUnknown* u) {
        std::vector<std::string> out;
        auto e = As<IEnumString>(u);
        zl::Bstr s;  // the enumerator hands out BSTRs
        ULONG n = 0;
        while (e && e->Next(1, s.put(), &n) == S_OK) out.push_back(s.ansi());
        return out;
    }
    ComPtr<ITesselStorage> storage;
};

TEST_F(StorageTest, DatabaseNamesAreCheckedBeforeAnythingIsWritten) {
    const struct {
        const char* name;
        HRESULT expected;
    } cases[] = {
        {"Charts 1 (copy) #2", S_OK}, {"a*b", E_INVALIDARG}, {"a\\b", E_INVALIDARG}, {"..", E_INVALIDARG},
        {"...", E_INVALIDARG},        {".x", S_OK},          {"", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi(c.name);
        EXPECT_EQ(storage->CreateDbEntry(s.get(), db.get()), c.expected) << c.name;
        if (c.expected == S_OK) {
            EXPECT_TRUE(std::filesystem::is_directory(folder.sub("store") + "/" + c.name)) << c.name;
        } else if (*c.name) {
            EXPECT_FALSE(KeyExists(std::string(kStorage) + "\\" + c.name)) << c.name;
        }
    }
    zl::Bstr missing = zl::Bstr::FromAnsi("NoStorage"), db = zl::Bstr::FromAnsi("DB");
    EXPECT_EQ(storage->CreateDbEntry(missing.get(), db.get()), E_INVALIDARG);
    ComPtr<IUnknown> e;
    EXPECT_EQ(storage->EnumDatabases(missing.get(), e.put()), E_INVALIDARG);

    // A storage whose folder lies below a file: the folder cannot be made, the entry goes again.
    std::ofstream(folder.sub("plainfile")) << "x";
    RegistryKeyPath(HKEY_LOCAL_MACHINE, rasterdb::kStorageBaseKey)
        .writeString("FileStorage", "", (Win("plainfile") + "\\inner").c_str());
    zl::Bstr fileStorage = zl::Bstr::FromAnsi("FileStorage");
    EXPECT_EQ(storage->CreateDbEntry(fileStorage.get(), db.get()), E_ACCESSDENIED);
    EXPECT_FALSE(KeyExists("FileStorage\\DB"));
}

TEST_F(StorageTest, DatabaseEntryLifecycleKeepsForeignFiles) {
    // A folder left over from something else: its files are neither deleted on creation nor on removal
    // unless they lie in the folder the storage made.
    const std::string dbFolder = folder.sub("store") + "/DB1";
    std::filesystem::create_directories(dbFolder + "/sub");
    std::ofstream(dbFolder + "/keep.txt") << "x";
    zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("DB1");
    EXPECT_EQ(storage->CreateDbEntry(s.get(), db.get()), S_OK);
    EXPECT_TRUE(std::filesystem::exists(dbFolder + "/keep.txt"));
    EXPECT_TRUE(KeyExists(std::string(kStorage) + "\\DB1\\Volumes"));
    EXPECT_EQ(storage->CreateDbEntry(s.get(), db.get()), rasterdb::kEntryExists);
    EXPECT_TRUE(std::filesystem::exists(dbFolder + "/keep.txt"));

    // A database whose folder value names a drive root or nothing: nothing is deleted.
    zl::Bstr db2 = zl::Bstr::FromAnsi("DB2");
    ASSERT_EQ(storage->CreateDbEntry(s.get(), db2.get()), S_OK);
    RegistryKeyPath(HKEY_LOCAL_MACHINE, rasterdb::kStorageBaseKey)
        .writeString((std::string(kStorage) + "\\DB2").c_str(), "", Win("A").c_str());
    EXPECT_EQ(storage->RemoveDbEntry(s.get(), db2.get()), S_OK);
    EXPECT_TRUE(std::filesystem::exists(folder.sub("A") + "/Readme.cdv"));
    EXPECT_FALSE(KeyExists(std::string(kStorage) + "\\DB2"));

    EXPECT_EQ(storage->RemoveDbEntry(s.get(), db.get()), S_OK);
    EXPECT_FALSE(KeyExists(std::string(kStorage) + "\\DB1"));
    EXPECT_TRUE(std::filesystem::exists(dbFolder + "/sub"));  // a folder with sub-folders stays

    // A read-only file of the database's folder goes with the database, and so does the folder.
    zl::Bstr db3 = zl::Bstr::FromAnsi("DB3");
    ASSERT_EQ(storage->CreateDbEntry(s.get(), db3.get()), S_OK);
    const std::string file = folder.sub("store") + "/DB3/cache.dat";
    std::ofstream(file) << "x";
    ASSERT_TRUE(SetFileAttributesA((Win("store") + "\\DB3\\cache.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(storage->RemoveDbEntry(s.get(), db3.get()), S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder.sub("store") + "/DB3"));

    zl::Bstr none = zl::Bstr::FromAnsi("Nothing");
    EXPECT_EQ(storage->RemoveDbEntry(s.get(), none.get()), S_OK);
    EXPECT_FALSE(KeyExists(std::string(kStorage) + "\\Nothing"));
}

TEST_F(StorageTest, VolumeEntriesAreNamedFromTheirDescriptor) {
    zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("DB");
    ASSERT_EQ(storage->CreateDbEntry(s.get(), db.get()), S_OK);
    zl::Bstr a = zl::Bstr::FromAnsi(Win("A") + "\\\\"), b = zl::Bstr::FromAnsi(Win("B")), z = zl::Bstr::FromAnsi(Win("Z")), name;
    ASSERT_EQ(storage->CreateVolumeEntry(s.get(), db.get(), a.get(), 0, name.put()), S_OK);
    EXPECT_EQ(name.ansi(), "HCRF_A;20030115;VOLUME01");
    EXPECT_EQ(storage->CreateVolumeEntry(s.get(), db.get(), a.get(), 0, name.put()), rasterdb::kEntryExists);
    EXPECT_EQ(storage->CreateVolumeEntry(s.get(), db.get(), a.get(), 1, name.put()), S_OK);
    EXPECT_EQ(storage->CreateVolumeEntry(s.get(), db.get(), b.get(), 0, name.put()), S_OK);
    EXPECT_EQ(name.ansi(), "HCRF_B;20040115;UPDATE01");
    EXPECT_EQ(storage->CreateVolumeEntry(s.get(), db.get(), z.get(), 0, name.put()), E_INVALIDARG);
    EXPECT_EQ(storage->CreateVolumeEntry(s.get(), db.get(), a.get(), 0, nullptr), E_POINTER);

    ComPtr<IUnknown> e;
    ASSERT_EQ(storage->EnumVolumes(s.get(), db.get(), e.put()), S_OK);
    const std::vector<std::string> list = Strings(e.get());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], "HCRF_A;20030115;VOLUME01");
    EXPECT_EQ(list[1], Win("A") + "\\");

    // Names with separators never reach another key.
    zl::Bstr nested = zl::Bstr::FromAnsi("DB\\Volumes"), nestedStorage = zl::Bstr::FromAnsi(std::string(kStorage) + "\\DB");
    EXPECT_EQ(storage->RemoveDbEntry(s.get(), nested.get()), S_OK);
    EXPECT_TRUE(KeyExists(std::string(kStorage) + "\\DB\\Volumes"));
    EXPECT_EQ(storage->CreateVolumeEntry(nestedStorage.get(), db.get(), b.get(), 1, name.put()), E_INVALIDARG);
    EXPECT_EQ(storage->EnumVolumes(s.get(), nested.get(), e.put()), E_INVALIDARG);

    zl::Bstr vol = zl::Bstr::FromAnsi("HCRF_A;20030115;VOLUME01"), unknown = zl::Bstr::FromAnsi("HCRF_A;1;X");
    EXPECT_EQ(storage->RemoveVolumeEntry(s.get(), db.get(), unknown.get()), E_INVALIDARG);
    EXPECT_EQ(storage->RemoveVolumeEntry(s.get(), db.get(), vol.get()), S_OK);
    ASSERT_EQ(storage->EnumDatabases(s.get(), e.put()), S_OK);
    EXPECT_EQ(Strings(e.get()), std::vector<std::string>{"DB"});
}

TEST_F(StorageTest, VolumeDescriptionCarriesTheCountryName) {
    zl::Variant v;
    zl::Bstr a = zl::Bstr::FromAnsi(Win("A")), missing = zl::Bstr::FromAnsi(Win("store"));
    EXPECT_EQ(storage->GetVolumeDescriptionByPath(missing.get(), v.put()), S_FALSE);
    EXPECT_EQ(v.vt(), VT_EMPTY);
    ASSERT_EQ(storage->GetVolumeDescriptionByPath(a.get(), v.put()), S_OK);
    EXPECT_EQ(v.vt(), VT_ARRAY);
    ASSERT_EQ(ArrayElementSize(v), rasterdb::kVolumeDescriptionSize);
    const char* bytes = ArrayData<char>(v);
    EXPECT_STREQ(bytes + 4, "VOLUME01");
    EXPECT_STREQ(bytes + 534, "United Kingdom");
}

TEST(VolumeEntryName, DateIsWrittenWithFourDigitYears) {
    EXPECT_EQ(rasterdb::storage::VolumeEntryName(1, 36526.0, "V"), "HCRF_A;20000101;V");  // 2000-01-01
    EXPECT_EQ(rasterdb::storage::VolumeEntryName(2, 2.75, "V"), "HCRF_B;19000102;V");     // half a day rounds up
    EXPECT_EQ(rasterdb::storage::VolumeEntryName(1, DBL_MAX, "V"), "HCRF_A;00000000;V");
    EXPECT_EQ(rasterdb::storage::VolumeEntryName(3, 36526.0, "V"), "");
}

// A script creates the storage by its class and calls every member late-bound.
using StorageScript = StorageTest;
TEST_F(StorageScript, EveryMemberAsAScriptCallsIt) {
    using namespace zltest;
    auto host = CreateServed<IDispatch>(CLSID_TesselStorage, &rasterdb::TesselStorage::CreateObject);
    ASSERT_TRUE(host);
    IDispatch* d = host.get();
    const std::string a = Win("A"), empty = Win("store");
    auto strings = [&](size_t n) { return [&, n](ScriptOutcome& o) { return IsObject(o.result.ptr()) && Strings(o.result.ptr()->punkVal).size() == n; }; };
    std::vector<ScriptStep> steps;
    steps.push_back({d, "getvolumedescriptionbypath", 3, DISPATCH_METHOD, {Str(a.c_str())}, S_OK,
                     [](ScriptOutcome& o) { return IsArray(o.result.ptr(), VT_ARRAY, 1, 565); }});
    steps.push_back({d, "GetVolumeDescriptionByPath", 3, DISPATCH_METHOD, {Str(empty.c_str())}, S_FALSE,
                     [](ScriptOutcome& o) { return o.result.ptr()->vt == VT_EMPTY; }});
    steps.push_back({d, "CREATEDBENTRY", 4, DISPATCH_METHOD, {Str(kStorage), Str("Script")}, S_OK});
    steps.push_back({d, "CreateDbEntry", 4, DISPATCH_METHOD, {Str(kStorage), Str("Script")}, rasterdb::kEntryExists});
    steps.push_back({d, "EnumDatabases", 6, DISPATCH_METHOD, {Str(kStorage)}, S_OK, strings(1)});
    steps.push_back({d, "createVolumeEntry", 7, DISPATCH_METHOD, {Str(kStorage), Str("Script"), Str(a.c_str()), I2(0)},
                     S_OK, [](ScriptOutcome& o) { return IsText(o.result.ptr(), "HCRF_A;20030115;VOLUME01"); }});
    steps.push_back({d, "CreateVolumeEntry", 7, DISPATCH_METHOD, {Str(kStorage), Str("Script"), Str(a.c_str()), Str("0")},
                     rasterdb::kEntryExists});
    steps.push_back({d, "CreateVolumeEntry", 7, DISPATCH_METHOD,
                     {Str(kStorage), Str("Script"), Str(a.c_str()), Bool(true)}, S_OK});
    steps.push_back({d, "EnumVolumes", 9, DISPATCH_METHOD, {Str(kStorage), Str("Script")}, S_OK, strings(2)});
    steps.push_back({d, "RemoveVolumeEntry", 8, DISPATCH_METHOD,
                     {Str(kStorage), Str("Script"), Str("HCRF_A;20030115;VOLUME01")}, S_OK});
    steps.push_back({d, "RemoveVolumeEntry", 8, DISPATCH_METHOD, {Str(kStorage), Str("Script"), Str("")}, E_INVALIDARG});
    steps.push_back({d, "EnumVolumes", 9, DISPATCH_METHOD, {Str(kStorage), Str("Script")}, S_OK, strings(0)});
    steps.push_back({d, "removedbentry", 5, DISPATCH_METHOD, {Str(kStorage), Str("Script")}, S_OK});
    steps.push_back({d, "EnumDatabases", 6, DISPATCH_METHOD, {Str(kStorage)}, S_OK, strings(0)});
    steps.push_back({d, "EnumDatabases", 6, DISPATCH_METHOD, {Str("NoSuchStorage")}, E_INVALIDARG});
    RunScript(steps);
}

// A script registers a database whose folder was left over from something
// else, then removes it: the folder keeps the file it held and one made
// there since, as it keeps its sub-folder; a folder the storage made goes
// with its database, files and all.
TEST_F(StorageScript, RemovingADatabaseKeepsTheFilesOfAFolderItDidNotMake) {
    using namespace zltest;
    auto host = CreateServed<IDispatch>(CLSID_TesselStorage, &rasterdb::TesselStorage::CreateObject);
    ASSERT_TRUE(host);
    const std::string leftover = folder.sub("store") + "/Old";
    std::filesystem::create_directories(leftover + "/sub");
    std::ofstream(leftover + "/leftover.txt") << "someone's";
    std::vector<ScriptStep> steps;
    steps.push_back({host.get(), "CreateDbEntry", 4, DISPATCH_METHOD, {Str(kStorage), Str("Old")}, S_OK});
    steps.push_back({host.get(), "CreateDbEntry", 4, DISPATCH_METHOD, {Str(kStorage), Str("New")}, S_OK});
    RunScript(steps);
    std::ofstream(leftover + "/later.txt") << "made since";
    std::ofstream(folder.sub("store") + "/New/cache.dat") << "the database's";
    steps.clear();
    steps.push_back({host.get(), "RemoveDbEntry", 5, DISPATCH_METHOD, {Str(kStorage), Str("Old")}, S_OK});
    steps.push_back({host.get(), "RemoveDbEntry", 5, DISPATCH_METHOD, {Str(kStorage), Str("New")}, S_OK});
    RunScript(steps);
    EXPECT_FALSE(KeyExists(std::string(kStorage) + "\\Old"));
    EXPECT_TRUE(std::filesystem::exists(leftover + "/leftover.txt"));
    EXPECT_TRUE(std::filesystem::exists(leftover + "/later.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(leftover + "/sub"));
    EXPECT_FALSE(KeyExists(std::string(kStorage) + "\\New"));
    EXPECT_FALSE(std::filesystem::exists(folder.sub("store") + "/New"));
}

// Two processes making (or taking away) one registration at once: the one
// whose check and write both come first does it, the other is answered as
// if it came after, whatever step of the first the second meets.
TEST_F(StorageTest, TwoProcessesRegisteringOneNameAtOnceOneSucceeds) {
    const zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("Raced"),
                   a = zl::Bstr::FromAnsi(Win("A")), vol = zl::Bstr::FromAnsi("HCRF_A;20030115;VOLUME01");
    auto create = [&] { return storage->CreateDbEntry(s.get(), db.get()); };
    auto attach = [&] {
        zl::Bstr name;
        return storage->CreateVolumeEntry(s.get(), db.get(), a.get(), 0, name.put());
    };
    auto detach = [&] { return storage->RemoveVolumeEntry(s.get(), db.get(), vol.get()); };
    const struct {
        const char* what;
        std::vector<std::function<HRESULT()>> before;
        std::function<HRESULT()> op;
        HRESULT second;  // the answer of the one that comes second
    } cases[] = {
        {"CreateDbEntry", {}, create, rasterdb::kEntryExists},
        {"CreateVolumeEntry", {create}, attach, rasterdb::kEntryExists},
        {"RemoveVolumeEntry", {create, attach}, detach, E_INVALIDARG},
    };
    auto exitCode = [](pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKeyPath(HKEY_LOCAL_MACHINE, rasterdb::kStorageBaseKey).deleteKeyTree(kStorage);
        std::filesystem::remove_all(folder.sub("store") + "/Raced");
        RegistryKeyPath(HKEY_LOCAL_MACHINE, rasterdb::kStorageBaseKey).writeString(kStorage, "", Win("store").c_str());
        for (const auto& step : c.before) ASSERT_EQ(step(), S_OK);
        // The answer as an exit code: 0 done, 1 the second's answer, 2 any other.
        auto run = [&](bool stopAtWrite) {
            const pid_t pid = fork();
            if (pid != 0) return pid;
            if (stopAtWrite) zl::faults::ArmStop("registry.open", 0);  // held as it writes the store
            else zl::faults::ArmStop("registry.wait", 0);  // seen to wait for the first
            const HRESULT hr = c.op();
            _exit(hr == S_OK                                     ? 0
                  : hr == c.second                               ? 1
                  : hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) ? 3
                                                                 : 2);
        };
        const pid_t first = run(true);
        ASSERT_GT(first, 0);
        int status = 0;
        ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
        ASSERT_TRUE(WIFSTOPPED(status));
        const pid_t second = run(false);
        ASSERT_GT(second, 0);
        ASSERT_TRUE(testsupport::WaitEndedOrStoppedToWait(second));
        kill(first, SIGCONT);
        // The second read the store while the first was stopped holding it,
        // so it may also be refused whole at its commit, the store having
        // changed under its reads (never a lost or doubled registration).
        const int a1 = exitCode(first), a2 = exitCode(second);
        EXPECT_TRUE((a1 == 0 && (a2 == 1 || a2 == 3)) || (a1 == 1 && a2 == 0)) << a1 << " " << a2;
    }
}

// Every change of the registration, failing at any step of the registry or
// the file layer with any error, is answered as a failure and leaves the
// store readable and as it was; killed at sampled steps it leaves the
// registration as it was or wholly made.  The database's folder is there
// exactly when its entry is.  After a failure, and after the next run that
// follows a failure or a kill, no aside file is left in the store's or the
// registry's folder.
TEST_F(StorageTest, EveryRegistrationIsWhollyThereOrNotAtAnyFailingStep) {
    const zl::Bstr s = zl::Bstr::FromAnsi(kStorage), db = zl::Bstr::FromAnsi("Swept"),
                   a = zl::Bstr::FromAnsi(Win("A")), vol = zl::Bstr::FromAnsi("HCRF_A;20030115;VOLUME01");
    const std::string dbFolder = folder.sub("store") + "/Swept";
    const std::string baseline = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
    auto reset = [&] {
        std::filesystem::remove_all(dbFolder);
        std::filesystem::remove_all(folder.sub("registry"));
        zl::SetRegistryStorePath(folder.sub("registry").c_str());
        RegistryKeyPath(HKEY_LOCAL_MACHINE, rasterdb::kStorageBaseKey)
            .writeString(kStorage, "", Win("store").c_str());
    };
    zl::Bstr name;
    auto create = [&] { return storage->CreateDbEntry(s.get(), db.get()); };
    auto attach = [&] { return storage->CreateVolumeEntry(s.get(), db.get(), a.get(), 1, name.put()); };
    auto detach = [&] { return storage->RemoveVolumeEntry(s.get(), db.get(), vol.get()); };
    auto remove = [&] { return storage->RemoveDbEntry(s.get(), db.get()); };
    // The partial states the storage allows, besides before and after: a
    // CreateDbEntry killed between making the folder and registering it
    // leaves that folder, empty (a later CreateDbEntry keeps it as found);
    // RemoveDbEntry whose folder's removal fails leaves the folder, as a
    // folder with sub-folders stays.
    const struct {
        const char* what;
        std::vector<std::function<HRESULT()>> before;  // what makes the state before
        std::function<HRESULT()> op;
        bool folderMayStayBefore, folderMayStayAfter;
    } operations[] = {
        {"CreateDbEntry", {}, create, true, false},
        {"CreateVolumeEntry", {create}, attach, false, false},
        {"RemoveVolumeEntry", {create, attach}, detach, false, false},
        {"RemoveDbEntry", {create, attach}, remove, false, true},
    };
    (void)baseline;
    for (const auto& o : operations) {
        auto setup = [&] {
            reset();
            for (const auto& step : o.before) ASSERT_EQ(step(), S_OK) << o.what;
        };
        auto state = [&] {
            zl::SetRegistryStorePath(folder.sub("registry").c_str());  // as the next process reads it
            const std::string text = testsupport::RegistryText(HKEY_LOCAL_MACHINE);
            return text + (std::filesystem::exists(dbFolder) ? "+folder" : "");
        };
        setup();
        const std::string before = state();
        ASSERT_EQ(o.op(), S_OK) << o.what;
        const std::string after = state();
        ASSERT_NE(before, after) << o.what;
        // The state after over the folder a killed CreateDbEntry left: kept as found, not as made by the storage.
        std::string afterFound = after;
        if (o.folderMayStayBefore) {
            setup();
            std::filesystem::create_directories(dbFolder);
            ASSERT_EQ(o.op(), S_OK) << o.what;
            afterFound = state();
        }
        HRESULT hr = S_OK;
        auto run = [&] { hr = o.op(); };
        // No aside file of the registry's rewrite, nor of anything else, in the store or the registry's folder.
        auto nothingLeft = [&](const std::string& when) {
            EXPECT_EQ(testsupport::LeftBehind({folder.sub("registry"), folder.sub("store")}), std::vector<std::string>{})
                << o.what << " " << when;
        };
        // Unless the change is made already, the next run with nothing failing makes it, says so and leaves nothing.
        auto nextRun = [&](const std::string& now, const std::string& when) {
            if (now.rfind(after, 0) == 0) return;
            run();
            EXPECT_EQ(hr, S_OK) << o.what << ", the next run " << when;
            EXPECT_EQ(state(), now == before + "+folder" ? afterFound : after) << o.what << ", the next run " << when;
            nothingLeft("after the next run " + when);
        };
        for (const char* point : {"registry.*", "files.*"}) {
            // The registry answers every failure of its file alike: one error walks its steps.
            const std::vector<HRESULT> errors = point == std::string("files.*")
                                                    ? testsupport::CommonFileErrors()
                                                    : std::vector<HRESULT>{HRESULT_FROM_WIN32(ERROR_DISK_FULL)};
            testsupport::SweepReport report(std::string(o.what) + " (" + point + ")");
            const auto steps = testsupport::SweepFailures(
                point, errors, setup, run, [&](int step, HRESULT) {
                    report.Step(step, [&] {
                        const std::string when = std::string(point) + " " + std::to_string(step);
                        const std::string now = state();
                        nothingLeft(when);
                        if (!(SUCCEEDED(hr) && o.folderMayStayAfter && now == after + "+folder")) {
                            EXPECT_EQ(now, SUCCEEDED(hr) ? after : before) << o.what << " " << when;
                        }
                        nextRun(now, when);
                    });
                });
            EXPECT_GE(steps.count, 2) << o.what << " " << point;
            if (point == std::string("files.*")) {
                report.KillAt(point, steps.count, 6, setup, run, [&](int step) {
                    const std::string now = state();
                    const bool allowed = (o.folderMayStayBefore && now == before + "+folder") ||
                                         (o.folderMayStayAfter && now == after + "+folder");
                    EXPECT_TRUE(now == before || now == after || allowed)
                        << o.what << " killed at " << step << ": " << now;
                    nextRun(now, "killed at " + std::to_string(step));
                });
            }
            report.Print(steps.count);
        }
    }
}

}  // namespace
