// Type libraries over in-memory declarations (see typelib.h). The objects
// only read the declaration, which lives in the declaring library: every
// ITypeLib and ITypeInfo holds that library's module lock, so it is not
// unloaded under them.
#include "platform/typelib.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/guid.h"
#include "platform/module.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "registration_internal.h"
#include "unknown_internal.h"

namespace zl {
namespace {

// Counts the vtable slots of a custom interface. GetTypeAttr multiplies this by the pointer size,
// so with 8-byte pointers cbSizeVft is 24.
constexpr WORD kUnknownSlots = 3;   // QueryInterface, AddRef, Release
constexpr WORD kDispatchSlots = 7;  // and the four of IDispatch

// Converts through AnsiToUtf16 and allocates with an explicit length. A null text gives a null
// BSTR, which is how SetOut clears an output.
BSTR AllocAnsi(const char* text) {
    if (!text) return nullptr;
    const std::u16string wide = AnsiToUtf16(text);
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

// Writes only when the caller passed an out pointer. Passing null text stores a null BSTR, which
// clears documentation and help-file outputs.
void SetOut(BSTR* out, const char* text) {
    if (out) *out = AllocAnsi(text);
}

// Holds a module lock for as long as it lives.
class ModuleHold {
public:
    // Locks in the constructor and unlocks in the destructor, and a null module skips both.
    // Copying is deleted so each Lock is matched by exactly one Unlock.
    explicit ModuleHold(ModuleLock* module) : module_(module) {
        if (module_) module_->Lock();
    }
    ~ModuleHold() {
        if (module_) module_->Unlock();
    }
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;
    ModuleLock* Module() const { return module_; }

private:
    ModuleLock* module_;
};

// A member's kind as a type library names it: a property get that may also be
// called as a method is a property get.
INVOKEKIND KindOf(WORD flags) {
    // The order of the tests decides mixed flags: DISPATCH_METHOD|DISPATCH_PROPERTYGET gives
    // INVOKE_PROPERTYGET. Flags with none of get, method or put fall through to
    // INVOKE_PROPERTYPUTREF.
    if (flags & DISPATCH_PROPERTYGET) return INVOKE_PROPERTYGET;
    if (flags & DISPATCH_METHOD) return INVOKE_FUNC;
    if (flags & DISPATCH_PROPERTYPUT) return INVOKE_PROPERTYPUT;
    return INVOKE_PROPERTYPUTREF;
}

// A FUNCDESC with the parameter descriptions it points at, freed as one.
struct FuncDescBlock {
    FuncDescBlock() = default;
    FuncDescBlock(const FuncDescBlock&) = delete;
    FuncDescBlock& operator=(const FuncDescBlock&) = delete;
    // Clears the default values, which may own BSTRs made by VariantCopy or VariantChangeType. The
    // vectors free the rest when the block is deleted.
    ~FuncDescBlock() {
        for (PARAMDESCEX& d : defaults) VariantClear(&d.varDefaultValue);
    }
    FUNCDESC desc{};
    // The FUNCDESC's lprgelemdescParam points into this vector, so it must not grow once
    // GetFuncDesc has set that pointer.
    std::vector<ELEMDESC> params;
    std::vector<PARAMDESCEX> defaults;  // reserved before use: params point into it
};
// Because desc sits at offset 0, ReleaseFuncDesc can treat the FUNCDESC* it is given as the whole
// block and delete it.
static_assert(offsetof(FuncDescBlock, desc) == 0);

ELEMDESC ParamDesc(VARTYPE vt) {
    ELEMDESC e{};
    e.tdesc.vt = vt;
    // A by-reference parameter is marked out and any other parameter in. For example,
    // VT_BSTR|VT_BYREF gets PARAMFLAG_FOUT.
    e.paramdesc.wParamFlags = (vt & VT_BYREF) ? PARAMFLAG_FOUT : PARAMFLAG_FIN;
    return e;
}


// Flags the optional parameters of a description and gives those with a
// default their value, converted to the parameter's type.
void DescribeOptional(const std::vector<DispParamName>& names, FuncDescBlock* block) {
    // At most one push per name happens, so this reservation means push_back never reallocates.
    // Reallocation would leave the pparamdescex pointers set in earlier iterations dangling.
    block->defaults.reserve(names.size());
    // Names and parameters are paired by position; anything past the shorter of the two lists is
    // ignored.
    for (size_t i = 0; i < names.size() && i < block->params.size(); ++i) {
        if (!names[i].optional) continue;
        ELEMDESC& p = block->params[i];
        p.paramdesc.wParamFlags |= PARAMFLAG_FOPT;
        // An optional parameter with no default text gets PARAMFLAG_FOPT only, without
        // PARAMFLAG_FHASDEFAULT.
        if (names[i].defaultValue.empty()) continue;
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = AllocAnsi(names[i].defaultValue.c_str());
        PARAMDESCEX ex{sizeof(PARAMDESCEX), {}};
        VariantInit(&ex.varDefaultValue);
        // BYREF is stripped, so an optional VT_I4|VT_BYREF parameter with default "5" gets VT_I4
        // 5. A VT_VARIANT parameter keeps the text as a BSTR.
        const VARTYPE type = VARTYPE(p.tdesc.vt & ~VT_BYREF);
        const HRESULT hr = type == VT_VARIANT ? VariantCopy(&ex.varDefaultValue, &text)
                                              : VariantChangeType(&ex.varDefaultValue, &text, 0, type);
        VariantClear(&text);
        // When the text does not convert (for example "abc" for a VT_I4), the parameter stays
        // optional without a default instead of failing the whole description.
        if (FAILED(hr)) continue;
        block->defaults.push_back(ex);
        p.paramdesc.wParamFlags |= PARAMFLAG_FHASDEFAULT;
        p.paramdesc.pparamdescex = &block->defaults.back();
    }
}

class TypeLib;

// The type info of one interface or coclass of a library.
class TypeInfo final : public SimpleUnknown<TypeInfo, ITypeInfo> {
public:
    TypeInfo(TypeLib* lib, UINT index);
    ~TypeInfo();

    HRESULT GetTypeAttr(TYPEATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
    HRESULT GetVarDesc(UINT, VARDESC** desc) override {
        if (desc) *desc = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
    // Only interfaces answer; a coclass has no member table here, so it returns E_NOTIMPL. The
    // lookup runs over the interface's dispatch table.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (!interface_) return E_NOTIMPL;
        return DispatchGetIDsOfNames(Members(), GUID_NULL, names, count, ids);
    }
    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        if (!interface_) return E_NOTIMPL;
        // The instance pointer is used as an IDispatch*, so it must point at one. The call goes
        // straight to its Invoke with a zero LCID.
        if (!instance) return E_INVALIDARG;
        return static_cast<IDispatch*>(instance)->Invoke(memid, GUID_NULL, 0, flags, params, result, excep, argErr);
    }
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override;
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Only a coclass can create, through its CLSID in-process; outer is passed on for
        // aggregation.
        if (!coclass_) return TYPE_E_ELEMENTNOTFOUND;
        return CoCreateInstance(*coclass_->clsid, outer, CLSCTX_INPROC_SERVER, riid, ppv);
    }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        if (mops) *mops = nullptr;
        return S_OK;
    }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    // Pairs with the plain new in GetTypeAttr.
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    // Accepts only pointers handed out by GetFuncDesc, which are the start of a FuncDescBlock.
    void ReleaseFuncDesc(FUNCDESC* desc) override { delete reinterpret_cast<FuncDescBlock*>(desc); }
    void ReleaseVarDesc(VARDESC*) override {}

private:
    // Returns an empty table for a coclass, and for an interface that declares no members
    // function.
    DispTable Members() const { return interface_ && interface_->members ? interface_->members() : DispTable(); }
    // A property's get and put share a DISPID, so the first entry in table order is the one found.
    const DispEntry* FindMember(MEMBERID memid) const {
        for (const DispEntry& e : Members())
            if (e.id == memid) return &e;
        return nullptr;
    }
    // The parameter names of a member: its entry's, or those of the entry
    // under the same DISPID that names them (a property's get and put).
    const char* NamesOf(const DispEntry& entry) const {
        if (entry.params) return entry.params;
        for (const DispEntry& e : Members())
            if (e.id == entry.id && e.params) return e.params;
        return nullptr;
    }
    // The coclass's implemented interfaces: the default, then the source.
    UINT ImplCount() const { return coclass_ ? (coclass_->defaultInterface ? 1 : 0) + (coclass_->source ? 1 : 0) : 0; }
    // With both interfaces present, index 0 is the default and index 1 is the source. With only a
    // source, index 0 is the source.
    const IID* Impl(UINT index) const {
        if (index >= ImplCount()) return nullptr;
        return coclass_->defaultInterface && index == 0 ? coclass_->defaultInterface : coclass_->source;
    }

