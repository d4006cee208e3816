// CDateRecordset: the COM class DateRecordset, a thin shell over DayStore.
#pragma once

#include <vector>

#include "DayStore.h"
#include "logbook/Journal.h"
#include "logbook/JournalClasses.h"
#include "platform/comobject.h"
#include "platform/dispatch.h"

namespace logbook {

// How the recorder's writer appends a batch of records to a DateRecordset
// of this process at once (a store reached through a proxy lacks it, and
// the writer then appends record by record through IDateRecordset).
struct IDayBatch : IUnknown {
    ZL_IID(0x3B71F842, 0x92F3, 0x4BEC, 0x98, 0x04, 0x3A, 0xAE, 0x96, 0xF2, 0xB6, 0x13);
    // DayStore::AppendBatch of the store.
    virtual bool AppendBatch(const std::vector<DayStore::NewRecord>& records, DWORD* error) = 0;
    // Whether the store's day could be opened only for reading.
    virtual bool ReadOnly() = 0;
};

class CDateRecordset
    : public zl::ComObject<CDateRecordset, zl::DispatchImpl<CDateRecordset, IDateRecordset>, IDayBatch> {
public:
    static zl::DispTable DispatchTable();
    static const zl::TypeLibrary& TypeLib() { return TypeLibrary(); }

    HRESULT Open(BSTR bstrSQL, BSTR bstrPath, double dblDateStamp) override;
    HRESULT Close() override { return store_.Close(); }
    HRESULT Requery() override { return store_.Requery(); }
    HRESULT get_IsOpened(LONG* pVal) override { return store_.get_IsOpened(pVal); }
    HRESULT get_DateStamp(double* pVal) override { return store_.get_DateStamp(pVal); }
    HRESULT put_DateStamp(double newVal) override { return store_.put_DateStamp(newVal); }
    HRESULT get_RecordsCount(LONG* pVal) override { return store_.get_RecordsCount(pVal); }
    HRESULT AddNew() override { return store_.AddNew(); }
    HRESULT PutValue(VARIANT Field, VARIANT Value) override { return store_.PutValue(Field, Value); }
    HRESULT Update() override { return store_.Update(); }
    HRESULT CancelUpdate() override { return store_.CancelUpdate(); }
    HRESULT GetValue(VARIANT Field, VARIANT* pValue) override { return store_.GetValue(Field, pValue); }
    HRESULT Move(LONG n) override { return store_.Move(n); }
    HRESULT MoveFirst() override { return store_.MoveNamed("MoveFirst", -1); }
    HRESULT MoveLast() override { return store_.MoveNamed("MoveLast", -3); }
    HRESULT MoveNext() override { return store_.MoveNamed("MoveNext", -2); }
    HRESULT MovePrevious() override { return store_.MoveNamed("MovePrevious", -4); }
    HRESULT GetBOF(LONG* p) override { return store_.GetBOF(p); }
    HRESULT GetBeginOfFile(LONG* p) override { return GetBOF(p); }
    HRESULT GetEOF(LONG* p) override { return store_.GetEOF(p); }
    HRESULT IsEndOfFile(LONG* p) override { return GetEOF(p); }
    HRESULT RemoveAll() override { return store_.RemoveAll(); }
    HRESULT get_WriteAndFlush(LONG* pVal) override { return store_.get_WriteAndFlush(pVal); }
    HRESULT put_WriteAndFlush(LONG newVal) override { return store_.put_WriteAndFlush(newVal); }

    bool ReadOnly() override { return store_.ReadOnly(); }
    bool AppendBatch(const std::vector<DayStore::NewRecord>& records, DWORD* error) override {
        return store_.AppendBatch(records, error);
    }

    DayStore& Store() { return store_; }
    // Open through IDispatch, with its date optional.
    static HRESULT OpenThunk(void* self, zl::DispCall& call);

private:
    DayStore store_;
};

}  // namespace logbook
