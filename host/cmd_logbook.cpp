// chart-host logbook --folder DIR COMMAND ...: drives the log book (Journal).
//   record < lines        starts a recorder on DIR with the stand-in time
//                         source; for each "|"-separated line (Class|Level|
//                         Type|UTC|LOC|Data1..Data4|Remark), as it arrives,
//                         sets the clock to the line's times and adds the
//                         record; stops, checks that every record reached its
//                         day file (exit 1 when not) and prints the day files
//   dump YYYYMMDD [SQL]   prints a day's records in the same layout through
//                         a DateRecordset opened with the SQL (default: all)
//   archive FILE NAMES [--delete]  packs days ("a|b") into an archive; with
//                         --delete their files go once every day is packed
//                         and read back
//   extract FILE NAMES [--delete] [--replace]  unpacks days from an archive
//                         into DIR; a day DIR holds already is replaced only
//                         with --replace (records only there would be lost),
//                         or when it is the archive's copy byte for byte
//   list FILE             lists the days an archive holds
//   export YYYYMMDD FILE [--replace]  writes a day to a text file (UTF-8) in
//                         the lines of the recorder's export, leaving the day
//                         as it was; the file is written whole or not at all,
//                         over a file only as every output is (host.h)
//   import FILE           files a text file's lines (UTF-8) through the
//                         recorder; a file with a line that cannot be filed
//                         is refused whole, and nothing is written; an
//                         import that cannot store every line (a full disk)
//                         says how many were not, and the days it made go
// archive and extract take the archive's lock and the days' (extract) before
// they look at anything: one another program holds refuses the command.  A
// failed run says where each day named is now (folder, archive), which file
// of a day is missing, and when the disk it wrote to is full.
// The classes come from the registry (libJournal.so after regsvr), else from
// the ones linked into this program.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "logbook/DayFiles.h"
#include "logbook/JournalClasses.h"
#include "logbook/TextExchange.h"
#include "logbook/TextFile.h"
#include "toolkit/base/TextLookup.h"
#include "crypt/Crypt.h"
#include "host.h"
#include "host_support.h"
#include "logbook/Journal.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/lasterror.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/systime.h"
#include "platform/workfolder.h"
#include "systime/SysTime.h"

using namespace toolkit::base;

namespace {
namespace logbook_road {

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
    ComPtr<I> p;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, p.put_void()))) {
        // Not registered: the classes linked into this program.
        logbook::RegisterClassesInProcess();
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, p.put_void());
    }
    return p;
}

void RegisterPacker() {
    ComPtr<IClassFactory> factory;
    if (SUCCEEDED(zl::CreateClassFactory(&outside::CreateCrypt, &zl::ThisModule(), IClassFactory::iid,
                                         factory.put_void())))
        zl::RegisterClassObject(CLSID_Crypt, factory.get());
}

double DayStamp(const std::string& name) {
    SYSTEMTIME st{};
    st.wYear = WORD(std::stoi(name.substr(0, 4)));
    st.wMonth = WORD(std::stoi(name.substr(4, 2)));
    st.wDay = WORD(std::stoi(name.substr(6, 2)));
    double d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d;
}

void PrintDayFiles(const std::string& folder) {
    // The folder's entries are native names: sizes come with them, never
    // from a path put together from the code page's folder and a native name.
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(zl::ToNativePath(folder.c_str()), ec)) {
        const std::string extension = e.path().extension().string();
        if (extension != ".lbk" && extension != ".lbt") continue;
        std::error_code sized;
        files.emplace_back(e.path().filename().string(), e.file_size(sized));
    }
    std::sort(files.begin(), files.end());
    for (const auto& [name, size] : files) std::printf("%s %ju bytes\n", name.c_str(), size);
}

// A started recorder on the folder with the stand-in clock at (utc, loc).
struct Recorder {
    ComPtr<ILogBook> book;
    ComPtr<ISysTime> clock;
    bool Start(const std::string& folder, double utc, double loc) {
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            std::fprintf(stderr, "chart-host %s: the log book folder %s %s\n",
                         host::RunningCommand(), host::UserPath(folder).c_str(),
                         attributes == INVALID_FILE_ATTRIBUTES ? "does not exist" : "is not a folder");
            return false;
        }
        // A folder whose day files cannot be made is said so, with why.
        if (const std::string native = zl::ToNativePath(folder.c_str()); access(native.c_str(), W_OK | X_OK) != 0) {
            std::fprintf(stderr, "chart-host %s: the log book folder %s cannot be written: %s\n",
                         host::RunningCommand(), host::UserPath(folder).c_str(), std::strerror(errno));
            return false;
        }
        // Nor one that other computers reach, where the log book's days
        // are only read.
        if (const std::string refused = logbook::SharedFolderRefusal(folder); !refused.empty()) {
            std::fprintf(stderr, "chart-host %s: %s; nothing recorded\n", host::RunningCommand(), refused.c_str());
            return false;
        }
        book = Create<ILogBook>(CLSID_LogBook);
        if (!book || FAILED(outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void()))) return false;
        clock->SetTime(utc, loc);
        book->put_ISysTime(clock.get());
        return book->Start(zl::Bstr::FromAnsi(folder).get()) == S_OK;
    }
};

// The records a day holds, -1 when it cannot be opened (*why: the reason).
LONG StoredRecords(const std::string& folder, double day, HRESULT* why = nullptr) {
    auto store = Create<IDateRecordset>(CLSID_DateRecordset);
    LONG count = -1;
    const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook"), where = zl::Bstr::FromAnsi(folder);
    HRESULT hr = store ? store->Open(all.get(), where.get(), day) : REGDB_E_CLASSNOTREG;
    if (hr == S_OK) hr = store->get_RecordsCount(&count);
    if (hr != S_OK) count = -1;
    if (why) *why = hr == S_OK ? S_OK : FAILED(hr) ? hr : E_FAIL;
    return count;
}

bool DayIsThere(const std::string& folder, const std::string& name) {
    return logbook::FileExists(logbook::DayFilePath(folder, name, ".lbk").c_str());
}

std::string DayName(double day) {
    char name[9] = "?";
    logbook::DayNameFromDate(day, name);
    return name;
}

// Calls `each` with every record of the open store, from its first, with
// the texts as stored; S_OK, or the failure of a record that cannot be read.
HRESULT ForEachRecord(IDateRecordset* store, const std::function<void(const logbook::TextRecord&)>& each) {
    LONG count = 0;
    store->get_RecordsCount(&count);
    if (count == 0) return S_OK;  // nothing to move to
    static const char* kNames[] = {"Class", "Level", "Type", "UTC", "LOC", "Data1", "Data2", "Data3", "Data4", "Remark"};
    HRESULT hr = S_OK;
    for (hr = store->MoveFirst(); hr == S_OK; hr = store->MoveNext()) {
        zl::Variant values[10];
        for (int i = 0; i < 10; ++i) {
            const zl::Variant name(zl::Bstr::FromAnsi(kNames[i]));
            store->GetValue(*name.ptr(), values[i].put());
        }
        auto v = [&](int i) -> const VARIANT& { return *values[i].ptr(); };
        logbook::TextRecord r;
        r.cls = v(0).lVal;
        r.level = v(1).lVal;
        r.type = v(2).lVal;
        r.utc = v(3).date;
        r.loc = v(4).date;
        for (int i = 0; i < 4; ++i) r.data[i] = v(5 + i).dblVal;
        r.remark = zl::BstrToAnsi(v(9).bstrVal);
        each(r);
    }
    return FAILED(hr) ? hr : S_OK;
}

// A record's stored values, exactly (two records that differ only beyond
// the export text's six decimals are two records), its times to the
// second, as the lines give them.
std::string RecordKey(const logbook::TextRecord& r) {
    constexpr double kSecondsPerDay = 86400.0;
    std::string key;
    const auto add = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(r.cls);
    add(r.level);
    add(r.type);
    add(std::round(r.utc * kSecondsPerDay));
    add(std::round(r.loc * kSecondsPerDay));
    for (const double d : r.data) add(d);
    return key + r.remark;
}

// The records the days of the log book hold already, so that a run that a
// stop (or a kill) cut short can be run again and files only the rest: a
// line whose record its day holds (the same times to the second and the
// same fields) is filed already.  Each record of a day answers for one line
// only, so a file that holds a line twice files it twice.
class FiledRecords {
public:
    // Whether the day of `r` holds such a record not yet answered for; the
    // record then answers for `r`.  A day that is there but cannot be read
    // (another program's change held past the wait) holds none as far as
    // this tells: Unread() then says so, and the caller files nothing of it
    // rather than file its lines twice, or wait for it again.
    bool Take(const std::string& folder, const logbook::TextRecord& r) {
        const double day = logbook::WholeDay(r.loc);
        const auto slot = days_.try_emplace(day);
        std::map<std::string, int>& held = slot.first->second;
        if (slot.second && DayIsThere(folder, DayName(day))) {
            auto store = Create<IDateRecordset>(CLSID_DateRecordset);
            const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook"), where = zl::Bstr::FromAnsi(folder);
            if (store && store->Open(all.get(), where.get(), day) == S_OK)
                ForEachRecord(store.get(), [&held](const logbook::TextRecord& stored) { ++held[RecordKey(stored)]; });
            else if (!unread_) unread_ = day;
        }
        const auto found = held.find(RecordKey(r));
        if (found == held.end() || found->second == 0) return false;
        --found->second;
        return true;
    }
    // The first day that was there but could not be read.
    std::optional<double> Unread() const { return unread_; }

private:
    std::map<double, std::map<std::string, int>> days_;
    std::optional<double> unread_;
};


