// The database object: opening a database (a registered folder of cells,
// or cells and fixtures named directly), its data sets, priority indexes,
// levels and coverage, and its dictionary.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "chartengine/chartengine.h"
#include "dictionary.h"
#include "geokit/geokit.h"
#include "objects.h"
#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "readers.h"

namespace chartengine {

// Scans linearly and returns the first entry whose class matches and whose mask has the bit for
// the metrics type. The type is masked to 0..31 so the shift stays within 32 bits; for example,
// type 2 tests bit 4 (1 << 2). Returns -1 when no entry matches.
LONG PriorityIndex::PriorityOf(LONG classCode, LONG metricsType) const {
    for (const auto& e : entries)
        if (LONG(e.ObjectClassCode) == classCode && (e.GeometryMask & (1u << (metricsType & 31))))
            return LONG(e.Priority);
    return -1;
}

// Turns whatever GUID it is given into a data set key with DataSetGuidOf, then compares that key
// against each open data set. Returns nullptr when none matches.
DataSetPtr DatabaseState::Find(const GUID& anyGuidOfIt) const {
    const GUID key = DataSetGuidOf(anyGuidOfIt);
    for (const DataSetPtr& ds : dataSets)
        if (ds->guid == key) return ds;
    return nullptr;
}

// Returns a copy taken under the lock, so a caller keeps its snapshot even if the index is later
// deleted. An unknown cookie gives an empty index, for which PriorityOf answers -1.
PriorityIndex DatabaseState::Index(ULONG cookie) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = priorityIndexes.find(cookie);
    return it == priorityIndexes.end() ? PriorityIndex{} : it->second;
}

// Keeps dataSets ordered by larger scale first, then by name. upper_bound puts a new set after any
// equal ones already there. For example, with scales 50000 and 12000 open, a new 20000 set goes
// between them.
void DatabaseState::Add(DataSetPtr ds) {
    auto before = [](const DataSetPtr& a, const DataSetPtr& b) {
        if (a->scale != b->scale) return a->scale > b->scale;
        return a->name < b->name;
    };
    dataSets.insert(std::upper_bound(dataSets.begin(), dataSets.end(), ds, before), std::move(ds));
}

// The table is built once and shared. Its six ranges abut without gaps: 1500001 follows 1500000,
// 350001 follows 350000, and so on down to 1.
const std::vector<_GDB_LEVEL_DESCRIPTION>& Levels() {
    static const std::vector<_GDB_LEVEL_DESCRIPTION> levels = {
        {1, 1500001, 0xFFFFFFFFu}, {2, 350001, 1500000}, {3, 90001, 350000},
        {4, 22001, 90000},         {5, 4001, 22000},     {6, 1, 4000},
    };
    return levels;
}

// Splits on comma, semicolon, space, tab and bar, and doubled separators make empty tokens that
// are skipped. A token is taken as a class code or, failing that, as an acronym, first uppercased
// and then as written. A token that is neither is dropped. For example, "12;;abc" gives 12, then
// the code of ABC if the dictionary has it.
std::vector<LONG> ParseClassFilter(const std::string& text) {
    std::vector<LONG> out;
    std::string token;
    auto flush = [&] {
        if (token.empty()) return;
        char* end = nullptr;
        const long code = std::strtol(token.c_str(), &end, 10);
        // The whole token must be digits, so "12x" is tried as an acronym. Zero and negative
        // numbers are not codes. The upper bound keeps a 64-bit long within LONG.
        if (end && !*end && code > 0 && code <= 0x7FFFFFFF) {
            out.push_back(LONG(code));
        } else {
            std::string upper = token;
            for (char& c : upper) c = zl::AnsiToUpper(c);
            if (const ClassEntry* e = Dictionary::Get().ClassByAcronym(upper)) out.push_back(e->code);
            else if (const ClassEntry* e2 = Dictionary::Get().ClassByAcronym(token)) out.push_back(e2->code);
        }
        token.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '|') flush();
        else token += c;
    }
    flush();
    return out;
}

