// The description record and the header VARIANTs of a data set.
#include "identity.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace chartengine {

// The text must be exactly eight digits, so stoi cannot throw. The time fields stay zero, which
// means midnight. A month or day out of range fails one of the two conversions, and then nothing
// is written. The FILETIME is copied bytewise rather than assigned.
bool ParseS57Date(const std::string& text, FILETIME* ft, DATE* date) {
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    SYSTEMTIME st{};
    st.wYear = WORD(std::stoi(text.substr(0, 4)));
    st.wMonth = WORD(std::stoi(text.substr(4, 2)));
    st.wDay = WORD(std::stoi(text.substr(6, 2)));
    DATE d = 0;
    if (!SystemTimeToVariantTime(&st, &d)) return false;
    FILETIME f{};
    if (!SystemTimeToFileTime(&st, &f)) return false;
    if (ft) std::memcpy(ft, &f, sizeof f);  // ft may lie unaligned in a packed record
    if (date) *date = d;
    return true;
}

namespace {

// Copies at most size - 1 bytes and always terminates, so size must be at least 1.
void CopyText(char* dst, size_t size, const std::string& text) {
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

// A negative value stands for "absent", so the variant stays empty. The VARTYPE chooses the union
// member; VT_I4 and any other type use lVal.
void SetInt(zl::Variant& into, VARTYPE vt, LONG value) {
    if (value < 0) return;
    VARIANT& v = *into.put();
    v.vt = vt;
    switch (vt) {
        case VT_UI1: v.bVal = BYTE(value); break;
        case VT_UI2: v.uiVal = WORD(value); break;
        default: v.lVal = value; break;
    }
}

// Converts through the ANSI code page. An empty string still produces a text variant.
void SetText(zl::Variant& v, const std::string& ansi) { v = zl::Variant(zl::Bstr::FromAnsi(ansi)); }

// An empty or invalid date leaves the variant empty.
void SetDate(zl::Variant& into, const std::string& text) {
    DATE d = 0;
    if (!ParseS57Date(text, nullptr, &d)) return;
    VARIANT& v = *into.put();
    v.vt = VT_DATE;
    v.date = d;
}

// Cuts at the first dot: "FIX00001.000" gives "FIX00001".
std::string BaseName(const std::string& fileName) {
    const size_t dot = fileName.find('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Clearing before resizing makes every slot start empty, so absent fields stay empty. The source
// agency repeats the agency. The source id, and the title when none is given, come from the base
// name.
void FillHeader(DataSetModel& ds, const Identity& id) {
    ds.header.clear();
    ds.header.resize(GDB_DSHDR_COUNT);
    auto& h = ds.header;
    SetInt(h[GDB_DSHDR_EXPP], VT_UI1, id.expp);
    SetInt(h[GDB_DSHDR_INTU], VT_UI1, id.intu);
    SetText(h[GDB_DSHDR_DSNM], id.dsnm);
    SetInt(h[GDB_DSHDR_EDTN], VT_UI2, id.edtn);
    SetInt(h[GDB_DSHDR_UPDN], VT_UI2, id.updn);
    SetDate(h[GDB_DSHDR_UADT], id.uadt);
    SetDate(h[GDB_DSHDR_ISDT], id.isdt);
    // A negative sted means absent, as with the integers.
    if (id.sted >= 0) {
        VARIANT& sted = *h[GDB_DSHDR_STED].put();
        sted.vt = VT_R4;
        sted.fltVal = float(id.sted);
    }
    SetInt(h[GDB_DSHDR_PRSP], VT_UI1, id.prsp);
    SetText(h[GDB_DSHDR_PSDN], id.psdn);
    SetText(h[GDB_DSHDR_PRED], id.pred);
    SetInt(h[GDB_DSHDR_AGEN], VT_UI2, id.agen);
    SetInt(h[GDB_DSHDR_SOURCE_AGEN], VT_UI2, id.agen);
    SetText(h[GDB_DSHDR_SOURCE_ID], BaseName(id.dsnm));
    SetInt(h[GDB_DSHDR_PROF], VT_UI1, id.prof);
    SetText(h[GDB_DSHDR_COMT], id.comt);
    SetInt(h[GDB_DSHDR_DSTR], VT_UI1, id.dstr);
    SetInt(h[GDB_DSHDR_AALL], VT_UI1, id.aall);
    SetInt(h[GDB_DSHDR_NALL], VT_UI1, id.nall);
    SetInt(h[GDB_DSHDR_NOMR], VT_I4, id.nomr);
    SetInt(h[GDB_DSHDR_NOGR], VT_I4, id.nogr);
    SetInt(h[GDB_DSHDR_NOED], VT_I4, id.noed);
    SetText(h[GDB_DSHDR_TITLE], id.title.empty() ? BaseName(id.dsnm) : id.title);
    SetInt(h[GDB_DSHDR_HDAT], VT_UI1, id.hdat);
    SetInt(h[GDB_DSHDR_DUNI], VT_UI1, id.duni);
    SetInt(h[GDB_DSHDR_HUNI], VT_UI1, id.huni);
    SetInt(h[GDB_DSHDR_PUNI], VT_UI1, id.puni);
    SetInt(h[GDB_DSHDR_VDAT], VT_UI1, id.vdat);
    SetInt(h[GDB_DSHDR_SDAT], VT_UI1, id.sdat);
    SetInt(h[GDB_DSHDR_CSCL], VT_I4, id.cscl);
    SetInt(h[GDB_DSHDR_COUN], VT_UI1, id.coun);
    SetInt(h[GDB_DSHDR_COMF], VT_I4, id.comf);
    SetInt(h[GDB_DSHDR_SOMF], VT_I4, id.somf);
    SetText(h[GDB_DSHDR_PARAM_COMT], id.paramComment);
}

// Resets the whole record first. The guid is taken from ds.guid, so ApplyIdentity must set it
// before this runs. Negative integers are written as 0.
void FillDescription(DataSetModel& ds, const Identity& id) {
    GeoDataSetDescription& d = ds.description;
    d = GeoDataSetDescription{};
    std::memcpy(d.guid, &ds.guid, sizeof ds.guid);
    d.lScale = std::max<LONG>(id.cscl, 0);
    d.lLevel = std::max<LONG>(id.intu, 0);
    d.wEdition = WORD(std::max<LONG>(id.edtn, 0));
    d.wUpdate = WORD(std::max<LONG>(id.updn, 0));
    // The record is packed: its dates are written through aligned copies.
    FILETIME ft{};
    if (ParseS57Date(id.uadt, &ft, nullptr)) std::memcpy(&d.ftUpdateApplication, &ft, sizeof ft);
    if (ParseS57Date(id.isdt, &ft, nullptr)) std::memcpy(&d.ftIssue, &ft, sizeof ft);
    d.lUpdatesApplied = ds.updatesApplied;
    d.lAgency = std::max<LONG>(id.agen, 0);
    d.lSourceAgency = d.lAgency;
    CopyText(d.szSourceId, sizeof d.szSourceId, BaseName(id.dsnm));
    CopyText(d.szFileName, sizeof d.szFileName, id.dsnm);
    d.lIntendedUsage = std::max<LONG>(id.intu, 0);
}

}  // namespace

// The steps run in order: file name, then the name (the first 8 characters of the base), then the
// guid derived from that name, and only then the header and description that read the guid. The
// copy takes its dsnm from the existing file name when id has none.
void ApplyIdentity(DataSetModel& ds, const Identity& id) {
    if (!id.dsnm.empty()) ds.fileName = id.dsnm;
    ds.name = BaseName(ds.fileName).substr(0, 8);
    ds.guid = DataSetGuidForName(ds.name);
    ds.scale = ULONG(std::max<LONG>(id.cscl, 0));
    ds.level = std::max<LONG>(id.intu, 0);
    Identity copy = id;
    if (copy.dsnm.empty()) copy.dsnm = ds.fileName;
    FillHeader(ds, copy);
    FillDescription(ds, copy);
}

}  // namespace chartengine
