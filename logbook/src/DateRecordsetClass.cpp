// The DateRecordset COM class and its dispatch table.
#include "DateRecordsetClass.h"

#include "platform/com_call.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace logbook {

// Passes the SQL text through the plain ANSI conversion and the path through the path conversion,
// then hands both and the date to the DayStore.
HRESULT CDateRecordset::Open(BSTR bstrSQL, BSTR bstrPath, double dblDateStamp) {
    return zl::ComCall([&] { return store_.Open(zl::BstrToAnsi(bstrSQL), zl::BstrPathToAnsi(bstrPath), dblDateStamp); });
}

// Takes two or three arguments: SQL, path, and an optional date. A third argument marked VT_ERROR,
// the usual IDispatch mark of an omitted optional argument, leaves the date at 0.0 as if it were
// absent. The first conversion that fails returns its error, and Open is not called.
HRESULT CDateRecordset::OpenThunk(void* self, zl::DispCall& call) {
    if (call.Count() < 2 || call.Count() > 3) return DISP_E_BADPARAMCOUNT;
    BSTR sql = nullptr, path = nullptr;
    double date = 0.0;
    HRESULT hr = call.GetBstr(0, &sql);
    if (SUCCEEDED(hr)) hr = call.GetBstr(1, &path);
    if (SUCCEEDED(hr) && call.Count() == 3 && call.Raw(2)->vt != VT_ERROR) hr = call.GetDouble(2, &date);
    if (FAILED(hr)) return hr;
    return static_cast<CDateRecordset*>(self)->Open(sql, path, date);
}

// DISPIDs run from 1 to 22. DateStamp and WriteAndFlush each take one DISPID twice, once for get
// and once for put. GetBeginOfFile and IsEndOfFile reach the same store calls as GetBOF and
// GetEOF. The "?" on dblDateStamp goes with the optional third argument that OpenThunk handles.
zl::DispTable CDateRecordset::DispatchTable() {
    using C = CDateRecordset;
    static const zl::DispEntry table[] = {
        {"Open", 1, DISPATCH_METHOD, zl::DispThunkWith<VT_EMPTY, VT_BSTR, VT_BSTR, VT_R8>(&C::OpenThunk),
         "bstrSQL,bstrPath,dblDateStamp?"},
        {"Close", 2, DISPATCH_METHOD, zl::DispMethod<&C::Close>()},
        {"Requery", 3, DISPATCH_METHOD, zl::DispMethod<&C::Requery>()},
        {"IsOpened", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_IsOpened>()},
        {"DateStamp", 5, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_DateStamp>()},
        {"DateStamp", 5, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_DateStamp>()},
        {"RecordsCount", 6, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_RecordsCount>()},
        {"AddNew", 7, DISPATCH_METHOD, zl::DispMethod<&C::AddNew>()},
        {"PutValue", 8, DISPATCH_METHOD, zl::DispMethod<&C::PutValue>(), "Field,Value"},
        {"Update", 9, DISPATCH_METHOD, zl::DispMethod<&C::Update>()},
        {"CancelUpdate", 10, DISPATCH_METHOD, zl::DispMethod<&C::CancelUpdate>()},
        {"GetValue", 11, DISPATCH_METHOD, zl::DispMethod<&C::GetValue>(), "Field"},
        {"Move", 12, DISPATCH_METHOD, zl::DispMethod<&C::Move>(), "nNumRecord"},
        {"MoveFirst", 13, DISPATCH_METHOD, zl::DispMethod<&C::MoveFirst>()},
        {"MoveLast", 14, DISPATCH_METHOD, zl::DispMethod<&C::MoveLast>()},
        {"MoveNext", 15, DISPATCH_METHOD, zl::DispMethod<&C::MoveNext>()},
        {"MovePrevious", 16, DISPATCH_METHOD, zl::DispMethod<&C::MovePrevious>()},
        {"GetBOF", 17, DISPATCH_METHOD, zl::DispMethod<&C::GetBOF>()},
        {"GetBeginOfFile", 18, DISPATCH_METHOD, zl::DispMethod<&C::GetBeginOfFile>()},
        {"GetEOF", 19, DISPATCH_METHOD, zl::DispMethod<&C::GetEOF>()},
        {"IsEndOfFile", 20, DISPATCH_METHOD, zl::DispMethod<&C::IsEndOfFile>()},
        {"RemoveAll", 21, DISPATCH_METHOD, zl::DispMethod<&C::RemoveAll>()},
        {"WriteAndFlush", 22, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_WriteAndFlush>()},
        {"WriteAndFlush", 22, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_WriteAndFlush>()},
    };
    // The table is static, so the DispTable made from it stays valid for the life of the program.
    return table;
}

}  // namespace logbook
