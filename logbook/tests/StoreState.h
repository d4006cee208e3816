// What the log book's stores hold as their own readers see them, for the
// tests that fail or kill an operation at every step: the days of a folder
// (each opened through a day record store first, as every reader opens it,
// then its two files byte for byte) and the days of an archive (opened by
// the archive, then each entry unpacked).  Also the script's way of calling
// the COM classes: members by name through IDispatch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Archive.h"
#include "DayStore.h"
#include "ErrorReport.h"
#include "TestSupport.h"
#include "crypt/Crypt.h"
#include "logbook/DayFiles.h"
#include "platform/comrt.h"
#include "testsupport/script_host.h"

namespace journal_test {

// 1 June 2024 and the days after it.
inline constexpr double kJune1 = 45444.0;
inline std::string DayName(int n) {
    char name[9];
    logbook::DayNameFromDate(kJune1 + n, name);
    return name;
}

// The date stamp of a day name, as the catalogue converts it.
inline double DayDate(const std::string& name) {
    logbook::Catalogue c;
    double date = 0;
    c.GenDateStampByName(name, &date);
    return date;
}

// A day's two files as the record store writes them: n records of the day,
// every other one with a remark "TAG i".
struct DayPair {
    std::string lbk, lbt;
    bool operator==(const DayPair&) const = default;
};
inline DayPair MakeDayBytes(int day, int n, const std::string& tag) {
    DayPair p;
    for (int i = 0; i < n; ++i) {
        logbook::DayRecord r = logbook::ClearedRecord();
        r.Class = 4;
        r.Type = 29;
        r.UTC = kJune1 + day + (i + 1) / 1440.0;
        r.LOC = r.UTC + 2.0 / 24;
        r.Data1 = i;
        if (i % 2 == 0) {
            r.RemarkOffset = std::uint32_t(p.lbt.size());
            p.lbt += logbook::EncodeRemark(tag + " " + std::to_string(i));
        }
        p.lbk.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return p;
}
inline void WriteDay(const std::string& folder, const std::string& name, const DayPair& p) {
    WriteAll(folder + "/" + name + ".lbk", p.lbk);
    WriteAll(folder + "/" + name + ".lbt", p.lbt);
}

// The records of a day as its store reads them (each: the record's fields
// and its remark text), in file order; nullopt when the day does not open.
inline std::optional<std::vector<std::string>> DayRecords(const std::string& folder, const std::string& name) {
    const std::string lbk = ReadAll(folder + "/" + name + ".lbk");
    logbook::DayStore store;
    if (store.Open("select * from Logbook", folder, DayDate(name)) != S_OK) return std::nullopt;
    std::vector<std::string> records;
    for (size_t at = 0; at + 64 <= lbk.size(); at += 64) {
        logbook::DayRecord r;
        std::memcpy(&r, lbk.data() + at, 64);
        const std::uint32_t offset = r.RemarkOffset;
        r.RemarkOffset = 0;
        std::string remark;
        if (offset != logbook::kNoRemark) {
            const std::string lbt = ReadAll(folder + "/" + name + ".lbt");
            std::uint32_t length = 0;
            if (std::uint64_t(offset) + 4 > lbt.size()) return std::nullopt;
            std::memcpy(&length, lbt.data() + offset, 4);
            if (std::uint64_t(offset) + 4 + length > lbt.size()) return std::nullopt;
            remark = lbt.substr(offset + 4, length);
        }
        records.push_back(std::string(reinterpret_cast<const char*>(&r), 64) + remark);
    }
    return records;
}

// The days of a folder: name -> its files (a missing file: nullopt).
struct DayState {
    std::optional<std::string> lbk, lbt;
    bool operator==(const DayState&) const = default;
    bool Gone() const { return !lbk && !lbt; }
    bool Is(const DayPair& p) const { return lbk == p.lbk && lbt == p.lbt; }
};
using FolderState = std::map<std::string, DayState>;

// Reads every day of the folder as a reader meets it; *problem says what a
// reader could not read (a day that does not open, a record that cannot be
// read, a file without its partner).  Files other than day files (and the
// folder's lock file, which its stores' locks live in) are listed in
// *others.
inline FolderState ReadFolder(const std::string& folder, std::string* problem,
                              std::vector<std::string>* others = nullptr) {
    FolderState state;
    std::vector<std::string> stems;
    // Listed first as the log book lists a folder's days, which finishes the
    // changes it finds there (a day's change file or aside files alone).
    {
        logbook::Catalogue list;
        if (FAILED(list.Open(folder))) *problem += "the folder's days cannot be listed; ";
    }
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (ext == ".lbk" || ext == ".lbt") {
            stems.push_back(e.path().stem().string());
        } else if (others && name != zl::NamedLock::kFileName) {
            others->push_back(name);
        }
    }
    for (const std::string& stem : stems) {
        if (state.count(stem)) continue;
        // Opened as a reader opens it (which finishes what a change left).
        if (logbook::IsValidDayName(stem.c_str())) {
            logbook::DayStore store;
            const HRESULT opened = store.Open("select * from Logbook", folder, DayDate(stem));
            LONG count = 0;
            store.get_RecordsCount(&count);
            if (opened == S_OK && count > 0) {
                HRESULT hr = store.Move(-1);
                while (hr == S_OK) hr = store.Move(-2);
                if (FAILED(hr)) *problem += "a record of day " + stem + " cannot be read; ";
            }
            const bool records = std::filesystem::exists(folder + "/" + stem + ".lbk");
            if (opened != S_OK && records) *problem += "day " + stem + " does not open; ";
        }
        DayState d;
        const std::string lbk = folder + "/" + stem + ".lbk", lbt = folder + "/" + stem + ".lbt";
        if (std::filesystem::exists(lbk)) d.lbk = ReadAll(lbk);
        if (std::filesystem::exists(lbt)) d.lbt = ReadAll(lbt);
        // An empty remark file alone is no day (what making a day leaves).
        if (!d.lbk && d.lbt && d.lbt->empty()) continue;
        if (!d.lbk && d.lbt) *problem += "day " + stem + " has a remark file without its record file; ";
        if (d.lbk && !d.lbt) *problem += "day " + stem + " has a record file without its remark file; ";
        if (!d.Gone()) state[stem] = d;
    }
    return state;
}

// The days of an archive in the order of its entries, each unpacked; empty
// with *problem set when the archive does not open or an entry cannot be
// read.
struct ArchivedDay {
    std::string name;
    DayPair files;
    bool operator==(const ArchivedDay&) const = default;
};
inline std::vector<ArchivedDay> ReadArchive(const std::string& file, const std::string& folder, std::string* problem) {
    std::vector<ArchivedDay> days;
    {
        logbook::Archive a;
        if (a.Open(file, folder) != S_OK) {
            *problem += "the archive does not open (error " + std::to_string(a.ErrorCode()) + "); ";
            return days;
        }
        a.Close();
    }
    const std::string bytes = ReadAll(file);
    logbook::ArchiveHeader h{};
    if (bytes.size() < sizeof h) {
        *problem += "the archive has no header; ";
        return {};
    }
    std::memcpy(&h, bytes.data(), sizeof h);
    ComPtr<ICrypt> packer;
    outside::CreateCrypt(nullptr, ICrypt::iid, packer.put_void());
    auto unpack = [&](size_t at, std::uint32_t packed, std::string* out) {
        SAFEARRAY* sa = nullptr;
        if (FAILED(packer->Decompress(reinterpret_cast<const BYTE*>(bytes.data() + at), LONG(packed), &sa)) || !sa)
            return false;
        out->assign(static_cast<const char*>(sa->pvData), sa->rgsabound[0].cElements);
        SafeArrayDestroy(sa);
        return true;
    };
    size_t at = sizeof h;
    for (unsigned i = 0; i < h.count; ++i) {
        logbook::ArchiveEntryHeader e{};
        if (at + sizeof e > bytes.size()) {
            *problem += "the archive counts more days than it holds; ";
            return {};
        }
        std::memcpy(&e, bytes.data() + at, sizeof e);
        ArchivedDay d;
        d.name = std::string(e.name, strnlen(e.name, sizeof e.name));
        if (e.marker != logbook::kEntryMarker || at + sizeof e + e.lbkPacked + std::uint64_t(e.lbtPacked) > bytes.size() ||
            !unpack(at + sizeof e, e.lbkPacked, &d.files.lbk) ||
            !unpack(at + sizeof e + e.lbkPacked, e.lbtPacked, &d.files.lbt) || d.files.lbk.size() != e.lbkSize ||
            d.files.lbt.size() != e.lbtSize) {
            *problem += "archived day " + std::to_string(i) + " cannot be read; ";
            return {};
        }
        days.push_back(d);
        at += sizeof e + e.lbkPacked + e.lbtPacked;
    }
    return days;
}
// The archived day of that name, if any.
inline std::optional<DayPair> Archived(const std::vector<ArchivedDay>& days, const std::string& name) {
    for (const auto& d : days)
        if (d.name == name) return d.files;
    return std::nullopt;
}
inline std::vector<std::string> ArchivedNames(const std::vector<ArchivedDay>& days) {
    std::vector<std::string> names;
    for (const auto& d : days) names.push_back(d.name);
    return names;
}

// A script's call: the member by name through IDispatch; a failure that
// reaches the script as an exception gives the member's own result.
inline HRESULT CallByName(IUnknown* object, const char* member, std::vector<VARIANT> args,
                          WORD flags = DISPATCH_METHOD) {
    ComPtr<IDispatch> d;
    if (FAILED(object->QueryInterface(IDispatch::iid, d.put_void()))) return E_NOINTERFACE;
    const auto r = zltest::ScriptCall(d.get(), zltest::IdOf(d.get(), member), flags, std::move(args));
    return r.hr == DISP_E_EXCEPTION ? r.scode : r.hr;
}
inline LONG LongProperty(IUnknown* object, const char* member) {
    ComPtr<IDispatch> d;
    object->QueryInterface(IDispatch::iid, d.put_void());
    const auto r = zltest::ScriptCall(d.get(), zltest::IdOf(d.get(), member), DISPATCH_PROPERTYGET, {});
    return r.result.ptr()->vt == VT_I4 ? r.result.ptr()->lVal : -1;
}
inline ComPtr<IUnknown> CreateByClsid(REFCLSID clsid) {
    ComPtr<IUnknown> p;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::iid, p.put_void());
    return p;
}

