// What a registered type library declares, read back the way a host reads
// it: LoadRegTypeLib, then each type by its GUID.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/owners.h"
#include "platform/typelib.h"

namespace zltest {

// A server loaded by name and registered in a registry store of its own,
// unregistered and forgotten at the end of the scope.
class RegisteredServer {
public:
    explicit RegisteredServer(const char* name)
        : store_(std::filesystem::temp_directory_path() /
                 (std::string("server-reg-") + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(store_);
        std::filesystem::create_directories(store_);
        zl::SetRegistryStorePath(store_.c_str());
        module_ = LoadLibraryA(name);
        if (!module_) return;
        auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
        registered_ = reg ? reg() : E_FAIL;
    }
    ~RegisteredServer() {
        if (module_) {
            if (!unregistered_) Unregister();
            FreeLibrary(module_);
        }
        zl::SetRegistryStorePath(nullptr);
        std::filesystem::remove_all(store_);
    }
    RegisteredServer(const RegisteredServer&) = delete;
    RegisteredServer& operator=(const RegisteredServer&) = delete;
    // S_OK when the server was loaded and registered itself.
    HRESULT Registered() const { return module_ ? registered_ : E_FAIL; }
    // Unregisters the server before the end of the scope; its result.
    HRESULT Unregister() {
        unregistered_ = true;
        auto unreg = module_ ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer")) : nullptr;
        return unreg ? unreg() : E_FAIL;
    }

private:
    std::filesystem::path store_;
    HMODULE module_ = 0;
    HRESULT registered_ = E_FAIL;
    bool unregistered_ = false;
};

enum class Declared { Custom, Dual, DispInterface, CoClass };

struct DeclaredType {
    const GUID* guid;
    const char* name;
    Declared kind;
};

// Expects the library `libid` 1.0 to be registered and to declare every type
// of `types` under its name and of its kind; also that it declares no more
// types than these and `unlisted` others.
inline void ExpectLibraryDeclares(const GUID& libid, const std::vector<DeclaredType>& types, UINT unlisted = 0) {
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(libid, 1, 0, 0, lib.put()), S_OK) << zl::GuidToString(libid);
    EXPECT_EQ(lib->GetTypeInfoCount(), UINT(types.size()) + unlisted);
    for (const DeclaredType& t : types) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*t.guid, info.put()), S_OK) << t.name;
        BSTR name = nullptr;
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK) << t.name;
        EXPECT_EQ(zl::BstrToUtf8(name), t.name);
        SysFreeString(name);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK) << t.name;
        switch (t.kind) {
            case Declared::Custom: EXPECT_EQ(attr->typekind, TKIND_INTERFACE) << t.name; break;
            case Declared::Dual:
                EXPECT_EQ(attr->typekind, TKIND_DISPATCH) << t.name;
                EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL) << t.name << " is not marked dual";
                break;
            case Declared::DispInterface:
                EXPECT_EQ(attr->typekind, TKIND_DISPATCH) << t.name;
                EXPECT_FALSE(attr->wTypeFlags & TYPEFLAG_FDUAL) << t.name << " is marked dual";
                break;
            case Declared::CoClass: EXPECT_EQ(attr->typekind, TKIND_COCLASS) << t.name; break;
        }
        info->ReleaseTypeAttr(attr);
    }
}

}  // namespace zltest
