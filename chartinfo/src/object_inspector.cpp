// The object inspector.  See object_inspector.h.
#include "object_inspector.h"

#include <algorithm>
#include <cstring>

#include "dataset_info.h"
#include "descriptions.h"
#include "interfaces/tessel.h"
#include "picture_view.h"
#include "platform/codepage.h"
#include "platform/commctrl.h"
#include "platform/com_call.h"
#include "platform/com_ptr.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/windows.h"
#include "toolkit/palette.h"

namespace chartinfo {
namespace {

constexpr LONG kClassLight = 75;
constexpr const char* kCsiDatabase = "CHART SUPPLEMENTARY INFORMATION";

bool AllBytesFF(const GUID& g) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&g);
    return std::all_of(b, b + sizeof g, [](BYTE x) { return x == 0xFF; });
}

// Keeps Data4 and zeroes Data1 to Data3, so the data-set row reports a GUID that differs from the
// object id it came from. For example, an id {12345678-9ABC-DEF0-...} is shown as
// {00000000-0000-0000-...} with its last eight bytes unchanged.
GUID DataSetId(GUID g) {
    g.Data1 = 0;
    g.Data2 = 0;
    g.Data3 = 0;
    return g;
}

// StringFromGUID2 writes the braced form and its terminator, which fits in the 50-slot buffer. If
// it fails, the zero-filled buffer gives an empty string.
std::u16string GuidText(const GUID& g) {
    OLECHAR buffer[50] = {};
    StringFromGUID2(g, buffer, 50);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// Returns false when the property read fails or the value is not VT_UI4. In that case *flags is
// left untouched, so callers set it to 0 first.
bool ObjectFlags(IGeoObject* o, ULONG* flags) {
    zl::Variant v;
    if (FAILED(o->get_Property(GDB_OBJPROP_FLAGS, v.put())) || v.vt() != VT_UI4) return false;
    *flags = v.ptr()->ulVal;
    return true;
}

// Calls f for each slave (or, without a slave enumerator, each relation).
template <class F>
void ForEachSlave(IGeoObject* o, F f) {
    ComPtr<IEnumGeoObjectRelations> e;
    if (FAILED(o->EnumSlaves(e.put())) || !e) {
        // Clears whatever a failed EnumSlaves may have stored before the same pointer receives
        // EnumRelations.
        e = nullptr;
        if (FAILED(o->EnumRelations(e.put())) || !e) return;
    }
    for (;;) {
        ComPtr<IGeoObject> r;
        ULONG got = 0;
        // Items are fetched one at a time. Any result other than S_OK, including S_FALSE at the
        // end, or a null item stops the walk.
        if (e->Next(1, r.put(), &got) != S_OK || !r) return;
        // The callback returns true to stop early, as IconOf and MarksOf do once they find a
        // match.
        if (f(r.get())) return;
    }
}

// In a database whose topic is GUID_PelagonTopic, class codes 5 to 9 give 7, codes 14 to 19 give
// 6, and lights give 8. Otherwise metrics types 1, 2, 3 and 6 map to 1 to 4, and any other type or
// a failed read gives 0. For example, class 16 in that topic returns 6 without reading the
// metrics.
DWORD IconOf(IGeoDatabase* db, IGeoObject* o, LONG cls) {
    GUID topic{};
    if (SUCCEEDED(db->get_TopicID(&topic)) && IsEqualGUID(topic, GUID_PelagonTopic)) {
        if (cls >= 5 && cls <= 9) return 7;
        if (cls >= 14 && cls <= 19) return 6;
        // An object counts as a light by its own class, or failing that by any slave of class
        // kClassLight. The lambda stops the slave walk at the first such slave.
        bool light = cls == kClassLight;
        if (!light)
            ForEachSlave(o, [&](IGeoObject* s) {
                LONG c = 0;
                light = SUCCEEDED(s->get_ClassCode(&c)) && c == kClassLight;
                return light;
            });
        if (light) return 8;
    }
    ULONG type = 0;
    if (FAILED(o->get_MetricsType(&type))) return 0;
    switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 6: return 4;
    default: return 0;
    }
}

// The object's own inserted or modified flag wins over its manual flag. Without either, any slave
// that is inserted or modified marks the row as updated. An object whose flags can't be read goes
// straight to the slave check.
DWORD MarksOf(IGeoObject* o) {
    ULONG flags = 0;
    if (ObjectFlags(o, &flags)) {
        if (flags & (GDB_OBJFLAG_INSERTED | GDB_OBJFLAG_MODIFIED)) return kRowMarkUpdated;
        if (flags & GDB_OBJFLAG_MANUAL) return kRowMarkManual;
    }
    DWORD mark = 0;
    ForEachSlave(o, [&](IGeoObject* s) {
        ULONG f = 0;
        if (ObjectFlags(s, &f) && (f & (GDB_OBJFLAG_INSERTED | GDB_OBJFLAG_MODIFIED))) mark = kRowMarkUpdated;
        return mark != 0;
    });
    return mark;
}