    // Holds a reference on the library: AddRef in the constructor and Release in the destructor.
    // That also keeps the library's module hold alive.
    TypeLib* lib_;
    // An index in the library's combined numbering, with interfaces first and coclasses after
    // them.
    UINT index_;
    // Exactly one of these two pointers is set, chosen by the index in the constructor.
    const TypeLibInterface* interface_ = nullptr;
    const TypeLibCoClass* coclass_ = nullptr;
};

class TypeLib final : public SimpleUnknown<TypeLib, ITypeLib> {
public:
    // Only a reference to the declaration is kept, so the TypeLibrary must outlive this object;
    // the module hold keeps its module loaded.
    TypeLib(const TypeLibrary& library, ModuleLock* module) : library_(library), hold_(module) {}

    const TypeLibrary& Library() const { return library_; }
    // With 2 interfaces and 1 coclass, indexes 0 and 1 are the interfaces and index 2 is the
    // coclass.
    UINT Count() const { return UINT(library_.interfaces.size() + library_.coclasses.size()); }
    // The index of the interface or coclass with that GUID; -1 when none.
    int IndexOf(REFGUID guid) const {
        for (size_t i = 0; i < library_.interfaces.size(); ++i)
            if (*library_.interfaces[i].iid == guid) return int(i);
        for (size_t i = 0; i < library_.coclasses.size(); ++i)
            if (*library_.coclasses[i].clsid == guid) return int(library_.interfaces.size() + i);
        return -1;
    }

