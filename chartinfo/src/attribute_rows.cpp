// The attribute row model.  See attribute_rows.h.
#include "attribute_rows.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace chartinfo {
namespace {

// Class code of a light: FillObject routes objects of this class into the lights table rather than
// into plain attribute rows.
constexpr LONG kClassLight = 75;
// Attribute codes whose first formatted value AddAttributes collects as a file name, into
// pictureFiles for 120 and textFiles for 158.
constexpr LONG kAttrPicture = 120;
constexpr LONG kAttrText = 158;

// Attribute codes from 32000 to 44999 inclusive are skipped by AddAttributes and never become
// rows.
bool Hidden(LONG code) { return code >= 32000 && code <= 44999; }

// Gives false when the lookup fails or gives no attribute, when reading fails, or when the value
// is VT_EMPTY.
bool Value(IGeoObject* object, LONG code, zl::Variant* v) {
    ComPtr<IGeoAttribute> a;
    if (object->GetAttribute(code, a.put()) != S_OK || !a) return false;
    return SUCCEEDED(a->get_VariantValue(v->put())) && v->vt() != VT_EMPTY;
}

// Converts with VariantChangeType; for example a VT_BSTR "12" asked for as VT_I4 gives 12, while a
// text that does not convert makes the result false.
bool ValueAs(IGeoObject* object, LONG code, VARTYPE vt, zl::Variant* out) {
    zl::Variant v;
    return Value(object, code, &v) && SUCCEEDED(VariantChangeType(out->put(), v.ptr(), 0, vt));
}

// Only one-dimensional arrays give values, and only VT_UI1 or VT_UI2 elements are read. Any other
// element type gives an empty vector, even though the loop still runs over the element count.
std::vector<LONG> ArrayValues(const VARIANT* v) {
    std::vector<LONG> out;
    if (!(v->vt & VT_ARRAY) || !v->parray || v->parray->cDims != 1 || !v->parray->pvData) return out;
    const VARTYPE e = VARTYPE(v->vt & ~VT_ARRAY);
    for (ULONG i = 0; i < v->parray->rgsabound[0].cElements; ++i) {
        if (e == VT_UI1) out.push_back(static_cast<const BYTE*>(v->parray->pvData)[i]);
        else if (e == VT_UI2) out.push_back(static_cast<const USHORT*>(v->parray->pvData)[i]);
    }
    return out;
}

// The table holds 30 entries, for codes 0 to 29. Codes 0 and 21 to 24, and any code outside that
// range, give nullptr, and LightTable then leaves the cell blank.
const char* Characteristic(LONG c) {
    static const char* const names[] = {nullptr, "F",      "Fl",   "LFl",   "Q",     "VQ",     "UQ",
                                        "Iso",   "Oc",     "IQ",   "IVQ",   "IUQ",   "Mo",     "FFl",
                                        "Fl+LFl", "AlOc Fl", "FLFl", "AlOc", "AlLFl", "AlFl",  "Al",
                                        nullptr, nullptr,  nullptr, nullptr, "Q+LFl", "VQ+LFl", "UQ+LFl",
                                        "Al",    "AlF Fl"};
    return c >= 0 && c < LONG(std::size(names)) ? names[c] : nullptr;
}

// The table holds 14 entries, for codes 0 to 13. Code 0 and out-of-range codes give nullptr, so
// LightTable skips them without using a row.
const char* ColourName(LONG c) {
    static const char* const names[] = {nullptr, "WHITE", "BLACK",  "RED",    "GREEN",   "BLUE",    "YELLOW",
                                        "GRAY",  "BROWN", "AMBER",  "VIOLET", "ORANGE",  "MAGENTA", "PINK"};
    return c >= 0 && c < LONG(std::size(names)) ? names[c] : nullptr;
}

// Codes 1 and 4 to 7 get short fixed texts. Any other code is looked up in the dictionary under
// attribute 37, and an empty result is dropped by LightTable.
std::string CategoryName(LONG c, IGeoDatabaseDictionary* d) {
    switch (c) {
    case 1: return "Dir";
    case 4: return "Leading";
    case 5: case 6: return "Aero";
    case 7: return "Fog Det";
    default: { std::string n; DictionaryValueName(d, 37, c, &n); return n; }
    }
}

// Codes 2, 7, 8 and 11 get fixed bracketed texts; others are looked up under attribute 149.
std::string StatusName(LONG c, IGeoDatabaseDictionary* d) {
    switch (c) {
    case 2: return "(occas)";
    case 7: return "(temp)";
    case 8: return "(priv)";
    case 11: return "(exting)";
    default: { std::string n; DictionaryValueName(d, 149, c, &n); return n; }
    }
}

// The rows of one light: column index (0..8) to texts, one per table row.
std::vector<std::array<std::string, 9>> LightTable(IGeoObject* light, IGeoDatabaseDictionary* d) {
    // Row 0 holds the single-valued columns. The colour, category and status lists fill rows 0, 1,
    // 2 and so on of their own columns, so the table is as long as the longest list.
    std::vector<std::array<std::string, 9>> t;
    // Grows the table on demand. For example, three colours and two categories give three rows,
    // with row 2 holding only a colour.
    auto put = [&](size_t row, int col, std::string s) {
        if (t.size() <= row) t.resize(row + 1);
        t[row][col] = std::move(s);
    };
    zl::Variant v;
    if (ValueAs(light, 107, VT_I4, &v))
        if (const char* c = Characteristic(v.ptr()->lVal)) put(0, 0, c);
    // A value that is not text still puts an empty cell, so row 0 exists even when nothing else is
    // set.
    if (Value(light, 141, &v)) put(0, 1, v.vt() == VT_BSTR ? zl::BstrToAnsi(v.ptr()->bstrVal) : "");
    if (Value(light, 75, &v)) {
        size_t row = 0;
        for (LONG c : ArrayValues(v.ptr()))
            if (const char* n = ColourName(c)) put(row++, 2, n);
    }
    zl::Variant s1, s2;
    // Column 3 shows a range when both 136 and 137 convert, for example 120 and 240 giving "120 -
    // 240"; otherwise it falls back to 117 alone.
    if (ValueAs(light, 136, VT_I4, &s1) && ValueAs(light, 137, VT_I4, &s2)) {
        char b[48];
        std::snprintf(b, sizeof b, "%d - %d", int(s1.ptr()->lVal), int(s2.ptr()->lVal));
        put(0, 3, b);
    } else if (ValueAs(light, 117, VT_I4, &v)) {
        put(0, 3, std::to_string(v.ptr()->lVal));
    }
    char b[64];
    if (ValueAs(light, 142, VT_R8, &v)) {
        std::snprintf(b, sizeof b, "%.1f s", v.ptr()->dblVal);
        put(0, 4, b);
    }
    if (ValueAs(light, 95, VT_I4, &v)) put(0, 5, std::to_string(v.ptr()->lVal) + " m");
    // %.0f rounds the value, so 14.6 shows as "15 M".
    if (ValueAs(light, 178, VT_R8, &v)) {
        std::snprintf(b, sizeof b, "%.0f M", v.ptr()->dblVal);
        put(0, 6, b);
    }
    if (Value(light, 37, &v)) {
        size_t row = 0;
        for (LONG c : ArrayValues(v.ptr())) {
            // Zero codes are skipped before taking a row, so they leave no gap in the column.
            if (c == 0) continue;
            std::string n = CategoryName(c, d);
            if (!n.empty()) put(row++, 7, std::move(n));
        }
    }
    if (Value(light, 149, &v)) {
        size_t row = 0;
        for (LONG c : ArrayValues(v.ptr())) {
            if (c == 0) continue;
            std::string n = StatusName(c, d);
            if (!n.empty()) put(row++, 8, std::move(n));
        }
    }
    // The table is empty when the light has none of these attributes, and AddLights then skips
    // that light entirely.
    return t;
}

// Only kind and flags are set; every other field keeps the ModelRow default.
ModelRow Row(int kind, int flags) {
    ModelRow r;
    r.kind = kind;
    r.flags = flags;
    return r;
}

}  // namespace