// The records of a VARIANT: an array of records, or of bytes holding them.
std::vector<InspectorEntry> Records(const VARIANT& value) {
    const VARIANT* v = &value;
    // A variant passed by reference to a variant is followed one level only.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    SAFEARRAY* sa = nullptr;
    // The array is accepted by value or by reference. Any other type leaves sa null and yields no
    // records.
    if (v->vt & VT_ARRAY) sa = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
    std::vector<InspectorEntry> out;
    // Only a one-dimensional array with data is read; anything else gives an empty list.
    if (!sa || sa->cDims != 1 || !sa->pvData) return out;
    size_t count = sa->rgsabound[0].cElements;
    // A byte array holds packed records, and its leftover bytes are dropped. For example, if an
    // entry were 16 bytes, a 50-byte array would give 3 records and ignore 2 bytes. An array of
    // elements of any other size is refused.
    if (sa->cbElements == 1) count /= sizeof(InspectorEntry);
    else if (sa->cbElements != sizeof(InspectorEntry)) return out;
    out.resize(count);
    // The copy adds no COM reference to the owner pointers it carries. The owners_ ComPtrs that
    // AddRecord fills are what hold the references.
    if (count) std::memcpy(out.data(), sa->pvData, count * sizeof(InspectorEntry));
    return out;
}

}  // namespace

// Registers the connection point that Fire sends events through. Loads the installed producer
// table, which is searched before the built-in one.
ObjectInspector::ObjectInspector() {
    AddConnectionPoint(&events_);
    producers_.LoadInstalled();
}

// Teardown frees the pages and the component tree. ForgetPicture then deletes any temporary
// picture copy still held.
ObjectInspector::~ObjectInspector() {
    Teardown();
    ForgetPicture();
}

namespace {

// Whether a temporary copy's name still holds the file made: the temporary
// folder is everyone's, and a copy gone meanwhile may have left its name to
// another program's file, which is neither shown nor deleted as the copy.
bool StillTheCopy(const std::string& nativePath, const zl::FileIdentity& made) {
    // A copy recorded without an identity (None) never counts as still there, so it is never
    // deleted.
    zl::FileIdentity now;
    return !made.None() && zl::IdentityOfNative(nativePath, &now) && now == made;
}

// Deletes by the copy's name only after checking that the native path still identifies the file
// that was made.
void DeleteCopy(const std::string& copy, const std::string& nativePath, const zl::FileIdentity& made) {
    if (StillTheCopy(nativePath, made)) DeleteFileA(copy.c_str());
}

}  // namespace

// True when there is no temporary copy, because the picture is shown from its own path, or when
// the copy is still the file that was made.
bool ObjectInspector::PictureStillThere() const {
    return pictureCopy_.empty() || StillTheCopy(picturePath_, pictureCopyId_);
}

// Deletes the temporary copy before clearing its path and identity. ShowDetailsModel calls this
// before keeping each newly loaded picture, so the earlier copy goes first.
void ObjectInspector::ForgetPicture() {
    hasPicture_ = false;
    if (!pictureCopy_.empty()) DeleteCopy(pictureCopy_, picturePath_, pictureCopyId_);
    picturePath_.clear();
    pictureCopy_.clear();
    pictureCopyId_ = {};
}

// Members with [out] values: a script passes variables by reference and the
// values are written through them; the abbreviation may be left out.  Every
// [out] variable is checked before the member runs: a call refused for one
// (named in puArgErr) writes none.
HRESULT ObjectInspector::HOCode2NameThunk(void* self, zl::DispCall& call) {
    // Takes two or three arguments: the code, the name variable and optionally the abbreviation
    // variable.
    if (call.Count() < 2 || call.Count() > 3) return DISP_E_BADPARAMCOUNT;
    LONG code = 0;
    HRESULT hr = call.GetLong(0, &code);
    if (SUCCEEDED(hr)) hr = call.CheckOut(1, VT_BSTR);
    if (SUCCEEDED(hr)) hr = call.CheckOutIfGiven(2, VT_BSTR);
    if (FAILED(hr)) return hr;
    zl::Bstr name, abbreviation;
    // Both results go into local Bstr objects first, so the script's variables are written only
    // after the member succeeds.
    hr = static_cast<ObjectInspector*>(self)->HOCode2Name(code, name.put(), abbreviation.put());
    if (FAILED(hr)) return hr;
    // The name is written for S_FALSE too, where it is the code as text.
    if (HRESULT put = call.PutOut(1, std::move(name)); FAILED(put)) return put;
    // Optional, and written only with a name found: an omitted one, or an
    // unknown code, leaves the script's variable as it was.
    const VARIANT* third = call.Raw(2);
    if (hr == S_OK && third && (third->vt & VT_BYREF))
        if (HRESULT put = call.PutOut(2, std::move(abbreviation)); FAILED(put)) return put;
    // S_FALSE for an unknown code is passed through to the script.
    return hr;
}

HRESULT ObjectInspector::GetSelectedObjectThunk(void* self, zl::DispCall& call) {
    // Takes exactly two by-reference arguments, and both are checked before the member runs.
    HRESULT check = call.Expect(2);
    if (SUCCEEDED(check)) check = call.CheckOut(0, VT_BSTR);
    if (SUCCEEDED(check)) check = call.CheckOut(1, VT_UNKNOWN);
    if (FAILED(check)) return check;
    zl::Bstr guid;
    ComPtr<IUnknown> owner;
    const HRESULT hr = static_cast<ObjectInspector*>(self)->GetSelectedObject(guid.put(), owner.put());
    if (FAILED(hr)) return hr;
    if (HRESULT put = call.PutOut(0, std::move(guid)); FAILED(put)) return put;
    if (HRESULT put = call.PutOut(1, owner.get()); FAILED(put)) return put;
    return hr;
}

