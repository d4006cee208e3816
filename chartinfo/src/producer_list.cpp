// The producer list.  See producer_list.h.
#include "producer_list.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/files.h"
#include "toolkit/base/RegistryKeyPath.h"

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

bool ReadDecimal(std::string_view s, std::int32_t* out) {
    std::string t(s);
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (end == t.c_str() || v < INT32_MIN || v > INT32_MAX) return false;
    *out = std::int32_t(v);
    return true;
}

void ParseText(std::string_view text, std::string_view fieldSeparators, std::string_view lineSeparators,
               std::vector<ProducerRow>* rows) {
    for (std::string_view line : Split(text, lineSeparators)) {
        const std::vector<std::string_view> f = Split(line, fieldSeparators);
        if (f.size() < 3) continue;
        ProducerRow row;
        // A first field that is no number makes no row: every lookup is by number.
        if (!ReadDecimal(f[0], &row.code)) continue;
        row.abbr = std::string(f[1]);
        row.name = std::string(f[2]);
        rows->push_back(std::move(row));
    }
}

// A selection of the S-62 producer codes (number; code; agency; …).
constexpr const char kBuiltIn[] =
        "1;AR;Servicio de Hidrografia Naval;32;AR,ARG;SHN;\r"
    "100;AU;Australian Hydrographic Office;36;AU,AUS;AHO;\r"
    "210;CA;Canadian Hydrographic Service;124;CA,CAN;CHS;\r"
    "260;CN;China Maritime Safety Administration;156;CN,CHN;MSA;\r"
    "270;CO;Direccion General Maritima;170;CO,COL;DIMAR;\r"
    "300;DK;Danish Geodata Agency;208;DK,DNK;GST;\r"
    "350;EE;Estonian Maritime Administration;233;EE,EST;EMA;\r"
    "380;FI;Finnish Transport Agency;246;FI,FIN;FTA;\r"
    "400;FR;Service Hydrographique et Oceanographique de la Marine;250;FR,FRA;SHOM;\r"
    "410;DE;Bundesamt fuer Seeschifffahrt und Hydrographie;276;DE,DEU;BSH;\r"
    "430;GR;Hellenic Navy Hydrographic Service;300;GR,GRC;HNHS;\r"
    "500;IS;Icelandic Coast Guard;352;IS,ISL;ICG;\r"
    "510;IN;National Hydrographic Office;356;IN,IND;NHO;\r"
    "540;IT;Istituto Idrografico della Marina;380;IT,ITA;IIM;\r"
    "550;AA;IHO test data;0;AA,AAA;IHO;\r"
    "560;JP;Japan Coast Guard;392;JP,JPN;JHOD;\r"
    "640;NL;Netherlands Hydrographic Service;528;NL,NLD;NLHO;\r"
    "660;NZ;Land Information New Zealand;554;NZ,NZL;LINZ;\r"
    "680;NO;Norwegian Hydrographic Service;578;NO,NOR;NHS;\r"
    "760;PL;Hydrographic Office of the Polish Navy;616;PL,POL;BHMW;\r"
    "765;PT;Instituto Hidrografico;620;PT,PRT;IH;\r"
    "800;RU;Head Department of Navigation and Oceanography;643;RU,RUS;GUNiO;\r"
    "860;ES;Instituto Hidrografico de la Marina;724;ES,ESP;IHM;\r"
    "880;SE;Swedish Maritime Administration;752;SE,SWE;SMA;\r"
    "900;TR;Office of Navigation, Hydrography and Oceanography;792;TR,TUR;ONHO;\r"
    "910;UA;State Hydrographic Service of Ukraine;804;UA,UKR;SHSU;\r"
    "950;GB;United Kingdom Hydrographic Office;826;GB,GBR;UKHO;\r"
    "960;US;National Oceanic and Atmospheric Administration;840;US,USA;NOAA;\r";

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
    const std::string native = zl::ToNativePath(path.c_str());
    if (native.empty()) return;
    std::ifstream in(native, std::ios::binary);
    if (!in) return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Parse(bytes);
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
