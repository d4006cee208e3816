#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/lasterror.h"
#include "temp_folder.h"

namespace {

std::string TestLibraryPath() {
    const char* build = std::getenv("ZL_BUILD_DIR");
    return std::string(build ? build : ".") + "/lib/libzltestmod.so";
}

bool Loaded() {
    void* dl = dlopen(TestLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (dl) dlclose(dl);
    return dl != nullptr;
}

TEST(Module, NamesOfOneLibraryGiveOneCountedHandle) {
    ASSERT_FALSE(Loaded());
    HMODULE bare = LoadLibraryA("zltestmod");
    ASSERT_NE(bare, 0u) << GetLastError();
    std::string windowsPath = zl::FromNativePath(TestLibraryPath().c_str());
    const char* names[] = {"ZLTESTMOD.DLL", "libzltestmod.so", windowsPath.c_str()};
    for (const char* name : names) EXPECT_EQ(LoadLibraryA(name), bare) << name;
    EXPECT_EQ(GetModuleHandleA("zltestmod.dll"), bare);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(FreeLibrary(bare));
    EXPECT_TRUE(Loaded());  // one load still outstanding
    EXPECT_TRUE(FreeLibrary(bare));
    EXPECT_FALSE(Loaded());
    EXPECT_FALSE(FreeLibrary(bare));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleHandleA("zltestmod"), 0u);

    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("no_such_library_xyz"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// A loaded library whose file name the code page cannot hold is found by
// its alias, never by a name that only its unconvertible letters, turned
// into "?", would give.
TEST(Module, ALibraryNamedOutsideTheCodePageIsFoundByItsAliasOnly) {
    TempFolder folder;
    const std::string leaf = "libzltestm\u00F6d.so";
    std::filesystem::copy_file(TestLibraryPath(), folder.path() + "/" + leaf);
    const HMODULE m = LoadLibraryA(zl::FromNativePath((folder.path() + "/" + leaf).c_str()).c_str());
    ASSERT_NE(m, 0u) << GetLastError();
    EXPECT_EQ(GetModuleHandleA("libzltestm?d.so"), 0u);
    EXPECT_EQ(GetModuleHandleA(zl::AnsiNameOf(leaf).c_str()), m) << zl::AnsiNameOf(leaf);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(Module, ExportsByNameDecoratedNameAndOrdinal) {
    HMODULE m = LoadLibraryA("zltestmod.dll");
    ASSERT_NE(m, 0u);
    using Add = int (*)(int, int);
    using Get = int (*)();
    auto add = reinterpret_cast<Add>(GetProcAddress(m, "Add"));
    ASSERT_TRUE(add);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(reinterpret_cast<Add>(GetProcAddress(m, "_Add@8")), add);
    auto third = reinterpret_cast<Get>(GetProcAddress(m, MAKEINTRESOURCEA(3)));
    ASSERT_TRUE(third);
    EXPECT_EQ(third(), 3);
    for (const char* missing : {"Nope", "_Nope@4", "Add@", "_Add@x"}) {
        EXPECT_EQ(GetProcAddress(m, missing), nullptr) << missing;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(4)), nullptr);

    // The module that holds an address, and its file name.
    EXPECT_EQ(zl::ModuleFromAddress(reinterpret_cast<void*>(add)), m);
    char path[1024];
    DWORD n = GetModuleFileNameA(m, path, sizeof path);
    ASSERT_GT(n, 0u);
    char realLib[4096];
    ASSERT_TRUE(realpath(TestLibraryPath().c_str(), realLib));
    EXPECT_EQ(zl::ToNativePath(path), realLib);
    char tiny[5];
    EXPECT_EQ(GetModuleFileNameA(m, tiny, sizeof tiny), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(tiny), std::string(path, 4));
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(Module, TheHostProgram) {
    char path[1024];
    ASSERT_GT(GetModuleFileNameA(0, path, sizeof path), 0u);
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(len, 0);
    self[len] = 0;
    EXPECT_EQ(zl::ToNativePath(path), self);
    HMODULE host = GetModuleHandleA(nullptr);
    EXPECT_NE(host, 0u);
    EXPECT_EQ(GetModuleHandleA(nullptr), host);
    EXPECT_TRUE(FreeLibrary(host));  // pinned: stays
    EXPECT_EQ(GetModuleHandleA(nullptr), host);
    // The platform library itself, found by an address inside it.
    HMODULE platform = zl::ModuleFromAddress(reinterpret_cast<void*>(&LoadLibraryA));
    EXPECT_NE(platform, 0u);
    EXPECT_NE(platform, host);
    ASSERT_GT(GetModuleFileNameA(platform, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("libplatform"), std::string::npos) << path;
}

}  // namespace

namespace {

// A library a store names is loaded only from a file that no other user
// can replace: the file, its folder and every folder on the way; one that
// another user could replace is not opened (its code never runs), and the
// refusal says which file and why.  A bare name is not looked for on the
// dynamic linker's search path, whose folders are not judged.
TEST(Module, ALibraryAStoreNamesIsLoadedOnlyWhenNoOtherUserCanReplaceIt) {
    struct Case {
        const char* folder;
        mode_t folderMode;
        mode_t fileMode;
        bool loads;
        const char* says;  // after the test folder's path
    } cases[] = {
        {"own", 0755, 0755, true, ""},
        {"open", 0777, 0755, false, "/open may be written by users other than its owner (mode 0777)"},
        {"sticky", 01777, 0755, true, ""},
        {"writable", 0755, 0777, false, "/writable/libzltestmod.so may be written by users other than its owner"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(Loaded());
        TempFolder dir;
        const std::string folder = dir.path() + "/" + c.folder, file = folder + "/libzltestmod.so";
        std::filesystem::create_directory(folder);
        std::filesystem::copy_file(TestLibraryPath(), file);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        std::string refusal;
        SetLastError(0);
        const HMODULE m = zl::LoadOwnLibrary(zl::FromNativePath(file.c_str()).c_str(), &refusal);
        EXPECT_EQ(m != 0, c.loads) << c.folder << ": " << refusal;
        void* copy = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(copy != nullptr, c.loads) << c.folder;
        if (copy) dlclose(copy);
        if (m) {
            EXPECT_EQ(refusal, "");
            EXPECT_TRUE(FreeLibrary(m));
        } else {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.folder;
            EXPECT_NE(refusal.find(dir.path() + c.says), std::string::npos) << c.folder << ": " << refusal;
            EXPECT_EQ(zl::LastLibraryRefusal(), refusal);
        }
    }
    // The build's own library, by its bare name (the program's library
    // folder), loads; a name found only on the linker's search path does not.
    const HMODULE bare = zl::LoadOwnLibrary("zltestmod");
    EXPECT_NE(bare, 0u) << zl::LastLibraryRefusal();
    if (bare) FreeLibrary(bare);
    SetLastError(0);
    EXPECT_EQ(zl::LoadOwnLibrary("libc.so.6"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