// Takes the database interface and the GUID text by value, and writes the formatted text through
// the third, by-reference argument.
HRESULT ObjectInspector::FormatAttributesThunk(void* self, zl::DispCall& call) {
    if (HRESULT hr = call.Expect(3); FAILED(hr)) return hr;
    VARIANT* database = nullptr;
    BSTR guid = nullptr;
    if (HRESULT hr = call.Get(0, VT_UNKNOWN, &database); FAILED(hr)) return hr;
    if (HRESULT hr = call.GetBstr(1, &guid); FAILED(hr)) return hr;
    if (HRESULT hr = call.CheckOut(2, VT_BSTR); FAILED(hr)) return hr;
    zl::Bstr text;
    const HRESULT hr = static_cast<ObjectInspector*>(self)->FormatAttributes(database->punkVal, guid, text.put());
    if (FAILED(hr)) return hr;
    if (HRESULT put = call.PutOut(2, std::move(text)); FAILED(put)) return put;
    return hr;
}

// Maps script names to dispatch ids 1 to 6. The thunked members declare their argument types so
// their by-reference outputs can be checked. The last string names the parameters, and a trailing
// ? marks the optional abbreviation.
zl::DispTable ObjectInspector::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"SetInfo", 1, DISPATCH_METHOD, zl::DispMethod<&ObjectInspector::SetInfo>(), "Value"},
        {"AddInfo", 2, DISPATCH_METHOD, zl::DispMethod<&ObjectInspector::AddInfo>(), "Value"},
        {"DataSet", 3, DISPATCH_PROPERTYGET, zl::DispMethod<&ObjectInspector::get_DataSet>()},
        {"HOCode2Name", 4, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_I4, VT_BYREF | VT_BSTR, VT_BYREF | VT_BSTR>(&HOCode2NameThunk),
         "Code,reVal,pAbbreviation?"},
        {"GetSelectedObject", 5, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_BYREF | VT_BSTR, VT_BYREF | VT_UNKNOWN>(&GetSelectedObjectThunk),
         "pguid,ppOwner"},
        {"FormatAttributes", 6, DISPATCH_METHOD,
         zl::DispThunkWith<VT_EMPTY, VT_UNKNOWN, VT_BSTR, VT_BYREF | VT_BSTR>(&FormatAttributesThunk),
         "pIGeoDatabase,pguid,pAttributes"},
    };
    return table;
}

// SetInfo replaces the list; AddInfo appends to it and skips records already listed.
HRESULT ObjectInspector::SetInfo(VARIANT Value) { return zl::ComCall([&] { return Fill(Value, true); }); }
HRESULT ObjectInspector::AddInfo(VARIANT Value) { return zl::ComCall([&] { return Fill(Value, false); }); }

// Returns kInspectorNoList before the window is built. Redraw is switched off while rows are
// rebuilt and switched back on after the first row is chosen.
HRESULT ObjectInspector::Fill(const VARIANT& value, bool replace) {
    if (!root_ || !root_->list) return kInspectorNoList;
    root_->list->setRedraw(0);
    // A replace empties all the per-row vectors together, so entries_, owners_ and list_ stay
    // aligned by index.
    if (replace) {
        entries_.clear();
        owners_.clear();
        list_.clear();
        chosen_ = -1;
        model_.Clear();
        hierarchy_.Clear();
        // Nothing is shown until a row is chosen.
        tabs_.clear();
        showsHierarchy_ = hasText_ = false;
        text_.clear();
        ForgetPicture();
    }
    try {
        // skipListed is true only when appending, so a replace never checks for duplicates.
        for (const InspectorEntry& r : Records(value)) AddRecord(r, !replace);
    } catch (...) {
        // An item that throws ends the list where it stands.
    }
    // Any fill that leaves rows chooses the first one, which shows its details and fires the
    // selection event. An empty list still refreshes the pages.
    SyncList();
    if (!list_.empty()) Choose(0, false);
    else SyncPages();
    root_->list->setRedraw(1);
    return S_OK;
}

namespace {

// Whether two interface pointers are of one object: the stored owner is the
// database as IGeoDatabase, the host may pass any of its interfaces.
bool SameObject(IUnknown* a, IUnknown* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    ComPtr<IUnknown> ia, ib;
    // This is a COM identity check: querying IUnknown on both yields the same pointer only for the
    // same object.
    return SUCCEEDED(a->QueryInterface(IUnknown::iid, ia.put_void())) &&
           SUCCEEDED(b->QueryInterface(IUnknown::iid, ib.put_void())) && ia.get() == ib.get();
}

}  // namespace

