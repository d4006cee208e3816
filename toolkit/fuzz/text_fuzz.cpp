// Fuzz target for the base library's readers of outside text: translated
// texts checked as formats, column lists, GUID texts, the
// tokenizer and the case-folded comparisons.
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/base/RecordTable.h"
#include "toolkit/base/StringBuffer.h"
#include "toolkit/base/TextLookup.h"

using namespace toolkit::base;

// Splits the input at its first newline into a and b (no newline leaves b empty), then feeds both
// to the comparisons, a column list built from a with b added and read back in every column, a
// GUID parse of a, and a tokenizer over b with a as delimiters, stopping after at most 64 tokens.
// The edit offsets come from the size: for 10 bytes, insert at 3, remove at 0 for 10, cut with 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string a = input.substr(0, cut);
    const std::string b = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    SameConversions(a.c_str(), b.c_str());
    compareNoCase(a.c_str(), b.c_str());
    compareNoCaseWord(a.c_str(), b.c_str(), int(a.size() % 16), ';');

    RecordTable table;
    table.addColumns(a.c_str());
    RecordCursor cursor(&table);
    for (int c = 0; c < table.columnCount(); ++c) {
        cursor.addText(c, b.c_str());
        cursor.getCellText(c);
    }
    cursor.findRowByKeys(b.c_str());

    GUID g;
    toolkit::base::GuidFromText(a.c_str(), &g);

    StringBuffer text(b.c_str());
    text.setDelimiters(a.c_str(), "\"'");
    text.countTokens();
    for (int i = 0; i < 64 && !text.nextToken().isEmpty(); ++i) {
    }
    text.insert(int(size % 7), a.c_str());
    text.remove(int(size % 5), int(size % 11));
    text.cutAtChar(',', int(size % 2), true);
    return 0;
}
