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
//                         with --replace (records only there would be lost)
//   list FILE             lists the days an archive holds
//   export YYYYMMDD FILE  writes a day to a text file (UTF-8) in the lines
//                         of the recorder's export, leaving the day as it was;
//                         the file is written whole or not at all
//   import FILE           files a text file's lines (UTF-8) through the
//                         recorder; a file with a line that cannot be filed
//                         is refused whole, and nothing is written
// The classes come from the registry (libJournal.so after regsvr), else from
// the ones linked into this program.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "logbook/DayFiles.h"
#include "logbook/JournalClasses.h"
#include "logbook/TextExchange.h"
#include "logbook/TextFile.h"
#include "toolkit/base/TextLookup.h"
#include "crypt/Crypt.h"
#include "host.h"
#include "logbook/Journal.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/files.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/systime.h"
#include "systime/SysTime.h"

using namespace toolkit::base;

namespace {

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
        book = Create<ILogBook>(CLSID_LogBook);
        if (!book || FAILED(outside::CreateSysTime(nullptr, ISysTime::iid, clock.put_void()))) return false;
        clock->SetTime(utc, loc);
        book->put_ISysTime(clock.get());
        return book->Start(zl::Bstr::FromAnsi(folder).get()) == S_OK;
    }
};

// The records a day holds, -1 when it cannot be opened.
LONG StoredRecords(const std::string& folder, double day) {
    auto store = Create<IDateRecordset>(CLSID_DateRecordset);
    LONG count = -1;
    const zl::Bstr all = zl::Bstr::FromAnsi("select * from Logbook"), where = zl::Bstr::FromAnsi(folder);
    if (store && store->Open(all.get(), where.get(), day) == S_OK) store->get_RecordsCount(&count);
    return count;
}

// What this run adds to each day it touches, against what the day held
// before its first record of the run.
class DayTally {
public:
    void Note(const std::string& folder, double loc, LONG added) {
        const double day = logbook::WholeDay(loc);
        auto [it, fresh] = days_.try_emplace(day);
        if (fresh) it->second.before = StoredRecords(folder, day);
        it->second.added += added;
    }
    // The records of the run that did not reach their day (each day said);
    // *stored gets those that did.
    LONG Missing(const std::string& folder, LONG* stored) const {
        LONG missing = 0;
        *stored = 0;
        for (const auto& [day, t] : days_) {
            const LONG now = StoredRecords(folder, day);
            const LONG lost = t.before < 0 || now < 0 ? t.added : std::max<LONG>(0, t.before + t.added - now);
            *stored += t.added - lost;
            if (lost == 0) continue;
            char name[9] = "?";
            logbook::DayNameFromDate(day, name);
            std::fprintf(stderr, "chart-host %s: day %s: %d of %d records not stored\n",
                         host::RunningCommand(), name, int(lost), int(t.added));
            missing += lost;
        }
        return missing;
    }

private:
    struct Counts {
        LONG before = 0, added = 0;
    };
    std::map<double, Counts> days_;
};