namespace {

// Compares only the last strlen(suffix) characters, without regard to case. A string shorter than
// the suffix never matches.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && zl::AnsiCompareNoCase(std::string_view(s).substr(s.size() - n), suffix) == 0;
}

// Cells (*.000) and fixtures (*.json) below a folder, in name order.
std::vector<std::string> FilesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    // An error while iterating ends the walk and keeps what was collected so far. Sorting the full
    // path strings gives the same order whatever the file system returns.
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Errors from is_regular_file count as "not a file", and such entries are skipped.
        if (!it->is_regular_file(ec)) continue;
        const std::string p = it->path().string();
        if (EndsWithNoCase(p, ".000") || EndsWithNoCase(p, ".json")) out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reading at most sizeof buf - 1 bytes leaves a zero at the end even if the stored string lacks
// one. Failures and non-REG_SZ values give an empty string.
std::string RegistryString(HKEY key, const char* value) {
    char buf[4096] = {};
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::string(buf, strnlen(buf, sizeof buf));
}

// The folder and topic of a registered database; false when not registered.
// A name holding a backslash would address another key and is never looked up.
bool RegisteredDatabase(const std::string& name, std::string* folder, GUID* topic) {
    // The enum key, a backslash and the name make the path, so empty names and names with a
    // backslash are refused before any lookup.
    if (name.empty() || name.find('\\') != std::string::npos) return false;
    HKEY key = 0;
    const std::string path = std::string(kGeoDatabaseEnumKey) + "\\" + name;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    *folder = RegistryString(key, "Path");
    const std::string t = RegistryString(key, "TopicID");
    RegCloseKey(key);
    if (!t.empty()) {
        const zl::Bstr b = zl::Bstr::FromAnsi(t);
        GUID g{};
        if (SUCCEEDED(CLSIDFromString(b.get(), &g))) *topic = g;
    }
    return !folder->empty();
}

// Empty parts are dropped; for example, "a||b|" gives "a" and "b". The loop takes a part after the
// last bar, then stops because no further bar is found.
std::vector<std::string> SplitPaths(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t bar = text.find('|', start);
        const std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!part.empty()) out.push_back(part);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// The buffer must hold the text plus its terminating null, so "ABC" needs a size of at least 4. On
// E_INVALIDARG the buffer is not written.
HRESULT CopyName(const std::string& text, ULONG size, LPSTR buffer) {
    if (!buffer) return E_POINTER;
    if (size < text.size() + 1) return E_INVALIDARG;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return S_OK;
}

// A field of a dictionary entry: E_POINTER without a place for it,
// E_INVALIDARG without the entry.
template <class Entry, class Field, class Out>
HRESULT EntryField(const Entry* entry, Field Entry::*field, Out* out) {
    // The output pointer is checked before the entry, so a null out answers E_POINTER even for an
    // unknown code.
    if (!out) return E_POINTER;
    if (!entry) return E_INVALIDARG;
    *out = entry->*field;
    return S_OK;
}

// The code of the index-th entry of a dictionary list.
template <class Entry>
HRESULT CodeAt(const std::vector<Entry>& list, ULONG index, LONG* code) {
    // Index order is the dictionary list's own order. An index past the end answers E_INVALIDARG
    // and leaves *code unchanged.
    if (!code) return E_POINTER;
    if (index >= list.size()) return E_INVALIDARG;
    *code = list[index].code;
    return S_OK;
}

// *len is zeroed before the entry check, so an unknown code answers E_INVALIDARG with a length of
// 0. The length excludes the terminating null.
HRESULT NameLength(const std::string* text, ULONG* len) {
    if (!len) return E_POINTER;
    *len = 0;
    if (!text) return E_INVALIDARG;
    *len = ULONG(text->size());
    return S_OK;
}

}  // namespace

HRESULT CreateGeoDatabase(IUnknown* outer, REFIID riid, void** ppv) {
    return GeoDatabase::CreateObject(outer, riid, ppv);
}

