// Fuzz target for the texts the grid and the masked editor interpret:
// cell masks (printf formats checked before use), coordinate pictures and
// date pictures, and texts typed or pasted under them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/edit2.h"
#include "toolkit/grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string picture = input.substr(0, cut);
    const std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const double value = double(size) * 1.37 - 90.0;

    for (int kind : {toolkit::kCellText, toolkit::kCellLong, toolkit::kCellDouble, toolkit::kCellLatitude, toolkit::kCellLongitude,
                     toolkit::kCellDateTime}) {
        if (!toolkit::IsValidGridMask(kind, picture.c_str())) continue;
        toolkit::GridCellValue v;
        v.kind = kind;
        v.text = text.c_str();
        v.longValue = int(size) - 1000;
        v.doubleValue = value;
        toolkit::FormatGridValue(kind, picture.c_str(), v);
    }
    for (int kind : {toolkit::kEditLatitude, toolkit::kEditLongitude}) {
        toolkit::formatCoordinate(picture.c_str(), kind, value);
        toolkit::parseCoordinate(picture.c_str(), kind, text.c_str());
        toolkit::coordinateTextValid(picture.c_str(), kind, text.c_str());
    }
    double date = 0.0;
    toolkit::parseDatePicture(picture.c_str(), text.c_str(), 45000.5, &date);
    toolkit::formatDatePicture(value * 100.0, picture.c_str());

    // Typing and pasting under the picture.
    toolkit::cXEdit2 editor(8);
    editor.setKind(toolkit::kEditText, picture.c_str());
    for (char c : text) editor.typeChar(c);
    editor.setKind(toolkit::kEditLatitude, picture.c_str());
    for (char c : text) editor.typeChar(c);
    editor.getValue();
    return 0;
}