// Walks from the object to its owning data set and then to that set's owning database. If any step
// fails, the context carries only unitsMode, with no dictionary and the default topic, and
// database is left untouched.
ValueContext ContextOf(IGeoObject* object, int unitsMode, ComPtr<IGeoDatabase>* database) {
    ValueContext c;
    c.unitsMode = unitsMode;
    ComPtr<IGeoDataSet> ds;
    ComPtr<IGeoDatabase> db;
    if (FAILED(object->get_Owner(ds.put())) || !ds || FAILED(ds->get_Owner(db.put())) || !db) return c;
    ComPtr<IGeoDatabaseDictionary> dict;
    if (SUCCEEDED(db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void()))) {
        c.dictionary = dict.get();
        // held keeps the dictionary referenced after the local dict goes out of scope, so the raw
        // pointer in c.dictionary stays usable while the context lives.
        c.held = dict;
    }
    GUID topic{};
    // If the topic cannot be read, the context keeps its default topic.
    if (SUCCEEDED(db->get_TopicID(&topic)))
        c.topic = IsEqualGUID(topic, GUID_PelagonTopic) ? ValueContext::kTopicPelagon : ValueContext::kTopicOther;
    if (database) *database = db;
    return c;
}

// All four collections are emptied together, because wide rows index into wide by position.
void AttributeModel::Clear() {
    rows.clear();
    wide.clear();
    textFiles.clear();
    pictureFiles.clear();
}

