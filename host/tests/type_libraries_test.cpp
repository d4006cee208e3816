// Every deliverable's server registered in one registry of the test's own,
// then every type library registered there read back as a script host or an
// object browser reads it: each member of each dual or dispatch interface
// describes its parameters, and names each of them, so that a script can
// pass them by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "platform/typelib.h"

namespace {

// The servers of the deliverables that carry a type library.
const char* const kServers[] = {"Marl", "Tessel", "Almanac", "Warden", "Protractor",
                                "Journal", "Radome", "Bathyscope", "Steward"};

class RegisteredLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = std::filesystem::temp_directory_path() / ("type-libraries-" + std::to_string(getpid()));
        std::filesystem::remove_all(store_);
        std::filesystem::create_directories(store_);
        zl::SetRegistryStorePath(store_.c_str());
        for (const char* name : kServers) {
            HMODULE module = LoadLibraryA(name);
            ASSERT_NE(module, HMODULE(0)) << name;
            modules_.push_back(module);
            auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
            ASSERT_NE(reg, nullptr) << name;
            ASSERT_EQ(reg(), S_OK) << name;
        }
    }
    void TearDown() override {
        for (HMODULE module : modules_) {
            if (auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"))) unreg();
            FreeLibrary(module);
        }
        zl::SetRegistryStorePath(nullptr);
        std::filesystem::remove_all(store_);
    }

    // The LIBIDs registered below HKCR\TypeLib.
    static std::vector<GUID> RegisteredLibIds() {
        std::vector<GUID> ids;
        HKEY key = 0;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "TypeLib", 0, KEY_READ, &key) != ERROR_SUCCESS) return ids;
        for (DWORD i = 0;; ++i) {
            char name[128];
            DWORD size = sizeof name;
            if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            GUID id{};
            if (zl::GuidFromString(name, &id)) ids.push_back(id);
        }
        RegCloseKey(key);
        return ids;
    }

    std::filesystem::path store_;
    std::vector<HMODULE> modules_;
};

std::string Lower(std::string text) {
    for (char& c : text) c = zl::AnsiToLower(c);
    return text;
}

std::string Name(ITypeInfo* info, MEMBERID id) {
    BSTR name = nullptr;
    info->GetDocumentation(id, &name, nullptr, nullptr, nullptr);
    std::string text = name ? zl::BstrToUtf8(name) : std::string();
    SysFreeString(name);
    return text;
}

// Each member of a dual or dispatch interface: its parameters described
// (not "any arguments"), one distinct name per parameter (a property put's
// value is named by DISPID_PROPERTYPUT, not by a name), and each name found
// again by GetIDsOfNames at its position.
void ExpectEveryParameterNamed(ITypeInfo* info, const std::string& where) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK) << where;
    const bool dispatch = attr->typekind == TKIND_DISPATCH;
    const WORD functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    if (!dispatch) return;
    for (UINT f = 0; f < functions; ++f) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK) << where;
        const std::string member = where + "." + Name(info, desc->memid);
        const bool put = desc->invkind == INVOKE_PROPERTYPUT || desc->invkind == INVOKE_PROPERTYPUTREF;
        const int params = desc->cParams;
        EXPECT_NE(desc->cParamsOpt, -1) << member << " does not describe its parameters";
        const UINT expected = UINT(1 + params - (put && params > 0 ? 1 : 0));
        const MEMBERID memid = desc->memid;
        info->ReleaseFuncDesc(desc);

        std::vector<BSTR> names(expected + 4, nullptr);
        UINT got = 0;
        ASSERT_EQ(info->GetNames(memid, names.data(), UINT(names.size()), &got), S_OK) << member;
        std::vector<std::string> text;
        for (UINT i = 0; i < got; ++i) {
            text.push_back(zl::BstrToUtf8(names[i]));
            SysFreeString(names[i]);
        }
        EXPECT_EQ(got, expected) << member << (put ? " (put)" : "") << " names " << got - 1 << " of its "
                                 << expected - 1 << " parameters";
        std::set<std::string> distinct;
        for (size_t i = 1; i < text.size(); ++i) {
            EXPECT_FALSE(text[i].empty()) << member << " parameter " << i;
            EXPECT_TRUE(distinct.insert(Lower(text[i])).second) << member << " names " << text[i] << " twice";
        }
        if (got != expected || got < 2) continue;
        // Found again by name, in mixed case, at their positions.
        std::vector<std::u16string> wide;
        for (size_t i = 0; i < text.size(); ++i) {
            std::string mixed = text[i];
            for (size_t c = 0; c < mixed.size(); c += 2)
                mixed[c] = char(std::toupper(static_cast<unsigned char>(mixed[c])));
            wide.push_back(zl::Utf8ToUtf16(mixed));
        }
        std::vector<LPOLESTR> pointers;
        for (std::u16string& w : wide) pointers.push_back(w.data());
        std::vector<MEMBERID> ids(pointers.size(), 0);
        ASSERT_EQ(info->GetIDsOfNames(pointers.data(), UINT(pointers.size()), ids.data()), S_OK) << member;
        EXPECT_EQ(ids[0], memid) << member;
        for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], MEMBERID(i - 1)) << member << " " << text[i];
    }
}

TEST_F(RegisteredLibraries, EveryMemberNamesEachOfItsParameters) {
    const std::vector<GUID> libids = RegisteredLibIds();
    EXPECT_GE(libids.size(), std::size(kServers));
    for (const GUID& libid : libids) {
        ComPtr<ITypeLib> lib;
        ASSERT_EQ(LoadRegTypeLib(libid, 1, 0, 0, lib.put()), S_OK) << zl::GuidToString(libid);
        BSTR libName = nullptr;
        lib->GetDocumentation(-1, &libName, nullptr, nullptr, nullptr);
        const std::string library = libName ? zl::BstrToUtf8(libName) : zl::GuidToString(libid);
        SysFreeString(libName);
        for (UINT t = 0; t < lib->GetTypeInfoCount(); ++t) {
            ComPtr<ITypeInfo> info;
            ASSERT_EQ(lib->GetTypeInfo(t, info.put()), S_OK) << library;
            ExpectEveryParameterNamed(info.get(), library + "." + Name(info.get(), MEMBERID_NIL));
        }
    }
}

}  // namespace