// The state sits behind a shared_ptr, which is handed to the queries, data set iterators and
// picture storage made below.
GeoDatabase::GeoDatabase() : state_(std::make_shared<DatabaseState>()) {}

// Folders expand to their .000 and .json files in name order. Any other path is taken as given and
// read as an S-57 cell unless it ends in .json. Unreadable files and data sets whose GUID is
// already open each add one line to loadErrors and are skipped. The call fails only when no data
// set is open afterwards.
HRESULT GeoDatabase::OpenPaths(const std::string& paths) {
    std::vector<std::string> files;
    for (const std::string& p : SplitPaths(paths)) {
        const std::string native = zl::ToNativePath(p.c_str());
        std::error_code ec;
        if (std::filesystem::is_directory(native, ec)) {
            const auto below = FilesBelow(native);
            files.insert(files.end(), below.begin(), below.end());
        } else {
            files.push_back(native);
        }
    }
    for (const std::string& f : files) {
        std::string error;
        std::shared_ptr<DataSetModel> ds = EndsWithNoCase(f, ".json") ? ReadFixtureFile(f, &error)
                                                                      : ReadS57Cell(f, &error);
        if (!ds) {
            state_->loadErrors += f + ": " + error + "\n";
            continue;
        }
        // Duplicates are found by data set GUID, and the message reports the duplicate's name.
        if (state_->Find(ds->guid)) {
            state_->loadErrors += f + ": a data set named " + ds->name + " is already open\n";
            continue;
        }
        state_->Add(std::move(ds));
    }
    return state_->dataSets.empty() ? E_FAIL : S_OK;
}

HRESULT GeoDatabase::put_TopicID(GUID* pguid) {
    if (!pguid) return E_POINTER;
    state_->topic = *pguid;
    return S_OK;
}

HRESULT GeoDatabase::get_TopicID(GUID* pguid) {
    if (!pguid) return E_POINTER;
    *pguid = state_->topic;
    return S_OK;
}

namespace {

// The label in the code page's form, each of its paths by itself, so that a
// name the code page cannot hold goes by its alias.
std::string LabelToAnsi(BSTR label) {
    // Converts each bar-separated part by itself and puts the bars back. Empty parts stay here;
    // SplitPaths drops them later.
    const std::string text = zl::BstrToUtf8(label);
    std::string out;
    for (size_t start = 0;;) {
        const size_t bar = text.find('|', start);
        out += zl::Utf8PathToAnsi(std::string_view(text).substr(start, bar == std::string::npos ? text.npos : bar - start));
        if (bar == std::string::npos) return out;
        out += '|';
        start = bar + 1;
    }
}

}  // namespace

// The fault point is checked first. A successful Initialize cannot be repeated (E_UNEXPECTED), but
// after a failure it may be called again. The topic set by put_TopicID is kept unless the registry
// gives a parsable TopicID.
HRESULT GeoDatabase::Initialize(BSTR bstrLabel) {
    return zl::ComCall([&]() -> HRESULT {
        if (auto hr = zl::faults::Check("chartengine.initialize")) return *hr;
        if (initialized_) return E_UNEXPECTED;
        const std::string label = LabelToAnsi(bstrLabel);
        if (label.empty()) return E_INVALIDARG;
        std::string folder;
        GUID topic = state_->topic;
        const bool registered = RegisteredDatabase(label, &folder, &topic);
        // The name is set to the label even when opening then fails.
        state_->name = label;
        state_->topic = topic;
        // For a registered database the Path value replaces the label, and it is split on bars the
        // same way.
        const HRESULT hr = OpenPaths(registered ? folder : label);
        initialized_ = SUCCEEDED(hr);
        return hr;
    });
}

// Matches either the data set name or its file name, without regard to case. The first match in
// dataSets order wins, which is larger scale first.
HRESULT GeoDatabase::GetDataSetByName(BSTR bstrName, IGeoDataSet** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    const std::string name = zl::BstrToAnsi(bstrName);
    for (const DataSetPtr& ds : state_->dataSets)
        if (zl::AnsiCompareNoCase(ds->name, name) == 0 || zl::AnsiCompareNoCase(ds->fileName, name) == 0) {
            *pp = MakeDataSet(this, ds).Detach();
            return *pp ? S_OK : E_OUTOFMEMORY;
        }
    return E_INVALIDARG;
}

