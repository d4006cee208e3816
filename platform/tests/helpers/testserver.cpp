// A small in-process server for the COM runtime tests: one apartment class
// with a dual interface, registered as "ZlTest.Calc.1" / "ZlTest.Calc".
#include "platform/comobject.h"
#include "platform/dispatch.h"
#include "testserver.h"

namespace {

class TestCalc : public zl::ComObject<TestCalc, zl::DispatchImpl<TestCalc, ITestCalc>> {
public:
    static constexpr bool kAggregatable = false;
    static zl::DispTable DispatchTable() {
        static const zl::DispEntry table[] = {
            {"Add", 1, DISPATCH_METHOD, zl::DispMethod<&TestCalc::Add>()},
        };
        return table;
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
};

const zl::ServerClass kClasses[] = {
    {&CLSID_TestCalc, &TestCalc::CreateObject<>, "TestCalc Class", "ZlTest.Calc.1", "ZlTest.Calc", "Apartment",
     &LIBID_TestServer},
};

}  // namespace

ZL_COM_SERVER_EXPORTS(kClasses)