// Appends one list row, its entry and its owner at matching indexes. Nothing is added for a record
// without an owner, a duplicate on append, a database object that can't be resolved, a hidden
// object, or a class whose acronym is $CSYMB, $AREAS, $TEXTS or sl_cov.
void ObjectInspector::AddRecord(const InspectorEntry& record, bool skipListed) {
    if (!record.owner) return;
    // The data-set row is skipped in this comparison because Choose may have copied a listed row's
    // entry into it.
    if (skipListed)
        for (size_t i = 0; i < entries_.size(); ++i)
            if (list_[i].word != kDataSetRowWord && IsEqualGUID(entries_[i].id, record.id) &&
                SameObject(entries_[i].owner, record.owner))
                return;
    // Checked before anything is added, because only the first row added to an empty list may be
    // preceded by a data-set row.
    const bool wasEmpty = list_.empty();
    InspectorListRow row;
    ComPtr<IUnknown> owner(record.owner);
    ComPtr<ITesselPlan> plan;
    if (SUCCEEDED(record.owner->QueryInterface(ITesselPlan::iid, plan.put_void())) && plan) {
        if (AllBytesFF(record.id)) {
            row.text = "Plan Info";
        } else {
            // The first four bytes of the id carry a code. Its display string comes from the
            // dictionary behind the plan's chart's owner, and any failed step leaves the row text
            // empty.
            LONG code = 0;
            std::memcpy(&code, &record.id, 4);
            ComPtr<IUnknown> chartUnknown, dbUnknown;
            ComPtr<ITesselChart> chart;
            ComPtr<ITesselDictionary> dict;
            zl::Bstr text;
            if (SUCCEEDED(plan->get_Owner(chartUnknown.put())) && chartUnknown &&
                SUCCEEDED(chartUnknown->QueryInterface(ITesselChart::iid, chart.put_void())) && chart &&
                SUCCEEDED(chart->get_Owner(dbUnknown.put())) && dbUnknown &&
                SUCCEEDED(dbUnknown->QueryInterface(ITesselDictionary::iid, dict.put_void())) && dict &&
                SUCCEEDED(dict->get_DisplayString(6, code, text.put())))
                row.text = text.ansi();
        }
        // Plan rows get word 9 and no marks.
        row.word = 9;
    } else {
        ComPtr<IGeoDatabase> db;
        ComPtr<IGeoObject> object;
        ComPtr<IGeoDatabaseDictionary> dict;
        GUID id = record.id;
        LONG cls = 0;
        // Any failed lookup drops the record without an error.
        if (FAILED(record.owner->QueryInterface(IGeoDatabase::iid, db.put_void())) || !db ||
            FAILED(db->GetObjectByGUID(&id, object.put())) || !object ||
            FAILED(db->QueryInterface(IGeoDatabaseDictionary::iid, dict.put_void())) || !dict ||
            FAILED(object->get_ClassCode(&cls)))
            return;
        std::string acronym;
        if (DictionaryClassAcronym(dict.get(), cls, &acronym) &&
            (acronym == "$CSYMB" || acronym == "$AREAS" || acronym == "$TEXTS" || acronym == "sl_cov"))
            return;
        ULONG flags = 0;
        if (ObjectFlags(object.get(), &flags) && (flags & GDB_OBJFLAG_HIDDEN)) return;
        // Falls back to the class code as text, for example "42" for class 42 when the dictionary
        // has no name.
        if (!DictionaryClassName(dict.get(), cls, &row.text) || row.text.empty()) row.text = std::to_string(cls);
        row.word = IconOf(db.get(), object.get(), cls) | MarksOf(object.get());
        // For database rows the entry stores the database as IGeoDatabase. That is why duplicates
        // are compared through SameObject rather than by pointer.
        owner = ComPtr<IUnknown>(db.get());
    }
    // The data-set row goes first and borrows the first record's owner and id; ShownId derives its
    // GUID from that id.
    if (wasEmpty) {
        const std::string label = DataSetLabel(record.owner, record.id);
        if (!label.empty()) {
            list_.push_back({label, kDataSetRowWord});
            entries_.push_back({record.owner, record.id});
            owners_.emplace_back(record.owner);
        }
    }
    // All three vectors grow together, so an index valid in list_ is valid in entries_ and
    // owners_.
    list_.push_back(std::move(row));
    // entries_ keeps a raw pointer, and the matching owners_ ComPtr keeps that object alive.
    entries_.push_back({owner.get(), record.id});
    owners_.push_back(owner);
}

// Requires index < list_.size().
GUID ObjectInspector::ShownId(size_t index) const {
    return list_[index].word == kDataSetRowWord ? DataSetId(entries_[index].id) : entries_[index].id;
}

// Out-of-range indexes are ignored. Choosing an object row re-points the data-set row at that
// object, so its label, entry and owner follow the selection.
void ObjectInspector::Choose(size_t index, bool doubleClick) {
    if (index >= list_.size()) return;
    chosen_ = int(index);
    ShowDetails(index);
    const bool dataSetRow = list_[index].word == kDataSetRowWord;
    if (!dataSetRow && !list_.empty() && list_[0].word == kDataSetRowWord) {
        const std::string label = DataSetLabel(entries_[index].owner, entries_[index].id);
        if (!label.empty()) {
            list_[0].text = label;
            entries_[0] = entries_[index];
            owners_[0] = owners_[index];
            // Only the label cell is rewritten and repainted; the whole grid is not reloaded.
            if (ObjectListGrid* grid = listGrid(); grid && grid->getRowCount() > 0) {
                grid->setCellText(1, 0, label.c_str(), 0);
                grid->invalidateCell(1, 0);
            }
        }
    }
    // The grid is moved only when it is not already on that row, so a choice made by clicking the
    // grid does not select the row again.
    if (ObjectListGrid* grid = listGrid(); grid && grid->getCurrentRow() != int(index) && int(index) < grid->getRowCount())
        grid->selectCell(1, int(index), false);
    // Fires on every choice, including the first row chosen by Fill.
    Fire(GuidText(ShownId(index)), entries_[index].owner, doubleClick ? 1 : 0);
}

void ObjectInspector::ShowDetails(size_t index) {
    ShowDetailsModel(index);
    SyncPages();
}