    UINT GetTypeInfoCount() override { return Count(); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index >= Count()) return TYPE_E_ELEMENTNOTFOUND;
        *info = new (std::nothrow) TypeInfo(this, index);
        return *info ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_POINTER;
        if (index >= Count()) return TYPE_E_ELEMENTNOTFOUND;
        // Indexes at or past the interface count are coclasses. A Custom interface reports
        // TKIND_INTERFACE, and any other kind reports TKIND_DISPATCH.
        if (index >= library_.interfaces.size())
            *kind = TKIND_COCLASS;
        else
            *kind = library_.interfaces[index].kind == InterfaceKind::Custom ? TKIND_INTERFACE : TKIND_DISPATCH;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        const int index = IndexOf(guid);
        return index < 0 ? TYPE_E_ELEMENTNOTFOUND : GetTypeInfo(UINT(index), info);
    }
    HRESULT GetLibAttr(TLIBATTR** attr) override {
        if (!attr) return E_POINTER;
        *attr = new (std::nothrow) TLIBATTR{*library_.libid, 0, SYS_WIN64, library_.major, library_.minor, 0};
        return *attr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeComp(ITypeComp** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) override {
        if (context) *context = 0;
        SetOut(file, nullptr);
        // Index -1 means the library itself. Any other index is answered by that type's own
        // MEMBERID_NIL documentation.
        if (index == -1) {
            SetOut(name, library_.name);
            SetOut(doc, library_.help);
            return S_OK;
        }
        ComPtr<ITypeInfo> info;
        // A negative index other than -1 becomes a large UINT, so -2 becomes 0xFFFFFFFE. That
        // fails the count check and returns TYPE_E_ELEMENTNOTFOUND.
        if (HRESULT hr = GetTypeInfo(UINT(index), info.put()); FAILED(hr)) return hr;
        return info->GetDocumentation(MEMBERID_NIL, name, doc, context, file);
    }
    // Matches type names only, never member names; the hash argument is ignored.
    HRESULT IsName(LPOLESTR text, ULONG, BOOL* found) override {
        if (!text || !found) return E_INVALIDARG;
        *found = FindType(text) >= 0;
        return S_OK;
    }
    HRESULT FindName(LPOLESTR text, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* count) override {
        if (!text || !infos || !ids || !count) return E_INVALIDARG;
        // At most one match is returned whatever capacity *count offers. A count of 0 skips the
        // search and stays 0.
        const int index = *count > 0 ? FindType(text) : -1;
        *count = 0;
        if (index < 0) return S_OK;
        if (HRESULT hr = GetTypeInfo(UINT(index), &infos[0]); FAILED(hr)) return hr;
        // MEMBERID_NIL marks that the name matched the type itself rather than a member.
        ids[0] = MEMBERID_NIL;
        *count = 1;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

private:
    // The index of the interface or coclass of that name (without regard to case); -1 when none.
    int FindType(LPOLESTR text) const {
        // The text is converted to ANSI so it can be compared with the declared names
        // case-insensitively.
        const std::string wanted = Utf16ToAnsi(std::u16string_view(text));
        for (size_t i = 0; i < library_.interfaces.size(); ++i)
            if (AnsiCompareNoCase(wanted, library_.interfaces[i].name) == 0) return int(i);
        for (size_t i = 0; i < library_.coclasses.size(); ++i)
            if (AnsiCompareNoCase(wanted, library_.coclasses[i].name) == 0)
                return int(library_.interfaces.size() + i);
        return -1;
    }

    const TypeLibrary& library_;
    ModuleHold hold_;
};

// The index must be below the library's Count; GetTypeInfo checks this before constructing.
TypeInfo::TypeInfo(TypeLib* lib, UINT index) : lib_(lib), index_(index) {
    lib_->AddRef();
    const TypeLibrary& l = lib_->Library();
    if (index < l.interfaces.size())
        interface_ = &l.interfaces[index];
    else
        coclass_ = &l.coclasses[index - l.interfaces.size()];
}

TypeInfo::~TypeInfo() { lib_->Release(); }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** out) {
    if (!out) return E_POINTER;
    // Value-initialised, so every field not set below (the LCID, cVars, and cImplTypes of an
    // interface) stays 0.
    auto* attr = new (std::nothrow) TYPEATTR{};
    if (!attr) return E_OUTOFMEMORY;
    const TypeLibrary& l = lib_->Library();
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->wMajorVerNum = l.major;
    attr->wMinorVerNum = l.minor;
    attr->cbAlignment = sizeof(void*);
    if (interface_) {
        const bool custom = interface_->kind == InterfaceKind::Custom;
        attr->guid = *interface_->iid;
        attr->typekind = custom ? TKIND_INTERFACE : TKIND_DISPATCH;
        // cFuncs is the member table's size truncated to a WORD, matching the index range
        // GetFuncDesc accepts.
        attr->cFuncs = WORD(Members().size());
        // With 8-byte pointers this gives 24 bytes for a custom interface and 56 for a dispatch or
        // dual one.
        attr->cbSizeVft = WORD((custom ? kUnknownSlots : kDispatchSlots) * sizeof(void*));
        // A dual interface ends up with both TYPEFLAG_FDISPATCHABLE and TYPEFLAG_FDUAL; a custom
        // interface gets neither.
        if (!custom) attr->wTypeFlags = TYPEFLAG_FDISPATCHABLE;
        if (interface_->kind == InterfaceKind::Dual) attr->wTypeFlags |= TYPEFLAG_FDUAL;
    } else {
        attr->guid = *coclass_->clsid;
        attr->typekind = TKIND_COCLASS;
        attr->cImplTypes = WORD(ImplCount());
        // Every coclass is marked creatable; TYPEFLAG_FCONTROL is added when the declaration says
        // it is a control.
        attr->wTypeFlags = TYPEFLAG_FCANCREATE | (coclass_->control ? TYPEFLAG_FCONTROL : 0);
    }
    *out = attr;
    return S_OK;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const DispTable members = Members();
    if (index >= members.size()) return TYPE_E_ELEMENTNOTFOUND;
    const DispEntry& e = members[index];
    auto block = std::make_unique<FuncDescBlock>();
    FUNCDESC& d = block->desc;
    d.memid = e.id;
    d.funckind = FUNC_DISPATCH;
    d.invkind = KindOf(e.flags);
    d.callconv = CC_STDCALL;
    // The offset is the member's table index times the pointer size, so index 2 gives 16 with
    // 8-byte pointers.
    d.oVft = SHORT(index * sizeof(void*));
    // With a signature, parameters come from its types, and a VT_EMPTY result is reported as
    // VT_VOID. Without one, there are no parameters, cParamsOpt is -1, and the result is
    // VT_VARIANT.
    if (const DispSignature* s = e.thunk.signature) {
        for (VARTYPE vt : s->params) block->params.push_back(ParamDesc(vt));
        // NamesOf lets a property put that carries no names borrow its get's parameter names, so
        // optional flags line up with the same parameters.
        DescribeOptional(ParseDispParams(NamesOf(e)), block.get());
        d.elemdescFunc.tdesc.vt = s->result == VT_EMPTY ? VARTYPE(VT_VOID) : s->result;
    } else {
        d.cParamsOpt = -1;  // any arguments
        d.elemdescFunc.tdesc.vt = VT_VARIANT;
    }
    d.cParams = SHORT(block->params.size());
    // Left null for no parameters, so nothing points into an empty vector.
    d.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
    *out = &block.release()->desc;
    return S_OK;
}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    const DispEntry* e = FindMember(memid);
    if (!e) return TYPE_E_ELEMENTNOTFOUND;
    // A zero max returns S_OK with a count of 0 once the member is known to exist.
    if (max == 0) return S_OK;
    names[(*count)++] = AllocAnsi(e->name);
    // The parameter names of the entry under that DISPID that names them.
    for (const DispEntry& other : Members())
        if (other.id == memid && other.params) e = &other;
    // The member's name fills slot 0 and parameters follow until max is reached. With max 3 and
    // four parameters, the count is 3.
    for (const std::string& p : reg::SplitParamNames(e->params)) {
        if (*count >= max) break;
        names[(*count)++] = AllocAnsi(p.c_str());
    }
    return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
    if (!ref) return E_POINTER;
    const IID* iid = Impl(index);
    // The HREFTYPE is the implemented interface's index in this library. An interface the library
    // does not declare gives TYPE_E_ELEMENTNOTFOUND.
    const int target = iid ? lib_->IndexOf(*iid) : -1;
    if (target < 0) return TYPE_E_ELEMENTNOTFOUND;
    *ref = HREFTYPE(target);
    return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* flags) {
    if (!flags) return E_POINTER;
    const IID* iid = Impl(index);
    if (!iid) return TYPE_E_ELEMENTNOTFOUND;
    *flags = IMPLTYPEFLAG_FDEFAULT | (iid == coclass_->source ? IMPLTYPEFLAG_FSOURCE : 0);
    return S_OK;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context, BSTR* file) {
    if (context) *context = 0;
    SetOut(file, nullptr);
    if (memid == MEMBERID_NIL) {
        // The constructor always sets one of interface_ or coclass_, so the type's own name and
        // help come from whichever it is.
        SetOut(name, interface_ ? interface_->name : coclass_->name);
        SetOut(doc, interface_ ? interface_->help : coclass_->help);
        return S_OK;
    }
    const DispEntry* e = FindMember(memid);
    if (!e) return TYPE_E_ELEMENTNOTFOUND;
    SetOut(name, e->name);
    // Members have a name but no documentation string.
    SetOut(doc, nullptr);
    return S_OK;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // The reference is the library index produced by GetRefTypeOfImplType, so it maps straight
    // back to a type info.
    return lib_->GetTypeInfo(UINT(ref), info);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (!lib) return E_POINTER;
    *lib = lib_;
    lib_->AddRef();
    if (index) *index = index_;
    return S_OK;
}

