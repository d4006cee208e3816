// The dictionary tables, read from GDAL's S-57 CSV files.
#include "dictionary.h"

#include <cpl_conv.h>  // after the platform headers: its TRUE and FALSE are macros

#include <algorithm>
#include <fstream>
#include <sstream>

namespace chartengine {

// Splits the line with one flag for "inside quotes". Output starts with one empty field, so an
// empty line gives one empty field. Outside quotes, a comma starts a new field and CR or LF is
// dropped; any quote opens quoting, even mid-field. Inside quotes, "" adds one quote and a lone
// quote closes. Example: 1,"a,""b""" gives the fields 1 and a,"b".
std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r' && c != '\n') {
            out.back() += c;
        }
    }
    return out;
}

namespace {

// Empty pieces are dropped. "a;;b;" gives {a, b}, and an empty string gives no pieces.
std::vector<std::string> SplitList(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Any letter other than these four, including an empty cell, becomes text.
GeoAttributeType TypeOf(const std::string& letter) {
    if (letter == "E") return GDB_ATTR_ENUM;
    if (letter == "L") return GDB_ATTR_LIST;
    if (letter == "F") return GDB_ATTR_FLOAT;
    if (letter == "I") return GDB_ATTR_INTEGER;
    return GDB_ATTR_TEXT;  // "A" coded string, "S" free text
}

// Unknown primitive names add no bit. "Point;Area" sets the egtPoint and egtAreas bits.
ULONG GeometryMaskOf(const std::string& primitives) {
    ULONG mask = 0;
    for (const std::string& p : SplitList(primitives, ';')) {
        if (p == "Point") mask |= 1u << egtPoint;
        if (p == "Line") mask |= 1u << egtLines;
        if (p == "Area") mask |= 1u << egtAreas;
    }
    return mask;
}

// The first line is always taken as the header and skipped, even if it holds data. Blank lines are
// skipped too. getline leaves a trailing CR in each line, and SplitCsvLine drops it.
template <class F>
void ForEachRow(const std::string& csv, F&& f) {
    std::istringstream in(csv);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        if (line.empty() || line == "\r") continue;
        f(SplitCsvLine(line));
    }
}

// Returns -1 when no digits were read. strtol stops at the first non-digit, so "12abc" gives 12.
LONG ToLong(const std::string& s) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    return end && end != s.c_str() ? LONG(v) : -1;
}

// Looks through GDAL's data file search, first under "gdal" and then under "s57". A missing file
// gives an empty text, which Load reads as a table with no rows.
std::string ReadGdalTable(const char* name) {
    const char* path = CPLFindFile("gdal", name);
    if (!path) path = CPLFindFile("s57", name);
    if (!path) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Attributes must be loaded first: class rows turn attribute acronyms into codes through
// attributeByAcronym_. Rows with too few columns or a code that is not positive are skipped.
void Dictionary::Load(const std::string& classesCsv, const std::string& attributesCsv, const std::string& valuesCsv) {
    ForEachRow(attributesCsv, [&](const std::vector<std::string>& r) {
        if (r.size() < 4 || ToLong(r[0]) <= 0) return;
        attributes_.push_back({ToLong(r[0]), r[2], r[1], TypeOf(r[3])});
    });
    // Sorting by code lets Class and Attribute binary-search. The acronym maps store positions, so
    // they are built only after sorting.
    std::sort(attributes_.begin(), attributes_.end(), [](auto& a, auto& b) { return a.code < b.code; });
    for (size_t i = 0; i < attributes_.size(); ++i) attributeByAcronym_[attributes_[i].acronym] = i;
    ForEachRow(classesCsv, [&](const std::vector<std::string>& r) {
        if (r.size() < 8 || ToLong(r[0]) <= 0) return;
        ClassEntry e{ToLong(r[0]), r[2], r[1], {}, GeometryMaskOf(r[7])};
        // Columns 3 to 5 hold attribute acronym lists. An acronym with no attribute entry is
        // dropped without notice.
        for (int col = 3; col <= 5; ++col)
            for (const std::string& acr : SplitList(r[size_t(col)], ';'))
                if (const AttributeEntry* a = AttributeByAcronym(acr)) e.attributes.push_back(a->code);
        classes_.push_back(std::move(e));
    });
    std::sort(classes_.begin(), classes_.end(), [](auto& a, auto& b) { return a.code < b.code; });
    for (size_t i = 0; i < classes_.size(); ++i) classByAcronym_[classes_[i].acronym] = i;
    ForEachRow(valuesCsv, [&](const std::vector<std::string>& r) {
        if (r.size() < 3) return;
        // Value rows are not filtered. A code that will not parse is stored as -1, and a later row
        // for the same pair overwrites an earlier one.
        values_[{ToLong(r[0]), ToLong(r[1])}] = r[2];
    });
}

// A function-local static, so the tables are built once, on the first call. Later calls return the
// same object.
const Dictionary& Dictionary::Get() {
    static const Dictionary instance = [] {
        Dictionary d;
        d.Load(ReadGdalTable("s57objectclasses.csv"), ReadGdalTable("s57attributes.csv"),
               ReadGdalTable("s57expectedinput.csv"));
        return d;
    }();
    return instance;
}

// Binary search over classes_, which Load keeps sorted by code. The pointer stays valid as long as
// the dictionary lives.
const ClassEntry* Dictionary::Class(LONG code) const {
    auto it = std::lower_bound(classes_.begin(), classes_.end(), code, [](auto& e, LONG c) { return e.code < c; });
    return it != classes_.end() && it->code == code ? &*it : nullptr;
}

// Exact, case-sensitive map lookup.
const ClassEntry* Dictionary::ClassByAcronym(const std::string& acronym) const {
    auto it = classByAcronym_.find(acronym);
    return it == classByAcronym_.end() ? nullptr : &classes_[it->second];
}

const AttributeEntry* Dictionary::Attribute(LONG code) const {
    auto it =
        std::lower_bound(attributes_.begin(), attributes_.end(), code, [](auto& e, LONG c) { return e.code < c; });
    return it != attributes_.end() && it->code == code ? &*it : nullptr;
}

const AttributeEntry* Dictionary::AttributeByAcronym(const std::string& acronym) const {
    auto it = attributeByAcronym_.find(acronym);
    return it == attributeByAcronym_.end() ? nullptr : &attributes_[it->second];
}

// Looks up the pair (attribute code, value code). A miss returns null.
const std::string* Dictionary::ValueName(LONG attribute, LONG value) const {
    auto it = values_.find({attribute, value});
    return it == values_.end() ? nullptr : &it->second;
}

}  // namespace chartengine
