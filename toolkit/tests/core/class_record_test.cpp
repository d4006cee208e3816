// Run-time class records: the parent chains and isA walks.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/class_record.h"

namespace toolkit {
namespace {

// An object that answers whatever record it is given.
class Probe : public Object {
public:
    // Probe lets isA be asked about any class id without building a real object of that class.
    explicit Probe(ClassId id) : id_(id) {}
    const ClassRecord* getClass() const override { return classRecord(id_); }

private:
    ClassId id_;
};

TEST(ClassRecordTest, NamesAndParents) {
    // Each case names a class and the name of its direct parent. Only Object has none.
    struct Case {
        ClassId id;
        const char* name;
        const char* parent;  // null for Object
    };
    const Case cases[] = {
        {ClassId::Object, "Object", nullptr},
        {ClassId::cXComponent, "cXComponent", "Object"},
        {ClassId::ContainedWindow, "ContainedWindow", "cXComponent"},
        {ClassId::Layout, "Layout", "Object"},
        {ClassId::SplitterLayout, "SplitterLayout", "Layout"},
        {ClassId::Panel, "Panel", "Container"},
        {ClassId::RadioButton, "RadioButton", "Button"},
        {ClassId::Check, "Check", "Button"},
        {ClassId::Choice, "Choice", "ContainedWindow"},
        {ClassId::ProgressBar, "ProgressBar", "ContainedWindow"},
        {ClassId::TextProgressBar, "TextProgressBar", "cXComponent"},
        {ClassId::TabContainer, "TabContainer", "Container"},
    };
    // Each record is checked against the expected name and the name of its direct parent.
    for (const Case& c : cases) {
        const ClassRecord* r = classRecord(c.id);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->name, c.name);
        if (c.parent == nullptr) {
            EXPECT_EQ(r->parent, nullptr);
        } else {
            ASSERT_NE(r->parent, nullptr) << c.name;
            EXPECT_STREQ(r->parent->name, c.parent);
        }
    }
    // Every chain ends at Object.
    for (int i = 0; i < kClassRecordCount; ++i) {
        // Following parent links from each of the kClassRecordCount records must end at the Object
        // record itself, compared by address.
        const ClassRecord* r = classRecord(ClassId(i));
        while (r->parent != nullptr) r = r->parent;
        EXPECT_EQ(r, classRecord(ClassId::Object)) << classRecord(ClassId(i))->name;
    }
}

// isA walks parent links and compares records by address. A Panel's chain passes through
// Container, cXComponent and Object but never reaches Layout, and a plain cXComponent never
// reaches Container.
TEST(ClassRecordTest, IsAWalksTheChainByIdentity) {
    const Probe panel(ClassId::Panel);
    const Probe choice(ClassId::Choice);
    const Probe component(ClassId::cXComponent);  // what a grid answers
    const Probe tab(ClassId::TabLayout);

    EXPECT_TRUE(isA(&panel, ClassId::Container));
    EXPECT_TRUE(isA(&panel, ClassId::cXComponent));
    EXPECT_TRUE(isA(&panel, ClassId::Object));
    EXPECT_FALSE(isA(&panel, ClassId::Layout));
    EXPECT_TRUE(isA(&choice, ClassId::ContainedWindow));
    EXPECT_FALSE(isA(&component, ClassId::Container));
    EXPECT_TRUE(isA(&tab, ClassId::Layout));
    EXPECT_TRUE(isA(&tab, ClassId::Object));

    // A record with the same name but another identity does not match.
    ClassRecord lookalike{const_cast<char*>("Container"), classRecord(ClassId::cXComponent)};
    EXPECT_FALSE(isA(&panel, &lookalike));
    // A null object is answered with false, even for Object.
    EXPECT_FALSE(isA(nullptr, ClassId::Object));
}

}  // namespace
}  // namespace toolkit