// *pp is cleared before pguid is checked, so it is null after every failure.
HRESULT GeoDatabase::GetDataSetByGUID(GUID* pguid, IGeoDataSet** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (!pguid) return E_POINTER;
    DataSetPtr ds = state_->Find(*pguid);
    if (!ds) return E_INVALIDARG;
    *pp = MakeDataSet(this, ds).Detach();
    return *pp ? S_OK : E_OUTOFMEMORY;
}

// The description comes through a short-lived data set view, which is released when this call
// returns.
HRESULT GeoDatabase::GetDataSetDescription(GUID* pguid, SAFEARRAY** ppsa) {
    if (!ppsa) return E_POINTER;
    *ppsa = nullptr;
    if (!pguid) return E_POINTER;
    DataSetPtr ds = state_->Find(*pguid);
    if (!ds) return E_INVALIDARG;
    ComPtr<IGeoDataSet> view = MakeDataSet(this, ds);
    return view ? view->get_Description(ppsa) : E_OUTOFMEMORY;
}

HRESULT GeoDatabase::GetObjectByGUID(GUID* pguid, IGeoObject** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (!pguid) return E_POINTER;
    DataSetPtr ds = state_->Find(*pguid);
    if (!ds) return E_INVALIDARG;
    ComPtr<IGeoDataSet> view = MakeDataSet(this, ds);
    return view ? view->GetObjectByGUID(pguid, pp) : E_OUTOFMEMORY;
}

// The fault point is checked before the Initialize check. Until Initialize has succeeded, queries
// are refused with E_ACCESSDENIED.
HRESULT GeoDatabase::CreateQuery(IGeoDatabaseQuery** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (auto hr = zl::faults::Check("chartengine.query.create")) return *hr;
    if (!initialized_) return E_ACCESSDENIED;
    *pp = MakeQuery(this, state_).Detach();
    return *pp ? S_OK : E_OUTOFMEMORY;
}

// Data sets with scale 0 pass any scale range; others need scaleMin <= scale <= scaleMax, and sets
// with empty bounds are skipped. Each requested rectangle is intersected with a set's bounds and
// added to fetched. fetched is not cleared first, so results add to what the caller passed in. The
// call answers S_FALSE when fetched ends up empty.
HRESULT GeoDatabase::GetCoverage(GeoCover* requested, ULONG scaleMin, ULONG scaleMax, GeoCover* fetched) {
    if (!requested || !fetched) return E_POINTER;
    for (const DataSetPtr& ds : state_->dataSets) {
        if ((ds->scale != 0 && (ds->scale < scaleMin || ds->scale > scaleMax)) || IsEmpty(ds->bounds)) continue;
        for (const LGeoRect* r = requested->pFrst; r; r = r->pNext) {
            GeoCover part{};
            if (mul__GeoRect_GeoRect(&r->GR, &ds->bounds, &part) != 0) {
                GeoCover__clear(&part);
                return E_OUTOFMEMORY;
            }
            const int rc = GeoCover__add_GeoCover(fetched, &part, 0);
            GeoCover__clear(&part);
            if (rc != 0) return E_OUTOFMEMORY;
        }
    }
    return fetched->pFrst ? S_OK : S_FALSE;
}

// n == 0 with null entries is accepted and makes an empty index. The entries are copied, so the
// caller's array is not needed afterwards. *pdwCookie stays 0 on failure.
HRESULT GeoDatabase::CreateObjectPriorityIndex(ULONG n, _TObjectPriorityIndexEntry* entries, ULONG* pdwCookie) {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (n && !entries) return E_POINTER;
    return zl::ComCall([&]() -> HRESULT {
        if (auto hr = zl::faults::Check("chartengine.priority.create")) return *hr;
        PriorityIndex index;
        for (ULONG i = 0; i < n; ++i) index.entries.push_back({entries[i].ObjectClassCode, entries[i].GeometryMask,
                                                               entries[i].Priority, nullptr});
        std::lock_guard<std::mutex> guard(state_->lock);
        // The cookie is taken and stored under the same lock that Index and
        // DeleteObjectPriorityIndex use.
        const ULONG cookie = state_->nextCookie++;
        state_->priorityIndexes[cookie] = std::move(index);
        *pdwCookie = cookie;
        return S_OK;
    });
}

