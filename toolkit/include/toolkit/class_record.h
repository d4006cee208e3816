// Run-time class records of the window toolkit.
//
// Every toolkit class owns one ClassRecord; components and layouts answer it
// through the virtual getClass(), and isA() walks the chain of parent records.
// The toolkit tests classes only this way (never with the language's own type
// information), so a class that answers its base's record is treated as that
// base everywhere.  Records are built once per module, before the first
// component or layout can ask for one, and are read-only afterwards.
#pragma once

namespace toolkit {

struct ClassRecord {
    char* name;                // heap copy of the class name, owned by the module
    const ClassRecord* parent; // record of the base class; null for Object
};

// The classes that have a record.  Several of them (SplitterLayout, cXEdit,
// RadioButton, CheckButton, Check, Display, ProgressBar, TextProgressBar)
// have nothing else: no object of them is ever made.
enum class ClassId {
    Object,
    cXComponent,
    ContainedWindow,
    Layout,
    FlowLayout,
    BorderLayout,
    GridLayout,
    TabLayout,
    SplitterLayout,
    Container,
    Panel,
    cXEdit,
    Button,
    RadioButton,
    CheckButton,
    Check,
    Label,
    AXComponent,
    Choice,
    Display,
    ProgressBar,
    TextProgressBar,
    cXEdit2,
    TabContainer,
};
inline constexpr int kClassRecordCount = 24;

// The record of a class (never null).
const ClassRecord* classRecord(ClassId id);

// Base of every component and every layout.  It has no fields; its two
// virtual operations come first in every derived class.
class Object {
public:
    virtual const ClassRecord* getClass() const { return classRecord(ClassId::Object); }
    virtual ~Object() = default;
};

// True when `record` is the object's record or one of its ancestors.
// Records are compared by identity, never by name.
bool isA(const Object* object, const ClassRecord* record);
inline bool isA(const Object* object, ClassId id) { return isA(object, classRecord(id)); }

// Module-wide nested wait cursor: begin shows the wait cursor, the end that
// closes the outermost period puts back the cursor seen at its begin.
void SetWaitCursor(bool begin);

}  // namespace toolkit