// Clears every detail before reading the new row. The tabs start as all three names and are pruned
// at the end according to what loaded, and the early returns leave no tabs at all.
void ObjectInspector::ShowDetailsModel(size_t index) {
    tabs_ = {"Attributes", "Pictorial description", "Textual description"};
    hasText_ = false;
    text_.clear();
    ForgetPicture();
    model_.Clear();
    hierarchy_.Clear();
    showsHierarchy_ = false;
    const InspectorEntry& e = entries_[index];
    const bool dataSetRow = list_[index].word == kDataSetRowWord;
    ComPtr<ITesselPlan> plan;
    ComPtr<IGeoDatabase> db;
    if (SUCCEEDED(e.owner->QueryInterface(ITesselPlan::iid, plan.put_void())) && plan) {
        FillRasterRows(plan.get(), dateFormat_, &model_);
    } else if (SUCCEEDED(e.owner->QueryInterface(IGeoDatabase::iid, db.put_void())) && db) {
        GUID id = e.id;
        ComPtr<IGeoObject> object;
        if (FAILED(db->GetObjectByGUID(&id, object.put())) || !object) {
            tabs_.clear();
            return;
        }
        if (dataSetRow) {
            ComPtr<IGeoDataSet> ds;
            // For a library owner, the data set is reached through the object's owner. Otherwise
            // the data-set rows are built from the object itself, using the producer table.
            if (IsLibraryOwner(e.owner)) {
                if (SUCCEEDED(object->get_Owner(ds.put())) && ds) FillLibraryRows(ds.get(), dateFormat_, &model_);
            } else {
                FillVectorDataSetRows(object.get(), producers_, dateFormat_, &model_);
            }
        } else if (HierarchyView::Belongs(object.get())) {
            // A hierarchy object replaces the tab pages with the hierarchy view, and get_Tabs then
            // reports Hierarchy and Attributes.
            tabs_.clear();
            showsHierarchy_ = SUCCEEDED(hierarchy_.Show(object.get()));
            return;
        } else {
            model_.FillObject(object.get(), unitsMode_);
            // Each named file is loaded in the order met; one that loads
            // replaces what an earlier one showed, one that fails takes
            // nothing away. Only a whole text is a text: a short read
            // (S_FALSE) shows none.
            for (const std::string& name : model_.textFiles) {
                std::string text;
                if (LoadDescriptionText(name, db.get(), &text) != S_OK) continue;
                text_ = std::move(text);
                hasText_ = true;
            }
            // Each picture that loads into the view replaces the one kept before, whose temporary
            // copy ForgetPicture deletes first. A picture that fails to load has its own copy
            // deleted at once.
            for (const std::string& name : model_.pictureFiles) {
                std::string path, copy;
                zl::FileIdentity made;
                if (FAILED(LoadDescriptionPicture(name, db.get(), &path, &copy, &made))) continue;
                if (pictures_ && SUCCEEDED(pictures_->Load(path))) {
                    ForgetPicture();
                    picturePath_ = std::move(path);
                    pictureCopy_ = std::move(copy);
                    pictureCopyId_ = made;
                    hasPicture_ = true;
                } else if (!copy.empty()) {
                    DeleteCopy(copy, path, made);
                }
            }
            // A later picture that failed may have left the view on nothing: show
            // the one kept again.
            if (hasPicture_ && model_.pictureFiles.size() > 1 &&
                (!PictureStillThere() || FAILED(pictures_->Load(picturePath_))))
                ForgetPicture();
        }
    }
    // The tabs keep their fixed order and are dropped by name. For example, an object with
    // attributes and a text but no picture keeps Attributes and Textual description.
    auto drop = [&](const char* tab) { tabs_.erase(std::remove(tabs_.begin(), tabs_.end(), tab), tabs_.end()); };
    if (!hasText_) drop("Textual description");
    if (!hasPicture_) drop("Pictorial description");
    if (model_.rows.empty()) drop("Attributes");
}

// Does nothing until the window has built the picture view.
void ObjectInspector::Zoom(bool in) {
    if (pictures_) pictures_->Zoom(in);
}

void ObjectInspector::Fire(const std::u16string& guid, IUnknown* owner, LONG doubleClick) {
    // Arguments last-first: the flag, the owner by reference, the GUID text.
    VARIANT held;
    VariantInit(&held);
    held.vt = VT_UNKNOWN;
    held.punkVal = owner;  // no reference added: the sink borrows it for the call
    VARIANT args[3];
    for (VARIANT& a : args) VariantInit(&a);
    args[0].vt = VT_I4;
    args[0].lVal = doubleClick;
    args[1].vt = VT_BYREF | VT_VARIANT;
    args[1].pvarVal = &held;
    // text must outlive FireInvoke, because args[2] points into its string.
    zl::Bstr text{guid};
    args[2].vt = VT_BSTR;
    args[2].bstrVal = text.get();
    // Event dispatch id 1 is fired with three arguments.
    events_.FireInvoke(1, args, 3);
}