HRESULT GeoDatabase::DeleteObjectPriorityIndex(ULONG dwCookie) {
    std::lock_guard<std::mutex> guard(state_->lock);
    // An unknown or already deleted cookie answers E_INVALIDARG.
    return state_->priorityIndexes.erase(dwCookie) ? S_OK : E_INVALIDARG;
}

HRESULT GeoDatabase::CreateDataSetIterator(IGeoDataSetIterator** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (auto hr = zl::faults::Check("chartengine.datasets.iterate")) return *hr;
    // The iterator is given the current list of data sets and the shared state.
    if (!initialized_) return E_ACCESSDENIED;
    *pp = MakeDataSetIterator(this, state_, state_->dataSets).Detach();
    return *pp ? S_OK : E_OUTOFMEMORY;
}

HRESULT GeoDatabase::GetLevelsNumber(ULONG* pc) {
    if (!pc) return E_POINTER;
    *pc = ULONG(Levels().size());
    return S_OK;
}

// Copies min(requested, 6) entries. For example, requesting 10 copies 6 and answers S_FALSE, while
// requesting 4 copies 4 and answers S_OK.
HRESULT GeoDatabase::GetLevelsDescription(ULONG requested, ULONG* fetched, _GDB_LEVEL_DESCRIPTION* levels) {
    if (!levels || !fetched) return E_POINTER;
    const ULONG n = std::min<ULONG>(requested, ULONG(Levels().size()));
    std::copy_n(Levels().begin(), n, levels);
    *fetched = n;
    return n == requested ? S_OK : S_FALSE;
}

// Answers the label given to Initialize, which for a registered database is its registry name
// rather than its folder.
HRESULT GeoDatabase::get_Name(BSTR* pbstrName) {
    if (!pbstrName) return E_POINTER;
    *pbstrName = zl::Bstr::FromAnsi(state_->name).Detach();
    return S_OK;
}

// --- dictionary ----------------------------------------------------------------

HRESULT GeoDatabase::GetClassesCount(ULONG* pc) {
    if (!pc) return E_POINTER;
    *pc = ULONG(Dictionary::Get().Classes().size());
    return S_OK;
}

HRESULT GeoDatabase::GetClassCodeByIndex(ULONG index, LONG* code) {
    return CodeAt(Dictionary::Get().Classes(), index, code);
}

HRESULT GeoDatabase::GetClassCode(LPSTR acronym, LONG* code) {
    if (!acronym) return E_POINTER;
    return EntryField(Dictionary::Get().ClassByAcronym(acronym), &ClassEntry::code, code);
}

HRESULT GeoDatabase::GetClassGeometryMask(LONG code, ULONG* mask) {
    return EntryField(Dictionary::Get().Class(code), &ClassEntry::geometryMask, mask);
}

HRESULT GeoDatabase::GetClassAttributesCount(LONG code, ULONG* pc) {
    if (!pc) return E_POINTER;
    const ClassEntry* e = Dictionary::Get().Class(code);
    if (!e) return E_INVALIDARG;
    *pc = ULONG(e->attributes.size());
    return S_OK;
}

HRESULT GeoDatabase::GetClassAttributeCode(LONG code, ULONG index, LONG* attribute) {
    if (!attribute) return E_POINTER;
    const ClassEntry* e = Dictionary::Get().Class(code);
    if (!e || index >= e->attributes.size()) return E_INVALIDARG;
    *attribute = e->attributes[index];
    return S_OK;
}

