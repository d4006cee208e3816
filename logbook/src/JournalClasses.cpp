// The deliverable's class list and its in-process registration.
#include "logbook/JournalClasses.h"

#include "ArchiveClasses.h"
#include "DateRecordsetClass.h"
#include "LogBookClass.h"
#include "LogBookGrid.h"
#include "logbook/Journal.h"

namespace logbook {

namespace {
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

std::span<const zl::ServerClass> ServerClasses() { return kServerClasses; }

HRESULT RegisterClassesInProcess() {
    HRESULT result = S_OK;
    for (const zl::ServerClass& c : ServerClasses()) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = zl::CreateClassFactory(c.create, &zl::ThisModule(), IClassFactory::iid, factory.put_void());
        if (SUCCEEDED(hr)) hr = zl::RegisterClassObject(*c.clsid, factory.get());
        if (FAILED(hr)) result = hr;
    }
    return result;
}

void RevokeClassesInProcess() {
    for (const zl::ServerClass& c : ServerClasses())
        zl::RevokeClassObject(*c.clsid);
}

}  // namespace logbook
