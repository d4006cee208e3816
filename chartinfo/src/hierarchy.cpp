// The supplementary information hierarchy.  See hierarchy.h.
#include "hierarchy.h"

#include <cfloat>
#include <cstdio>
#include <set>

#include "platform/codepage.h"
#include "platform/guid.h"
#include "platform/owners.h"
#include "value_format.h"

namespace chartinfo {
namespace {

constexpr LONG kClassGroup = 4;
constexpr LONG kAttrLevel = 103;
constexpr LONG kAttrButtons = 112;

// Reads a group's level from attribute 103. Anything other than S_OK from GetAttribute counts as a
// missing attribute, so S_FALSE returns false just as a failure does. A value type other than the
// two unsigned widths also returns false.
bool Level(IGeoObject* o, LONG* level) {
    ComPtr<IGeoAttribute> a;
    zl::Variant v;
    // The engine gives enumerated values below 256 as VT_UI1, larger ones as VT_UI2.
    if (o->GetAttribute(kAttrLevel, a.put()) != S_OK || !a || FAILED(a->get_VariantValue(v.put())) ||
        (v.vt() != VT_UI2 && v.vt() != VT_UI1))
        return false;
    *level = v.vt() == VT_UI2 ? v.ptr()->uiVal : v.ptr()->bVal;
    return true;
}

// Appends each related object in enumeration order; `out` is not cleared first. A failing Next is
// an error. S_FALSE (or any other success) or a null object ends the walk with true and keeps what
// was gathered.
bool Relations(IGeoObject* o, std::vector<ComPtr<IGeoObject>>* out) {
    ComPtr<IEnumGeoObjectRelations> e;
    if (FAILED(o->EnumRelations(e.put())) || !e) return false;
    for (;;) {
        ComPtr<IGeoObject> r;
        ULONG got = 0;
        const HRESULT hr = e->Next(1, r.put(), &got);
        if (FAILED(hr)) return false;
        if (hr != S_OK || !r) return true;
        out->push_back(r);
    }
}

bool ClassOf(IGeoObject* o, LONG* c) { return SUCCEEDED(o->get_ClassCode(c)); }

// The root group above the object; null on error.
ComPtr<IGeoObject> FindRoot(ComPtr<IGeoObject> current) {
    // The set orders GUIDs by their raw bytes to give std::set a strict order. Meeting a GUID a
    // second time means the climb has come back to an object it already passed, and the climb
    // returns null.
    std::set<GUID, bool (*)(const GUID&, const GUID&)> visited(
        [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; });
    for (int depth = 0; depth < kHierarchyDepthLimit; ++depth) {
        GUID g{};
        if (FAILED(current->get_GUID(&g)) || !visited.insert(g).second) return nullptr;
        LONG cls = 0;
        if (!ClassOf(current.get(), &cls)) return nullptr;
        std::vector<ComPtr<IGeoObject>> related;
        if (!Relations(current.get(), &related)) return nullptr;
        // A leaf climbs through its first related object only, which must be a group. For example,
        // a class 1 leaf whose first relation is a class 4 group moves to that group; a leaf with
        // no relations, or whose first relation is another leaf, yields null.
        if (cls != kClassGroup) {
            LONG rc = 0;
            if (related.empty() || !ClassOf(related[0].get(), &rc) || rc != kClassGroup) return nullptr;
            current = related[0];
            continue;
        }
        LONG level = 0;
        if (!Level(current.get(), &level)) return nullptr;
        if (level == 7) return current;
        ComPtr<IGeoObject> up;
        // The way up from a level-5 group is its first related group, whatever that group's level.
        // From level 6 it is the first related level-7 group, and a related level-6 group met
        // before it is an error. Every related group's level is read, so one unreadable level
        // fails the climb even when it would not be chosen.
        for (const ComPtr<IGeoObject>& r : related) {
            LONG rc = 0;
            if (!ClassOf(r.get(), &rc)) return nullptr;
            if (rc != kClassGroup) continue;  // leaves are passed over
            LONG rl = 0;
            if (!Level(r.get(), &rl)) return nullptr;
            if (level == 5) { up = r; break; }
            if (level == 6) {
                if (rl == 7) { up = r; break; }
                if (rl == 6) return nullptr;
            }
        }
        // With no way up, the current group is taken as the root. For example, a level-6 group
        // with no related level-7 group is returned, and so is a group whose level is not 5, 6 or
        // 7.
        if (!up) return current;
        current = up;
    }
    // Reaching kHierarchyDepthLimit steps without finding a root gives null, like any other error
    // of the climb.
    return nullptr;
}

// The largest value of each float and signed type marks an unknown value, and floats print with
// three decimals. For example, 12.5f gives "12.500" and FLT_MAX gives "<unknown>".
std::string FormatNodeValue(const VARIANT& v, LONG code, IGeoDatabaseDictionary* dict) {
    char b[64];
    switch (v.vt) {
    case VT_R4:
        if (v.fltVal == FLT_MAX) return "<unknown>";
        std::snprintf(b, sizeof b, "%.3f", v.fltVal);
        return b;
    case VT_R8:
        if (v.dblVal == DBL_MAX) return "<unknown>";
        std::snprintf(b, sizeof b, "%.3f", v.dblVal);
        return b;
    case VT_BSTR: return zl::BstrToAnsi(v.bstrVal);
    // The signed maxima stand for unknown: 127, 32767 and 2147483647.
    case VT_I1: return v.cVal == 127 ? "<unknown>" : std::to_string(int(v.cVal));
    case VT_I2: return v.iVal == 32767 ? "<unknown>" : std::to_string(v.iVal);
    case VT_I4: return v.lVal == 2147483647 ? "<unknown>" : std::to_string(v.lVal);
    case VT_UI1:
    // Value 1 is looked up only to learn whether the attribute has named values at all. If it
    // does, 0 reads as unknown and other values take their names, falling back to digits. For
    // example, 3 with no name for it gives "3". Without named values, 0 is still unknown.
    case VT_UI2: {
        const LONG value = v.vt == VT_UI1 ? v.bVal : v.uiVal;
        std::string probe;
        if (DictionaryValueName(dict, code, 1, &probe)) {
            if (value == 0) return "<unknown>";
            std::string name;
            return DictionaryValueName(dict, code, value, &name) ? name : std::to_string(value);
        }
        return value == 0 ? "<unknown>" : std::to_string(value);
    }
    // For VT_UI4 only 0 marks an unknown value.
    case VT_UI4: return v.ulVal == 0 ? "<unknown>" : std::to_string(v.ulVal);
    default: return "<unknown value type>";
    }
}

void LoadTexts(HierarchyNode* n) {
    // `loaded` is set before any work, so a load that fails part-way is not retried and the node
    // keeps what it got.
    if (n->loaded) return;
    n->loaded = true;
    ComPtr<IGeoDataSet> ds;
    ComPtr<IGeoDatabase> db;
    ComPtr<IGeoDatabaseDictionary> dict;
    // When any step of the owner chain fails, `dict` stays null and is still passed to the name
    // helpers below. A missing or empty class name then falls back to the decimal class code.
    if (SUCCEEDED(n->object->get_Owner(ds.put())) && ds && SUCCEEDED(ds->get_Owner(db.put())) && db)
        db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void());
    if (!DictionaryClassName(dict.get(), n->classCode, &n->className) || n->className.empty())
        n->className = std::to_string(n->classCode);
    ComPtr<IEnumGeoAttribute> e;
    // A failed attribute enumeration leaves the attribute list empty but keeps the class name.
    if (FAILED(n->object->EnumAttributes(e.put())) || !e) return;
    for (;;) {
        ComPtr<IGeoAttribute> a;
        ULONG got = 0;
        const HRESULT hr = e->Next(1, a.put(), &got);
        if (FAILED(hr)) {
            n->attributes.clear();  // a failing walk discards the texts
            return;
        }
        if (hr != S_OK || !a) return;
        LONG code = 0;
        // An attribute whose code cannot be read is skipped without a row.
        if (FAILED(a->get_ClassCode(&code))) continue;
        std::string label;
        if (!DictionaryAttributeName(dict.get(), code, &label) || label.empty()) label = std::to_string(code);
        zl::Variant v;
        const std::string value =
            SUCCEEDED(a->get_VariantValue(v.put())) ? FormatNodeValue(*v.ptr(), code, dict.get()) : "<Error retrieving value>";
        n->attributes.emplace_back(std::move(label), value);
    }
}

}  // namespace

