// The deliverable's class list and its in-process registration.
#include "logbook/JournalClasses.h"

#include "ArchiveClasses.h"
#include "DateRecordsetClass.h"
#include "LogBookClass.h"
#include "LogBookGrid.h"
#include "logbook/Journal.h"

namespace logbook {

namespace {
// The classes this module serves, one entry per class: its class id, the function that creates it,
// a display name, a program id with a ".1" suffix and one without, the "Apartment" threading model
// and the type library. Registration, revocation and the type library's coclasses all follow these
// same six classes, so a class added here must be added there too.
const zl::ServerClass kServerClasses[] = {
    {&CLSID_DateRecordset, &CDateRecordset::CreateObject, "DateRecordset Class", "Journal.DateRecordset.1",
     "Journal.DateRecordset", "Apartment", &LIBID_JOURNALLib},
    {&CLSID_LogBook, &CLogBook::CreateObject, "LogBook Class", "ZLCL.LogBook.1", "ZLCL.LogBook", "Apartment",
     &LIBID_JOURNALLib},
    {&CLSID_LogbookArchiver, &CLogbookArchiver::CreateObject, "LogbookArchiver Class", "Journal.LogbookArchiver.1",
     "Journal.LogbookArchiver", "Apartment", &LIBID_JOURNALLib},
    {&CLSID_LogbookHelper, &CLogbookHelper::CreateObject, "LogbookHelper Class", "Journal.LogbookHelper.1",
     "Journal.LogbookHelper", "Apartment", &LIBID_JOURNALLib},
    {&CLSID_LogbookConverter, &CLogbookConverter::CreateObject, "LogBookConverter Class",
     "Journal.LogBookConverter.1", "Journal.LogBookConverter", "Apartment", &LIBID_JOURNALLib},
    {&CLSID_LogBookGrid, &CLogBookGrid::CreateObject, "LogBookGrid Class", "ZLCLBook.LogBookGrid.1",
     "ZLCLBook.LogBookGrid", "Apartment", &LIBID_JOURNALLib},
};
}  // namespace

// Both in-process registration and revocation walk this span, so they always cover the same
// classes in the same order.
std::span<const zl::ServerClass> ServerClasses() { return kServerClasses; }

// The library is built on the first call from function-local statics and handed out by reference;
// it lives until the module unloads.
const zl::TypeLibrary& TypeLibrary() {
    // Each class's dual interface carries that class's dispatch table, and each event
    // dispinterface carries none. DateRecordset is the only class listed without an event
    // interface.
    static const zl::TypeLibInterface interfaces[] = {
        {&IDateRecordset::iid, "IDateRecordset", nullptr, zl::InterfaceKind::Dual, &CDateRecordset::DispatchTable},
        {&ILogBook::iid, "ILogBook", nullptr, zl::InterfaceKind::Dual, &CLogBook::DispatchTable},
        {&DIID__ILogBookEvents, "_ILogBookEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
        {&ILogBookGrid::iid, "ILogBookGrid", nullptr, zl::InterfaceKind::Dual, &CLogBookGrid::DispatchTable},
        {&DIID__ILogBookGridEvents, "_ILogBookGridEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
        {&ILogbookConverter::iid, "ILogbookConverter", nullptr, zl::InterfaceKind::Dual,
         &CLogbookConverter::DispatchTable},
        {&DIID__ILogbookConverterEvents, "_ILogbookConverterEvents", nullptr, zl::InterfaceKind::Dispatch,
         nullptr},
        {&ILogbookArchiver::iid, "ILogbookArchiver", nullptr, zl::InterfaceKind::Dual,
         &CLogbookArchiver::DispatchTable},
        {&DIID__ILogbookArchiverEvents, "_ILogbookArchiverEvents", nullptr, zl::InterfaceKind::Dispatch,
         nullptr},
        {&ILogbookHelper::iid, "ILogbookHelper", nullptr, zl::InterfaceKind::Dual, &CLogbookHelper::DispatchTable},
        {&DIID__ILogbookHelperEvents, "_ILogbookHelperEvents", nullptr, zl::InterfaceKind::Dispatch, nullptr},
    };
    // Each coclass names its default interface and, except DateRecordset, its event dispinterface.
    // The last field is true only for LogBook and LogBookGrid.
    static const zl::TypeLibCoClass coclasses[] = {
        {&CLSID_DateRecordset, "DateRecordset", "DateRecordset Class", &IDateRecordset::iid, nullptr, false},
        {&CLSID_LogBook, "LogBook", "LogBook Class", &ILogBook::iid, &DIID__ILogBookEvents, true},
        {&CLSID_LogBookGrid, "LogBookGrid", "LogBookGrid Class", &ILogBookGrid::iid, &DIID__ILogBookGridEvents, true},
        {&CLSID_LogbookConverter, "LogbookConverter", "LogBookConverter Class", &ILogbookConverter::iid,
         &DIID__ILogbookConverterEvents, false},
        {&CLSID_LogbookArchiver, "LogbookArchiver", "LogbookArchiver Class", &ILogbookArchiver::iid,
         &DIID__ILogbookArchiverEvents, false},
        {&CLSID_LogbookHelper, "LogbookHelper", "LogbookHelper Class", &ILogbookHelper::iid,
         &DIID__ILogbookHelperEvents, false},
    };
    static const zl::TypeLibrary library{&LIBID_JOURNALLib, "JOURNALLib", 1, 0, nullptr,
                                         interfaces, coclasses};
    return library;
}

// A class whose factory cannot be made or registered does not stop the others. The result is the
// HRESULT of the last class that failed, or S_OK. For example, if the second and fifth classes
// fail, the fifth one's error is returned.
HRESULT RegisterClassesInProcess() {
    HRESULT result = S_OK;
    for (const zl::ServerClass& c : ServerClasses()) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = zl::CreateClassFactory(c.create, &zl::ThisModule(), IClassFactory::iid, factory.put_void());
        // Registration is tried only when the factory was made, so a creation failure is the
        // HRESULT recorded for that class.
        if (SUCCEEDED(hr)) hr = zl::RegisterClassObject(*c.clsid, factory.get());
        if (FAILED(hr)) result = hr;
    }
    return result;
}

// Revokes each class object by its id and ignores the results, whether or not that class's
// registration had succeeded.
void RevokeClassesInProcess() {
    for (const zl::ServerClass& c : ServerClasses())
        zl::RevokeClassObject(*c.clsid);
}

}  // namespace logbook