// Why a line cannot be recorded as it stands ("" when it can): a record is
// stored with both its dates, never with one made up.  The import keeps the
// text exchange's own rule: only the local date files a line.
std::string Unreadable(const std::string& line, logbook::TextRecord* r, bool needUtc = true) {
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

// Each line is added as it arrives, so a stream cut short keeps what came
// before the cut; the summary counts only records found in their day files.
int Record(const std::string& folder) {
    Recorder rec;
    DayTally tally;
    bool started = false;
    LONG lines = 0;
    double lastLoc = 0;
    std::string line;
    int lineNo = 0, leftOut = 0;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Lines come in UTF-8; the log book keeps the code page's text, and a
        // remark it cannot hold is refused rather than stored as "?".
        const std::optional<std::string> ansi = zl::Utf8ToAnsiExact(line);
        if (!ansi) {
            std::fprintf(stderr, "chart-host %s: line %d: letters the code page (Windows-1251) cannot hold; left out\n",
                         host::RunningCommand(),
                         lineNo);
            ++leftOut;
            continue;
        }
        logbook::TextRecord r;
        if (const std::string why = Unreadable(*ansi, &r); !why.empty()) {
            std::fprintf(stderr, "chart-host %s: line %d: %s; left out\n", host::RunningCommand(), lineNo, why.c_str());
            ++leftOut;
            continue;
        }
        tally.Note(folder, r.loc, 1);
        if (!started) {
            if (!rec.Start(folder, r.utc, r.loc)) {
                std::fprintf(stderr, "chart-host %s: the recorder does not start on %s\n",
                             host::RunningCommand(), host::UserPath(folder).c_str());
                return 1;
            }
            started = true;
            tally.Note(folder, r.loc, 1);  // the opening record
        }
        rec.clock->SetTime(r.utc, r.loc);
        const zl::Bstr remark = zl::Bstr::FromAnsi(r.remark);
        const HRESULT added =
            rec.book->Add(r.cls, r.level, r.type, r.data[0], r.data[1], r.data[2], r.data[3], remark.get());
        if (added != S_OK) {
            std::fprintf(stderr, "chart-host %s: line %d: the recorder did not take it (%s); left out\n",
                         host::RunningCommand(), lineNo,
                         host::HResultText(added).c_str());
            tally.Note(folder, r.loc, -1);
            ++leftOut;
            continue;
        }
        ++lines;
        lastLoc = r.loc;
    }
    if (!started) {
        std::fprintf(stderr, "chart-host %s: no records\n", host::RunningCommand());
        return 1;
    }
    if (leftOut) std::fprintf(stderr, "chart-host %s: %d lines left out\n", host::RunningCommand(), leftOut);
    tally.Note(folder, lastLoc, 1);  // the closing record
    if (const HRESULT stopped = rec.book->Stop(); FAILED(stopped))
        std::fprintf(stderr, "chart-host %s: the recorder gave up records it had taken (%s)\n", host::RunningCommand(),
                     host::HResultText(stopped).c_str());
    LONG stored = 0;
    const LONG missing = tally.Missing(folder, &stored);
    // The opening record goes in first; a write that fails ends its day's
    // records, the closing one with them, so that one is stored only when
    // every line was.
    std::printf("%d records recorded\n", int(std::clamp<LONG>(stored - 1, 0, lines)));
    PrintDayFiles(folder);
    return missing || leftOut ? 1 : 0;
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
int Export(const std::string& folder, const std::string& day, const std::string& file, const std::string& typed) {
    if (const std::string missing = logbook::MissingDayFiles(folder, day); !missing.empty()) {
        std::fprintf(stderr, "chart-host %s: %s\n", host::RunningCommand(), missing.c_str());
        return 1;
    }
    // The file system is asked about the file by its own (native) name,
    // never by the code page's alias of a folder on the way.
    if (const std::string problem = host::WriteProblem(zl::ToNativePath(file.c_str())); !problem.empty())
        return host::CannotWrite(typed, problem);
    ComPtr<IDateRecordset> store = OpenDay(folder, day);
    if (!store) {
        std::fprintf(stderr, "chart-host %s: the files of day %s cannot be opened\n",
                     host::RunningCommand(), day.c_str());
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
    if (const DWORD e = zl::ReplaceFileContents(file.c_str(), text))
        return host::CannotWrite(typed, host::HResultText(HRESULT_FROM_WIN32(e)) + "; nothing written");
    std::printf("export: done\n");
    return 0;
}

// An import that fails writes nothing: the file is read whole first, and
// the recorder starts only when every line of it can be filed.  Its lines
// come in UTF-8 and are handed to the recorder in the code page, through a
// temporary file that goes again.  A file that is no export at all is said
// to be so in one line, not line by line.
int Import(const std::string& folder, const std::string& file, const std::string& typed) {
    std::FILE* in = std::fopen(zl::ToNativePath(file.c_str()).c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "chart-host %s: cannot read %s: %s\n",
                     host::RunningCommand(), typed.c_str(), std::strerror(errno));
        return 1;
    }
    std::string converted, line;
    std::vector<std::string> problems;
    int lineNo = 0, records = 0;
    for (int c = 0;;) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n')
            if (line.size() <= logbook::kMaxTextLine) line += char(c);
        if (c == EOF && line.empty()) break;
        ++lineNo;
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
        converted += *ansi + "\n";
    }
    const bool readFailed = std::ferror(in);
    std::fclose(in);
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
    char tempFolder[MAX_PATH], temp[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, tempFolder) || !GetTempFileNameA(tempFolder, "lbi", 0, temp) ||
        zl::ReplaceFileContents(temp, converted)) {
        std::fprintf(stderr, "chart-host %s: no temporary file for the import; nothing written\n",
                     host::RunningCommand());
        return 1;
    }
    struct RemoveTemp {
        const char* path;
        ~RemoveTemp() { DeleteFileA(path); }
    } removeTemp{temp};
    double now = 0;
    SYSTEMTIME st{};
    GetSystemTime(&st);
    SystemTimeToVariantTime(&st, &now);
    Recorder rec;
    if (!rec.Start(folder, now, now)) return 1;
    const HRESULT hr = rec.book->ImportFromTxt(zl::Bstr::FromAnsi(temp).get());
    const HRESULT stopped = rec.book->Stop();
    std::printf("import: %s\n", hr == S_OK ? "all lines" : hr == E_FAIL ? "partial (lines left out)" : "failed");
    if (FAILED(stopped))
        std::fprintf(stderr, "chart-host %s: the recorder gave up records it had taken (%s)\n", host::RunningCommand(),
                     host::HResultText(stopped).c_str());
    PrintDayFiles(folder);
    return hr == S_OK && SUCCEEDED(stopped) ? 0 : 1;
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
            std::fprintf(stderr, "chart-host %s: the query \"%s\" cannot be run on day %s (%s)\n",
                         host::RunningCommand(), sql.c_str(),
                         day.c_str(), host::HResultText(hr).c_str());
        else
            std::fprintf(stderr, "chart-host %s: the files of day %s cannot be opened (%s)\n",
                         host::RunningCommand(), day.c_str(),
                         host::HResultText(hr).c_str());
        return 1;
    }
    LONG count = 0;
    store->get_RecordsCount(&count);
    if (count == 0) return 0;  // nothing to move to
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
        std::fputs(zl::AnsiToUtf8(logbook::FormatTextLine(r)).c_str(), stdout);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "chart-host %s: a record of day %s cannot be read\n", host::RunningCommand(), day.c_str());
        return 1;
    }
    return 0;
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

