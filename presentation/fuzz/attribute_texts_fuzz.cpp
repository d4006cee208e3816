// Fuzz target: the attribute values the presentation plug-in reads and
// parses — light characteristics and signal groups, colour and category
// lists, sector limits, restriction lists, symbol names and the texts drawn
// beside objects — as any chart may carry them, through the draw export and
// the predicate export.  The input is structured so that the fuzzer works
// on values rather than on the framing:
//
//   byte 0   the object's class (below 160 the code itself, else one of kExtraClasses)
//   byte 1   bits 0-1 geometry (point, line, area), bit 2 texts shown,
//            bit 3 light description, bit 4 full sector legs
//   then records {owner, attribute, length, bytes...}: owner 0 is the
//   object, 1 to 3 a LIGHTS slave of it; the attribute is an index into
//   kAttributes; the bytes are the value as the engine hands it over.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_engine.h"
#include "glyph.h"

namespace {

namespace attr = presentation::attr;

constexpr LONG kExtraClasses[] = {300, 301, 302, 305, 306, 308, 500, 501, 502, 53355};
constexpr LONG kAttributes[] = {
    attr::BURDEP, attr::CATACH, attr::CATCBL, attr::CATDAM, attr::CATDIS, attr::CATFRY, attr::CATFIF, attr::CATGAT,
    attr::CATHAF, attr::CATLND, attr::CATLMK, attr::CATLIT, attr::CATMOR, attr::CATOBS, attr::CATPRA, attr::CATRAS,
    attr::CATTRK, attr::CATREA, attr::CATSIL, attr::CATSLO, attr::CATVEG, attr::CATWRK, attr::CHARS, attr::COLOUR,
    attr::COMCHA, attr::CONRAD, attr::CONVIS, attr::CURVEL, attr::DRVAL1, attr::DRVAL2, attr::ELEVAT, attr::FUNCTN,
    attr::HEIGHT, attr::INFORM, attr::JUSTH, attr::LITCHR, attr::LITVIS, attr::MARSYS, attr::NATSUR, attr::NATQUA,
    attr::OBJNAM, attr::ORIENT, attr::QUASOU, attr::RESTRN, attr::SCAMAX, attr::SCAMIN, attr::SECTR1, attr::SECTR2,
    attr::SIGGRP, attr::SIGPER, attr::STATUS, attr::SCODE, attr::TECSOU, attr::TXSTR, attr::TOPSHP, attr::TRAFIC,
    attr::VALMAG, attr::VALNMR, attr::VALSOU, attr::WATLEV, attr::CAT_TS};
constexpr int kLightsClass = 75;
constexpr size_t kMaxSlaves = 3;

LONG ClassOfByte(std::uint8_t b) {
    constexpr size_t kExtras = sizeof kExtraClasses / sizeof kExtraClasses[0];
    return b < 160 ? LONG(b) : kExtraClasses[(b - 160) % kExtras];
}

fake::Metrics MetricsOf(int geometry) {
    switch (geometry) {
        case 1: return fake::Line({{0, 0}, {40, 30}, {90, 10}});
        case 2: return fake::Area();
        default: return fake::Point();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static fake::Harness h;
    h.recorder.Clear();
    h.optionKeys.clear();
    h.optionValues.clear();
    h.OptionLong(9, (data[1] >> 2) & 1);
    h.OptionLong(11, (data[1] >> 3) & 1);
    h.OptionLong(12, (data[1] >> 4) & 1);

    auto object = fake::Make(ClassOfByte(data[0]), ULONG((data[1] & 3) % 3 + 1));
    std::vector<ComPtr<fake::Object>> slaves;
    for (size_t at = 2; at + 3 <= size;) {
        const size_t owner = data[at] % (kMaxSlaves + 1);
        const LONG code = kAttributes[data[at + 1] % (sizeof kAttributes / sizeof kAttributes[0])];
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        fake::Attr a;
        a.bytes.assign(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        if (owner == 0) {
            object->Set(code, a);
            continue;
        }
        while (slaves.size() < owner) {
            slaves.push_back(fake::Make(kLightsClass));
            object->AddSlave(slaves.back().get());
        }
        slaves[owner - 1]->Set(code, a);
    }
    auto metrics = MetricsOf((data[1] & 3) % 3);
    h.Draw(object.get(), metrics.get());
    ProcessDFPFunction(0, object.get(), 0);
    ProcessDFPFunction(1, object.get(), 0);
    return 0;
}