// Pair this with GetClassAcronym, whose buffer needs this length plus one.
HRESULT GeoDatabase::GetClassAcronymLength(LONG code, ULONG* len) {
    const ClassEntry* e = Dictionary::Get().Class(code);
    return NameLength(e ? &e->acronym : nullptr, len);
}

HRESULT GeoDatabase::GetClassAcronym(LONG code, ULONG size, LPSTR buffer) {
    const ClassEntry* e = Dictionary::Get().Class(code);
    return e ? CopyName(e->acronym, size, buffer) : E_INVALIDARG;
}

HRESULT GeoDatabase::GetClassNameLength(LONG code, ULONG* len) {
    const ClassEntry* e = Dictionary::Get().Class(code);
    return NameLength(e ? &e->name : nullptr, len);
}

HRESULT GeoDatabase::GetClassName(LONG code, ULONG size, LPSTR buffer) {
    const ClassEntry* e = Dictionary::Get().Class(code);
    return e ? CopyName(e->name, size, buffer) : E_INVALIDARG;
}

HRESULT GeoDatabase::GetAttributesCount(ULONG* pc) {
    if (!pc) return E_POINTER;
    *pc = ULONG(Dictionary::Get().Attributes().size());
    return S_OK;
}

HRESULT GeoDatabase::GetAttributeCodeByIndex(ULONG index, LONG* code) {
    return CodeAt(Dictionary::Get().Attributes(), index, code);
}

HRESULT GeoDatabase::GetAttributeCode(LPSTR acronym, LONG* code) {
    if (!acronym) return E_POINTER;
    return EntryField(Dictionary::Get().AttributeByAcronym(acronym), &AttributeEntry::code, code);
}

HRESULT GeoDatabase::GetAttributeAcronymLength(LONG code, ULONG* len) {
    const AttributeEntry* e = Dictionary::Get().Attribute(code);
    return NameLength(e ? &e->acronym : nullptr, len);
}

HRESULT GeoDatabase::GetAttributeAcronym(LONG code, ULONG size, LPSTR buffer) {
    const AttributeEntry* e = Dictionary::Get().Attribute(code);
    return e ? CopyName(e->acronym, size, buffer) : E_INVALIDARG;
}

HRESULT GeoDatabase::GetAttributeNameLength(LONG code, ULONG* len) {
    const AttributeEntry* e = Dictionary::Get().Attribute(code);
    return NameLength(e ? &e->name : nullptr, len);
}

HRESULT GeoDatabase::GetAttributeName(LONG code, ULONG size, LPSTR buffer) {
    const AttributeEntry* e = Dictionary::Get().Attribute(code);
    return e ? CopyName(e->name, size, buffer) : E_INVALIDARG;
}

HRESULT GeoDatabase::GetAttributeType(LONG code, LONG* type) {
    return EntryField(Dictionary::Get().Attribute(code), &AttributeEntry::type, type);
}

// The text is looked up by attribute code and value together, and an unknown pair answers
// E_INVALIDARG with a length of 0.
HRESULT GeoDatabase::GetValueNameLength(LONG code, LONG value, ULONG* len) {
    return NameLength(Dictionary::Get().ValueName(code, value), len);
}

HRESULT GeoDatabase::GetValueName(LONG code, LONG value, ULONG size, LPSTR buffer) {
    const std::string* name = Dictionary::Get().ValueName(code, value);
    return name ? CopyName(*name, size, buffer) : E_INVALIDARG;
}

// The storage is made from the shared state and does not depend on Initialize.
HRESULT GeoDatabase::GetPictureStorage(IGeoPictureStorage** pp) {
    if (!pp) return E_POINTER;
    *pp = MakePictureStorage(state_).Detach();
    return *pp ? S_OK : E_OUTOFMEMORY;
}

// Holds one line per file that was skipped, and is empty when every file opened.
HRESULT GeoDatabase::get_LoadErrors(BSTR* pbstr) {
    if (!pbstr) return E_POINTER;
    *pbstr = zl::Bstr::FromUtf8(state_->loadErrors).Detach();
    return S_OK;
}

}  // namespace chartengine