// Gives null for an only child. Fill and ActionText both rely on that null.
HierarchyNode* Neighbour(const HierarchyNode* n) { return n->next ? n->next : n->previous; }

bool HierarchyView::Belongs(IGeoObject* object) {
    ComPtr<IGeoDataSet> ds;
    GUID topic{};
    LONG cls = 0;
    // The object belongs only when its data set's topic is GUID_CsiTopic and its class is 1 to 4;
    // any failed read along the way gives false.
    return SUCCEEDED(object->get_Owner(ds.put())) && ds && SUCCEEDED(ds->get_TopicID(&topic)) &&
           IsEqualGUID(topic, GUID_CsiTopic) && SUCCEEDED(object->get_ClassCode(&cls)) && cls >= 1 && cls <= 4;
}

void HierarchyView::Clear() {
    // The rows hold raw pointers into nodes_, so they and root_ are dropped together with the
    // nodes they point to.
    rows_.clear();
    root_ = nullptr;
    nodes_.clear();
}

// nodes_ owns every node through unique_ptr, so node addresses stay fixed as the vector grows and
// the raw links between nodes stay valid. A node whose class or GUID cannot be read is discarded
// and null is returned.
HierarchyNode* HierarchyView::NewNode(ComPtr<IGeoObject> object) {
    auto n = std::make_unique<HierarchyNode>();
    n->object = std::move(object);
    if (FAILED(n->object->get_ClassCode(&n->classCode)) || FAILED(n->object->get_GUID(&n->guid))) return nullptr;
    nodes_.push_back(std::move(n));
    return nodes_.back().get();
}