// Accepts text of the form "database|name|topic", where database is kCsiDatabase and topic parses
// to GUID_CsiTopic. The middle field is fired as a double-click with no owner, so "CHART
// SUPPLEMENTARY INFORMATION|abc|{topic}" fires "abc".
void ObjectInspector::HierarchyAction(const std::string& text) {
    const size_t a = text.find('|');
    // b stays npos when the first separator is missing, so one test covers both separators.
    const size_t b = a == std::string::npos ? a : text.find('|', a + 1);
    if (b == std::string::npos || text.substr(0, a) != kCsiDatabase) return;
    GUID topic{};
    if (!zl::GuidFromString(text.substr(b + 1), &topic) || !IsEqualGUID(topic, GUID_CsiTopic)) return;
    Fire(zl::AnsiToUtf16(text.substr(a + 1, b - a - 1)), nullptr, 1);
}

// Reads the data set through the first entry. That is the data-set row when one was added,
// otherwise the first object row; a plan owner fails the IGeoDatabase query and its HRESULT is
// returned.
HRESULT ObjectInspector::get_DataSet(IUnknown** out) {
    return zl::ComCall([&]() -> HRESULT {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (entries_.empty()) return E_FAIL;  // an empty list has no data set
        ComPtr<IGeoDatabase> db;
        HRESULT hr = entries_[0].owner->QueryInterface(IGeoDatabase::iid, db.put_void());
        if (FAILED(hr)) return hr;
        GUID id = entries_[0].id;
        ComPtr<IGeoObject> object;
        if (FAILED(hr = db->GetObjectByGUID(&id, object.put()))) return hr;
        ComPtr<IGeoDataSet> ds;
        if (FAILED(hr = object->get_Owner(ds.put()))) return hr;
        *out = ds.Detach();
        return S_OK;
    });
}

// Installed producers are searched before the built-in ones, so an installed row shadows a
// built-in row with the same code. An unknown code returns S_FALSE with the code as the name and
// leaves the abbreviation alone; for example, 999 gives "999".
HRESULT ObjectInspector::HOCode2Name(LONG code, BSTR* name, BSTR* abbreviation) {
    return zl::ComCall([&]() -> HRESULT {
        if (!name) return E_POINTER;
        const ProducerRow* row = producers_.Find(code);
        if (!row) row = BuiltInProducers().Find(code);
        if (!row) {
            *name = zl::Bstr::FromAnsi(std::to_string(code)).Detach();
            return S_FALSE;
        }
        *name = zl::Bstr::FromAnsi(row->name).Detach();
        if (abbreviation) *abbreviation = zl::Bstr::FromAnsi(row->abbr).Detach();
        return S_OK;
    });
}

// Reports the chosen row's shown GUID, in data-set form for a data-set row, and an AddRef'd owner
// that the caller must release. With no owner it returns S_FALSE and a null owner.
HRESULT ObjectInspector::GetSelectedObject(BSTR* guid, IUnknown** owner) {
    return zl::ComCall([&]() -> HRESULT {
        if (!guid || !owner) return E_INVALIDARG;
        // chosen_ is -1 after a replace and before any row is chosen.
        if (chosen_ < 0 || size_t(chosen_) >= list_.size()) return E_FAIL;
        *guid = zl::Bstr(GuidText(ShownId(size_t(chosen_)))).Detach();
        *owner = entries_[size_t(chosen_)].owner;
        if (!*owner) return S_FALSE;
        (*owner)->AddRef();
        return S_OK;
    });
}

// The GUID text is taken with its stored length, so it is not cut at an embedded null.
HRESULT ObjectInspector::FormatAttributes(IUnknown* db, BSTR guid, BSTR* out) {
    return zl::ComCall([&]() -> HRESULT {
        if (!db || !guid || !out) return E_INVALIDARG;
        std::string text;
        const std::u16string g(reinterpret_cast<const char16_t*>(guid), SysStringLen(guid));
        const HRESULT hr = FormatAttributeText(db, g, producers_, unitsMode_, dateFormat_, &text);
        if (FAILED(hr)) return hr;
        *out = zl::Bstr::FromAnsi(text).Detach();
        return S_OK;
    });
}

// Any non-zero value means side by side. The value is stored, so Build applies it to a window made
// later.
HRESULT ObjectInspector::SetOrientation(LONG orientation) {
    return zl::ComCall([&] {
        sideBySide_ = orientation != 0;
        if (root_) {
            root_->SetOrientation(sideBySide_);
            if (COITVPanel* h = hierarchyPanel()) h->SetOrientation(sideBySide_);
            Layout();
        }
    });
}

// A string sets the date format. Anything convertible to a 4-byte integer sets the units mode, so
// a double 2.0 gives 2 and a boolean true gives -1.
HRESULT ObjectInspector::SetOption(VARIANT option) {
    return zl::ComCall([&]() -> HRESULT {
        if (option.vt == VT_BSTR) {
            dateFormat_ = zl::BstrToAnsi(option.bstrVal);
            return S_OK;
        }
        zl::Variant n;
        if (FAILED(VariantChangeType(n.put(), &option, 0, VT_I4))) return E_INVALIDARG;
        unitsMode_ = n.ptr()->lVal;
        return S_OK;
    });
}

namespace {
// Joins the lines with newlines and adds no trailing newline: {"a","b"} gives "a\nb", and an empty
// list gives an empty string.
HRESULT Lines(const std::vector<std::string>& lines, BSTR* out) {
    if (!out) return E_POINTER;
    std::string joined;
    for (const std::string& l : lines) joined += (joined.empty() ? "" : "\n") + l;
    *out = zl::Bstr::FromAnsi(joined).Detach();
    return S_OK;
}
}  // namespace

