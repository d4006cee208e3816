// Type libraries as a host reads them from the registry: the version a
// request is answered with, the names of types, members and parameters, the
// DISPIDs of named parameters and the types of parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/testserver.h"
#include "platform/com_ptr.h"
#include "platform/comrt.h"
#include "platform/dispatch.h"
#include "platform/owners.h"
#include "platform/typelib.h"
#include "testsupport/type_library.h"

namespace {

// Each test runs in its own single-threaded apartment, entered in SetUp and left in TearDown;
// CalcInfo and Names are helpers the tests share.
class TypeLibTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
    // Loads the registered library at version 1.0 and returns ITestCalc's type information, or an
    // empty pointer if a step fails, so the caller's ASSERT_TRUE stops the test.
    ComPtr<ITypeInfo> CalcInfo() {
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 0, 0, lib.put()), S_OK);
        ComPtr<ITypeInfo> info;
        if (lib) { EXPECT_EQ(lib->GetTypeInfoOfGuid(ITestCalc::iid, info.put()), S_OK); }
        return info;
    }
    // Returns the member's name followed by its parameter names, at most 8 of them; each BSTR is
    // freed once it has been converted.
    static std::vector<std::string> Names(ITypeInfo* info, MEMBERID id) {
        BSTR names[8] = {};
        UINT count = 0;
        EXPECT_EQ(info->GetNames(id, names, 8, &count), S_OK);
        std::vector<std::string> out;
        for (UINT i = 0; i < count; ++i) {
            out.push_back(zl::BstrToUtf8(names[i]));
            SysFreeString(names[i]);
        }
        return out;
    }
};

// A request is answered by the registered version of its major number with
// at least its minor one.
TEST_F(TypeLibTest, TheRegisteredVersionAnswersRequestsItSatisfies) {
    zltest::RegisteredServer server("zltestserver");
    ASSERT_EQ(server.Registered(), S_OK);
    // The registered version is 1.2, as the attribute checks show: 1.0 and 1.2 are answered, 1.3
    // asks for a newer minor, and 2.0 and 0.9 ask for another major.
    const struct {
        WORD major, minor;
        HRESULT hr;
    } cases[] = {{1, 0, S_OK}, {1, 2, S_OK}, {1, 3, TYPE_E_LIBNOTREGISTERED}, {2, 0, TYPE_E_LIBNOTREGISTERED},
                 {0, 9, TYPE_E_LIBNOTREGISTERED}};
    for (const auto& c : cases) {
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(LIBID_TestServer, c.major, c.minor, 0, lib.put()), c.hr) << c.major << "." << c.minor;
        // Only a load that succeeded has attributes to check.
        if (!lib) continue;
        TLIBATTR* attr = nullptr;
        ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
        // Whatever version was asked for, the library that answers is 1.2.
        EXPECT_EQ(attr->wMajorVerNum, 1);
        EXPECT_EQ(attr->wMinorVerNum, 2);
        lib->ReleaseTLibAttr(attr);
    }
}

TEST_F(TypeLibTest, TypesMembersAndParametersAreNamed) {
    zltest::RegisteredServer server("zltestserver");
    ASSERT_EQ(server.Registered(), S_OK);
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 0, 0, lib.put()), S_OK);
    BSTR name = nullptr, help = nullptr;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(zl::BstrToUtf8(name) + "|" + zl::BstrToUtf8(help), "ZlTestLib|ZlTest 1.2 Type Library");
    SysFreeString(name);
    SysFreeString(help);
    zltest::ExpectLibraryDeclares(LIBID_TestServer, {{&CLSID_TestCalc, "TestCalc", zltest::Declared::CoClass},
                                                     {&ITestCalc::iid, "ITestCalc", zltest::Declared::Dual}});
    ComPtr<ITypeInfo> info = CalcInfo();
    ASSERT_TRUE(info);
    // Member id 1 is Add with parameters a and b; id 2 is Scale with value and half.
    EXPECT_EQ(Names(info.get(), 1), (std::vector<std::string>{"Add", "a", "b"}));
    EXPECT_EQ(Names(info.get(), 2), (std::vector<std::string>{"Scale", "value", "half"}));
}

