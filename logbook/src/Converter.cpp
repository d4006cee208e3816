// The log book converter.
#include "Converter.h"

#include <mutex>

#include "DateRecordsetClass.h"
#include "logbook/DayFiles.h"
#include "platform/owners.h"
#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/TextLookup.h"
#include "logbook/Journal.h"
#include "platform/ado.h"
#include "platform/comrt.h"
#include "platform/oleauto.h"

using namespace toolkit::base;

namespace logbook {

namespace {

// The class name handed to each RunFrame call, alongside kSource.
constexpr const char* kClass = "CLogbookConverter";
// The error log names each class's source by its long-standing name, the one
// that readers of the log (and the tools that sift it) know it by.
constexpr const char* kSource = "LogbookConverter.cpp";
// Field names the source table must have, in this exact order; the structure check compares them
// by position with case ignored, and each row reads its values by these names. Only ID, at index
// 0, is never written to the day file; it is kept as the error record number.
constexpr const char* kFields[11] = {"ID",    "Class", "Level", "Type",  "UTC",   "LOC",
                                     "Data1", "Data2", "Data3", "Data4", "Remark"};
// Indexed by result code, so kTexts[code_] is the English text of code 0 to 12.
constexpr const char* kTexts[13] = {
    "Success",
    "Invalid source path",
    "Invalid destination path",
    "Source file not found",
    "Unable to create ADO recordset",
    "Unable to create DateRecodset",
    "Unable to open ADO recordset",
    "Unable to open DateRecordset",
    "Unable to add a new record to DateRecordset",
    "Unable to put a value to DateRecordset",
    "Unable to update a record in DateRecordset",
    "Invalid table structure",
    "Unable to read a value from the source",
};

}  // namespace

std::string Converter::CodeText(LONG code) {
    // Looked up once, on first use, each text kept in its own copy.
    static std::once_flag once;
    static std::string texts[13];
    // call_once fills the array once, even when several threads ask for a text at the same time;
    // text id i+1 is looked up for code i, with the built-in text passed along.
    std::call_once(once, [] {
        for (int i = 0; i < 13; ++i) texts[i] = LookupText("LogbookConverter", i + 1, kTexts[i]);
    });
    // Codes outside 0..12 give an empty string.
    return code >= 0 && code < 13 ? texts[code] : std::string();
}

// Result codes are set in the order of the checks: a missing source file (3) is found before a
// missing folder (2), then recordset creation (4, 5) and the query (6).
HRESULT Converter::Convert(const std::string& source, const std::string& folder, bool overwrite,
                           const ProgressFn& progress) {
    return RunFrame(errors_, kClass, kSource, "Convert", __LINE__, [&](ErrorFrame& f) {
        if (!FileExists(source.c_str())) {
            code_ = 3;
            JOURNAL_FAIL(f, E_FAIL);
        }
        if (!DirectoryExists(folder.c_str())) {
            code_ = 2;
            JOURNAL_FAIL(f, E_FAIL);
        }
        const std::string connection = "Provider = Microsoft.Jet.OLEDB.4.0; data source=" + source;
        ComPtr<_Recordset> rs;
        if (FAILED(CoCreateInstance(CLSID_AdoRecordset, nullptr, CLSCTX_ALL, _Recordset::iid, rs.put_void()))) {
            code_ = 4;
            JOURNAL_FAIL(f, E_FAIL);
        }
        ComPtr<IDateRecordset> store;
        if (FAILED(CoCreateInstance(CLSID_DateRecordset, nullptr, CLSCTX_ALL, IDateRecordset::iid,
                                    store.put_void()))) {
            code_ = 5;
            JOURNAL_FAIL(f, E_FAIL);
        }
        store->put_WriteAndFlush(0);  // many records in a row: no flush after each
        const zl::Variant query(zl::Bstr::FromAnsi("select * from Logbook order by UTC ASC"));
        const zl::Variant connect(zl::Bstr::FromAnsi(connection));
        // A static cursor is used, which is the ADO cursor that reports a record count for
        // progress.
        const HRESULT opened = rs->Open(*query.ptr(), *connect.ptr(), adOpenStatic, adLockOptimistic, adCmdText);
        if (FAILED(opened)) {
            // The query cannot be opened, whatever the reason (a source
            // without a "Logbook" table among them).
            code_ = 6;
            JOURNAL_FAIL(f, E_FAIL);
        }
        // Both values are reset only once the source is open, so a call that fails earlier leaves
        // errorRecord_ as the last call set it.
        code_ = 0;
        errorRecord_ = -1;
        // The day store is closed only when a day is open; a failure on the first row may come
        // before any day was opened.
        auto finish = [&] {
            rs->Close();
            LONG open = 0;
            if (SUCCEEDED(store->get_IsOpened(&open)) && open) store->Close();
        };
        VARIANT_BOOL eof = 0;
        rs->get_EOF(&eof);
        // An empty table skips the structure check and still succeeds.
        if (!eof) {
            rs->MoveFirst();
            LONG total = 0;
            rs->get_RecordCount(&total);
            ComPtr<Fields> fields;
            LONG count = 0;
            bool valid = SUCCEEDED(rs->get_Fields(fields.put())) && SUCCEEDED(fields->get_Count(&count)) && count == 11;
            for (LONG i = 0; valid && i < 11; ++i) {
                const zl::Variant index(i);
                ComPtr<Field> field;
                zl::Bstr name;
                valid = SUCCEEDED(fields->get_Item(*index.ptr(), field.put())) &&
                        SUCCEEDED(field->get_Name(name.put())) && compareNoCase(name.ansi().c_str(), kFields[i]) == 0;
            }
            if (!valid) {
                code_ = 11;
                finish();
                JOURNAL_FAIL(f, E_FAIL);
            }
            // day starts at 0, so the first row always opens a day. highest holds the last percent
            // reported, so progress is called only when the percent rises.
            LONG highest = -1, rows = 0;
            double day = 0;
            while (!eof && code_ == 0) {
                const zl::Variant utcName(zl::Bstr::FromAnsi("UTC"));
                zl::Variant utc, utcDate;
                if (FAILED(rs->get_Collect(*utcName.ptr(), utc.put())) ||
                    FAILED(VariantChangeType(utcDate.put(), utc.ptr(), 0, VT_R8))) {
                    code_ = 12;
                    break;
                }
                // A new day is opened only when this row's stamp is at least one whole day past
                // the current day's start. With day 45000.0, a row at 45000.9 stays, and one at
                // 45001.0 opens the next day. The query's ascending UTC order is what keeps
                // earlier days from coming back.
                if (utcDate.ptr()->dblVal - day >= 1.0) {
                    LONG open = 0;
                    if (SUCCEEDED(store->get_IsOpened(&open)) && open) store->Close();
                    day = WholeDay(utcDate.ptr()->dblVal);
                    const zl::Bstr sql = zl::Bstr::FromAnsi("select * from Logbook order by UTC ASC");
                    const zl::Bstr dest = zl::Bstr::FromAnsi(folder);
                    // The day comes from put_DateStamp, set before Open; Open is given the folder
                    // and 0.0 as its own date.
                    const bool ok =
                        store->put_DateStamp(day) == S_OK && store->Open(sql.get(), dest.get(), 0.0) == S_OK;
                    // With overwrite the day holds only converted rows: a day
                    // that cannot be emptied is not opened for them, so they
                    // never land behind its old records.
                    if (!ok || (overwrite && store->RemoveAll() != S_OK)) {
                        code_ = 7;
                        break;
                    }
                }
                if (FAILED(store->AddNew())) {
                    store->CancelUpdate();
                    code_ = 8;
                    break;
                }
                // The loop stops at the first field that fails. ID only updates errorRecord_, and
                // only when it converts to a long, so after a failure that number is the ID of the
                // row being converted.
                for (int i = 0; i < 11 && code_ == 0; ++i) {
                    const zl::Variant name(zl::Bstr::FromAnsi(kFields[i]));
                    zl::Variant value;
                    if (FAILED(rs->get_Collect(*name.ptr(), value.put()))) {
                        code_ = 12;
                    } else if (i == 0) {
                        zl::Variant id;
                        if (SUCCEEDED(VariantChangeType(id.put(), value.ptr(), 0, VT_I4)))
                            errorRecord_ = id.ptr()->lVal;
                    } else if (FAILED(store->PutValue(*name.ptr(), *value.ptr()))) {
                        store->CancelUpdate();
                        code_ = 9;
                    }
                }
                if (code_ != 0) break;
                if (FAILED(store->Update())) {
                    code_ = 10;
                    break;
                }
                ++rows;
                // The 64-bit product keeps rows*100 from overflowing; 3 rows of 7 gives 42. A
                // count of 0 or less, such as ADO's -1 for an unknown count, reports 100.
                const LONG percent = total > 0 ? LONG(std::int64_t(rows) * 100 / total) : 100;
                if (percent > highest) {
                    highest = percent;
                    if (progress) progress(percent);
                }
                rs->MoveNext();
                rs->get_EOF(&eof);
            }
        }
        // Reached after the loop ends or breaks, and for an empty table; a nonzero code then fails
        // the call after both sides are closed.
        finish();
        if (code_ != 0) JOURNAL_FAIL(f, E_FAIL);
    });
}

// Gives the text of the code the last Convert left; a null pointer is refused with E_INVALIDARG.
HRESULT Converter::get_ErrorString(std::string* text) {
    return RunFrame(errors_, kClass, kSource, "get_ErrorString", __LINE__, [&](ErrorFrame& f) {
        if (!text) JOURNAL_FAIL(f, E_INVALIDARG);
        *text = CodeText(code_);
    });
}

// Stays -1 until a row's ID has been read in a Convert that opened its source.
HRESULT Converter::get_ErrorRecordNumber(LONG* v) {
    return RunFrame(errors_, kClass, kSource, "get_ErrorRecordNumber", __LINE__, [&](ErrorFrame& f) {
        if (!v) JOURNAL_FAIL(f, E_INVALIDARG);
        *v = errorRecord_;
    });
}

}  // namespace logbook
