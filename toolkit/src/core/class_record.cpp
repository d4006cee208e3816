// Run-time class records: built in parent-first order on first use and freed
// at process exit.  A record's parent is always built before it, so every
// chain ends at Object.
#include "toolkit/class_record.h"

#include <cstdlib>
#include <cstring>


namespace toolkit {
namespace {

// Holds one record per ClassId, indexed by the enum value. Names are strdup copies that the
// destructor frees.
struct RecordSet {
    ClassRecord records[kClassRecordCount];

    void build(ClassId id, const char* name, ClassId parent, bool root = false) {
        ClassRecord& r = records[int(id)];
        r.name = strdup(name);
        // A root gets a null parent, which ends every chain that isA walks. The parent pointer
        // points into the same array, so it stays valid as long as the set lives.
        r.parent = root ? nullptr : &records[int(parent)];
    }

    RecordSet() {
        using C = ClassId;
        build(C::Object, "Object", C::Object, true);
        build(C::cXComponent, "cXComponent", C::Object);
        build(C::ContainedWindow, "ContainedWindow", C::cXComponent);
        build(C::Layout, "Layout", C::Object);
        build(C::FlowLayout, "FlowLayout", C::Layout);
        build(C::BorderLayout, "BorderLayout", C::Layout);
        build(C::GridLayout, "GridLayout", C::Layout);
        build(C::TabLayout, "TabLayout", C::Layout);
        build(C::SplitterLayout, "SplitterLayout", C::Layout);
        build(C::Container, "Container", C::cXComponent);
        build(C::Panel, "Panel", C::Container);
        build(C::cXEdit, "cXEdit", C::cXComponent);
        build(C::Button, "Button", C::cXComponent);
        build(C::RadioButton, "RadioButton", C::Button);
        build(C::CheckButton, "CheckButton", C::Button);
        build(C::Check, "Check", C::Button);
        build(C::Label, "Label", C::cXComponent);
        build(C::AXComponent, "AXComponent", C::cXComponent);
        build(C::Choice, "Choice", C::ContainedWindow);
        build(C::Display, "Display", C::cXComponent);
        build(C::ProgressBar, "ProgressBar", C::ContainedWindow);
        build(C::TextProgressBar, "TextProgressBar", C::cXComponent);
        build(C::cXEdit2, "cXEdit2", C::cXComponent);
        build(C::TabContainer, "TabContainer", C::Container);
    }
    ~RecordSet() {
        for (int i = kClassRecordCount - 1; i >= 0; --i) {
            std::free(records[i].name);
            records[i].name = nullptr;
        }
    }
};

RecordSet& Records() {
    // A function-local static: it is built on the first call from classRecord and destroyed at
    // process exit.
    static RecordSet set;
    return set;
}

}  // namespace

const ClassRecord* classRecord(ClassId id) {
    const int i = int(id);
    // An id out of range yields the Object record instead of a pointer outside the array.
    if (i < 0 || i >= kClassRecordCount) return &Records().records[0];
    return &Records().records[i];
}

// Walks from the object's own record up through its parents. The result is true for the class
// itself and for any ancestor: a RadioButton is a Button and a cXComponent, but not a Container. A
// null argument gives false.
bool isA(const Object* object, const ClassRecord* record) {
    if (object == nullptr || record == nullptr) return false;
    for (const ClassRecord* r = object->getClass(); r != nullptr; r = r->parent) {
        if (r == record) return true;
    }
    return false;
}

}  // namespace toolkit