// Named parameters get their positions as DISPIDs, from the library and from
// the object alike, and a call by those names reaches the member.
TEST_F(TypeLibTest, NamedParametersHaveTheirPositionsAsDispids) {
    zltest::RegisteredServer server("zltestserver");
    ASSERT_EQ(server.Registered(), S_OK);
    ComPtr<ITypeInfo> info = CalcInfo();
    ASSERT_TRUE(info);
    ComPtr<IDispatch> calc;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, calc.put_void()), S_OK);
    // The names are spelled in mixed case and the lookup ignores case; the member name comes
    // first, followed by its parameters.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"scale"), const_cast<LPOLESTR>(u"HALF"),
                        const_cast<LPOLESTR>(u"Value")};
    MEMBERID fromLibrary[3] = {};
    DISPID fromObject[3] = {};
    // The library's lookup and the object's must give the same ids, which the loop below compares
    // one by one.
    ASSERT_EQ(info->GetIDsOfNames(names, 3, fromLibrary), S_OK);
    ASSERT_EQ(calc->GetIDsOfNames(GUID_NULL, names, 3, 0, fromObject), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fromLibrary[i], fromObject[i]) << i;
    // Scale keeps its member DISPID 2, and each parameter gets its position: half is 1, value is
    // 0.
    EXPECT_EQ(fromObject[0], 2);
    EXPECT_EQ(fromObject[1], 1);
    EXPECT_EQ(fromObject[2], 0);
    // factor is not a parameter of Scale, so the whole lookup fails with DISP_E_UNKNOWNNAME.
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Scale"), const_cast<LPOLESTR>(u"factor")};
    EXPECT_EQ(info->GetIDsOfNames(unknown, 2, fromLibrary), DISP_E_UNKNOWNNAME);

    // Scale(half:="True", value:=10), the names in the other order.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // Named arguments pair args[i] with named[i]: args[0] goes to half (id 1) and args[1] to value
    // (id 0).
    args[0].vt = VT_BSTR;
    // half is given as the string "True" and value as a 2-byte integer, so the call has to convert
    // both to the declared VT_BOOL and VT_I4.
    args[0].bstrVal = SysAllocString(u"True");
    args[1].vt = VT_I2;
    args[1].iVal = 10;
    DISPID named[2] = {fromObject[1], fromObject[2]};
    // Two arguments, both of them named.
    DISPPARAMS params{args, named, 2, 2};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(calc->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    // Scale with value 10 and half true returns 5.
    EXPECT_EQ(result.lVal, 5);
    // Only the BSTR argument owns memory; the result is VT_I4 and needs no clearing.
    VariantClear(&args[0]);
}

// The class names its library: its IDispatch hands out the interface's type
// information, and a flag parameter is described as BOOL.
TEST_F(TypeLibTest, TheObjectHandsOutItsTypeInformation) {
    zltest::RegisteredServer server("zltestserver");
    ASSERT_EQ(server.Registered(), S_OK);
    ComPtr<IDispatch> calc;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, calc.put_void()), S_OK);
    UINT count = 0;
    // The object reports one type information, and index 0 is the interface ITestCalc.
    ASSERT_EQ(calc->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(calc->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, ITestCalc::iid);
    const UINT functions = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    bool seen = false;
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        // Member id 2 is Scale; its parameters are described as VT_I4 and VT_BOOL, the types
        // Invoke converted to in the named-parameter test.
        if (f->memid == 2) {
            seen = true;
            ASSERT_EQ(f->cParams, 2);
            EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_I4);
            EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, VT_BOOL);
        }
        // Each description is released within its own iteration.
        info->ReleaseFuncDesc(f);
    }
    EXPECT_TRUE(seen);
}

}  // namespace