// The error reporter shows no box while a sweep runs: a switch some other
// test left on would stop the run for an answer no one gives.  A box shown
// fails the test.
class NoErrorBoxes {
public:
    NoErrorBoxes() {
        logbook::SetErrorBoxHandler([](const std::string& text, const char*, UINT) {
            ADD_FAILURE() << "an error box: " << text;
            return IDABORT;
        });
    }
    ~NoErrorBoxes() { logbook::SetErrorBoxHandler(nullptr); }
};

// The count of steps failing a check, and what failed first, for a sweep's
// summary line.
// A step failing with several errors counts once.
struct Tally {
    int steps = 0, failing = 0;
    std::string first;
    void Note(int step, const std::string& why) {
        if (why.empty() || seen.count(step)) return;
        seen.insert(step);
        ++failing;
        if (first.empty()) first = "step " + std::to_string(step) + ": " + why;
    }
    std::set<int> seen;
};
// One line per operation: its steps, those whose failure broke a rule, and
// (when given) the kills and those that broke one.
inline void Report(const char* operation, const Tally& t, const Tally* kills = nullptr) {
    std::printf("SWEEP %-34s steps %4d failing %4d", operation, t.steps, t.failing);
    if (kills) std::printf("   kills %3d failing %3d", kills->steps, kills->failing);
    std::printf("\n");
}

}  // namespace journal_test
