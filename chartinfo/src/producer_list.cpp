// The producer list.  See producer_list.h.
#include "producer_list.h"

#include <cstdlib>

#include "file_reads.h"
#include "platform/codepage.h"
#include "toolkit/base/RegistryKeyPath.h"

using namespace toolkit::base;

namespace chartinfo {
namespace {

// Pieces of text between runs of any of the separators; empty pieces never
// come, so an empty field lets the next one take its place.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        i = text.find_first_not_of(separators, i);
        if (i == std::string_view::npos) break;
        size_t end = text.find_first_of(separators, i);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// The field read as a decimal number, as far as it is one: a field that does
// not start with a number reads as 0.  False only for a number that does not
// fit 32 bits.
bool ReadDecimal(std::string_view s, std::int32_t* out) {
    std::string t(s);
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (end == t.c_str()) {
        *out = 0;
        return true;
    }
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = std::int32_t(v);
    return true;
}

void ParseText(std::string_view text, std::string_view fieldSeparators, std::string_view lineSeparators,
               std::vector<ProducerRow>* rows) {
    for (std::string_view line : Split(text, lineSeparators)) {
        const std::vector<std::string_view> f = Split(line, fieldSeparators);
        if (f.size() < 3) continue;
        ProducerRow row;
        if (!ReadDecimal(f[0], &row.code)) continue;
        row.abbr = std::string(f[1]);
        row.name = std::string(f[2]);
        rows->push_back(std::move(row));
    }
}

// A few agencies of the S-62 list (number; code; agency; country number;
// country codes; short name;).  Numbers not here show as numbers.
constexpr const char kBuiltIn[] =
    "540;GB;United Kingdom Hydrographic Office;826;GB,GBR;UKHO;\r"
    "550;US;National Oceanic and Atmospheric Administration;840;US,USA;NOAA;\r"
    "1810;AA;IHO test data sets;0;AA,AAA;IHO;\r";

}  // namespace

void ProducerList::Parse(std::string_view bytes) {
    rows_.clear();
    if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(char16_t(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        const std::string ansi = zl::Utf16ToAnsi(wide);
        ParseText(ansi, ";|", "\r\n", &rows_);
        return;
    }
    ParseText(bytes, ";|", "\r\n", &rows_);
}

void ProducerList::ParseS62(std::string_view text) {
    rows_.clear();
    ParseText(text, ";", "\r", &rows_);
}

void ProducerList::LoadInstalled() {
    rows_.clear();
    const StringBuffer folder = RegistryKeyPath(HKEY_LOCAL_MACHINE).readString("Pelagonv3\\Enum", "KeyPath", "");
    const std::string path = std::string(folder.c_str()) + "SYSTEM\\HTML\\hosource.txt";
    std::string bytes;
    if (ReadWholeFile(path, kMaxProducerFile, &bytes) == WholeFileResult::kRead) Parse(bytes);
}

const ProducerRow* ProducerList::Find(std::int32_t code) const {
    for (const ProducerRow& r : rows_)
        if (r.code == code) return &r;
    return nullptr;
}

std::string ProducerList::NameOrNumber(std::int32_t code) const {
    if (const ProducerRow* r = Find(code)) return r->name;
    if (const ProducerRow* r = BuiltInProducers().Find(code)) return r->name;
    return std::to_string(code);
}

const ProducerList& BuiltInProducers() {
    static const ProducerList list = [] {
        ProducerList l;
        l.ParseS62(kBuiltIn);
        return l;
    }();
    return list;
}

}  // namespace chartinfo