namespace {

// A library declared in the test itself: its one member marks a parameter
// optional ("?") and gives two defaults ("=value") of different types.
struct Marked {
    // Nothing in this test calls the thunk; the table is used only to build type information.
    static HRESULT Thunk(void*, zl::DispCall&) { return S_OK; }
    // Five types are listed for four parameters, and the first, VT_EMPTY, is not one of them; the
    // spec string names the four parameters with their marks.
    static zl::DispTable Table() {
        static const zl::DispEntry table[] = {
            {"Open", 1, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_R8, VT_I4, VT_VARIANT>(&Thunk),
             "path,date?,count=12,mode=text"},
        };
        return table;
    }
};
// These identifiers are used only in this test, to build the library and to look up its interface
// by GUID.
const GUID kMarkedLib{0x5E1A0001, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const IID kMarkedIid{0x5E1A0002, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Optional parameters are flagged, those with a default carry it in the
// parameter's own type; the names read back and are found without the marks.
TEST(TypeLibParameters, OptionalParametersAndDefaultsAreDescribed) {
    // The library is described in static tables and built in memory by CreateTypeLib.
    static const zl::TypeLibInterface interfaces[] = {
        {&kMarkedIid, "IMarked", nullptr, zl::InterfaceKind::Dual, &Marked::Table}};
    static const zl::TypeLibrary library{&kMarkedLib, "MarkedLib", 1, 0, nullptr, interfaces, {}};
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(zl::CreateTypeLib(library, nullptr, lib.put()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kMarkedIid, info.put()), S_OK);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &desc), S_OK);
    // Four parameters: path, date, count and mode.
    ASSERT_EQ(desc->cParams, 4);
    const struct {
        USHORT flags;
        VARTYPE defaultType;  // VT_EMPTY: no default
        const char* defaultText;
    } expected[] = {
        {PARAMFLAG_FIN, VT_EMPTY, ""},
        {PARAMFLAG_FIN | PARAMFLAG_FOPT, VT_EMPTY, ""},
        {PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, VT_I4, "12"},
        {PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, VT_BSTR, "text"},
    };
    for (int i = 0; i < 4; ++i) {
        const PARAMDESC& p = desc->lprgelemdescParam[i].paramdesc;
        EXPECT_EQ(p.wParamFlags, expected[i].flags) << i;
        // A parameter with no default must have no PARAMDESCEX at all.
        if (expected[i].defaultType == VT_EMPTY) {
            EXPECT_EQ(p.pparamdescex, nullptr) << i;
            continue;
        }
        ASSERT_NE(p.pparamdescex, nullptr) << i;
        const VARIANT& v = p.pparamdescex->varDefaultValue;
        EXPECT_EQ(v.vt, expected[i].defaultType) << i;
        zl::Variant text;
        // Converting to text lets defaults of any type be compared the same way: 12 reads back as
        // "12".
        ASSERT_EQ(VariantChangeType(text.put(), &v, 0, VT_BSTR), S_OK) << i;
        EXPECT_EQ(zl::BstrToUtf8(text.ptr()->bstrVal), expected[i].defaultText) << i;
    }
    info->ReleaseFuncDesc(desc);

    BSTR names[6] = {};
    UINT count = 0;
    // Id 1 is Open; the names come back without the ? and =value marks.
    ASSERT_EQ(info->GetNames(1, names, 6, &count), S_OK);
    std::vector<std::string> read;
    for (UINT i = 0; i < count; ++i) {
        read.push_back(zl::BstrToUtf8(names[i]));
        SysFreeString(names[i]);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"Open", "path", "date", "count", "mode"}));
    // Copies in std::u16string give GetIDsOfNames the writable LPOLESTR buffers it takes.
    std::u16string wanted[] = {u"open", u"MODE", u"Date"};
    LPOLESTR asked[] = {wanted[0].data(), wanted[1].data(), wanted[2].data()};
    MEMBERID ids[3] = {};
    // Mixed case again; a parameter's id is its position, so MODE is 3 and Date is 1.
    ASSERT_EQ(info->GetIDsOfNames(asked, 3, ids), S_OK);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids[2], 1);
}

}  // namespace
