// The LogbookArchiver, LogbookHelper and LogbookConverter COM classes.
#include "ArchiveClasses.h"

#include <optional>

#include "DateRecordsetClass.h"
#include "logbook/Variants.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace logbook {

// The percent goes out as one VT_I4 VARIANT in an argument array of length one. Each sink advised
// on this point receives it on the thread that made the call.
void FireProgress(zl::ConnectionPoint& point, LONG percent) {
    VARIANT arg = VarI4(percent);
    point.FireInvoke(DISPID_Progress, &arg, 1);
}

namespace {
// Day names as the code page holds them; none when a letter of them has no
// place in it: such a name names no day of the log book (its files could
// only be reached by their aliases), and is refused rather than changed.
std::optional<std::string> DayNames(BSTR names) {
    // A null BSTR becomes an empty view, which is no names, instead of being read. The length
    // comes from SysStringLen, not from a terminating zero. A nullopt here makes each caller
    // refuse the request instead of passing a changed name on.
    return zl::Utf16ToAnsiExact(names ? std::u16string_view(reinterpret_cast<const char16_t*>(names), SysStringLen(names))
                                      : std::u16string_view());
}

// A text out-value: the BSTR on success.
HRESULT OutText(HRESULT hr, const std::string& text, BSTR* out) {
    // A BSTR is built and handed over only on S_OK with a non-null out, and the caller then owns
    // it. S_FALSE, for example from a closed object, and every failure leave *out as the caller
    // had it.
    if (hr == S_OK && out) *out = zl::Bstr::FromAnsi(text).Detach();
    return hr;
}
}  // namespace

HRESULT CLogbookArchiver::Open(BSTR file, BSTR folder) {
    // Both texts go through BstrPathToAnsi as paths before Archive::Open sees them.
    return zl::ComCall([&] { return archive_.Open(zl::BstrPathToAnsi(file), zl::BstrPathToAnsi(folder)); });
}
HRESULT CLogbookArchiver::Add(BSTR names, LONG del) {
    return zl::ComCall([&] {
        const auto ansi = DayNames(names);
        // Any nonzero del counts as true. Names the code page cannot hold go to RefuseNames with
        // the method's own name, so the error names Add and not some inner step.
        return ansi ? archive_.Add(*ansi, del != 0, Progress()) : archive_.RefuseNames("Add");
    });
}
HRESULT CLogbookArchiver::Extract(BSTR names, LONG del) {
    return zl::ComCall([&] {
        const auto ansi = DayNames(names);
        return ansi ? archive_.Extract(*ansi, del != 0, Progress()) : archive_.RefuseNames("Extract");
    });
}
HRESULT CLogbookArchiver::Delete(BSTR names) {
    return zl::ComCall([&] {
        const auto ansi = DayNames(names);
        return ansi ? archive_.Delete(*ansi, Progress()) : archive_.RefuseNames("Delete");
    });
}
HRESULT CLogbookArchiver::GetNames(BSTR* out) {
    return zl::ComCall([&] {
        std::string s;
        // When out is null, a null pointer is passed down too. The inner GetNames then answers for
        // the missing out-value itself instead of filling a local string nobody reads.
        return OutText(archive_.GetNames(out ? &s : nullptr), s, out);
    });
}
HRESULT CLogbookArchiver::GetNameByIndex(BSTR* out, LONG index) {
    return zl::ComCall([&] {
        std::string s;
        return OutText(archive_.GetNameByIndex(out ? &s : nullptr, index), s, out);
    });
}
HRESULT CLogbookArchiver::get_ErrorString(BSTR* out) {
    return zl::ComCall([&] {
        std::string s;
        return OutText(archive_.get_ErrorString(out ? &s : nullptr), s, out);
    });
}

HRESULT CLogbookArchiver::GetNameByIndexThunk(void* self, zl::DispCall& call) {
    // The call must carry exactly two arguments: slot 1 holds nIndex and slot 0 the name passed by
    // reference.
    if (call.Count() != 2) return DISP_E_BADPARAMCOUNT;
    LONG index = 0;
    if (HRESULT hr = call.GetLong(1, &index); FAILED(hr)) return hr;
    // The out slot's type is checked before the archive is asked, so a wrong argument type fails
    // without any archive work.
    if (HRESULT hr = call.CheckOut(0, VT_BSTR); FAILED(hr)) return hr;
    zl::Bstr name;
    const HRESULT hr = static_cast<CLogbookArchiver*>(self)->GetNameByIndex(name.put(), index);
    // On failure nothing is written back into the caller's reference.
    if (FAILED(hr)) return hr;
    const HRESULT put = call.PutOut(0, std::move(name));
    // A failure to store the name back outranks the method's result. Otherwise the method's own
    // HRESULT, S_OK or S_FALSE, is returned.
    return FAILED(put) ? put : hr;
}

