// The row model behind the object inspector's "Attributes" tab: the chosen
// object's attribute lines, the lights that belong to it as a table, its
// other related objects in collapsible groups, and the information rows of
// data sets, charts and plans.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "value_format.h"

namespace chartinfo {

enum RowKind : int { kRowAttribute = 1, kRowGroup = 2, kRowRelatedAttribute = 3, kRowLight = 4 };
enum RowFlag : int { kRowAlone = 1, kRowFirstOfMany = 2, kRowContinued = 4, kRowWide = 8 };

struct ModelRow {
    int kind = 0;
    int flags = 0;
    std::string master;  // kind 1: name + ": " + value
    std::string slave;   // kinds 2 and 3
    LONG data = 0;       // name part length, wide pool index, or group size
    std::array<std::string, 9> lights;  // kind 4: Characteristic … Status
    bool visible = true;
};

inline constexpr const char* kLightCaptions[9] = {"Characteristic", "Signal Group", "Colour",
                                                  "Sector",         "Signal Period", "Height",
                                                  "Range",          "Category",      "Status"};

class AttributeModel {
public:
    void Clear();
    // The tab for a chosen object: its attributes, its lights, its other
    // related objects.  Failing engine calls skip what they concern.
    void FillObject(IGeoObject* object, int unitsMode);
    // One information row (label + ": " + value, flags 1); at the top when first.
    void AddInfo(const std::string& label, const std::string& value, bool first = false);
    // A header row standing alone (its whole text is the label part).
    void AddNotice(const std::string& text, bool first);
    // Choosing a group header shows or hides its rows.
    void ToggleGroup(size_t row);

    // A row's text as shown: name part and value, wide values in the code page.
    std::string RowText(const ModelRow& row) const;

    std::vector<ModelRow> rows;
    std::vector<std::u16string> wide;
    // The description files named by attributes 158 and 120, in the order met:
    // the chosen object's own first, then those of its related objects.
    std::vector<std::string> textFiles;
    std::vector<std::string> pictureFiles;

private:
    void AddAttributes(IGeoObject* object, int kind, int unitsMode);
    void AddLights(const std::vector<ComPtr<IGeoObject>>& lights, IGeoDatabaseDictionary* dict);
};

// The context of an object's attributes: its database's dictionary and topic.
ValueContext ContextOf(IGeoObject* object, int unitsMode, ComPtr<IGeoDatabase>* database = nullptr);

}  // namespace chartinfo