HRESULT ObjectInspector::get_ListRows(BSTR* out) {
    return zl::ComCall([&]() -> HRESULT {
        std::vector<std::string> lines;
        for (const InspectorListRow& r : list_) lines.push_back(r.text);
        return Lines(lines, out);
    });
}

HRESULT ObjectInspector::get_Tabs(BSTR* out) {
    return zl::ComCall([&]() -> HRESULT {
        // While a hierarchy is shown, the fixed pair is reported instead of tabs_, which
        // ShowDetailsModel has cleared.
        return Lines(showsHierarchy_ ? std::vector<std::string>{"Hierarchy", "Attributes"} : tabs_, out);
    });
}

// Hierarchy rows come first, indented by two spaces when nested and prefixed with "* " for the
// current node. The attribute rows follow.
HRESULT ObjectInspector::get_PageRows(BSTR* out) {
    return zl::ComCall([&] {
        std::vector<std::string> lines;
        for (const HierarchyRow& r : hierarchy_.rows())
            lines.push_back(std::string(r.indent ? "  " : "") + (r.current ? "* " : "") + r.node->className);
        for (const ModelRow& r : model_.rows) lines.push_back(model_.RowText(r));
        return Lines(lines, out);
    });
}

HRESULT ObjectInspector::get_Descriptions(BSTR* text, BSTR* picture) {
    return zl::ComCall([&]() -> HRESULT {
        if (!text || !picture) return E_POINTER;
        *text = zl::Bstr::FromAnsi(text_).Detach();
        *picture = zl::Bstr::FromAnsi(picturePath_).Detach();
        return S_OK;
    });
}

HRESULT ObjectInspector::get_RowCount(LONG* count) {
    return zl::ComCall([&]() -> HRESULT {
        if (!count) return E_POINTER;
        *count = LONG(list_.size());
        return S_OK;
    });
}

HRESULT ObjectInspector::ChooseRow(LONG row, LONG doubleClick) {
    // Checked before ComCall, so an out-of-range row returns E_INVALIDARG directly.
    if (row < 0 || size_t(row) >= list_.size()) return E_INVALIDARG;
    return zl::ComCall([&] { Choose(size_t(row), doubleClick != 0); });
}

// Refused before the tab control exists and while the hierarchy replaces the tabs. The index
// counts only the tabs currently shown.
HRESULT ObjectInspector::SelectTab(LONG index) {
    return zl::ComCall([&]() -> HRESULT {
        toolkit::TabContainer* tabs = tabContainer();
        if (!tabs || !tabs->isCreated()) return kInspectorNoList;
        if (showsHierarchy_ || index < 0 || index >= tabs->childCount()) return E_INVALIDARG;
        // As a click on the tab: the tab control's selection change shows the page.
        tabs->setCurrentTab(int(index));
        Layout();
        return S_OK;
    });
}

// A click on the current row does nothing unless it is a double click. A double click fires the
// event again without reloading the details.
void ObjectInspector::ListRowChosen(int row, bool doubleClick) {
    if (row >= 0 && size_t(row) < list_.size() && row != chosen_) Choose(size_t(row), doubleClick);
    else if (row >= 0 && size_t(row) < list_.size() && doubleClick)
        Fire(GuidText(ShownId(size_t(row))), entries_[size_t(row)].owner, 1);
}

// ---------------------------------------------------------------------------
// IHostedControl and keys

HRESULT ObjectInspector::SetColors(VARIANT colors) {
    return zl::ComCall([&]() -> HRESULT {
        toolkit::SetToolkitColors(colors);
        if (root_) root_->setPaletteVariant(colors);
        Repaint();
        return S_OK;  // also when the array is refused
    });
}

// Only the second font is used; without a window or without that font, nothing changes.
HRESULT ObjectInspector::SetFonts(IFont*, IFont* second, IFont*) {
    return zl::ComCall([&]() -> HRESULT {
        if (!root_ || !second) return S_OK;
        root_->setOleFont(second);
        // The host's font and three clones of it: underlined, bold, bold underlined.
        LOGFONTA lf{};
        // The font clones are remade only when the root's font handle yields a full LOGFONT. The
        // list uses the normal font and the attribute grid the bold underlined one.
        if (root_->getFont() && GetObjectA(root_->getFont(), sizeof lf, &lf) == int(sizeof lf)) {
            fonts_.Make(lf);
            if (ObjectListGrid* g = listGrid()) g->setFontHandle(fonts_.normal);
            if (attributeGrid_) attributeGrid_->setFontHandle(fonts_.boldUnderlined);
        }
        if (ObjectListGrid* g = listGrid()) g->dataChanged();
        if (attributeGrid_) attributeGrid_->Reload();
        Layout();
        Repaint();
        return S_OK;
    });
}