// What this run adds to each day it touches, against what the day held
// before its first record of the run.
class DayTally {
public:
    // `added` records for the day of `loc` (negative: taken back); lines of
    // the input, or (`recorders`) the recorder's own opening and closing.
    void Note(const std::string& folder, double loc, LONG added, bool recorders = false) {
        const double day = logbook::WholeDay(loc);
        auto [it, fresh] = days_.try_emplace(day);
        if (fresh) {
            it->second.existed = DayIsThere(folder, DayName(day));
            // A day not there yet holds nothing before the run, whether or
            // not another program's change of it let it be read now.
            it->second.before = it->second.existed ? StoredRecords(folder, day, &it->second.beforeWhy) : 0;
            // Its records by their values too, so that one there before is
            // never taken for a line of the run; a day that cannot be read
            // so is one that could not be read before the run.
            if (it->second.before > 0 && !Keys(folder, day, &it->second.held, &it->second.beforeWhy))
                it->second.before = -1;
        }
        it->second.added += added;
        if (!recorders) it->second.lines += added;
    }
    // A line of the input the recorder took, noted above: it is looked for
    // in its day by its stored values once the run is done, as another
    // program's records written to the same day meanwhile make up the
    // day's count for ours that were refused.
    void Handed(const logbook::TextRecord& r) { days_[logbook::WholeDay(r.loc)].handed.push_back(r); }
    // The lines of the run that are not in their days now, as the days on
    // disk tell after whatever the run removed: a day that is not there
    // holds none of its lines; *unknown gets the lines of days that are
    // there but cannot be read.
    LONG LinesNotStored(const std::string& folder, LONG* unknown) const {
        LONG lost = 0;
        *unknown = 0;
        for (const auto& [day, t] : days_) {
            if (t.lines <= 0) continue;
            if (!DayIsThere(folder, DayName(day))) {
                lost += t.lines;
                continue;
            }
            const LONG now = StoredRecords(folder, day);
            if (now < 0 || t.before < 0) {
                *unknown += t.lines;
                continue;
            }
            lost += std::min(t.lines, std::max(std::clamp<LONG>(t.before + t.added - now, 0, t.added), t.absent));
        }
        return lost;
    }
    // The records of the run that did not reach their day (each day said);
    // *stored gets those that did, *unchecked those of days that could not
    // be read back (said as such: they may well be stored).
    LONG Missing(const std::string& folder, LONG* stored, LONG* unchecked) {
        constexpr int kDaysSaid = 3;
        LONG missing = 0, lostLater = 0;
        int lostDays = 0;
        *stored = 0;
        *unchecked = 0;
        for (auto& [day, t] : days_) {
            HRESULT why = S_OK;
            const LONG now = StoredRecords(folder, day, &why);
            t.absent = now < 0 || t.before < 0 ? 0 : Absent(folder, day, t, &why);
            if (t.before < 0 || now < 0 || t.absent < 0) {
                t.absent = 0;
                if (t.added <= 0) continue;
                *unchecked += t.added;
                std::fprintf(stderr,
                             "chart-host %s: day %s: the recorder took its %d records, but the day cannot be read "
                             "back to check that they are stored (%s)\n",
                             host::RunningCommand(), DayName(day).c_str(), int(t.added),
                             t.before >= 0 || now < 0 ? host::HResultText(why).c_str()
                                     : ("it could not be read before the run: " + host::HResultText(t.beforeWhy)).c_str());
                continue;
            }
            const LONG lost = std::min(t.added, std::max<LONG>({0, t.before + t.added - now, t.absent}));
            *stored += t.added - lost;
            if (lost == 0) continue;
            // The first few days said, the others counted: a full disk
            // loses every day after it.
            if (++lostDays <= kDaysSaid) {
                const std::string held = logbook::DayAppendHeldText(folder, DayName(day));
                std::fprintf(stderr, "chart-host %s: day %s: %d of %d records not stored%s\n",
                             host::RunningCommand(), DayName(day).c_str(), int(lost), int(t.added),
                             held.empty() ? "" : (": " + held).c_str());
            }
            else
                lostLater += lost;
            missing += lost;
        }
        if (lostDays > kDaysSaid)
            std::fprintf(stderr, "chart-host %s: %d more days: %d records not stored\n", host::RunningCommand(),
                         lostDays - kDaysSaid, int(lostLater));
        return missing;
    }
    // The lines the recorder took that Missing() did not find in their days.
    LONG AbsentLines() const {
        LONG absent = 0;
        for (const auto& [day, t] : days_) absent += t.absent;
        return absent;
    }
    // The days this run made (not there before its first record, there now).
    std::vector<std::string> MadeDays(const std::string& folder) const {
        std::vector<std::string> made;
        for (const auto& [day, t] : days_)
            if (!t.existed && DayIsThere(folder, DayName(day))) made.push_back(DayName(day));
        return made;
    }
    // The days this run added to that were there before it and hold more
    // records now, "a, b"; a day that cannot be counted is named, as it may.
    std::string DaysThereBefore(const std::string& folder) const {
        std::string out;
        for (const auto& [day, t] : days_) {
            if (!t.existed || t.added <= 0) continue;
            const LONG now = StoredRecords(folder, day);
            if (now >= 0 && t.before >= 0 && now <= t.before) continue;
            out += (out.empty() ? "" : ", ") + DayName(day);
        }
        return out;
    }
    // A day this run made and could not store a record in is no day: its
    // files, empty, go again (the record file first, as a day is there
    // while its record file is).
    void RemoveEmptyNewDays(const std::string& folder) const {
        for (const auto& [day, t] : days_) {
            if (t.existed) continue;
            const std::string records = logbook::DayFilePath(folder, DayName(day), ".lbk"),
                              remarks = logbook::DayFilePath(folder, DayName(day), ".lbt");
            if (!EmptyFile(records) || !EmptyFile(remarks)) continue;
            DeleteFileA(records.c_str());
            DeleteFileA(remarks.c_str());
        }
    }

private:
    static bool EmptyFile(const std::string& path) {
        std::error_code ec;
        const std::filesystem::path native = zl::ToNativePath(path.c_str());
        if (!std::filesystem::exists(native, ec)) return true;
        return std::filesystem::is_regular_file(native, ec) && std::filesystem::file_size(native, ec) == 0 && !ec;
    }
    struct Counts {
        LONG before = 0, added = 0, lines = 0;
        bool existed = true;
        HRESULT beforeWhy = S_OK;  // why the day could not be read before the run
        std::vector<logbook::TextRecord> handed;  // the lines the recorder took
        LONG absent = 0;  // of them, those Missing() did not find in the day
        std::map<std::string, int> held;  // the day's records before the run, by their values
    };
    // The records of the day by their values into *keys; false when it
    // cannot be read (*why: the reason).
    static bool Keys(const std::string& folder, double day, std::map<std::string, int>* keys, HRESULT* why) {
        auto store = Create<IDateRecordset>(CLSID_DateRecordset);
        const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook"), where = zl::Bstr::FromAnsi(folder);
        HRESULT hr = store ? store->Open(all.get(), where.get(), day) : REGDB_E_CLASSNOTREG;
        if (hr == S_OK)
            hr = ForEachRecord(store.get(), [keys](const logbook::TextRecord& stored) { ++(*keys)[RecordKey(stored)]; });
        if (hr == S_OK) return true;
        *why = FAILED(hr) ? hr : E_FAIL;
        return false;
    }
    // How many of the lines the recorder took for `day` it does not hold,
    // each found by its stored values in a record of its own (a line given
    // twice wants two), among the records the day gained since before the
    // run: a record there before, another program's like one of ours among
    // them, is never ours.  -1 when the day cannot be read (*why: the
    // reason).
    static LONG Absent(const std::string& folder, double day, const Counts& t, HRESULT* why) {
        if (t.handed.empty()) return 0;
        std::map<std::string, int> added;
        if (!Keys(folder, day, &added, why)) return -1;
        for (const auto& [key, count] : t.held) added[key] -= count;
        LONG absent = 0;
        for (const logbook::TextRecord& r : t.handed)
            if (int& left = added[RecordKey(r)]; left > 0)
                --left;
            else
                ++absent;
        return absent;
    }
    std::map<double, Counts> days_;
};

// Why a line cannot be recorded as it stands ("" when it can): a record is
// stored with both its dates, never with one made up.  The import keeps the
// text exchange's own rule: only the local date files a line.
std::string Unreadable(const std::string& line, logbook::TextRecord* r, bool needUtc = true) {
    // A record's texts end at a NUL: what follows it would be lost.
    if (line.find('\0') != std::string::npos) return "it holds a NUL character, which a record cannot hold";
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (fields.size() < 5) return "it is no record line (Class|Level|Type|UTC|LOC|Data1..Data4|Remark)";
    double date = 0;
    if (needUtc && !logbook::ParseTextDate(fields[3], &date))
        return "the UTC '" + fields[3] + "' cannot be read (it takes yyyy-MM-dd HH:mm:ss)";
    if (!logbook::ParseTextDate(fields[4], &date))
        return "the LOC '" + fields[4] + "' cannot be read (it takes yyyy-MM-dd HH:mm:ss)";
    if (!logbook::ParseTextLine(line, r)) return "it cannot be read";
    return "";
}

// A UTF-8 byte-order mark, as editors on Windows start their files with:
// it marks the text as UTF-8 and is no part of the first line.
void DropByteOrderMark(std::string* line) {
    if (line->rfind("\xEF\xBB\xBF", 0) == 0) line->erase(0, 3);
}