void AttributeModel::AddInfo(const std::string& label, const std::string& value, bool first) {
    ModelRow r;
    r.kind = kRowAttribute;
    r.flags = kRowAlone;
    r.master = label + ": " + value;
    // data marks where the value starts: label "Scale" gives "Scale: …" with data 7.
    r.data = LONG(label.size() + 2);
    rows.insert(first ? rows.begin() : rows.end(), std::move(r));
}

void AttributeModel::AddNotice(const std::string& text, bool first) {
    ModelRow r;
    r.kind = kRowAttribute;
    r.flags = kRowAlone;
    r.master = text;
    // data is the whole text length, so the row has no value part.
    r.data = LONG(text.size());
    rows.insert(first ? rows.begin() : rows.end(), std::move(r));
}

void AttributeModel::AddAttributes(IGeoObject* object, int kind, int unitsMode) {
    ComPtr<IEnumGeoAttribute> attributes;
    if (FAILED(object->EnumAttributes(attributes.put())) || !attributes) return;
    const ValueContext context = ContextOf(object, unitsMode);
    if (!context.dictionary) return;
    for (;;) {
        ComPtr<IGeoAttribute> a;
        ULONG got = 0;
        // The loop stops at the first result other than S_OK, which includes S_FALSE at the end of
        // the enumeration.
        if (attributes->Next(1, a.put(), &got) != S_OK || !a) break;
        LONG code = 0;
        if (FAILED(a->get_ClassCode(&code)) || Hidden(code)) continue;
        std::string name;
        // Falls back to the code number itself, for example "120", when the dictionary has no name
        // for it.
        if (!DictionaryAttributeName(context.dictionary, code, &name) || name.empty()) name = std::to_string(code);
        zl::Variant v;
        if (FAILED(a->get_VariantValue(v.put()))) continue;
        const ValueLines lines = FormatValueLines(*v.ptr(), code, context);
        if (code == kAttrText || code == kAttrPicture) {
            // Only the first line is taken as the file name, preferring a narrow line; a wide line
            // is converted to the code page first.
            std::string file = !lines.narrow.empty() ? lines.narrow.front()
                               : !lines.wide.empty() ? zl::Utf16ToAnsi(lines.wide.front())
                                                     : std::string();
            if (!file.empty()) (code == kAttrText ? textFiles : pictureFiles).push_back(std::move(file));
        }
        // Top-level attributes go in master and related ones in slave; RowText makes the same
        // choice by kind when reading them back.
        std::string ModelRow::*column = kind == kRowAttribute ? &ModelRow::master : &ModelRow::slave;
        const std::string label = name + ": ";
        const size_t n = lines.narrow.size();
        for (size_t i = 0; i < n; ++i) {
            ModelRow r;
            r.kind = kind;
            // A single line is marked kRowAlone; three lines are marked kRowFirstOfMany,
            // kRowContinued, kRowContinued.
            r.flags = i > 0 ? kRowContinued : n > 1 ? kRowFirstOfMany : kRowAlone;
            r.*column = label + lines.narrow[i];
            r.data = LONG(label.size());
            rows.push_back(std::move(r));
        }
        const size_t m = lines.wide.size();
        for (size_t i = 0; i < m; ++i) {
            ModelRow r;
            r.kind = kind;
            r.flags = kRowWide | (i > 0 ? kRowContinued : m > 1 ? kRowFirstOfMany : kRowAlone);
            // Wide rows carry only the label, and data indexes the string in wide, which RowText
            // converts and appends. Their flags are numbered apart from the narrow lines.
            r.*column = label;
            r.data = LONG(wide.size());
            wide.push_back(lines.wide[i]);
            rows.push_back(std::move(r));
        }
    }
}