std::string LibraryKey(const TypeLibrary& library) { return reg::TypeLibKey(*library.libid); }
std::string VersionName(WORD major, WORD minor) { return reg::TypeLibVersion(major, minor); }

}  // namespace

// Runs the same search as TypeLib::IndexOf, but directly over the declaration and without building
// an object.
bool LibraryDeclares(const TypeLibrary& library, REFGUID guid) {
    for (const TypeLibInterface& i : library.interfaces)
        if (*i.iid == guid) return true;
    for (const TypeLibCoClass& c : library.coclasses)
        if (*c.clsid == guid) return true;
    return false;
}

HRESULT CreateTypeLib(const TypeLibrary& library, ModuleLock* module, ITypeLib** lib) {
    if (!lib) return E_POINTER;
    *lib = new (std::nothrow) TypeLib(library, module);
    return *lib ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetLibraryTypeInfo(const TypeLibrary& library, REFGUID guid, ModuleLock* module, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // The library is temporary, but the type info it returns holds its own reference, so releasing
    // lib here does not destroy it.
    ComPtr<ITypeLib> lib;
    if (HRESULT hr = CreateTypeLib(library, module, lib.put()); FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(guid, info);
}

namespace reg {

bool AddTypeLibrary(RegistryTransaction& batch, const TypeLibrary& library, const std::string& file) {
    // The help folder keeps its trailing separator, so "/opt/x/lib.so" gives "/opt/x/". A name
    // with no separator gives an empty folder.
    const size_t slash = file.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    const std::string key = LibraryKey(library) + "\\" + VersionName(library.major, library.minor);
    // The writes go into the batch in order, and && stops at the first failure. Nothing reaches
    // the registry until the caller commits.
    return WriteClassesRootKey(batch, key, library.help ? library.help : "") &&
           WriteClassesRootKey(batch, key + "\\0\\linux", file.c_str()) &&
           WriteClassesRootKey(batch, key + "\\FLAGS", "0") && WriteClassesRootKey(batch, key + "\\HELPDIR", folder.c_str());
}

bool RemoveTypeLibrary(RegistryTransaction& batch, const TypeLibrary& library) {
    const std::string libKey = LibraryKey(library);
    // The version's whole tree goes first, and a failure there fails the removal.
    if (!RemoveClassesRootTree(batch, libKey + "\\" + VersionName(library.major, library.minor))) return false;
    // The LIBID's key goes only when no other version is left under it.
    const LONG r = batch.DeleteKey(HKEY_CLASSES_ROOT, libKey.c_str());
    // Success, not-found and access-denied are all accepted as a finished removal of the LIBID
    // key.
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND || r == ERROR_ACCESS_DENIED;
}

}  // namespace reg

HRESULT RegisterTypeLibrary(const TypeLibrary& library, const void* addressInLibrary) {
    std::string file;
    // Finds the path of the module containing that address; without it nothing is written.
    if (!reg::ModulePathOf(addressInLibrary, &file)) return SELFREG_E_TYPELIB;
    RegistryTransaction batch;
    // The batch is committed only after every key has been queued.
    if (!reg::AddTypeLibrary(batch, library, file) || batch.Commit() != ERROR_SUCCESS) return SELFREG_E_TYPELIB;
    return S_OK;
}

HRESULT UnregisterTypeLibrary(const TypeLibrary& library) {
    RegistryTransaction batch;
    if (!reg::RemoveTypeLibrary(batch, library) || batch.Commit() != ERROR_SUCCESS) return SELFREG_E_TYPELIB;
    return S_OK;
}

// The classes, their control keys and the library in one batch: a server
// is registered whole or not at all, and so it is unregistered.
HRESULT RegisterLibraryServer(std::span<const ServerClass> classes, std::span<const ControlClass> controls,
                              const TypeLibrary& library, const void* addressInLibrary) {
    std::string file;
    if (!reg::ModulePathOf(addressInLibrary, &file)) return SELFREG_E_CLASS;
    RegistryTransaction batch;
    // Class and control failures report SELFREG_E_CLASS and the library reports SELFREG_E_TYPELIB.
    // The commit's own result comes from CommitRegistration.
    if (!reg::AddServerClasses(batch, classes, file) || !reg::AddControlClasses(batch, controls, file))
        return SELFREG_E_CLASS;
    if (!reg::AddTypeLibrary(batch, library, file)) return SELFREG_E_TYPELIB;
    return reg::CommitRegistration(batch);
}

HRESULT UnregisterLibraryServer(std::span<const ServerClass> classes, const TypeLibrary& library) {
    RegistryTransaction batch;
    // The library's keys are queued for removal before the classes, and either failure returns
    // before anything is committed.
    if (!reg::RemoveTypeLibrary(batch, library)) return SELFREG_E_TYPELIB;
    if (!reg::RemoveServerClasses(batch, classes)) return SELFREG_E_CLASS;
    return reg::CommitRegistration(batch);
}

}  // namespace zl