bool DiskFull(const std::string& path, std::uintmax_t needed, std::uintmax_t* free);

// The lines left out of a run: the first few said with their reasons, the
// rest only counted, so that a run that loses thousands of lines (a full
// disk) says so in a few lines.
class LeftOut {
public:
    void Add(int lineNo, const std::string& why) {
        lines_.push_back(lineNo);
        if (count_++ < kSaid)
            std::fprintf(stderr, "chart-host %s: line %d: %s; left out\n", host::RunningCommand(), lineNo, why.c_str());
    }
    int Count() const { return count_; }
    const std::vector<int>& Lines() const { return lines_; }
    // `folder`: the log book folder, whose full disk is named as the cause
    // of the lines the recorder did not take.
    void Summary(const std::string& folder = {}) const {
        if (count_ == 0) return;
        std::uintmax_t free = 0;
        const std::string cause = !folder.empty() && DiskFull(folder, 0, &free)
                                      ? "; the disk of the log book folder " + host::UserPath(folder) + " is full (" +
                                            std::to_string(free) + " bytes free)"
                                      : "";
        if (count_ <= kSaid)
            std::fprintf(stderr, "chart-host %s: %d lines left out%s\n", host::RunningCommand(), count_, cause.c_str());
        else
            std::fprintf(stderr, "chart-host %s: %d lines left out (the first %d said above%s)\n",
                         host::RunningCommand(), count_, kSaid,
                         cause.empty() ? "; the others not said" : cause.c_str());
    }

private:
    static constexpr int kSaid = 3;
    int count_ = 0;
    std::vector<int> lines_;  // the numbers of the lines left out, in order
};

// Whether `hr` is the answer of a write that a full disk refused.
bool FullDiskAnswer(HRESULT hr) {
    return FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32 && logbook::IsDiskFull(HRESULT_CODE(hr));
}

// Line numbers (ascending) as ranges, "12, 128-3000"; the first few
// ranges said, the others counted.
std::string LineRanges(const std::vector<int>& lines) {
    constexpr int kRangesSaid = 5;
    std::string out;
    int ranges = 0, more = 0;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
        if (++ranges <= kRangesSaid)
            out += (out.empty() ? "" : ", ") + std::to_string(lines[i]) +
                   (j > i ? "-" + std::to_string(lines[j]) : std::string());
        else
            more += int(j - i + 1);
        i = j + 1;
    }
    if (more) out += " and " + std::to_string(more) + " more";
    return out;
}

// ": " and why the log book folder's lock file keeps its days out, or "":
// the day store and the recorder say only "access denied" for it.
std::string LockFileProblem(const std::string& folder, bool forChange = false) {
    const std::string problem = host::LockFileProblem(zl::ToNativePath(folder.c_str()), forChange);
    return problem.empty() ? "" : ": " + problem;
}