void AttributeModel::AddLights(const std::vector<ComPtr<IGeoObject>>& lights, IGeoDatabaseDictionary* dict) {
    size_t header = SIZE_MAX;
    size_t lightRows = 0;
    for (const ComPtr<IGeoObject>& light : lights) {
        const auto table = LightTable(light.get(), dict);
        if (table.empty()) continue;
        // The group header and caption rows are added once, before the first light whose table is
        // not empty, so a list of lights with no values adds nothing.
        if (header == SIZE_MAX) {
            header = rows.size();
            rows.push_back(Row(kRowGroup, 0));
            ModelRow caption = Row(kRowLight, kRowAlone);
            for (int i = 0; i < 9; ++i) caption.lights[i] = kLightCaptions[i];
            rows.push_back(std::move(caption));
        }
        for (const auto& line : table) {
            ModelRow r = Row(kRowLight, 0);
            r.lights = line;
            rows.push_back(std::move(r));
            ++lightRows;
        }
        // The last row of each light is marked continued, which separates one light from the next.
        rows.back().flags = kRowContinued;
    }
    if (header == SIZE_MAX) return;
    rows[header].slave = "LIGHTS";
    // The count covers all light rows plus the caption, and is what ToggleGroup uses. For example,
    // lights of 3 and 1 rows give data 5.
    rows[header].data = LONG(lightRows + 1);
    rows.back().flags = kRowFirstOfMany | kRowContinued;
}

void AttributeModel::FillObject(IGeoObject* object, int unitsMode) {
    std::vector<ComPtr<IGeoObject>> lights, others;
    LONG cls = 0;
    if (FAILED(object->get_ClassCode(&cls))) return;
    // A light chosen on its own is shown as its row of the lights table,
    // which already holds what a light says.
    if (cls == kClassLight) lights.emplace_back(object);
    else AddAttributes(object, kRowAttribute, unitsMode);
    ComPtr<IEnumGeoObjectRelations> related;
    // When slaves cannot be listed, relations are tried instead; if that fails too, there are no
    // related objects.
    if (FAILED(object->EnumSlaves(related.put())) || !related) {
        related = nullptr;
        if (FAILED(object->EnumRelations(related.put()))) related = nullptr;
    }
    if (related) {
        for (;;) {
            ComPtr<IGeoObject> r;
            ULONG got = 0;
            if (related->Next(1, r.put(), &got) != S_OK || !r) break;
            LONG c = 0;
            if (FAILED(r->get_ClassCode(&c))) continue;
            (c == kClassLight ? lights : others).push_back(r);
        }
    }
    const ValueContext context = ContextOf(object, unitsMode);
    // The lights table comes before the groups of the other related objects.
    if (!lights.empty()) AddLights(lights, context.dictionary);
    for (const ComPtr<IGeoObject>& other : others) {
        LONG c = 0;
        if (FAILED(other->get_ClassCode(&c))) continue;
        std::string name;
        if (!DictionaryClassName(context.dictionary, c, &name) || name.empty()) name = std::to_string(c);
        const size_t header = rows.size();
        ModelRow h = Row(kRowGroup, 0);
        h.slave = name;
        rows.push_back(std::move(h));
        AddAttributes(other.get(), kRowRelatedAttribute, unitsMode);
        // The group count is the number of attribute rows just added; an object with none gives 0,
        // and toggling that group changes nothing.
        rows[header].data = LONG(rows.size() - header - 1);
    }
}

void AttributeModel::ToggleGroup(size_t row) {
    if (row >= rows.size() || rows[row].kind != kRowGroup) return;
    // A negative count is treated as 0, and the loop also stops at the last row, so toggling twice
    // restores the rows.
    const size_t n = size_t(std::max<LONG>(rows[row].data, 0));
    for (size_t i = row + 1; i <= row + n && i < rows.size(); ++i) rows[i].visible = !rows[i].visible;
}

std::string AttributeModel::RowText(const ModelRow& r) const {
    if (r.kind == kRowGroup) return r.slave;
    if (r.kind == kRowLight) {
        std::string s;
        // Leading empty cells add no separator, but later empty cells do, so "Fl", "", "RED" gives
        // "Fl |  | RED".
        for (const std::string& c : r.lights) s += (s.empty() ? "" : " | ") + c;
        return s;
    }
    const std::string& text = r.kind == kRowAttribute ? r.master : r.slave;
    // The converted wide text is appended only when data is a valid index into wide; otherwise the
    // label is shown alone.
    if ((r.flags & kRowWide) && r.data >= 0 && size_t(r.data) < wide.size())
        return text + zl::Utf16ToAnsi(wide[size_t(r.data)]);
    return text;
}

}  // namespace chartinfo