bool HierarchyView::Build(HierarchyNode* node, int depth) {
    // The depth limit and a cap of 100000 nodes bound the work on a large or malformed hierarchy;
    // exceeding either fails the build.
    if (depth > kHierarchyDepthLimit || nodes_.size() > 100000) return false;
    if (node->classCode != kClassGroup) {
        // Leaves load their texts during the build, so their class names are ready when the tree
        // rows are drawn.
        LoadTexts(node);
        return true;
    }
    LONG level = 0;
    if (!Level(node->object.get(), &level)) return false;
    std::vector<ComPtr<IGeoObject>> related;
    if (!Relations(node->object.get(), &related)) return false;
    HierarchyNode* last = nullptr;
    for (const ComPtr<IGeoObject>& r : related) {
        LONG rc = 0;
        if (!ClassOf(r.get(), &rc)) return false;
        // At a root (level 7) every related object becomes a child. Below the root, a related
        // group of the node's own level is an error, and a related level-7 group, or a level-6
        // group seen from level 5, is the way up and is skipped.
        if (level != 7 && rc == kClassGroup) {
            LONG rl = 0;
            if (!Level(r.get(), &rl) || rl == level) return false;
            if (rl == 7 || (level == 5 && rl == 6)) continue;  // the way up is not a child
        }
        HierarchyNode* child = NewNode(r);
        if (!child) return false;
        // A child that is one of the node's own ancestors would loop.
        for (HierarchyNode* a = node; a; a = a->parent)
            if (IsEqualGUID(a->guid, child->guid)) return false;
        child->parent = node;
        child->previous = last;
        (last ? last->next : node->firstChild) = child;
        last = child;
        // A failure anywhere below fails this level too, so Show sees one result for the whole
        // tree.
        if (!Build(child, depth + 1)) return false;
    }
    return true;
}

