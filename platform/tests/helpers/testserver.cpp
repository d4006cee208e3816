// A small in-process server for the COM runtime tests: one apartment class
// with a dual interface, registered as "ZlTest.Calc.1" / "ZlTest.Calc", and
// its type library "ZlTestLib" 1.2, which the class names itself.
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "platform/typelib.h"
#include "testserver.h"

namespace {

// Calls arrive either through the vtable or by DISPID through DispatchImpl, which looks the names
// up in DispatchTable. TypeLib describes the same interface and class for registration.
class TestCalc : public zl::ComObject<TestCalc, zl::DispatchImpl<TestCalc, ITestCalc>> {
public:
    static constexpr bool kAggregatable = false;
    // The DISPIDs 1 and 2 match those declared on ITestCalc, and the last field gives the
    // parameter names in call order.
    static zl::DispTable DispatchTable() {
        static const zl::DispEntry table[] = {
            {"Add", 1, DISPATCH_METHOD, zl::DispMethod<&TestCalc::Add>(), "a,b"},
            {"Scale", 2, DISPATCH_METHOD, zl::DispMethod<&TestCalc::Scale>(), "value,half"},
        };
        return table;
    }
    static const zl::TypeLibrary& TypeLib() {
        static const zl::TypeLibInterface interfaces[] = {
            {&ITestCalc::iid, "ITestCalc", "ITestCalc Interface", zl::InterfaceKind::Dual, &DispatchTable},
        };
        static const zl::TypeLibCoClass coclasses[] = {
            {&CLSID_TestCalc, "TestCalc", "TestCalc Class", &ITestCalc::iid, nullptr, false},
        };
        // The version 1.2 matches the one given in the library's description.
        static const zl::TypeLibrary library{&LIBID_TestServer, "ZlTestLib", 1, 2, "ZlTest 1.2 Type Library",
                                             interfaces, coclasses};
        return library;
    }
    // Halving uses integer division, which truncates toward zero: 5 gives 2 and -5 gives -2.
    // Without half, 5 gives 10.
    HRESULT Scale(LONG value, VARIANT_BOOL half, LONG* result) override {
        if (!result) return E_POINTER;
        *result = half ? value / 2 : value * 2;
        return S_OK;
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
};

// The single class gets a versioned ProgID and a version-independent one, apartment threading, and
// a link to the type library.
const zl::ServerClass kClasses[] = {
    {&CLSID_TestCalc, &TestCalc::CreateObject<>, "TestCalc Class", "ZlTest.Calc.1", "ZlTest.Calc", "Apartment",
     &LIBID_TestServer},
};

}  // namespace

ZL_COM_LIBRARY_SERVER_EXPORTS(kClasses, TestCalc::TypeLib())
