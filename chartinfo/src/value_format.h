// Chart attribute values as the chart information views show them: the
// lines of the attribute view and the one-line form of the attribute text
// handed to the host.  Names of classes, attributes and enumerated values
// come from the chart engine's dictionary.
#pragma once

#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "platform/com_ptr.h"

namespace chartinfo {

// Display units of depths and heights: 0 metres, 1 feet, 2 fathoms.
enum UnitsMode : int { kUnitsMetres = 0, kUnitsFeet = 1, kUnitsFathoms = 2 };

struct ValueContext {
    IGeoDatabaseDictionary* dictionary = nullptr;  // may be null
    ComPtr<IGeoDatabaseDictionary> held;           // keeps `dictionary` alive when it is ours
    // The topic of the attribute's database: S-57 charts get units.
    // kTopicUnknown when it could not be asked (the units table applies).
    enum Topic { kTopicPelagon, kTopicOther, kTopicUnknown } topic = kTopicUnknown;
    int unitsMode = kUnitsMetres;
};

struct ValueLines {
    std::vector<std::string> narrow;     // system code page
    std::vector<std::u16string> wide;    // text values
};

// Dictionary names read in two steps (length, then the name); false when
// either step fails.
bool DictionaryValueName(IGeoDatabaseDictionary* d, LONG attribute, LONG value, std::string* name);
bool DictionaryAttributeName(IGeoDatabaseDictionary* d, LONG attribute, std::string* name);
bool DictionaryClassName(IGeoDatabaseDictionary* d, LONG classCode, std::string* name);
bool DictionaryClassAcronym(IGeoDatabaseDictionary* d, LONG classCode, std::string* acronym);

// A number of that attribute with its units.
std::string FormatNumber(double value, LONG attribute, const ValueContext& context);
// An OLE date whose fraction of a second carries flags (8 day, 16 month,
// 32 year unknown; 2 or 4 no time).  False when the date does not convert.
bool FormatFlaggedDate(double date, std::string* text);
// The value's lines for the attribute view.
ValueLines FormatValueLines(const VARIANT& value, LONG attribute, const ValueContext& context);
// The value as one line for the attribute text.
std::string FormatValueOneLine(const VARIANT& value, LONG attribute, const ValueContext& context);

// Text values split into lines at "|", CR and LF, each a separator of its
// own (so CR LF leaves an empty line between).
std::vector<std::u16string> SplitTextValue(std::u16string_view text);

}  // namespace chartinfo