void HierarchyView::Fill(HierarchyNode* n, const GUID& chosen) {
    // Walks the tree depth-first, in order. Only leaves of classes 1 and 2 make rows, but groups
    // and class 3 leaves still have their children walked. A row is current when its node or its
    // neighbour is the chosen object.
    for (; n; n = n->next) {
        if (n->classCode == 1 || n->classCode == 2) {
            const HierarchyNode* other = Neighbour(n);
            const bool current = IsEqualGUID(n->guid, chosen) || (other && IsEqualGUID(other->guid, chosen));
            rows_.push_back({n, n->classCode == 1 ? 0 : 1, current});
        }
        Fill(n->firstChild, chosen);
    }
}

HRESULT HierarchyView::Show(IGeoObject* chosen) {
    // Clearing first means that on any failure below the view is left empty rather than holding an
    // old tree.
    Clear();
    GUID chosenGuid{};
    if (!chosen || FAILED(chosen->get_GUID(&chosenGuid))) return E_FAIL;
    ComPtr<IGeoObject> root = FindRoot(ComPtr<IGeoObject>(chosen));
    // root_ is set inside the condition so that Build and Fill start from the owned node; on
    // failure the second Clear drops it again.
    if (!root || !(root_ = NewNode(root)) || !Build(root_, 0)) {
        Clear();
        return E_FAIL;
    }
    Fill(root_, chosenGuid);
    return S_OK;
}

const HierarchyNode& HierarchyView::Pick(size_t row) {
    // rows_.at throws std::out_of_range for a bad row index. Rows only hold class 1 and 2 leaves,
    // whose texts Build has already loaded, so LoadTexts normally returns at once.
    HierarchyNode* n = rows_.at(row).node;
    LoadTexts(n);
    return *n;
}

bool HierarchyView::ButtonsEnabled(size_t row) const {
    const HierarchyNode* n = rows_.at(row).node;
    ComPtr<IGeoAttribute> a;
    zl::Variant v, i;
    // A missing attribute, a failed read or any value that cannot be interpreted leaves both
    // buttons enabled.
    if (n->object->GetAttribute(kAttrButtons, a.put()) != S_OK || !a || FAILED(a->get_VariantValue(v.put())))
        return true;
    // A list value (as the engine gives enumerated lists) reads as its first element.
    const VARIANT* x = v.ptr();
    if ((x->vt == (VT_ARRAY | VT_UI1) || x->vt == (VT_ARRAY | VT_UI2)) && x->parray && x->parray->cDims == 1) {
        // An empty list enables the buttons. Otherwise only a first element of 1 does; for
        // example, a byte list {2, 1} disables them.
        if (x->parray->rgsabound[0].cElements == 0 || !x->parray->pvData) return true;
        return (x->vt == (VT_ARRAY | VT_UI1) ? LONG(static_cast<const BYTE*>(x->parray->pvData)[0])
                                             : LONG(static_cast<const USHORT*>(x->parray->pvData)[0])) == 1;
    }
    // Any other value type is converted to a 32-bit integer. A value that will not convert enables
    // the buttons, and a converted value other than 1 disables them.
    if (FAILED(VariantChangeType(i.put(), x, 0, VT_I4))) return true;
    return i.ptr()->lVal == 1;
}

std::string HierarchyView::ActionText(size_t row, bool neighbour) const {
    const HierarchyNode* n = rows_.at(row).node;
    if (neighbour) n = Neighbour(n);
    // A row without a neighbour gives an empty text, which COITVPanel::action does not send on.
    if (!n) return "";
    ComPtr<IGeoDataSet> ds;
    ComPtr<IGeoDatabase> db;
    zl::Bstr name;
    if (SUCCEEDED(n->object->get_Owner(ds.put())) && ds && SUCCEEDED(ds->get_Owner(db.put())) && db)
        db->get_Name(name.put());
    // When the database cannot be reached through the owner chain, the name part is empty but the
    // two GUID parts are still written.
    return name.ansi() + "|" + zl::GuidToString(n->guid) + "|" + zl::GuidToString(GUID_CsiTopic);
}

}  // namespace chartinfo