zl::DispTable CLogbookArchiver::DispatchTable() {
    using C = CLogbookArchiver;
    // SortMode appears twice under DISPID 13, told apart by the put and get flags. GetNameByIndex
    // goes through the thunk, with the signature declared as an empty return, a BSTR by reference,
    // then a VT_I4.
    static const zl::DispEntry table[] = {
        {"Open", 1, DISPATCH_METHOD, zl::DispMethod<&C::Open>(), "bstrFileName,bstrLogbookPath"},
        {"Close", 2, DISPATCH_METHOD, zl::DispMethod<&C::Close>()},
        {"Add", 3, DISPATCH_METHOD, zl::DispMethod<&C::Add>(), "bstrNames,bDelete"},
        {"Extract", 4, DISPATCH_METHOD, zl::DispMethod<&C::Extract>(), "bstrNames,bDelete"},
        {"Delete", 5, DISPATCH_METHOD, zl::DispMethod<&C::Delete>(), "bstrNames"},
        {"GetNames", 6, DISPATCH_METHOD, zl::DispMethod<&C::GetNames>()},
        {"GetNameByIndex", 7, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BSTR | VT_BYREF, VT_I4>(&C::GetNameByIndexThunk), "pbstrName,nIndex"},
        {"Flush", 8, DISPATCH_METHOD, zl::DispMethod<&C::Flush>()},
        {"ErrorCode", 9, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_ErrorCode>()},
        {"IsOpen", 10, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_IsOpen>()},
        {"ErrorString", 11, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_ErrorString>()},
        {"Size", 12, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_Size>()},
        {"SortMode", 13, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_SortMode>()},
        {"SortMode", 13, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_SortMode>()},
    };
    // The table is a function-local static, so it outlives every DispTable that refers to it.
    return table;
}

HRESULT CLogbookHelper::Open(BSTR path) {
    return zl::ComCall([&] { return catalogue_.Open(zl::BstrPathToAnsi(path)); });
}
HRESULT CLogbookHelper::GenNameByDateStamp(double t, BSTR* out) {
    return zl::ComCall([&] {
        std::string s;
        return OutText(catalogue_.GenNameByDateStamp(t, out ? &s : nullptr), s, out);
    });
}
HRESULT CLogbookHelper::GenDateStampByName(BSTR name, double* out) {
    return zl::ComCall([&] {
        // The name is converted with BstrToAnsi, not DayNames, so it is not refused here for
        // letters the code page lacks.
        return catalogue_.GenDateStampByName(zl::BstrToAnsi(name), out);
    });
}
HRESULT CLogbookHelper::GetDateStringByIndex(LONG index, BSTR* out) {
    return zl::ComCall([&] {
        std::string s;
        return OutText(catalogue_.GetDateStringByIndex(index, out ? &s : nullptr), s, out);
    });
}
HRESULT CLogbookHelper::GetDateStrings(BSTR* out) {
    return zl::ComCall([&] {
        std::string s;
        return OutText(catalogue_.GetDateStrings(out ? &s : nullptr), s, out);
    });
}
HRESULT CLogbookHelper::Delete(BSTR names) {
    return zl::ComCall([&] {
        const auto ansi = DayNames(names);
        // Unmappable names are refused through Catalogue::RefuseNames, which records the failure
        // under Delete.
        if (!ansi) return catalogue_.RefuseNames();
        // Progress percentages from the deletion are fired on this helper's own connection point.
        return catalogue_.Delete(*ansi, [this](LONG p) { FireProgress(events_, p); });
    });
}

zl::DispTable CLogbookHelper::DispatchTable() {
    using C = CLogbookHelper;
    // The helper's DISPIDs run 1 to 11. SortMode takes 10 for both get and put.
    static const zl::DispEntry table[] = {
        {"Open", 1, DISPATCH_METHOD, zl::DispMethod<&C::Open>(), "bstrPath"},
        {"GenNameByDateStamp", 2, DISPATCH_METHOD, zl::DispMethod<&C::GenNameByDateStamp>(), "dblTime"},
        {"GenDateStampByName", 3, DISPATCH_METHOD, zl::DispMethod<&C::GenDateStampByName>(), "bstrName"},
        {"GetDateStringByIndex", 4, DISPATCH_METHOD, zl::DispMethod<&C::GetDateStringByIndex>(), "nIndex"},
        {"GetDateStampByIndex", 5, DISPATCH_METHOD, zl::DispMethod<&C::GetDateStampByIndex>(), "nIndex"},
        {"GetDateStrings", 6, DISPATCH_METHOD, zl::DispMethod<&C::GetDateStrings>()},
        {"Refresh", 7, DISPATCH_METHOD, zl::DispMethod<&C::Refresh>()},
        {"Close", 8, DISPATCH_METHOD, zl::DispMethod<&C::Close>()},
        {"Size", 9, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_Size>()},
        {"SortMode", 10, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_SortMode>()},
        {"SortMode", 10, DISPATCH_PROPERTYPUT, zl::DispMethod<&C::put_SortMode>()},
        {"Delete", 11, DISPATCH_METHOD, zl::DispMethod<&C::Delete>(), "bstrNames"},
    };
    return table;
}

HRESULT CLogbookConverter::Convert(BSTR source, BSTR folder, LONG overwrite) {
    return zl::ComCall([&] {
        // Any nonzero overwrite counts as true. The converter's progress is fired on this object's
        // sinks.
        return converter_.Convert(zl::BstrPathToAnsi(source), zl::BstrPathToAnsi(folder), overwrite != 0,
                                  [this](LONG p) { FireProgress(events_, p); });
    });
}
HRESULT CLogbookConverter::get_ErrorString(BSTR* out) {
    return zl::ComCall([&] {
        std::string s;
        return OutText(converter_.get_ErrorString(out ? &s : nullptr), s, out);
    });
}

zl::DispTable CLogbookConverter::DispatchTable() {
    using C = CLogbookConverter;
    static const zl::DispEntry table[] = {
        {"Convert", 1, DISPATCH_METHOD, zl::DispMethod<&C::Convert>(), "bstrSourceFile,bstrDestFolder,bOverwrite"},
        {"ErrorString", 2, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_ErrorString>()},
        {"ErrorRecordNumber", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&C::get_ErrorRecordNumber>()},
    };
    return table;
}

}  // namespace logbook