// ": " and why the day cannot be opened when another program's hold of it
// is the reason (a change under way past the wait: `hr` the sharing
// violation an open met, or a hold seen now), else why the folder's lock
// file keeps it out, or "": one reason in the same words at every step.
std::string DayProblem(const std::string& folder, const std::string& day, HRESULT hr = S_OK,
                       bool forChange = false) {
    zl::NamedLock probe;
    const DWORD e = logbook::LockDay(&probe, folder, day, zl::NamedLock::kShared, 0);
    if (e == ERROR_SHARING_VIOLATION || hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
        return ": " + logbook::DayHeldText(day) + " (it holds the lock file " +
               zl::ToNativePath(folder.c_str()) + "/" + zl::NamedLock::kFileName + ")";
    return LockFileProblem(folder, forChange);
}

// A recorder that does not start on the folder, said with why: another
// program's change of the day it starts on (held past its wait), or the
// folder's lock file; returns 1.
int RecorderRefused(const std::string& folder, double loc) {
    std::fprintf(stderr, "chart-host %s: the recorder does not start on %s%s\n", host::RunningCommand(),
                 host::UserPath(folder).c_str(),
                 DayProblem(folder, DayName(logbook::WholeDay(loc)), S_OK, true).c_str());
    return 1;
}

// A day there that could not be read to tell the lines it holds already,
// said with why (another program's change of it, the folder's lock file);
// returns 1.
int DayUnread(const std::string& folder, double day) {
    const std::string name = DayName(day);
    std::string why = DayProblem(folder, name);
    if (why.empty()) why = ": it cannot be read";
    std::fprintf(stderr, "chart-host %s: day %s of %s cannot be read to tell the lines it holds already%s\n",
                 host::RunningCommand(), name.c_str(), host::UserPath(folder).c_str(), why.c_str());
    return 1;
}

// Each line is added as it arrives, so a stream cut short keeps what came
// before the cut; the summary counts only records found in their day files.
// A line whose record its day holds already (a run stopped before, fed the
// same lines again) is not recorded twice.  A stop ends the reading between
// two lines; the recorder is stopped as at the end of the input.
int Record(const std::string& folder) {
    Recorder rec;
    DayTally tally;
    LeftOut leftOut;
    FiledRecords filed;
    host::InputLines input("record lines CLASS|LEVEL|TYPE|UTC|LOC|DATA1|DATA2|DATA3|DATA4|REMARK");
    bool started = false;
    LONG lines = 0, again = 0;
    double lastLoc = 0;
    std::string line;
    int lineNo = 0;
    std::vector<int> taken;  // the numbers of the lines the recorder took, in order
    bool fullDisk = false;   // a write was refused as the disk was full
    while (input.Next(&line)) {
        if (++lineNo == 1) DropByteOrderMark(&line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Lines come in UTF-8; the log book keeps the code page's text, and a
        // remark it cannot hold is refused rather than stored as "?".
        const std::optional<std::string> ansi = zl::Utf8ToAnsiExact(line);
        if (!ansi) {
            leftOut.Add(lineNo, "letters the code page (Windows-1251) cannot hold");
            continue;
        }
        logbook::TextRecord r;
        // A field the record cannot hold is never stored as another value.
        std::string why = Unreadable(*ansi, &r);
        if (why.empty()) why = logbook::DataFieldProblem(*ansi);
        if (!why.empty()) {
            leftOut.Add(lineNo, why);
            continue;
        }
        if (filed.Take(folder, r)) {
            ++again;
            continue;
        }
        // Before the recorder starts, a day that cannot be read refuses the
        // run; once it runs, the recorder meets such a day itself.
        if (!started && filed.Unread()) return RecorderRefused(folder, r.loc);
        tally.Note(folder, r.loc, 1);
        if (!started) {
            if (!rec.Start(folder, r.utc, r.loc)) return RecorderRefused(folder, r.loc);
            started = true;
            tally.Note(folder, r.loc, 1, true);  // the opening record
        }
        rec.clock->SetTime(r.utc, r.loc);
        // The closing record goes into the day the clock was last set to,
        // whether or not the line's own record was taken.
        lastLoc = r.loc;
        const zl::Bstr remark = zl::Bstr::FromAnsi(r.remark);
        const HRESULT added =
            rec.book->Add(r.cls, r.level, r.type, r.data[0], r.data[1], r.data[2], r.data[3], remark.get());
        if (added != S_OK) {
            fullDisk = fullDisk || FullDiskAnswer(added);
            leftOut.Add(lineNo, "the recorder did not take it (" + host::HResultText(added) + ")");
            tally.Note(folder, r.loc, -1);
            continue;
        }
        ++lines;
        taken.push_back(lineNo);
        tally.Handed(r);
    }
    // An input that is no text is read no further; what came before it is
    // recorded, as with a stop.
    const bool noText = input.NoText();
    const bool stopped = !noText && host::Interrupted() && !input.AtEnd();
    if (again)
        std::printf("%d lines are in the log book already (a run before recorded them); not recorded again\n",
                    int(again));
    if (!started) {
        leftOut.Summary();
        if (noText) return host::Failure(input.NoTextSaid("standard input") + "; no records recorded");
        if (stopped)
            return host::Stopped("no records recorded; " + host::UnreadAfter(lineNo));
        if (again) return leftOut.Count() ? 1 : 0;
        std::fprintf(stderr, "chart-host %s: no records\n", host::RunningCommand());
        return 1;
    }
    leftOut.Summary(folder);
    tally.Note(folder, lastLoc, 1, true);  // the closing record
    if (const HRESULT closed = rec.book->Stop(); FAILED(closed)) {
        fullDisk = fullDisk || FullDiskAnswer(closed);
        std::fprintf(stderr, "chart-host %s: the recorder gave up records it had taken (%s)\n", host::RunningCommand(),
                     host::HResultText(closed).c_str());
    }
    LONG stored = 0, unchecked = 0;
    const LONG missing = tally.Missing(folder, &stored, &unchecked);
    tally.RemoveEmptyNewDays(folder);
    std::uintmax_t free = 0;
    if ((missing || leftOut.Count()) && (fullDisk || DiskFull(folder, 0, &free))) {
        // The recorder stores what it took in order, and a write the disk
        // refused ends the run's records: those not stored are the last it
        // took, the closing record after them (the opening one too when
        // none is stored).
        std::vector<int> notRecorded = leftOut.Lines();
        if (unchecked == 0) {
            const LONG lost = std::clamp<LONG>(missing - 1 - (missing >= lines + 2 ? 1 : 0), 0, LONG(taken.size()));
            notRecorded.insert(notRecorded.end(), taken.end() - lost, taken.end());
        }
        std::sort(notRecorded.begin(), notRecorded.end());
        std::fprintf(stderr,
                     "chart-host %s: %sthe disk of the log book folder %s is full: free room on it and give the same "
                     "lines again (the lines recorded already are not recorded twice)\n",
                     host::RunningCommand(),
                     notRecorded.empty() ? "" : ("the lines not recorded: " + LineRanges(notRecorded) + "; ").c_str(),
                     host::UserPath(folder).c_str());
    }
    // The opening record goes in first; a write that fails ends its day's
    // records, the closing one with them, so that one is stored only when
    // every line was.  A line not found in its day is not recorded, however
    // many records its day gained.
    if (unchecked == 0)
        std::printf("%d records recorded\n",
                    int(std::min(std::clamp<LONG>(stored - 1, 0, lines), lines - tally.AbsentLines())));
    else
        std::printf("%d records taken by the recorder; not every day could be read back to check them\n", int(lines));
    PrintDayFiles(folder);
    if (noText) return host::Failure(input.NoTextSaid("standard input") + "; " + host::UnreadAfter(lineNo));
    if (stopped && !missing && !unchecked)
        return host::Stopped("the lines up to line " + std::to_string(lineNo) + " are recorded, the lines after it " +
                             "were not read; give the same lines again to record the rest (the lines recorded " +
                             "already are not recorded twice)");
    if (stopped) return host::Stopped(host::UnreadAfter(lineNo));
    return missing || unchecked || leftOut.Count() ? 1 : 0;
}

constexpr const char* kAllRecords = "select * from Logbook";

// The day's records, opened to be read; null when they cannot be.
ComPtr<IDateRecordset> OpenDay(const std::string& folder, const std::string& day) {
    auto store = Create<IDateRecordset>(CLSID_DateRecordset);
    const zl::Bstr all = zl::Bstr::FromAnsi(kAllRecords), where = zl::Bstr::FromAnsi(folder);
    if (!store || store->Open(all.get(), where.get(), DayStamp(day)) != S_OK) return nullptr;
    return store;
}

// The export reads the day and leaves it as it was: no recorder is started
// on it, which would file its opening and closing records there.  Every
// record is read before the file is touched, and the file is written aside
// and put in place whole, in UTF-8 as dump prints it.
int Export(const std::string& folder, const std::string& day, const std::string& typed) {
    if (const std::string missing = logbook::MissingDayFiles(folder, day); !missing.empty()) {
        std::fprintf(stderr, "chart-host %s: %s\n", host::RunningCommand(), missing.c_str());
        return 1;
    }
    // The file system is asked about the file by its own (native) name,
    // never by the code page's alias of a folder on the way.
    host::OutputTarget judged;
    if (const std::string problem = host::OutputProblem(typed, host::OutputKind::kDayText, false, &judged);
        !problem.empty())
        return host::CannotWrite(typed, problem);
    ComPtr<IDateRecordset> store = OpenDay(folder, day);
    if (!store) {
        std::fprintf(stderr, "chart-host %s: the files of day %s cannot be opened%s\n",
                     host::RunningCommand(), day.c_str(), DayProblem(folder, day).c_str());
        return 1;
    }
    std::string lines;
    const HRESULT hr = logbook::ExportText(store.get(), &lines);
    if (hr == S_FALSE) {
        std::fprintf(stderr, "chart-host %s: day %s holds no records; nothing written\n",
                     host::RunningCommand(), day.c_str());
        return 1;
    }
    if (hr != S_OK) {
        std::fprintf(stderr, "chart-host %s: a record of day %s cannot be read; nothing written\n",
                     host::RunningCommand(), day.c_str());
        return 1;
    }
    const std::string text = zl::AnsiToUtf8(lines);
    // A stop comes before the file is written, never inside it.
    if (host::Interrupted()) return host::Stopped("nothing written; run the same command again");
    // Written to the file judged above, and over nothing else: a file saved
    // there meanwhile stays.
    const DWORD e = host::WriteJudged(judged, text);
    if (e == ERROR_FILE_EXISTS) return host::CannotWrite(typed, host::ChangedMeanwhile(judged));
    if (e)
        return host::CannotWrite(typed, host::HResultText(HRESULT_FROM_WIN32(e)) + "; nothing written" +
                                            (logbook::IsDiskFull(e) ? "; its disk is full: free room on it and run the "
                                                                      "same command again"
                                                                    : ""));
    // A stop that came while the file was put in place is too late to undo
    // it: the export is whole under its name and stays, and is said so.
    if (host::Interrupted()) {
        host::KeepMade();
        return host::Stopped("day " + day + " was written to " + typed + " whole as the stop came, which stays so");
    }
    std::printf("export: done\n");
    return 0;
}

// Whether day `name` of the folder is the archive's copy of it, byte for
// byte: the day extracted into a work folder of its own and compared.
bool ArchivedCopy(const std::string& archive, const std::string& folder, const std::string& name) {
    // Opening an archive that is not there would make one.
    if (GetFileAttributesA(archive.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    const zl::WorkFolder work("chart-host-extract-");
    auto arc = Create<ILogbookArchiver>(CLSID_LogbookArchiver);
    if (!work.ok() || !arc) return false;
    const std::string into = zl::FromNativePath(work.path().c_str());
    if (arc->Open(zl::Bstr::FromAnsi(archive).get(), zl::Bstr::FromAnsi(into).get()) != S_OK) return false;
    const bool extracted = arc->Extract(zl::Bstr::FromAnsi(name).get(), FALSE) == S_OK;
    arc->Close();
    if (!extracted) return false;
    const auto bytes = [](const std::string& path, std::string* out) {
        std::ifstream in(zl::ToNativePath(path.c_str()), std::ios::binary);
        *out = std::string(std::istreambuf_iterator<char>(in), {});
        return in.good() || in.eof();
    };
    for (const char* extension : {".lbk", ".lbt"}) {
        std::string ours, theirs;
        if (!bytes(logbook::DayFilePath(folder, name, extension), &ours) ||
            !bytes(logbook::DayFilePath(into, name, extension), &theirs) || ours != theirs)
            return false;
    }
    return true;
}

// Deletes days ("a|b") of the folder as the log book deletes them, each
// under its lock and as one change of its pair; what could not go stays.
void DeleteDays(const std::string& folder, const std::string& names) {
    auto helper = Create<ILogbookHelper>(CLSID_LogbookHelper);
    if (!helper || helper->Open(zl::Bstr::FromAnsi(folder).get()) != S_OK) return;
    helper->Delete(zl::Bstr::FromAnsi(names).get());
    helper->Close();
}

// An import that did not store every line: what the recorder did not
// take, and the days it made, which go again whole (a failed command leaves
// nothing it made); days that were there keep what reached them, said.
void ImportFailed(const std::string& folder, const std::string& typed, const DayTally& tally, HRESULT taken,
                  int records, LONG notHanded) {
    if (taken != S_OK)
        std::fprintf(stderr, "chart-host %s: the recorder did not take every line of %s (%s)\n",
                     host::RunningCommand(), typed.c_str(), host::HResultText(FAILED(taken) ? taken : E_FAIL).c_str());
    tally.RemoveEmptyNewDays(folder);
    std::string made, kept;
    for (const std::string& day : tally.MadeDays(folder)) {
        DeleteDays(folder, day);
        std::string& list = DayIsThere(folder, day) ? kept : made;
        list += (list.empty() ? "" : ", ") + day;
    }
    // Counted once the days it made are gone: their lines are not stored.
    LONG unknown = 0;
    const LONG missing = notHanded + tally.LinesNotStored(folder, &unknown);
    std::fprintf(stderr, "chart-host %s: import of %s failed: %d lines, %d of them not stored%s\n",
                 host::RunningCommand(), typed.c_str(), records, int(std::min<LONG>(missing, records)),
                 unknown ? (" (" + std::to_string(unknown) + " more in days that cannot be read back may be)").c_str()
                         : "");
    if (!made.empty())
        std::fprintf(stderr, "chart-host %s: the days the import made are removed again: %s\n", host::RunningCommand(),
                     made.c_str());
    if (!kept.empty())
        std::fprintf(stderr, "chart-host %s: the days the import made could not be removed again and keep what "
                             "reached them: %s\n",
                     host::RunningCommand(), kept.c_str());
    if (const std::string before = tally.DaysThereBefore(folder); !before.empty())
        std::fprintf(stderr, "chart-host %s: the days that were there before keep the lines of the import that were "
                             "stored in them: %s\n",
                     host::RunningCommand(), before.c_str());
}

// An import that fails writes nothing: the file is read whole first, and
// the recorder starts only when every line of it can be filed.  Its lines
// come in UTF-8 and are handed to the recorder in the code page, through a
// temporary file that goes again.  A file that is no export at all is said
// to be so in one line, not line by line.
int Import(const std::string& folder, const std::string& file, const std::string& typed) {
    // A FIFO is opened without waiting for its writer, and every read of
    // the file ends at a stop: an import of a FIFO that no one writes ends
    // at Ctrl-C or SIGTERM.
    // A folder opens, and then fails its first read: it is named as what it is.
    if (const std::string problem = host::MissingFile(zl::ToNativePath(file.c_str())); problem == "it is a folder") {
        std::fprintf(stderr, "chart-host %s: cannot read %s: %s; name a log book text export, as export writes one\n",
                     host::RunningCommand(), typed.c_str(), problem.c_str());
        return 1;
    }
    const int in = zl::OpenToReadUnlessStopped(zl::ToNativePath(file.c_str()));
    if (in < 0) {
        std::fprintf(stderr, "chart-host %s: cannot read %s: %s\n",
                     host::RunningCommand(), typed.c_str(), std::strerror(errno));
        return 1;
    }
    std::string line;
    std::vector<std::string> problems, converted;  // each record's line in the code page
    std::vector<logbook::TextRecord> parsed;
    int lineNo = 0, records = 0;
    host::InputLines input("the lines of a log book text export", in, logbook::kMaxTextLine);
    while (input.Next(&line)) {
        if (++lineNo == 1) DropByteOrderMark(&line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::optional<std::string> ansi = zl::Utf8ToAnsiExact(line);
        logbook::TextRecord r;
        const std::string why = line.size() > logbook::kMaxTextLine ? "it is longer than any record"
                                : !ansi ? "it has letters the code page (Windows-1251) cannot hold, or is no UTF-8 text"
                                        : Unreadable(*ansi, &r, false);
        if (!why.empty()) {
            problems.push_back("line " + std::to_string(lineNo) + ": " + why);
            continue;
        }
        ++records;
        parsed.push_back(r);
        converted.push_back(*ansi + "\n");
    }
    const bool readFailed = input.Failed();
    ::close(in);
    if (input.NoText()) {
        std::fprintf(stderr, "chart-host %s: %s\n", host::RunningCommand(), input.NoTextSaid(typed).c_str());
        std::fprintf(stderr, "chart-host %s: import of %s refused; nothing written\n", host::RunningCommand(),
                     typed.c_str());
        return 1;
    }
    if (host::Interrupted() && !input.AtEnd() && !readFailed)
        return host::Stopped("nothing written: " + typed + " was not read to its end (" + host::UnreadAfter(lineNo) +
                             "); run the same command again");
    if (readFailed) problems.push_back("it cannot be read to its end");
    if (!problems.empty()) {
        constexpr size_t kNamed = 3;
        if (records == 0 && lineNo > 1 && !readFailed) {
            std::fprintf(stderr, "chart-host %s: %s is no log book text export: none of its %d lines is a record line\n",
                         host::RunningCommand(),
                         typed.c_str(), lineNo);
        } else {
            for (size_t i = 0; i < problems.size() && i < kNamed; ++i)
                std::fprintf(stderr, "chart-host %s: %s %s\n",
                             host::RunningCommand(), typed.c_str(), problems[i].c_str());
            if (problems.size() > kNamed)
                std::fprintf(stderr, "chart-host %s: %s: %zu more lines cannot be filed\n",
                             host::RunningCommand(), typed.c_str(),
                             problems.size() - kNamed);
        }
        std::fprintf(stderr, "chart-host %s: import of %s refused; nothing written\n",
                     host::RunningCommand(), typed.c_str());
        return 1;
    }
    // Nothing to file starts no recorder, which would file its own opening
    // and closing records.
    if (records == 0) {
        std::printf("import: %s holds no records; nothing written\n", typed.c_str());
        return 0;
    }
    // A line whose record its day holds already was filed by an import
    // that a stop or a kill cut short: only the rest is filed.
    // The converted records go to the log book through files of a private
    // work folder: the user's alone, removed with the folder, and one a
    // killed import left goes with the next import, also one that finds
    // every line filed already (made before that is known, it sweeps).
    // They go a batch (a file) at a time, so that a stop ends the import
    // between two batches.
    const zl::WorkFolder work("chart-host-import-");
    FiledRecords filed;
    std::vector<size_t> rest;
    for (size_t i = 0; i < parsed.size(); ++i)
        if (!filed.Take(folder, parsed[i])) rest.push_back(i);
    if (const std::optional<double> unread = filed.Unread()) {
        DayUnread(folder, *unread);
        std::fprintf(stderr, "chart-host %s: import of %s refused; nothing written\n", host::RunningCommand(),
                     typed.c_str());
        return 1;
    }
    if (rest.size() < parsed.size())
        std::printf("import: %d lines of %s are in the log book already (an import before filed them); not filed "
                    "again\n",
                    int(parsed.size() - rest.size()), typed.c_str());
    if (rest.empty()) return 0;
    constexpr size_t kBatch = 100;
    std::vector<std::string> batches;
    for (size_t from = 0; from < rest.size(); from += kBatch) {
        std::string text;
        for (size_t i = from; i < std::min(rest.size(), from + kBatch); ++i) text += converted[rest[i]];
        const std::string made = work.NewFile("import-" + std::to_string(batches.size()) + ".txt");
        const std::string temp = made.empty() ? "" : zl::FromNativePath(made.c_str());
        SetLastError(ERROR_SUCCESS);
        const DWORD e = temp.empty() ? (work.ok() ? GetLastError() : work.error())
                                     : zl::ReplaceFileContents(temp.c_str(), text);
        if (temp.empty() || e) {
            // A full disk of the temporary folder is named, with what to do.
            const std::string why = !logbook::IsDiskFull(e) ? ""
                                    : " (" + host::HResultText(HRESULT_FROM_WIN32(e)) + "; the disk of the temporary "
                                      "folder " + zl::NativeTempFolder() + " is full: free room on it and run the same command "
                                      "again)";
            std::fprintf(stderr, "chart-host %s: no temporary file for the import%s; nothing written\n",
                         host::RunningCommand(), why.c_str());
            return 1;
        }
        batches.push_back(temp);
    }
    double now = 0;
    SYSTEMTIME st{};
    GetSystemTime(&st);
    SystemTimeToVariantTime(&st, &now);
    // What each day holds before, so that what reached it is counted after.
    DayTally tally;
    tally.Note(folder, now, 2, true);  // the recorder's opening and closing records
    const int before = int(parsed.size() - rest.size());
    if (host::Interrupted())
        return host::Stopped(std::to_string(before) + " of " + std::to_string(parsed.size()) + " records of " + typed +
                             " filed, none by this run; run the same command again to file the rest");
    Recorder rec;
    if (!rec.Start(folder, now, now)) return RecorderRefused(folder, now);
    HRESULT hr = S_OK;
    size_t handed = 0;
    for (size_t b = 0; b < batches.size() && hr == S_OK; ++b) {
        if (host::Interrupted()) break;
        const size_t end = std::min(rest.size(), handed + kBatch);
        for (size_t i = handed; i < end; ++i) {
            tally.Note(folder, parsed[rest[i]].loc, 1);
            tally.Handed(parsed[rest[i]]);
        }
        hr = rec.book->ImportFromTxt(zl::Bstr::FromAnsi(batches[b]).get());
        handed = end;
    }
    const HRESULT closed = rec.book->Stop();
    if (FAILED(closed))
        std::fprintf(stderr, "chart-host %s: the recorder gave up records it had taken (%s)\n", host::RunningCommand(),
                     host::HResultText(closed).c_str());
    LONG stored = 0, unchecked = 0;
    const LONG missing = tally.Missing(folder, &stored, &unchecked);
    const std::string today = DayName(logbook::WholeDay(now));
    const bool stopped = host::Interrupted();
    // The days read back decide: a write the disk refused that the recorder
    // then stored again (or a wait for one that ran out) leaves a failure in
    // its answers though every record is in its day.
    const bool allStored = missing == 0 && unchecked == 0 && (hr == S_OK || handed == rest.size());
    if (stopped && allStored) {
        PrintDayFiles(folder);
        const int filedNow = int(handed);
        return host::Stopped(std::to_string(before + filedNow) + " of " + std::to_string(parsed.size()) +
                             " records of " + typed + " filed" +
                             (before ? " (" + std::to_string(filedNow) + " of them by this run)" : "") +
                             ", the recorder's opening and closing records in day " + today +
                             (handed < rest.size() ? "; run the same command again to file the rest (the records "
                                                     "filed are not filed twice)"
                                                   : ""));
    }
    if (!stopped && allStored && handed == rest.size()) {
        std::printf("import: all lines\n");
        // The lines go through a started recorder, and a recorder files its
        // own record at every start and stop: said, as the user asked for
        // neither.
        std::printf("import: the recorder also filed its \"LOG BOOK Opened\" and \"LOG BOOK Closed\" records in day "
                    "%s (today)\n",
                    today.c_str());
        PrintDayFiles(folder);
        return 0;
    }
    ImportFailed(folder, typed, tally, hr, int(rest.size()), LONG(rest.size() - handed));
    if (std::uintmax_t free = 0; FullDiskAnswer(hr) || FullDiskAnswer(closed) || DiskFull(folder, 0, &free))
        std::fprintf(stderr,
                     "chart-host %s: the disk of the log book folder %s is full: free room on it and run the same "
                     "command again (the lines filed already are not filed twice)\n",
                     host::RunningCommand(), host::UserPath(folder).c_str());
    PrintDayFiles(folder);
    return stopped ? host::Stopped("the import failed before the stop (above)") : 1;
}

// Whether the query's first word is SELECT (in any case).
bool IsSelect(const std::string& sql) {
    const size_t start = sql.find_first_not_of(" \t\r\n");
    return start != std::string::npos && zl::AnsiCompareNoCase(std::string_view(sql).substr(start, 6), "select") == 0 &&
           (sql.size() == start + 6 || std::isspace(static_cast<unsigned char>(sql[start + 6])));
}

int Dump(const std::string& folder, const std::string& day, const std::string& sql) {
    if (const std::string missing = logbook::MissingDayFiles(folder, day); !missing.empty()) {
        std::fprintf(stderr, "chart-host %s: %s\n", host::RunningCommand(), missing.c_str());
        return 1;
    }
    auto store = Create<IDateRecordset>(CLSID_DateRecordset);
    if (!store) return 1;
    // The query is blamed only when the day opens without it.
    if (const HRESULT hr = store->Open(zl::Bstr::FromAnsi(sql).get(), zl::Bstr::FromAnsi(folder).get(), DayStamp(day));
        hr != S_OK) {
        if (sql != kAllRecords && OpenDay(folder, day))
            std::fprintf(stderr, "chart-host %s: the query \"%s\" cannot be run on day %s: %s (%s)\n",
                         host::RunningCommand(), sql.c_str(), day.c_str(),
                         IsSelect(sql) ? "the log book's query filter does not take it (it takes select * from "
                                         "Logbook [where FIELD OP VALUE [and …]] [order by FIELD [desc]])"
                                       : "a day is only read: the log book takes only SELECT queries",
                         host::HResultText(hr).c_str());
        else if (const std::string held = DayProblem(folder, day, hr); !held.empty())
            std::fprintf(stderr, "chart-host %s: the files of day %s cannot be opened%s\n",
                         host::RunningCommand(), day.c_str(), held.c_str());
        else
            std::fprintf(stderr, "chart-host %s: the files of day %s cannot be opened (%s)\n",
                         host::RunningCommand(), day.c_str(), host::HResultText(hr).c_str());
        return 1;
    }
    const HRESULT hr = ForEachRecord(store.get(), [](const logbook::TextRecord& r) {
        std::fputs(zl::AnsiToUtf8(logbook::FormatTextLine(r)).c_str(), stdout);
    });
    if (FAILED(hr)) {
        std::fprintf(stderr, "chart-host %s: a record of day %s cannot be read\n", host::RunningCommand(), day.c_str());
        return 1;
    }
    return 0;
}

// Whether a day name given is one (YYYYMMDD, a date); when not, the
// command is refused, the name shown as typed (`typed`, UTF-8) with the
// form.  The archive keeps and finds a day by the first eight characters
// of its name, and a day's files go by the name in full: a longer name
// would reach the day of its first eight and give its files another name,
// a shorter one names no day.
bool DayNameTaken(const std::string& cmd, const std::string& name, const std::string& typed) {
    if (logbook::IsValidDayName(name.c_str())) return true;
    std::fprintf(stderr, "chart-host %s: %s: the day '%s' cannot be read; a day takes the form YYYYMMDD (a date, such "
                         "as 20240601)\n",
                 host::RunningCommand(), cmd.c_str(), typed.c_str());
    return false;
}

std::vector<std::string> DayNames(const std::string& names) {
    std::vector<std::string> out;
    for (size_t start = 0; start <= names.size();) {
        const size_t bar = std::min(names.find('|', start), names.size());
        if (bar > start) out.push_back(names.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

// A lock of the log book that could not be taken refuses the command,
// nothing changed: `what` is held by another program, or its lock cannot
// be used (the system's reason).
// The lock's own words say whether another program holds it or why its
// lock file cannot be used, naming the file.
int LockRefused(const std::string& cmd, const std::string& what, const zl::NamedLock& lock, DWORD e) {
    const bool held = e == ERROR_SHARING_VIOLATION;
    std::string why = lock.Failure();
    if (why.empty()) why = held ? "another program holds it (it reads or changes it now)" : "its lock cannot be taken";
    const std::string said = cmd + ": " + what + ": " + why + "; nothing changed";
    if (held) return host::Failure(said + ", try again when it is done");
    return lock.Failure().empty() ? host::Failure(said, HRESULT_FROM_WIN32(e)) : host::Failure(said);
}

// The days an archive holds, by name; empty when it cannot be opened
// (*unread, when given, then says why it cannot be read; an archive that
// is not there holds no day and is no failure).
std::vector<std::string> ArchivedDays(const std::string& archive, const std::string& folder,
                                      std::string* unread = nullptr) {
    // Opening an archive that is not there would make one.
    if (GetFileAttributesA(archive.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
    auto arc = Create<ILogbookArchiver>(CLSID_LogbookArchiver);
    zl::Bstr held;
    if (!arc || arc->Open(zl::Bstr::FromAnsi(archive).get(), zl::Bstr::FromAnsi(folder).get()) != S_OK ||
        arc->GetNames(held.put()) != S_OK) {
        if (unread) {
            zl::Bstr text;
            if (arc) arc->get_ErrorString(text.put());
            *unread = text.empty() ? "it cannot be opened" : text.utf8();
            while (!unread->empty() && unread->back() == '.') unread->pop_back();
        }
        return {};
    }
    arc->Close();
    return DayNames(zl::BstrToAnsi(held.get()));
}

// The day names (plain ones, "a, b") the archive does not hold; empty when
// it holds each, or when it cannot be read (its reading then fails, and
// says why, as every other of its steps would).
std::string DaysNotArchived(const std::string& archive, const std::string& folder,
                            const std::vector<std::string>& names) {
    std::string unread;
    const std::vector<std::string> archived = ArchivedDays(archive, folder, &unread);
    std::string missing;
    if (!unread.empty()) return missing;
    for (const std::string& name : names) {
        if (!logbook::IsPlainDayName(name.c_str())) continue;
        const bool held = std::any_of(archived.begin(), archived.end(), [&](const std::string& day) {
            return zl::AnsiCompareNoCase(day, name.substr(0, 8)) == 0;
        });
        if (!held) missing += (missing.empty() ? "" : ", ") + zl::AnsiToUtf8(name);
    }
    return missing;
}

// Whether the file system holding `path` has less room than `needed`
// bytes: the reason a write there failed.  *free gets the room it has.
// A disk with less than a few blocks left is full whatever the step
// needed: the file system's own bookkeeping takes them first.
bool DiskFull(const std::string& path, std::uintmax_t needed, std::uintmax_t* free) {
    constexpr std::uintmax_t kFewBlocks = 64 * 1024;
    std::error_code ec;
    const std::filesystem::path native = zl::ToNativePath(path.c_str());
    const std::filesystem::space_info room =
        std::filesystem::space(std::filesystem::is_directory(native, ec) ? native : native.parent_path(), ec);
    *free = ec ? 0 : room.available;
    return !ec && room.available < std::max(needed, kFewBlocks);
}

std::uintmax_t FileBytes(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(zl::ToNativePath(path.c_str()), ec);
    return ec ? 0 : size;
}

// An extract that failed leaves no day it made: a day the folder did not
// hold before and holds now goes again, when the archive still holds it
// (never the only copy of a day) and its files are the very ones this
// extract made (by identity: another program's day of that name, made
// while this one's lock file was gone, stays).
void RemoveExtractedDays(const std::string& folder, const std::vector<std::string>& names,
                         const std::vector<std::string>& present, const std::string& archive) {
    const std::vector<std::string> archived = ArchivedDays(archive, folder);
    std::string made;
    for (const std::string& name : names) {
        if (!logbook::IsPlainDayName(name.c_str()) || !DayIsThere(folder, name) ||
            std::find(present.begin(), present.end(), name) != present.end() ||
            std::find(archived.begin(), archived.end(), name.substr(0, 8)) == archived.end() ||
            !logbook::DayMadeHere(folder, name))
            continue;
        made += (made.empty() ? "" : "|") + name;
    }
    if (!made.empty()) DeleteDays(folder, made);
}

// After an archive or extract that failed: which file of a day named is
// missing (error 9, "File not found."), whether a full disk is why a write
// failed (`stepFull`: the failed step's own answer was a full disk), and
// where each day named is now (the log book folder, the archive), so that
// the user knows what the failure left.
void SayWhatFailed(const std::string& folder, const std::string& cmd, const std::vector<std::string>& names,
                   const std::string& archive, const std::string& typed, LONG code, bool stepFull) {
    constexpr LONG kFileNotFound = 9;
    std::uintmax_t daysBytes = 0;
    for (const std::string& name : names) {
        if (!logbook::IsPlainDayName(name.c_str())) continue;
        for (const char* extension : {".lbk", ".lbt"}) {
            const std::string file = logbook::DayFilePath(folder, name, extension);
            daysBytes += FileBytes(file);
            if (code == kFileNotFound && cmd == "archive" && !logbook::FileExists(file.c_str()))
                std::fprintf(stderr, "chart-host %s: %s: day %s: the log book folder %s holds no file %s%s\n",
                             host::RunningCommand(), cmd.c_str(), zl::AnsiToUtf8(name).c_str(),
                             host::UserPath(folder).c_str(), zl::AnsiToUtf8(name).c_str(), extension);
        }
    }
    // Whatever step failed (opening, writing or rewriting the archive,
    // writing or deleting a day's files), a disk of the archive or of the
    // folder without room for what the command writes is named as the
    // cause: each rewrite goes beside the old file.  A step that the disk
    // refused as full names its disk whatever room there is now (another
    // program may have freed some, a quota may be what is full): a day's
    // files are the folder's (taken, written, deleted), the rest the
    // archive's.
    {
        constexpr LONG kDayTaken = 10, kDayWritten = 16, kDayNotDeleted = 21;
        std::uintmax_t folderFree = 0, archiveFree = 0;
        const bool extract = cmd == "extract";
        const bool dayStep = code == kDayTaken || code == kDayWritten || code == kDayNotDeleted;
        bool folderFull = DiskFull(folder, extract ? daysBytes : 0, &folderFree);
        bool archiveFull = DiskFull(archive, extract ? 0 : FileBytes(archive) + daysBytes, &archiveFree);
        const bool measured = folderFull || archiveFull;
        if (stepFull && !measured) (dayStep ? folderFull : archiveFull) = true;
        const auto room = [&](std::uintmax_t free) {
            return measured ? " (" + std::to_string(free) + " bytes free)" : std::string();
        };
        // Room helps a write; a day or entry that is not there, or a name
        // the archive cannot keep, fails again whatever the room.
        constexpr LONG kNoSuchEntry = 17, kFirstNameError = 18, kLastNameError = 20;
        const bool nameFailed = code == kFileNotFound || code == kNoSuchEntry ||
                                (code >= kFirstNameError && code <= kLastNameError);
        const char* remedy = nameFailed ? "" : "; free room on it and run the same command again";
        if (folderFull)
            std::fprintf(stderr, "chart-host %s: %s: the disk of the log book folder %s is full%s%s\n",
                         host::RunningCommand(), cmd.c_str(), host::UserPath(folder).c_str(),
                         room(folderFree).c_str(), remedy);
        if (archiveFull && (!folderFull || archiveFree != folderFree))
            std::fprintf(stderr, "chart-host %s: %s: the disk of the archive %s is full%s%s\n",
                         host::RunningCommand(), cmd.c_str(), typed.c_str(), room(archiveFree).c_str(), remedy);
    }
    std::string unread;
    const std::vector<std::string> archived = ArchivedDays(archive, folder, &unread);
    for (const std::string& name : names) {
        if (!logbook::IsPlainDayName(name.c_str())) continue;
        const bool inFolder = DayIsThere(folder, name);
        if (!unread.empty()) {
            // An archive that cannot be read tells nothing of what it holds.
            std::fprintf(stderr, "chart-host %s: %s: day %s is %s the log book folder; whether the archive holds it "
                                 "cannot be told (the archive cannot be read: %s)\n",
                         host::RunningCommand(), cmd.c_str(), zl::AnsiToUtf8(name).c_str(), inFolder ? "in" : "not in",
                         unread.c_str());
            continue;
        }
        const bool inArchive = std::any_of(archived.begin(), archived.end(), [&](const std::string& held) {
            return zl::AnsiCompareNoCase(held, name.substr(0, 8)) == 0;
        });
        const char* where = inFolder && inArchive ? "is in the log book folder and in the archive"
                            : inFolder            ? "is in the log book folder, not in the archive"
                            : inArchive           ? "is in the archive, not in the log book folder"
                                                  : "is in neither the log book folder nor the archive";
        std::fprintf(stderr, "chart-host %s: %s: day %s %s\n", host::RunningCommand(), cmd.c_str(),
                     zl::AnsiToUtf8(name).c_str(), where);
    }
}

// archive, extract and list.  a: the archive (code page), then the names,
// then the options; typed: the archive as the user typed it.
int ArchiveCommand(const std::string& folder, const std::string& cmd, std::vector<std::string> a,
                   const std::string& typed) {
    bool del = false, replace = false;
    for (size_t i = 2; i < a.size(); ++i) {
        if (a[i] == "--delete") {
            del = true;
        } else if (a[i] == "--replace" && cmd == "extract") {
            replace = true;
        } else {
            std::fprintf(stderr, "chart-host %s: logbook %s: '%s' is no option of it\n",
                         host::RunningCommand(), cmd.c_str(), a[i].c_str());
            return 2;
        }
    }
    const std::vector<std::string> names = DayNames(a.size() > 1 ? a[1] : "");
    if (cmd != "list" && names.empty()) {
        std::fprintf(stderr, "chart-host %s: %s: the day list '%s' names no day (it takes day names such as "
                             "20240601|20240602)\n",
                     host::RunningCommand(), cmd.c_str(), zl::AnsiToUtf8(a.size() > 1 ? a[1] : "").c_str());
        return 2;
    }
    for (const std::string& name : names)
        if (!DayNameTaken(cmd, name, zl::AnsiToUtf8(name))) return 2;
    // Days go only into an archive, or a file of no store that is new or
    // empty.
    // The days go to the file the name reaches, judged so: a link's end,
    // never the link itself.
    host::OutputTarget judged;
    if (cmd == "archive") {
        if (const std::string problem = host::OutputProblem(typed, host::OutputKind::kArchive, false, &judged);
            !problem.empty())
            return host::CannotWrite(typed, problem);
        a[0] = host::CodePagePath(judged.file, "the archive");
        if (a[0].empty()) return 1;
    }
    // Days are listed and extracted only from an archive that is there: a
    // name where none is is refused before a lock file is made beside it
    // or in the log book folder (one made meanwhile is found under the
    // archive's lock, below).
    if (cmd != "archive" && GetFileAttributesA(a[0].c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "chart-host %s: %s: the archive %s does not exist\n", host::RunningCommand(), cmd.c_str(),
                     typed.c_str());
        return 1;
    }
    // Days are listed and extracted only from an archive: anything else is
    // said to be none, not read as an archive that holds no days (and no
    // lock file is made beside it).
    if (cmd != "archive" && GetFileAttributesA(a[0].c_str()) != INVALID_FILE_ATTRIBUTES)
        if (const std::string problem = host::ArchiveProblem(typed); !problem.empty()) {
            std::fprintf(stderr, "chart-host %s: %s: the archive %s cannot be read: %s\n", host::RunningCommand(),
                         cmd.c_str(), typed.c_str(), problem.c_str());
            return 1;
        }
    // A new archive of days the folder does not hold would hold nothing: it
    // is refused before the archive's folder gets a lock file.
    if (cmd == "archive" && judged.there.None() &&
        std::none_of(names.begin(), names.end(), [&](const std::string& name) {
            return logbook::IsPlainDayName(name.c_str()) && DayIsThere(folder, name);
        })) {
        std::fprintf(stderr, "chart-host %s: archive: the log book folder %s holds none of the days named; no archive "
                             "is made\n",
                     host::RunningCommand(), host::UserPath(folder).c_str());
        constexpr LONG kFileNotFound = 9;
        SayWhatFailed(folder, cmd, names, a[0], typed, kFileNotFound, false);
        return 1;
    }
    // What is looked at here (does the archive exist, does the folder hold
    // the day) is held until the command is done, so no other program
    // comes between the look and the act: the archive's and the days'
    // locks, in which the log book's own holds nest.  A lock that cannot be
    // taken refuses the command before anything is looked at.
    zl::NamedLock archiveLock;
    if (const DWORD e = logbook::LockArchive(&archiveLock, a[0], 0)) return LockRefused(cmd, "the archive " + typed, archiveLock, e);
    RegisterPacker();
    // A day the archive does not hold cannot be extracted: said under the
    // archive's lock, before the log book folder is locked (or gets a lock
    // file), since nothing of the folder is read or changed then.
    if (cmd == "extract" && GetFileAttributesA(a[0].c_str()) != INVALID_FILE_ATTRIBUTES)
        if (const std::string missing = DaysNotArchived(a[0], folder, names); !missing.empty()) {
            std::fprintf(stderr, "chart-host %s: extract: the archive %s holds no day %s; nothing is extracted\n",
                         host::RunningCommand(), typed.c_str(), missing.c_str());
            constexpr LONG kNoSuchEntry = 17;
            SayWhatFailed(folder, cmd, names, a[0], typed, kNoSuchEntry, false);
            return 1;
        }
    std::vector<zl::NamedLock> dayLocks(cmd == "extract" ? names.size() : 0);
    for (size_t i = 0; i < dayLocks.size(); ++i)
        if (logbook::IsPlainDayName(names[i].c_str()))
            if (const DWORD e = logbook::LockDay(&dayLocks[i], folder, names[i], zl::NamedLock::kExclusive, 0))
                return LockRefused(cmd, "day " + zl::AnsiToUtf8(names[i]), dayLocks[i], e);
    // Extracting replaces a day the folder holds: the records only there
    // would be lost, so that is done only when asked for.  A day that is
    // the archive's copy byte for byte (extracted by a run before, one that
    // a full disk or a stop cut short) loses nothing: it is extracted again.
    if (cmd == "extract" && !replace) {
        bool there = false;
        for (const std::string& name : names) {
            if (!logbook::IsPlainDayName(name.c_str()) || !DayIsThere(folder, name)) continue;
            if (ArchivedCopy(a[0], folder, name)) continue;
            std::fprintf(stderr,
                         "chart-host %s: extract: the log book folder holds day %s already; extracting it replaces the "
                         "day, and records only in the folder are lost (give --replace to replace it)\n",
                         host::RunningCommand(), zl::AnsiToUtf8(name).c_str());
            there = true;
        }
        if (there) return 1;
    }
    auto arc = Create<ILogbookArchiver>(CLSID_LogbookArchiver);
    if (!arc) return 1;
    // Reading an archive makes none; an archive that this command made
    // and could not fill is removed again, unless a day's files went into it.
    // Whether it made it is known only under the archive's lock.
    const bool existed = GetFileAttributesA(a[0].c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!existed && cmd != "archive") {
        std::fprintf(stderr, "chart-host %s: %s: the archive %s does not exist\n",
                     host::RunningCommand(), cmd.c_str(), typed.c_str());
        return 1;
    }
    std::vector<std::string> present;
    for (const std::string& name : names)
        if (logbook::IsPlainDayName(name.c_str()) && DayIsThere(folder, name)) present.push_back(name);
    // A day that the archive holds and the folder no longer does was
    // archived and deleted by a run before (one that a stop or a kill cut
    // short): that run's work for it is done, and the rest is done now.
    std::string toAdd = a.size() > 1 ? a[1] : "";
    if (cmd == "archive" && del && existed) {
        const std::vector<std::string> archived = ArchivedDays(a[0], folder);
        std::string left;
        for (const std::string& name : names) {
            const bool done = logbook::IsPlainDayName(name.c_str()) && !DayIsThere(folder, name) &&
                              std::any_of(archived.begin(), archived.end(), [&](const std::string& held) {
                                  return zl::AnsiCompareNoCase(held, name.substr(0, 8)) == 0;
                              });
            if (done)
                std::printf("archive: day %s is in the archive already, and no longer in the log book folder\n",
                            zl::AnsiToUtf8(name).c_str());
            else
                left += (left.empty() ? "" : "|") + name;
        }
        toAdd = left;
    }
    if (host::Interrupted()) return host::Stopped("nothing changed; run the same command again");
    HRESULT hr = arc->Open(zl::Bstr::FromAnsi(a[0]).get(), zl::Bstr::FromAnsi(folder).get());
    if (hr == S_OK && cmd == "archive" && !toAdd.empty()) hr = arc->Add(zl::Bstr::FromAnsi(toAdd).get(), del);
    if (hr == S_OK && cmd == "extract") hr = arc->Extract(zl::Bstr::FromAnsi(a.size() > 1 ? a[1] : "").get(), del);
    if (hr != S_OK) {
        zl::Bstr text;
        LONG code = 0;
        arc->get_ErrorString(text.put());
        arc->get_ErrorCode(&code);
        std::fprintf(stderr, "chart-host %s: %s: %s\n", host::RunningCommand(), cmd.c_str(), text.utf8().c_str());
        arc->Close();
        // An archive this command made stays only when a day's files went
        // into it.
        const bool dayWent = std::any_of(present.begin(), present.end(),
                                         [&](const std::string& name) { return !DayIsThere(folder, name); });
        if (!existed && !dayWent && host::MadeByThisRun(judged.file)) ::unlink(judged.file.c_str());
        if (cmd == "extract") RemoveExtractedDays(folder, names, present, a[0]);
        const std::string said = text.utf8(), full = logbook::FullDiskCause();
        const bool stepFull = said.size() >= full.size() && said.compare(said.size() - full.size(), full.size(), full) == 0;
        if (cmd != "list") SayWhatFailed(folder, cmd, names, a[0], typed, code, stepFull);
        return 1;
    }
    zl::Bstr held;
    arc->GetNames(held.put());
    std::printf("archive holds: %s\n", held.utf8().c_str());
    arc->Close();
    return 0;
}

// The words each log book command takes after its name (its options
// apart), for a refusal that names what is missing or one too many.
struct CommandWords {
    const char* command;
    size_t least, most;                 // most: SIZE_MAX for any number
    std::vector<const char*> meanings;  // of the words in turn (the last stands for all after it)
    const char* form;
};
const CommandWords kCommandWords[] = {
    {"record", 0, 0, {}, "record < LINES (the records come on standard input)"},
    {"dump", 1, 2, {"the day (YYYYMMDD)", "the query (SQL)"}, "dump YYYYMMDD [SQL]"},
    {"archive", 2, SIZE_MAX, {"the archive (FILE)", "the days (NAMES)"},
     "archive FILE NAMES [--delete], NAMES as words or joined by '|': 20240601 20240602"},
    {"extract", 2, SIZE_MAX, {"the archive (FILE)", "the days (NAMES)"},
     "extract FILE NAMES [--delete] [--replace], NAMES as words or joined by '|': 20240601 20240602"},
    {"list", 1, 1, {"the archive (FILE)"}, "list FILE"},
    {"export", 2, 2, {"the day (YYYYMMDD)", "the file to write (FILE)"}, "export YYYYMMDD FILE [--replace]"},
    {"import", 1, 1, {"the file to read (FILE)"}, "import FILE"},
};

// Whether the words after a log book command are as many as it takes;
// when not, what is missing or too much is said with the command's form.
bool WordsTaken(const std::string& cmd, const std::vector<std::string>& rest) {
    const CommandWords* words = nullptr;
    for (const CommandWords& w : kCommandWords)
        if (cmd == w.command) words = &w;
    if (!words) {
        std::fprintf(stderr, "chart-host %s: '%s' is no log book command; it takes record, dump, archive, extract, "
                             "list, export or import\n",
                     host::RunningCommand(), cmd.c_str());
        host::UsageError("logbook");
        return false;
    }
    // Archive's and extract's options are apart from their words.
    const bool options = cmd == "archive" || cmd == "extract";
    std::vector<std::string> given;
    for (const std::string& word : rest)
        if (!options || word.rfind("--", 0) != 0) given.push_back(word);
    if (given.size() < words->least) {
        std::string missing;
        for (size_t i = given.size(); i < words->least; ++i)
            missing += (missing.empty() ? "" : i + 1 == words->least ? " and " : ", ") + std::string(words->meanings[i]);
        std::fprintf(stderr, "chart-host %s: %s: missing: %s; it takes %s\n", host::RunningCommand(), cmd.c_str(),
                     missing.c_str(), words->form);
        return false;
    }
    if (given.size() > words->most) {
        std::fprintf(stderr, "chart-host %s: %s: '%s' is one word more than it takes; it takes %s\n",
                     host::RunningCommand(), cmd.c_str(), given[words->most].c_str(), words->form);
        return false;
    }
    return true;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() < 3 || args[0] != "--folder") {
        return host::UsageError("logbook");
    }
    std::string typedFolder = args[1];
    if (!host::TakePaths({&typedFolder})) return 1;
    // Paths come in UTF-8; the log book takes the code page's.
    const std::string folder = host::CodePagePath(typedFolder, "the log book folder"), cmd = args[2];
    if (folder.empty() && !args[1].empty()) return 1;
    std::vector<std::string> rest(args.begin() + 3, args.end());
    // An export's --replace is the output's (extract has one of its own).
    if (cmd == "export") rest = host::TakeReplaceOption(rest);
    if (!WordsTaken(cmd, rest)) return 2;
    // Days come as words or joined by '|' (as the archive lists them): one
    // '|' list of them follows the archive, then the options.
    if (cmd == "archive" || cmd == "extract") {
        std::string days;
        std::vector<std::string> options;
        for (size_t i = 1; i < rest.size(); ++i) {
            if (rest[i].rfind("--", 0) == 0) {
                options.push_back(rest[i]);
                continue;
            }
            // A comma is taken for a separator by whoever types one: it is
            // refused with the forms that are.
            if (rest[i].find(',') != std::string::npos) {
                std::fprintf(stderr, "chart-host %s: %s: '%s': days are given as words or joined by '|' (20240601 "
                                     "20240602, or '20240601|20240602'), not by commas\n",
                             host::RunningCommand(), cmd.c_str(), rest[i].c_str());
                return 2;
            }
            days += (days.empty() ? "" : "|") + rest[i];
        }
        rest.resize(1);
        rest.push_back(days);
        rest.insert(rest.end(), options.begin(), options.end());
    }
    const size_t fileAt = cmd == "export" ? 1 : cmd == "archive" || cmd == "extract" || cmd == "list" || cmd == "import" ? 0 : rest.size();
    std::string typed;
    if (fileAt < rest.size()) {
        if (cmd == "export" ? !host::TakeOutputPath(&rest[fileAt], host::OutputKind::kDayText)
                            : !host::TakePaths({&rest[fileAt]}))
            return 1;
        typed = rest[fileAt];
        rest[fileAt] = host::CodePagePath(typed, "the file");
        if (rest[fileAt].empty() && !typed.empty()) return 1;
    }
    // Day names come in UTF-8 too; a name the code page cannot hold names
    // no day of the log book.
    if ((cmd == "archive" || cmd == "extract") && rest.size() >= 2) {
        const bool given = !rest[1].empty();
        rest[1] = host::CodePageText(rest[1], "the day names");
        if (rest[1].empty() && given) return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetTextTable("LogBook.csv", "LogBook");  // for the classes linked in here
    int rc = 2;
    if (cmd == "record") {
        rc = Record(folder);
    } else if (cmd == "dump" && !rest.empty()) {
        if (DayNameTaken(cmd, rest[0], rest[0])) rc = Dump(folder, rest[0], rest.size() > 1 ? rest[1] : kAllRecords);
    } else if ((cmd == "archive" || cmd == "extract") && rest.size() >= 2) {
        rc = ArchiveCommand(folder, cmd, rest, typed);
    } else if (cmd == "list" && rest.size() == 1) {
        rc = ArchiveCommand(folder, cmd, rest, typed);
    } else if (cmd == "export" && rest.size() == 2) {
        if (DayNameTaken(cmd, rest[0], rest[0])) rc = Export(folder, rest[0], typed);
    } else if (cmd == "import" && rest.size() == 1) {
        rc = Import(folder, rest[0], typed);
    } else {
        // Every other case is refused by WordsTaken above.
        std::fprintf(stderr, "chart-host %s: %s: its words cannot be read\n", host::RunningCommand(), cmd.c_str());
        host::UsageError("logbook");
    }
    // A change of the log book (a record, an import's batch, an archive or
    // extract) is done whole once it has begun; a stop that came during the
    // last one ends the command after it, with all of it kept.
    if (host::Interrupted() && !host::StopSaid() &&
        (cmd == "record" || cmd == "import" || cmd == "archive" || cmd == "extract"))
        rc = host::Stopped(rc == 0 ? "the stop came during its last change of the log book, which is done whole (above)"
                                   : "it failed (above) before it could stop");
    CoUninitialize();
    return rc;
}

}  // namespace logbook_road
}  // namespace

CHART_HOST_COMMAND(logbook, "logbook",
                   "--folder DIR record < LINES | dump YYYYMMDD [SQL] | archive FILE NAMES [--delete] | extract "
                   "FILE NAMES [--delete] [--replace] | list FILE | export YYYYMMDD FILE [--replace] | import FILE",
                   "the log book's day files: record lines, dump a day, archive and extract days, export and import "
                   "text", logbook_road::Run);