bool DayIsThere(const std::string& folder, const std::string& name) {
    return logbook::FileExists(logbook::DayFilePath(folder, name, ".lbk").c_str());
}

// archive, extract and list.  a: the archive (code page), then the names,
// then the options; typed: the archive as the user typed it.
int ArchiveCommand(const std::string& folder, const std::string& cmd, const std::vector<std::string>& a,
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
    // What is looked at here (does the archive exist, does the folder hold
    // the day) is held until the command is done, so no other program
    // comes between the look and the act: the archive's and the days'
    // locks, in which the log book's own holds nest.
    zl::NamedLock archiveLock;
    const bool archiveHeld = logbook::LockArchive(&archiveLock, a[0], 0) == ERROR_SUCCESS;
    std::vector<zl::NamedLock> dayLocks(cmd == "extract" ? names.size() : 0);
    for (size_t i = 0; i < dayLocks.size(); ++i)
        if (logbook::IsPlainDayName(names[i].c_str()))
            logbook::LockDay(&dayLocks[i], folder, names[i], zl::NamedLock::kExclusive, 0);
    // Extracting replaces a day the folder holds: the records only there
    // would be lost, so that is done only when asked for.
    if (cmd == "extract" && !replace) {
        bool there = false;
        for (const std::string& name : names) {
            if (!logbook::IsPlainDayName(name.c_str()) || !DayIsThere(folder, name)) continue;
            std::fprintf(stderr,
                         "chart-host: extract: the log book folder holds day %s already; extracting it replaces the "
                         "day, and records only in the folder are lost (give --replace to replace it)\n",
                         zl::AnsiToUtf8(name).c_str());
            there = true;
        }
        if (there) return 1;
    }
    RegisterPacker();
    auto arc = Create<ILogbookArchiver>(CLSID_LogbookArchiver);
    if (!arc) return 1;
    // Reading an archive makes none; an archive that this command made
    // and could not fill is removed again, unless a day's files went into it.
    // Whether it made it is known only under the archive's lock.
    const bool existed = GetFileAttributesA(a[0].c_str()) != INVALID_FILE_ATTRIBUTES || !archiveHeld;
    if (!existed && cmd != "archive") {
        std::fprintf(stderr, "chart-host %s: %s: the archive %s does not exist\n",
                     host::RunningCommand(), cmd.c_str(), typed.c_str());
        return 1;
    }
    std::vector<std::string> present;
    for (const std::string& name : names)
        if (logbook::IsPlainDayName(name.c_str()) && DayIsThere(folder, name)) present.push_back(name);
    HRESULT hr = arc->Open(zl::Bstr::FromAnsi(a[0]).get(), zl::Bstr::FromAnsi(folder).get());
    if (hr == S_OK && cmd == "archive") hr = arc->Add(zl::Bstr::FromAnsi(a.size() > 1 ? a[1] : "").get(), del);
    if (hr == S_OK && cmd == "extract") hr = arc->Extract(zl::Bstr::FromAnsi(a.size() > 1 ? a[1] : "").get(), del);
    if (hr != S_OK) {
        zl::Bstr text;
        arc->get_ErrorString(text.put());
        std::fprintf(stderr, "chart-host %s: %s: %s\n", host::RunningCommand(), cmd.c_str(), text.utf8().c_str());
        arc->Close();
        std::vector<std::string> gone;
        for (const std::string& name : present)
            if (!DayIsThere(folder, name)) gone.push_back(name);
        if (!gone.empty()) {
            std::string list;
            for (const std::string& name : gone) list += (list.empty() ? "" : ", ") + zl::AnsiToUtf8(name);
            std::fprintf(stderr, "chart-host %s: %s: the archive %s holds the days whose files were deleted (%s)\n",
                         host::RunningCommand(),
                         cmd.c_str(), typed.c_str(), list.c_str());
        } else if (!existed) {
            DeleteFileA(a[0].c_str());
        }
        return 1;
    }
    zl::Bstr held;
    arc->GetNames(held.put());
    std::printf("archive holds: %s\n", held.utf8().c_str());
    arc->Close();
    return 0;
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
    const size_t fileAt = cmd == "export" ? 1 : cmd == "archive" || cmd == "extract" || cmd == "list" || cmd == "import" ? 0 : rest.size();
    std::string typed;
    if (fileAt < rest.size()) {
        if (!host::TakePaths({&rest[fileAt]})) return 1;
        typed = rest[fileAt];
        rest[fileAt] = host::CodePagePath(typed, "the file");
        if (rest[fileAt].empty() && !typed.empty()) return 1;
    }
    // Day names come in UTF-8 too; a name the code page cannot hold names
    // no day of the log book.
    if ((cmd == "archive" || cmd == "extract") && rest.size() >= 2) {
        rest[1] = host::CodePageText(rest[1], "the day names");
        if (rest[1].empty()) return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetTextTable("LogBook.csv", "LogBook");  // for the classes linked in here
    int rc = 2;
    if ((cmd == "dump" || cmd == "export") && !rest.empty() && !logbook::IsValidDayName(rest[0].c_str())) {
        std::fprintf(stderr, "chart-host %s: logbook %s: the day '%s' cannot be read; it takes the form YYYYMMDD\n",
                     host::RunningCommand(),
                     cmd.c_str(), rest[0].c_str());
    } else if (cmd == "record") {
        rc = Record(folder);
    } else if (cmd == "dump" && !rest.empty() && logbook::IsValidDayName(rest[0].c_str())) {
        rc = Dump(folder, rest[0], rest.size() > 1 ? rest[1] : kAllRecords);
    } else if ((cmd == "archive" || cmd == "extract") && rest.size() >= 2) {
        rc = ArchiveCommand(folder, cmd, rest, typed);
    } else if (cmd == "list" && rest.size() == 1) {
        rc = ArchiveCommand(folder, cmd, rest, typed);
    } else if (cmd == "export" && rest.size() == 2 && logbook::IsValidDayName(rest[0].c_str())) {
        rc = Export(folder, rest[0], rest[1], typed);
    } else if (cmd == "import" && rest.size() == 1) {
        rc = Import(folder, rest[0], typed);
    } else {
        std::fprintf(stderr, "chart-host %s: logbook: bad arguments for '%s'\n", host::RunningCommand(), cmd.c_str());
    }
    CoUninitialize();
    return rc;
}

}  // namespace

CHART_HOST_COMMAND(logbook, "logbook",
                   "--folder DIR record < LINES | dump YYYYMMDD [SQL] | archive FILE NAMES [--delete] | extract "
                   "FILE NAMES [--delete] [--replace] | list FILE | export YYYYMMDD FILE | import FILE",
                   "the log book's day files: record lines, dump a day, archive and extract days, export and import "
                   "text", Run);