// Always reports a fixed 300 by 200, whatever the content.
HRESULT ObjectInspector::GetPreferredSize(LONG* cx, LONG* cy) {
    return zl::ComCall([&]() -> HRESULT {
        if (!cx || !cy) return E_POINTER;
        *cx = 300;
        *cy = 200;
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// The window

void ObjectInspector::Build() {
    // Clipping children and siblings keeps the parent's background fill from painting over the
    // component windows.
    const HWND hwnd = ControlHwnd();
    SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | LONG(WS_CLIPCHILDREN | WS_CLIPSIBLINGS));
    fonts_.Make(toolkit::DefaultLogFont());
    // Components are created with new and attached to the root and its containers. The three tab
    // pages are also kept in members so that Teardown can free any that are not attached as tabs.
    root_ = std::make_unique<InspectorRoot>(this);
    root_->setHostWindow(hwnd);
    root_->SetOrientation(sideBySide_);
    auto* list = new ObjectListGrid(&list_, &fonts_);
    auto* details = new DetailsPanel;
    auto* tabs = new toolkit::TabContainer;
    tabs->setLayout(nullptr);
    auto* hierarchyPanel = new COITVPanel(&hierarchy_, this, &fonts_);
    hierarchyPanel->SetOrientation(sideBySide_);
    root_->list = list;
    root_->details = details;
    details->tabs = tabs;
    details->hierarchyPanel = hierarchyPanel;
    root_->add("", list, "Objects");
    root_->add("", details, "Details");
    details->add("", tabs, "Tabs");
    details->add("", hierarchyPanel, "Hierarchy");
    attributeGrid_ = new AttributeGrid(&model_, &fonts_);
    pictures_ = new cXPictDescr;
    texts_ = new cXTextDescr;
    tabs->add("", attributeGrid_, "Attributes");
    tabs->add("", pictures_, "Pictorial description");
    tabs->add("", texts_, "Textual description");
    // createChildren makes the windows only after the whole tree is assembled.
    root_->createChildren();
    // A window made again (the host deactivated and reactivated the control)
    // has a new picture view: it is given the shown picture again, and a
    // picture that no longer loads loses its tab.
    if (hasPicture_ && (!PictureStillThere() || FAILED(pictures_->Load(picturePath_)))) {
        hasPicture_ = false;
        tabs_.erase(std::remove(tabs_.begin(), tabs_.end(), "Pictorial description"), tabs_.end());
    }
    // Refills the list and pages from data kept across window lifetimes.
    SyncList();
    SyncPages();
}

// Pages that SyncPages left out of the tab container are not owned by the tree. Each one not found
// among the tabs is deleted here, before the root and the tree it owns go.
void ObjectInspector::Teardown() {
    if (!root_) return;
    // The pages that are no tabs now belong to nobody but this object.
    toolkit::TabContainer* tabs = tabContainer();
    for (toolkit::cXComponent* page : {static_cast<toolkit::cXComponent*>(attributeGrid_),
                                       static_cast<toolkit::cXComponent*>(pictures_),
                                       static_cast<toolkit::cXComponent*>(texts_)}) {
        bool listed = false;
        for (int i = 0; tabs && i < tabs->childCount(); ++i) listed |= tabs->childAt(i) == page;
        if (!listed) delete page;
    }
    attributeGrid_ = nullptr;
    pictures_ = nullptr;
    texts_ = nullptr;
    root_.reset();
    // Font handles are released only after the components that used them are gone.
    fonts_.Release();
}

void ObjectInspector::Layout() {
    if (!root_) return;
    root_->doLayout();
}

void ObjectInspector::SyncList() {
    if (ObjectListGrid* grid = listGrid()) grid->Reload(chosen_);
}

void ObjectInspector::SyncPages() {
    // busy_ stops a call made while the pages are being rebuilt from rebuilding them again.
    if (!root_ || busy_) return;
    busy_ = true;
    toolkit::TabContainer* tabs = tabContainer();
    root_->details->ShowHierarchy(showsHierarchy_);
    if (showsHierarchy_) hierarchyPanel()->Reload();
    // The three pages in their order, then only those with content.
    while (tabs->childCount() > 0) tabs->removeAt(tabs->childCount() - 1, 0);
    struct Page {
        toolkit::cXComponent* page;
        const char* name;
    };
    const Page pages[] = {{attributeGrid_, "Attributes"}, {pictures_, "Pictorial description"},
                          {texts_, "Textual description"}};
    // The text page gets an empty string when no text is held, so an earlier object's text does
    // not stay on it.
    texts_->Show(hasText_ ? text_ : std::string());
    attributeGrid_->Reload();
    if (!model_.rows.empty()) attributeGrid_->selectCell(0, 0, false);
    for (const Page& p : pages) {
        const bool shown = std::find(tabs_.begin(), tabs_.end(), p.name) != tabs_.end();
        if (shown) tabs->add("", p.page, p.name);
        else p.page->setVisible(0);
    }
    // The first shown tab is selected both in the native tab control and in the container.
    if (tabs->isCreated()) SendMessageA(tabs->tabControl(), TCM_SETCURSEL, 0, 0);
    tabs->showTab(0, 0);
    Layout();
    busy_ = false;
    Repaint();
}

void ObjectInspector::OnDraw(HDC, const RECT&) {}  // the components draw themselves

// WM_CREATE builds and WM_DESTROY tears down, so the component tree lives only as long as the
// window, while the inspector's rows and details outlive it.
bool ObjectInspector::OnMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    switch (msg) {
    case WM_CREATE:
        Build();
        *result = 0;
        return true;
    case WM_SIZE:
        Layout();
        *result = 0;
        return true;
    case WM_ERASEBKGND: {
        const RECT client = ClientRect();
        // Fills the whole client area with the button-face colour; returning 1 tells Windows the
        // background is erased.
        FillRect(HDC(wParam), &client, HBRUSH(COLOR_BTNFACE + 1));
        *result = 1;
        return true;
    }
    case WM_DESTROY:
        Teardown();
        *result = 0;
        return true;
    default: return false;
    }
}

}  // namespace chartinfo
