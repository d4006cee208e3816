// The chart engine declarations: slot order of the members that callers
// reach by position, and the layouts of the records that cross as bytes.
#include <cstring>

#include <gtest/gtest.h>

#include "interfaces/chartengine.h"

namespace {

// The vtable slot of a virtual member (Itanium C++ ABI: a pointer to a
// virtual member holds 1 + the slot's byte offset).  IUnknown's three
// members are slots 0..2.
template <class T, class M>
std::size_t Slot(M T::*member) {
    // A pointer to member function is two words under the Itanium ABI, the function-or-slot word
    // followed by the this adjustment; the assert keeps the copy below from reading a value of
    // some other shape.
    static_assert(sizeof(member) == 2 * sizeof(void*));
    std::uintptr_t raw = 0;
    // Only the first word is copied; for a virtual member it holds 1 plus the slot's byte offset,
    // so the result means something only for virtual members.
    std::memcpy(&raw, &member, sizeof raw);
    // With 8-byte pointers a member in slot 3 stores 1 + 24 = 25, and (25 - 1) / 8 gives 3.
    return (raw - 1) / sizeof(void*);
}

TEST(ChartEngineInterfaces, MembersSitInTheirSlots) {
    struct Row {
        std::size_t actual;
        std::size_t expected;
        const char* name;
    };
    // A label that counts "member N" or "operation N" from 1 after IUnknown gives slot N + 2, so
    // SetDataSet, member 5, is slot 7; put_TopicID in slot 3 is the first member after IUnknown
    // and comes ahead of get_TopicID.
    const Row rows[] = {
        {Slot(&IGeoDatabase::put_TopicID), 3, "IGeoDatabase::put_TopicID (setter first)"},
        {Slot(&IGeoDatabase::get_TopicID), 4, "IGeoDatabase::get_TopicID"},
        {Slot(&IGeoDatabase::get_Name), 17, "IGeoDatabase::get_Name"},
        {Slot(&IGeoDataSet::EnumBoundaries), 12, "IGeoDataSet::EnumBoundaries"},
        {Slot(&IGeoDataSet::get_Property), 24, "IGeoDataSet::get_Property"},
        {Slot(&IGeoDataSetIterator::SetLevelsFilter), 10, "IGeoDataSetIterator::SetLevelsFilter"},
        {Slot(&IGeoDatabaseQuery::Next), 14, "IGeoDatabaseQuery::Next"},
        {Slot(&IGeoDatabaseQuery::ReleaseProjectionStream), 18, "IGeoDatabaseQuery::ReleaseProjectionStream"},
        {Slot(&IGeoObjectIterator::ReleaseProjectionStream), 11, "IGeoObjectIterator::ReleaseProjectionStream"},
        {Slot(&IGeoObject::CreateProjection), 15, "IGeoObject::CreateProjection"},
        {Slot(&IGeoObject::get_Property), 19, "IGeoObject::get_Property"},
        {Slot(&IGeoAttribute::GetValue), 8, "IGeoAttribute::GetValue"},
        {Slot(&IEnumGeoAttribute::Clone), 7, "IEnumGeoAttribute::Clone"},
        {Slot(&IEnumGeoObjectRelations::Clone), 8, "IEnumGeoObjectRelations::Clone"},
        {Slot(&IGeoDrawStream::SetDataSet), 7, "IGeoDrawStream::SetDataSet (member 5)"},
        {Slot(&IGeoDrawStream::DrawBoundaries), 9, "IGeoDrawStream::DrawBoundaries (member 7)"},
        {Slot(&IGeoMetrics::EnumObjects), 10, "IGeoMetrics::EnumObjects (operation 8)"},
        {Slot(&IGeoDatabaseDictionary::GetClassAcronymLength), 9, "dictionary position 9"},
        {Slot(&IGeoDatabaseDictionary::GetClassName), 12, "dictionary position 12"},
        {Slot(&IGeoDatabaseDictionary::GetAttributeCode), 24, "dictionary position 24"},
        {Slot(&IGeoDatabaseDictionary::GetAttributeNameLength), 28, "dictionary position 28"},
        {Slot(&IGeoDatabaseDictionary::GetValueName), 32, "dictionary position 32"},
        {Slot(&IGeoPictureSource::GetPictureStorage), 6, "picture source position 6"},
        {Slot(&IGeoPictureStorage::OpenStream), 4, "picture store position 4"},
    };
    // EXPECT, not ASSERT, lets every row run, and the streamed name says which member moved.
    for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
}

TEST(ChartEngineInterfaces, IdentifiersAreTheEnginesOwn) {
    EXPECT_EQ(IID_IGeoDatabase.Data1, 0x253F1301u);
    EXPECT_EQ(IID_IGeoDatabaseDictionary.Data1, 0x253F1303u);
    EXPECT_EQ(IID_IGeoDrawStream.Data1, 0x253F130Du);
    EXPECT_EQ(CLSID_GeoDatabase.Data1, 0xB8033801u);
    const BYTE csi[8] = {'C', 'S', 'I', 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(GUID_CsiTopic.Data4, csi, 8), 0);
    EXPECT_EQ(GUID_CsiTopic.Data1, 0u);
}

TEST(ChartEngineInterfaces, RecordsKeepTheirLayout) {
    // These sizes are pinned because the records cross as raw bytes: a change in padding or in a
    // field would shift every later offset for the other side.
    EXPECT_EQ(sizeof(GeoDataSetDescription), 576u);
    EXPECT_EQ(sizeof(_GDB_LEVEL_DESCRIPTION), 12u);
    EXPECT_EQ(offsetof(RECT, right), 8u);  // a RECT is two POINTs
    EXPECT_EQ(GDB_GEOMETRY_ALL, 78u);
    EXPECT_EQ(GDB_DSHDR_VDAT, 27);
    EXPECT_EQ(GDB_DSHDR_SDAT, 28);
    EXPECT_EQ(GDB_DSHDR_COUNT, 34);
}

}  // namespace
