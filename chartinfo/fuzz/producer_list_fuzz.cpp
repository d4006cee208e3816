// Fuzz target of the producer list reader: the producer file in each of its
// forms, with the list's own promises checked on every input.
//
// The first byte chooses the form: 0 the file as bytes (system code page),
// 1 the same text written as UTF-16 with its byte order mark (each byte
// widened through the code page, so the text survives the conversion), 2 the
// built-in list's form (records ended by CR, fields by ';').  The rest is
// the text.  Every row must have a number, a code and a name without a
// separator in them, and a lookup of a row's number must give the first row
// of that number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "producer_list.h"

namespace {

std::string AsUtf16File(std::string_view text) {
    const std::u16string wide = zl::AnsiToUtf16(std::string(text));
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : wide) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
    return bytes;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    chartinfo::ProducerList list;
    std::string_view separators = ";|\r\n";
    switch (data[0] % 3) {
        case 0: list.Parse(text); break;
        case 1: list.Parse(AsUtf16File(text)); break;
        default:
            list.ParseS62(text);
            separators = ";\r";
            break;
    }
    for (const chartinfo::ProducerRow& row : list.rows()) {
        Check(!row.name.empty() && !row.abbr.empty());
        Check(row.name.find_first_of(separators) == std::string::npos);
        Check(row.abbr.find_first_of(separators) == std::string::npos);
        const chartinfo::ProducerRow* first = list.Find(row.code);
        Check(first != nullptr && first->code == row.code);
        Check(list.NameOrNumber(row.code) == first->name);
    }
    return 0;
}
