// IDispatch of the recordset, its fields collection and a field: what a
// script reads and walks (a recordset handed to it by a component it
// automates).  Objects come back as IDispatch; a recordset's Fields with an
// argument is the field of that index or name, as a script's rs.Fields(0)
// and rs("Name") ask for it.
#include "ado_internal.h"

#include "platform/com_ptr.h"

namespace zl::ado::detail {
namespace {

// DISPIDs of the members scripts use; 0 is each object's default member.
enum : DISPID {
    kRecordsetFields = DISPID_VALUE,
    kRecordsetBOF = 1,
    kRecordsetEOF = 2,
    kRecordsetMoveFirst = 3,
    kRecordsetMoveNext = 4,
    kRecordsetMovePrevious = 5,
    kRecordsetMoveLast = 6,
    kRecordsetRecordCount = 7,
    kFieldsItem = DISPID_VALUE,
    kFieldsCount = 1,
    kFieldValue = DISPID_VALUE,
    kFieldName = 1,
};

// Puts `object` into the call's result as VT_DISPATCH (nothing when the
// caller wants no result).
HRESULT ReturnDispatch(DispCall& call, IUnknown* object) {
    IDispatch* d = nullptr;
    if (!object || FAILED(object->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&d)))) return E_NOINTERFACE;
    if (!call.Result()) {
        d->Release();
        return S_OK;
    }
    call.Result()->vt = VT_DISPATCH;
    call.Result()->pdispVal = d;
    return S_OK;
}

HRESULT FieldOf(Fields* fields, DispCall& call, UINT i) {
    VARIANT* index = nullptr;
    if (HRESULT hr = call.GetVariant(i, &index); FAILED(hr)) return hr;
    ComPtr<Field> field;
    if (HRESULT hr = fields->get_Item(*index, field.put()); FAILED(hr)) return hr;
    return ReturnDispatch(call, field.get());
}

HRESULT RecordsetFieldsThunk(void* self, DispCall& call) {
    if (call.Count() > 1) return DISP_E_BADPARAMCOUNT;
    ComPtr<Fields> fields;
    if (HRESULT hr = static_cast<RecordsetImpl*>(self)->get_Fields(fields.put()); FAILED(hr)) return hr;
    if (call.Count() == 1) return FieldOf(fields.get(), call, 0);
    return ReturnDispatch(call, fields.get());
}

HRESULT FieldsItemThunk(void* self, DispCall& call) {
    if (HRESULT hr = call.Expect(1); FAILED(hr)) return hr;
    return FieldOf(static_cast<FieldsImpl*>(self), call, 0);
}

}  // namespace

DispTable RecordsetImpl::DispatchTable() {
    constexpr WORD get = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
    static const DispEntry table[] = {
        {"Fields", kRecordsetFields, get, DispThunkWith<VT_DISPATCH, VT_VARIANT>(&RecordsetFieldsThunk), "Index?"},
        {"BOF", kRecordsetBOF, DISPATCH_PROPERTYGET, DispMethod<&RecordsetImpl::get_BOF>()},
        {"EOF", kRecordsetEOF, DISPATCH_PROPERTYGET, DispMethod<&RecordsetImpl::get_EOF>()},
        {"MoveFirst", kRecordsetMoveFirst, DISPATCH_METHOD, DispMethod<&RecordsetImpl::MoveFirst>()},
        {"MoveNext", kRecordsetMoveNext, DISPATCH_METHOD, DispMethod<&RecordsetImpl::MoveNext>()},
        {"MovePrevious", kRecordsetMovePrevious, DISPATCH_METHOD, DispMethod<&RecordsetImpl::MovePrevious>()},
        {"MoveLast", kRecordsetMoveLast, DISPATCH_METHOD, DispMethod<&RecordsetImpl::MoveLast>()},
        {"RecordCount", kRecordsetRecordCount, DISPATCH_PROPERTYGET, DispMethod<&RecordsetImpl::get_RecordCount>()},
    };
    return table;
}

DispTable FieldsImpl::DispatchTable() {
    constexpr WORD get = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
    static const DispEntry table[] = {
        {"Item", kFieldsItem, get, DispThunkWith<VT_DISPATCH, VT_VARIANT>(&FieldsItemThunk), "Index"},
        {"Count", kFieldsCount, DISPATCH_PROPERTYGET, DispMethod<&FieldsImpl::get_Count>()},
    };
    return table;
}

DispTable FieldImpl::DispatchTable() {
    static const DispEntry table[] = {
        {"Value", kFieldValue, DISPATCH_PROPERTYGET, DispMethod<&FieldImpl::get_Value>()},
        {"Value", kFieldValue, DISPATCH_PROPERTYPUT, DispMethod<&FieldImpl::put_Value>()},
        {"Name", kFieldName, DISPATCH_PROPERTYGET, DispMethod<&FieldImpl::get_Name>()},
    };
    return table;
}

}  // namespace zl::ado::detail
