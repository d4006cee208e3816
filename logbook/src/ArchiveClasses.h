// CLogbookArchiver, CLogbookHelper and CLogbookConverter: the COM classes
// LogbookArchiver, LogbookHelper and LogbookConverter, thin shells over
// Archive, Catalogue and Converter that send their
// Progress events to the advised sinks on the calling thread.
#pragma once

#include "Archive.h"
#include "Catalogue.h"
#include "Converter.h"
#include "logbook/Journal.h"
#include "logbook/JournalClasses.h"
#include "platform/comobject.h"
#include "platform/connpoint.h"
#include "platform/dispatch.h"

namespace logbook {

// Fires Progress(percent) (DISPID 1) on a connection point.
void FireProgress(zl::ConnectionPoint& point, LONG percent);

// Each COM object owns one Archive, and every call is forwarded to it. Progress for Add, Extract
// and Delete reaches clients through the one events_ connection point the object serves.
class CLogbookArchiver : public zl::ComObject<CLogbookArchiver, zl::DispatchImpl<CLogbookArchiver, ILogbookArchiver>,
                                              zl::ConnectionPointContainerImpl> {
public:
    // This is the name, DISPID and parameter-name table defined in ArchiveClasses.cpp that the
    // IDispatch calls are resolved through.
    static zl::DispTable DispatchTable();
    static const zl::TypeLibrary& TypeLib() { return TypeLibrary(); }
    // The connection point is registered in the constructor, so it is in the container before any
    // client can look it up.
    CLogbookArchiver() { AddConnectionPoint(&events_); }
    // All sinks are unadvised at destruction, so none stays connected to a connection point that
    // is going away.
    ~CLogbookArchiver() override { events_.UnadviseAll(); }

    HRESULT Open(BSTR bstrFileName, BSTR bstrLogbookPath) override;
    // These inline methods forward straight to Archive, without the zl::ComCall wrapper that the
    // methods defined in ArchiveClasses.cpp use.
    HRESULT Close() override { return archive_.Close(); }
    HRESULT Add(BSTR bstrNames, LONG bDelete) override;
    HRESULT Extract(BSTR bstrNames, LONG bDelete) override;
    HRESULT Delete(BSTR bstrNames) override;
    HRESULT GetNames(BSTR* bstrNames) override;
    HRESULT GetNameByIndex(BSTR* pbstrName, LONG nIndex) override;
    HRESULT Flush() override { return archive_.Flush(); }
    HRESULT get_ErrorCode(LONG* pVal) override { return archive_.get_ErrorCode(pVal); }
    HRESULT get_IsOpen(LONG* pVal) override { return archive_.get_IsOpen(pVal); }
    HRESULT get_ErrorString(BSTR* pVal) override;
    HRESULT get_Size(LONG* pVal) override { return archive_.get_Size(pVal); }
    HRESULT put_SortMode(LONG newVal) override { return archive_.put_SortMode(newVal); }
    HRESULT get_SortMode(LONG* pVal) override { return archive_.get_SortMode(pVal); }
    // GetNameByIndex through IDispatch: the name passed by reference first.
    static HRESULT GetNameByIndexThunk(void* self, zl::DispCall& call);

private:
    // The callback captures this. It is meant to be used within the call that asked for it, while
    // the object is alive.
    ProgressFn Progress() {
        return [this](LONG p) { FireProgress(events_, p); };
    }
    // The connection point is tied to this object and to the archiver's event interface ID.
    zl::ConnectionPoint events_{this, DIID__ILogbookArchiverEvents};
    Archive archive_;
};

class CLogbookHelper : public zl::ComObject<CLogbookHelper, zl::DispatchImpl<CLogbookHelper, ILogbookHelper>,
                                            zl::ConnectionPointContainerImpl> {
public:
    static zl::DispTable DispatchTable();
    static const zl::TypeLibrary& TypeLib() { return TypeLibrary(); }
    // This registers the helper's event point for Catalogue::Delete's progress, as the archiver
    // does.
    CLogbookHelper() { AddConnectionPoint(&events_); }
    ~CLogbookHelper() override { events_.UnadviseAll(); }

    HRESULT Open(BSTR bstrPath) override;
    HRESULT GenNameByDateStamp(double dblTime, BSTR* pbstrName) override;
    HRESULT GenDateStampByName(BSTR bstrName, double* pdblDateStamp) override;
    HRESULT GetDateStringByIndex(LONG nIndex, BSTR* pbstrDateString) override;
    // This forwards directly, without ComCall, like the other inline forwarders.
    HRESULT GetDateStampByIndex(LONG nIndex, double* pdblDateStamp) override {
        return catalogue_.GetDateStampByIndex(nIndex, pdblDateStamp);
    }
    HRESULT GetDateStrings(BSTR* pbstrDateStrings) override;
    HRESULT Refresh() override { return catalogue_.Refresh(); }
    HRESULT Close() override { return catalogue_.Close(); }
    HRESULT get_Size(LONG* pVal) override { return catalogue_.get_Size(pVal); }
    HRESULT get_SortMode(LONG* pVal) override { return catalogue_.get_SortMode(pVal); }
    HRESULT put_SortMode(LONG newVal) override { return catalogue_.put_SortMode(newVal); }
    HRESULT Delete(BSTR bstrNames) override;

private:
    zl::ConnectionPoint events_{this, DIID__ILogbookHelperEvents};
    Catalogue catalogue_;
};

class CLogbookConverter
    : public zl::ComObject<CLogbookConverter, zl::DispatchImpl<CLogbookConverter, ILogbookConverter>,
                           zl::ConnectionPointContainerImpl> {
public:
    static zl::DispTable DispatchTable();
    static const zl::TypeLibrary& TypeLib() { return TypeLibrary(); }
    // The converter registers its event point so that Convert's progress reaches advised sinks.
    CLogbookConverter() { AddConnectionPoint(&events_); }
    ~CLogbookConverter() override { events_.UnadviseAll(); }

    HRESULT Convert(BSTR bstrSourceFile, BSTR bstrDestFolder, LONG bOverwrite) override;
    HRESULT get_ErrorString(BSTR* pVal) override;
    HRESULT get_ErrorRecordNumber(LONG* pVal) override { return converter_.get_ErrorRecordNumber(pVal); }

private:
    zl::ConnectionPoint events_{this, DIID__ILogbookConverterEvents};
    Converter converter_;
};

}  // namespace logbook
