// The media reader against generated volumes: every record read back as the
// generator wrote it, every tile decoded to the generator's pixels, and the
// load failures of damaged media with their reasons and results.
#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "TestVolumes.h"
#include "toolkit/base/RecordTable.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/HcrfFields.h"
#include "rasterdb/HcrfReader.h"
#include "rasterdb/TesselArrays.h"
#include "rasterdb/TileDecoder.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/sweep_report.h"

using namespace toolkit::base;

using namespace rasterdb;

namespace {

// The interface object placed in the update-volume column. It answers no interface and has fixed
// reference counts, so the table can hold it without owning it.
struct DummyUnknown : IUnknown {
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// Builds the chart table's columns, plus the chart number, catalogue record offset and
// header-loaded columns. It then attaches the cursor and gives the reader both the cursor and the
// errors collection. Each test gets a fresh table, reader and collection.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddChartTableColumns(&table);
        for (int c : {ColChartNumber, ColCatRecOff, ColChHdrLoaded})
            table.addColumn(ChartColumnType(c), ChartColumnTableName(c).c_str());
        cursor.attach(&table);
        reader.AttachReader(&cursor, errors);
    }
    // The collection is created by the member initializer and released here.
    void TearDown() override { errors->Release(); }

    // Reads the cell's bytes as a TableObject pointer and casts it to T. Both an empty cell and an
    // object of another type give null.
    template <class T>
    T* Cell(int column, int row) {
        // memcpy copies the pointer out of the raw cell bytes, which avoids a misaligned read
        // through a cast.
        const void* v = table.getValue(reader.Column(column), row);
        TableObject* o = nullptr;
        if (v) std::memcpy(&o, v, sizeof o);
        return dynamic_cast<T*>(o);
    }
    // Reads a LONG cell through memcpy. An empty cell reads as 0.
    LONG Long(int column, int row) {
        const void* v = table.getValue(reader.Column(column), row);
        LONG l = 0;
        if (v) std::memcpy(&l, v, sizeof l);
        return l;
    }
    // Finds a row by comparing the ChartID column. It returns -1 when no row matches, and callers
    // assert on that.
    int Row(const char* id) {
        for (int r = 0; r < table.rowCount(); ++r)
            if (std::strcmp(static_cast<const char*>(table.getValue(reader.Column(ColChartID), r)), id) == 0) return r;
        return -1;
    }
    // The codes of all recorded errors, in the order they were added. Tests compare this list
    // whole.
    std::vector<LONG> Codes() {
        std::vector<LONG> v;
        for (const auto& e : errors->Snapshot()) v.push_back(e.code);
        return v;
    }
    // Catalogue of a volume, then the header of one chart (flag 1).
    int OpenChart(const std::string& root, const char* id) {
        // These are EXPECTs, not ASSERTs, so a failure is reported and the helper still returns
        // the row it found.
        EXPECT_EQ(reader.ReadChartCatalogue(root.c_str(), 1), S_OK);
        const int row = Row(id);
        EXPECT_GE(row, 0);
        // The row's locate column is set to 1 before the header is loaded.
        cursor.setLongAt(reader.Column(ColChLocate), row, 1);
        EXPECT_EQ(reader.LoadChartHeader(root.c_str(), id, row, 1), S_OK);
        return row;
    }

    RecordTable table;
    RecordCursor cursor;
    HcrfReader reader;
    ErrorsCollection* errors = ErrorsCollection::Create();
    DummyUnknown volume;
};

// Reads the generator's volume descriptor from set A1, checking each field against the values the
// generator wrote. The descriptor from set Z must report product type 3.
TEST_F(ReaderTest, DescriptorRoundTrip) {
    VolumeDescriptorRecord d{};
    ASSERT_EQ(reader.ReadVolumeDescriptor(StandardSet().sub("A1").c_str(), &d), S_OK);
    EXPECT_EQ(+d.country, 0x4247u);
    EXPECT_STREQ(d.name, "VOLUME01");
    EXPECT_DOUBLE_EQ(+d.issueDate, 37636.0);
    EXPECT_EQ(+d.productType, 1);
    EXPECT_STREQ(d.shortText, "V0001");
    EXPECT_STREQ(d.volumeText, "Generated test volume");
    VolumeDescriptorRecord z{};
    ASSERT_EQ(reader.ReadVolumeDescriptor(StandardSet().sub("Z").c_str(), &z), S_OK);
    EXPECT_EQ(+z.productType, 3);
}

// The fixed part of the descriptor is 35 bytes: a 2-character code, a 10-character name, an
// 8-digit date, a 10-character product type and 5 characters of short text. A separator must
// follow, and the volume text after it may be empty.
TEST_F(ReaderTest, DescriptorFaults) {
    TempFolder t;
    const std::string root = t.sub("v");
    std::filesystem::create_directories(root);
    auto write = [&](const std::string& bytes) {
        FILE* f = std::fopen((root + "/Readme.cdv").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    VolumeDescriptorRecord d{};
    // No Readme.cdv at all gives E_ACCESSDENIED.
    EXPECT_EQ(reader.ReadVolumeDescriptor(root.c_str(), &d), E_ACCESSDENIED);  // missing
    const std::string fixed = "ZZVOL       20030115hcrf_b    ABCDE";
    write(fixed + "\x0B\x0D\x0A");  // exactly 38 bytes
    EXPECT_EQ(reader.ReadVolumeDescriptor(root.c_str(), &d), S_OK);
    EXPECT_EQ(+d.productType, 2);
    EXPECT_STREQ(d.volumeText, "");
    EXPECT_EQ(+d.country, 0x5A5Au);
    EXPECT_EQ(+d.issueDate, 37636.0);
    EXPECT_STREQ(d.shortText, "ABCDE");
    write(fixed + "no separator");
    d = {};
    // Without a separator the result is E_INVALIDARG, yet the name has already been read and
    // trimmed to "VOL".
    EXPECT_EQ(reader.ReadVolumeDescriptor(root.c_str(), &d), E_INVALIDARG);
    EXPECT_STREQ(d.name, "VOL");
    write(fixed.substr(0, 37));
    // 37 bytes is shorter than the 38 needed, so the result is E_ACCESSDENIED.
    EXPECT_EQ(reader.ReadVolumeDescriptor(root.c_str(), &d), E_ACCESSDENIED);
    // Each of the three failures records code 3. The successful read records nothing.
    EXPECT_EQ(Codes(), (std::vector<LONG>{3, 3, 3}));
}

// Set A1's catalogue yields four rows, with GB1234A in row 0. Each field is checked against the
// generator's sample chart. The CRC columns are compared with MergedCrcs taken with no updated
// tiles.
TEST_F(ReaderTest, CatalogueRoundTrip) {
    ASSERT_EQ(reader.ReadChartCatalogue(StandardSet().sub("A1").c_str(), 1), S_OK);
    ASSERT_EQ(table.rowCount(), 4);
    const hcrfgen::Chart sample = hcrfgen::SampleChart("GB1234A", "VOLUME01", 0);
    const int row = Row("GB1234A");
    ASSERT_EQ(row, 0);
    EXPECT_EQ(Long(ColChartNumber, row), 1234);
    EXPECT_EQ(Long(ColCatRecOff, row), 0);
    const auto* c = Cell<RecordArray>(ColCatChDescr, row)->item<CatChartDescription>(0);
    EXPECT_STREQ(c->chartId, "GB1234A");
    EXPECT_STREQ(c->title, sample.title.c_str());
    EXPECT_EQ(+c->planCount, 2);
    EXPECT_EQ(+c->scale, 25000);
    EXPECT_STREQ(c->dataVolume, "VOLUME01");
    EXPECT_EQ(+c->ntomYear, 2003u);
    EXPECT_EQ(+c->ntomNumber, 42u);
    EXPECT_EQ(+c->code2, uint32_t('M'));  // the depth units, a code of the volume's Unit.tab
    EXPECT_STREQ(c->shortText, "1234");    // the INT number
    EXPECT_DOUBLE_EQ(+c->date1, 37636.0);
    const auto crcs = hcrfgen::MergedCrcs(sample, {});
    EXPECT_EQ(uint32_t(Long(ColCatCRC32RDF, row)), crcs.rdf);
    EXPECT_EQ(uint32_t(Long(ColCatCRC32CIF, row)), crcs.cif);
    auto* v = Cell<DoubleArray>(ColCatChVertex, row);
    // The vertex array interleaves latitude and longitude in degrees, two doubles for each outline
    // point.
    ASSERT_EQ(v->count(), int(2 * sample.outline.size()));
    for (size_t i = 0; i < sample.outline.size(); ++i) {
        EXPECT_DOUBLE_EQ(v->getDouble(int(2 * i)), hcrfgen::ToDegrees(sample.outline[i].lat));
        EXPECT_DOUBLE_EQ(v->getDouble(int(2 * i + 1)), hcrfgen::ToDegrees(sample.outline[i].lon));
    }
    auto* nm = Cell<RecordArray>(ColCatChNM, row);
    ASSERT_EQ(nm->count(), 2);
    // The NtoM list holds a (year, number) pair for each entry. Entry 1 is (2004, 7).
    EXPECT_EQ(nm->item<uint32_t>(1)[0], 2004u);
    EXPECT_EQ(nm->item<uint32_t>(1)[1], 7u);
    auto* plans = Cell<RecordArray>(ColCatPnDescr, row);
    ASSERT_EQ(plans->count(), 2);
    EXPECT_EQ(+plans->item<CatPlanDescription>(1)->planNumber, 2);
    EXPECT_EQ(+plans->item<CatPlanDescription>(1)->scale, 5000);
    EXPECT_STREQ(plans->item<CatPlanDescription>(0)->title, "Harbour plan");
    // Plan vertices are stored as one DoubleArray per plan. Plan 1 has three vertices, which makes
    // 6 doubles.
    auto* pv = Cell<OwnedArray>(ColCatPnVertex, row);
    ASSERT_EQ(pv->count(), 2);
    EXPECT_EQ(pv->getAs<DoubleArray>(1)->count(), 6);
    // A clean read records no errors.
    EXPECT_TRUE(errors->Snapshot().empty());
}

// A chart written field by field at the offsets of the media layout (not by
// the generator): the catalogue record and the header land in the chart
// header record at the offsets its readers use.
TEST_F(ReaderTest, ChartHeaderRecordFromFilesLaidOutByHand) {
    TempFolder folder;
    const std::filesystem::path root = folder.path;
    const std::string sep = "\x0B\x0D\x0A";
    auto write = [](const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    };
    std::string title = "Approaches";
    title.resize(100, ' ');
    // Chart.cat: code, ChartID, four dates, short text (INT number), title, NtoM,
    // plan count, data volume, scale, one-character code, two CRCs (193 bytes).
    std::string cat = "GB" "GB1234A " "20030115" "20030601" "20030110" "20041231" "1234 " + title +
                      "200300042" " 0" "VOLUME01  " "   25000" "M" "00000000" "00000000";
    // The plan count " 0" sits at offset 156: a 2-byte code, an 8-byte id, four 8-byte dates, a
    // 5-byte number, a 100-byte title and the 9-byte NtoM add up to 156. The damage cases
    // overwrite this same offset.
    ASSERT_EQ(cat.size(), 193u);
    // After the record come a separator, three 17-byte vertices (8 bytes of latitude and 9 of
    // longitude), and then the empty sections, each closed by a separator.
    cat += sep + "+5000000-00200000" "+5100000-00200000" "+5100000-00050000" + sep + sep + sep;
    // The pointer line names GB1234A at Chart.cat offset 0.
    write(root / "CHARTCAT" / "Chart.ptr", "GB1234A " "      0" " \r\n");
    write(root / "CHARTCAT" / "Chart.cat", cat);
    write(root / "CHARTCAT" / "Plan.cat", "");
    // The header: the 48-byte frame (tag, code, ChartID, two dates, number,
    // edition), then NtoM, 105 unread bytes, two codes, the integers and the
    // tile grid, a real, the remarks and the trailing section.
    const std::string frame = "hdr" "GB" "GB1234A " "20030110" "20030220" "01" "ED001" "........." + sep;
    // The frame is 3 + 2 + 8 + 8 + 8 + 2 + 5 + 9 + 3 = 48 bytes.
    ASSERT_EQ(frame.size(), 48u);
    // In the data part, the tiles-across field "  3" starts at offset 125 (9 + 105 + 4 + 3 + 4).
    // Tiles down follows at 128 and the low-resolution count at 131. The damage cases write at 48
    // + 125 and 48 + 131.
    std::string data = "200400007" + std::string(105, '.') + "GB" "MT" " 12" " -34" "  3" "  2" " 1" " 1" "11111" "-2222" " 3.25";
    ASSERT_EQ(data.size(), 150u);
    // The trailing section ends in "012345", and the digit pair reads it as 12 and 345. 345 modulo
    // 256 is 89.
    data += sep + "Remarks" + sep + "TRAILING 012345     " + sep;
    // The folder group "012" comes from the chart id, as ChartFolderGroup computes it.
    write(root / "RASCHTS" / "012" / "GB1234A" / "GB1234A.hdr", frame + data);

    const int row = OpenChart(root.string(), "GB1234A");
    auto* headers = Cell<RecordArray>(ColChDescr, row);
    ASSERT_NE(headers, nullptr);
    // The header record is 756 bytes long. The catalogue record comes first in it, followed by the
    // header fields.
    ASSERT_EQ(headers->elementSize(), 756);
    const char* h = static_cast<const char*>(headers->item<void>(0));
    // Fields sit at unaligned offsets such as 13 and 21, so they are read with memcpy rather than
    // through a cast pointer.
    auto at = [&](size_t offset, auto value) {
        std::memcpy(&value, h + offset, sizeof value);
        return value;
    };
    EXPECT_EQ(at(0, uint32_t()), uint32_t('G' | 'B' << 8));
    EXPECT_STREQ(h + 4, "GB1234A");
    EXPECT_EQ(at(13, double()), 37636.0);  // 2003-01-15
    EXPECT_EQ(at(21, double()), 37773.0);  // 2003-06-01
    EXPECT_EQ(at(29, double()), 37631.0);  // 2003-01-10
    EXPECT_STREQ(h + 45, "1234");
    EXPECT_STREQ(h + 51, "Approaches");
    EXPECT_EQ(at(152, uint32_t()), 2003u);
    EXPECT_EQ(at(156, uint32_t()), 42u);
    // Offset 160 holds the catalogue's plan count of 0.
    EXPECT_EQ(at(160, int32_t()), 0);
    EXPECT_STREQ(h + 164, "VOLUME01");
    EXPECT_EQ(at(175, int32_t()), 25000);
    EXPECT_EQ(at(179, uint32_t()), uint32_t('M'));
    EXPECT_EQ(at(183, double()), 37631.0);  // the frame's first date
    EXPECT_STREQ(h + 191, "ED001");
    EXPECT_EQ(at(197, uint32_t()), 2004u);
    EXPECT_EQ(at(201, uint32_t()), 7u);
    EXPECT_EQ(at(205, uint32_t()), uint32_t('G' | 'B' << 8));
    EXPECT_EQ(at(209, uint32_t()), uint32_t('M' | 'T' << 8));
    EXPECT_EQ(at(213, int32_t()), 12);
    EXPECT_EQ(at(217, int32_t()), -34);
    EXPECT_EQ(at(221, int32_t()), 11111);
    EXPECT_EQ(at(225, int32_t()), -2222);
    EXPECT_EQ(at(229, double()), 3.25);
    EXPECT_EQ(at(237, int32_t()), 3);
    EXPECT_EQ(at(241, int32_t()), 2);
    EXPECT_EQ(at(245, int32_t()), 1);
    EXPECT_EQ(at(249, int32_t()), 1);
    EXPECT_STREQ(h + 253, "Remarks");
    // The last two bytes hold the digit pair: 12, and 345 modulo 256, which is 89.
    EXPECT_EQ(uint8_t(h[754]), 12);
    EXPECT_EQ(uint8_t(h[755]), 345 % 256);
}

// The CRC-32 worked bit by bit as the media layout describes it, apart from
// the reader's own.
uint32_t BitwiseCrc(const std::string& bytes) {
    // The CRC starts at all ones, feeds each byte low bit first through the reflected polynomial,
    // and inverts at the end. This gives the same check value as Crc32.
    uint32_t r = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        for (int k = 0; k < 8; ++k, b >>= 1) r = ((r ^ b) & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    return ~r;
}
// The four bytes of v, lowest first.
std::string Le32Bytes(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A plan of a chart, its notes, its palettes and its tiles written field by
// field at the offsets of the media layout (not by the generator): each lands
// at the offset of its record that the layout names, and the tiles decode
// through every kind of lookup entry.
TEST_F(ReaderTest, PlanNotesPalettesAndTilesFromFilesLaidOutByHand) {
    TempFolder folder;
    const std::filesystem::path root = folder.path;
    const std::filesystem::path chart = root / "RASCHTS" / "012" / "GB1234A" / "GB1234A";
    const std::string sep = "\x0B\x0D\x0A";
    auto write = [](const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    };
    auto pad = [](std::string s, size_t width) {
        s.resize(width, ' ');
        return s;
    };
    const std::string outline = "+5000000-00200000" "+5100000-00200000" "+5100000-00050000";
    // Chart.cat with one plan besides the main plan, its pointer naming Plan.cat offset 0.
    std::string cat = "GB" "GB1234A " "20030115" "20030601" "20030110" "20041231" "1234 " + pad("Approaches", 100) +
                      "200300042" " 1" "VOLUME01  " "   25000" "M" "00000000" "00000000";
    ASSERT_EQ(cat.size(), 193u);
    // The plan-pointer section names plan 01 at Plan.cat offset 0. The last two separators close
    // the empty sections.
    cat += sep + outline + sep + "01" "      0" + sep + sep;
    // Plan.cat: code, ChartID, date, plan number, scale, one-character code, title (129 bytes).
    std::string plan = "GB" "GB1234A " "20030301" " 1" "    5000" "F" + pad("Harbour", 100);
    // 2 + 8 + 8 + 2 + 8 + 1 + 100 = 129 bytes.
    ASSERT_EQ(plan.size(), 129u);
    // The bytes after the 129-byte record, up to the separator, are skipped. Two vertices follow,
    // giving the 4 doubles checked below.
    plan += "skipped" + sep + "+5030000-00130000" "+5040000-00130000" + sep;
    write(root / "CHARTCAT" / "Chart.ptr", "GB1234A " "      0" " \r\n");
    write(root / "CHARTCAT" / "Chart.cat", cat);
    write(root / "CHARTCAT" / "Plan.cat", plan);
    // The header with a grid of 2 x 1 tiles and 1 x 1 low-resolution tile.
    std::string header = "hdr" "GB" "GB1234A " "20030110" "20030220" "01" "ED001" "........." + sep +
                         "200400007" + std::string(105, '.') + "GB" "MT" " 12" " -34" "  2" "  1" " 1" " 1" "11111" "-2222" " 3.25";
    // The header's grid is 2 x 1 full-resolution tiles and 1 x 1 low-resolution tile. The remarks
    // are empty, and the trailing section holds 20 zeros.
    write(chart.string() + ".hdr", header + sep + sep + std::string(20, '0') + sep);

    // P01: the frame (tag not tested, frame number 07), then one sub-plan block.
    const std::string frame = "xxx" "GB" "GB1234A " "20030110" "20030220" "07" "ED002" "........." + sep;
    ASSERT_EQ(frame.size(), 48u);
    std::string block = "1" "1" + pad("title not read for plan 1", 100) + "MC" + pad("Mercator", 30) +
                        "     1234.500" "       -0.25" "   99999" "+123456     " "not read    " "not read    " "      2.5000" +
                        "ABC" "Q" "F" "WG" "D" "MS" "  0.125" "9999999" "-1.500" "     7";
    // The sub-plan block is a fixed 251 bytes. Whatever follows it, up to the separator, is
    // skipped.
    ASSERT_EQ(block.size(), 251u);
    block += "skipped" + sep;
    // A coefficient section is 26 fields of 23 characters, 598 bytes in all, followed by ignored
    // text and a separator. The values run from first to first + 25.
    auto coefficients = [&](double first) {
        std::string s;
        for (int j = 0; j < 26; ++j) {
            char v[32];
            std::snprintf(v, sizeof v, "%23.6f", first + j);
            s += v;
        }
        return s + "tail" + sep;
    };
    // An absent section has the same 598-byte width and starts with '9'. It reads as zero
    // coefficients.
    const std::string absent = "9" + std::string(597, ' ') + sep;
    // The sections come in the order of the four coefficient columns checked below. The middle two
    // are absent, which gives counts of 26, 0, 0 and 26.
    block += coefficients(100) + absent + absent + coefficients(-50);
    block += outline + sep;
    // Each test point is a latitude, a longitude and two 5-character integers. They are stored as
    // 24-byte records: two doubles, then two int32.
    block += "+5000000-00200000" "   10" "  -20" "+5100000-00050000" "  300" "  400" + sep;
    write(chart.string() + ".P01", frame + block);
    // N01: the frame with its tag in capitals, two 26-byte entries and 10 bytes more.
    write(chart.string() + ".N01", "n01" "NT" "GB1234A " "20030110" "20030220" "07" "ED003" "........." + sep +
                                       "    1    2   -3    4" "NT" "5" "xxx" "   10   20   30   40" "CA" "0" "xxx" +
                                       std::string(10, 'z'));
    // P00: the main plan of two sub-plans, a transverse one and one of a
    // projection the reader does not know, each with absent coefficients.
    const std::string absentSections = "x" + sep + absent + absent + absent + absent + outline + sep + sep;
    std::string main = "1" "2" + pad("Main chart", 100) + "TC" + pad("Transverse", 30) + "        0.500" "       1.000" +
                       "   75000" "     -3.0000" "+5030000xxxx" "not read    " "      0.9996" +
                       "ABC" "Q" "M" "WG" "D" "MS" "9999999" "  1.000" "-2.500" "12.750";
    // The main plan has two sub-plans, the "2" after the index "1". The second has the projection
    // code "XY".
    ASSERT_EQ(main.size(), 251u);
    main += absentSections;
    std::string second = "2" "2" + pad("Second panel", 100) + "XY" + pad("", 30) + "          1.0" "         2.0" +
                         "   75000" "param one   " "param two   " "param three " "param four  " +
                         "ABC" "Q" "M" "WG" "D" "MS" "  0.000" "  0.000" "-1.000" "-2.000";
    ASSERT_EQ(second.size(), 251u);
    second += absentSections;
    write(chart.string() + ".P00", "P00" "GB" "GB1234A " "20030110" "20030220" "03" "ED005" "........." + sep + main + second);
    write(chart.string() + ".N00", "N00" "NT" "GB1234A " "20030110" "20030220" "03" "ED005" "........." + sep);
    // The palette file: one palette of two colours, a full-resolution table of
    // kinds 1 to 7 and a low-resolution table of one run.
    const std::string full = std::string("\x01\x01\x0B\x00", 4) + "\x02\x0C" + std::string("\x03\x03\x04", 3) +
                             std::string("\x04\x05\x0A\x00\x06", 5) + std::string("\x05\x07\x08", 3) +
                             std::string("\x06\x09\x0A\x0B", 4) + "\x07";
    const std::string blocks =
        std::string("\x00\x02\x10\x00\x02\x00\x09\x00", 8) + std::string("\x01\x10\x20\x30\xC8\x40\x50\x60", 8) +
        std::string("\xFF\x02", 2) + char(8 + full.size()) + std::string("\x00\x07\x00\x00\x00", 5) + full +
        std::string("\xFF\x01\x0C\x00\x01\x00\x00\x00\x01\x0D\x00\x40", 12);
    // The palette file's frame is 48 bytes, like the other frames. The blocks follow it.
    write(chart.string() + ".pal", "PAL" "GB" "GB1234A " "20030110" "20030220" "07" "ED004" "........." + sep + blocks);
    // Tile 0: a row of every kind, then copies of the row above; tile 1: a
    // two-byte run of 16,383 and a pair whose second pixel has no room.
    const std::string tile0 = std::string("\x02\x03\x04\x00\x64\x05\x00\x06\x7F", 9);
    const std::string tile1 = std::string("\x01\x3F\xFF\x02", 4);
    // The tile file holds tile 1 first; its trailer covers the tiles in tile-number order.
    write(chart.string() + ".CHR", tile1 + tile0 + Le32Bytes(BitwiseCrc(tile0 + tile1)));
    // Each 8-byte index entry is a 2-byte tile number, a 2-byte length and a 4-byte offset. Tile 1
    // is at offset 0, and tile 0 is at offset 4, just after tile 1's four bytes.
    const std::string entries = std::string("\x01\x00", 2) + char(tile1.size()) + '\0' + Le32Bytes(0) +
                                std::string("\x00\x00", 2) + char(tile0.size()) + '\0' + Le32Bytes(uint32_t(tile1.size()));
    write(chart.string() + ".CHI", entries + Le32Bytes(BitwiseCrc(entries)));
    // One low-resolution entry points at a stream of a single byte at offset 0. Both the index
    // file and the stream file end in their CRC.
    const std::string lowEntry = std::string("\x00\x00\x01\x00", 4) + Le32Bytes(0);
    write(chart.string() + ".LOI", lowEntry + Le32Bytes(BitwiseCrc(lowEntry)));
    write(chart.string() + ".LOR", std::string(1, '\0') + Le32Bytes(BitwiseCrc(std::string(1, '\0'))));

    const int row = OpenChart(root.string(), "GB1234A");
    const auto* catPlan = Cell<RecordArray>(ColCatPnDescr, row);
    ASSERT_NE(catPlan, nullptr);
    ASSERT_EQ(catPlan->count(), 1);
    {
        const char* c = static_cast<const char*>(catPlan->item<void>(0));
        auto at = [&](size_t offset, auto value) {
            std::memcpy(&value, c + offset, sizeof value);
            return value;
        };
        EXPECT_EQ(at(0, uint32_t()), uint32_t('G' | 'B' << 8));
        EXPECT_STREQ(c + 4, "GB1234A");
        EXPECT_EQ(at(13, double()), 37681.0);  // 2003-03-01
        EXPECT_EQ(at(21, int32_t()), 1);
        EXPECT_EQ(at(25, int32_t()), 5000);
        EXPECT_EQ(at(29, uint32_t()), uint32_t('F'));
        EXPECT_STREQ(c + 33, "Harbour");
        const auto* pv = Cell<OwnedArray>(ColCatPnVertex, row)->getAs<DoubleArray>(0);
        ASSERT_EQ(pv->count(), 4);
        EXPECT_DOUBLE_EQ(pv->getDouble(0), 50.5);
        EXPECT_DOUBLE_EQ(pv->getDouble(1), -1.5);
    }

    // Plan 1's record starts with the catalogue plan record and then takes the frame and block
    // fields. Its coefficient, vertex and test-point arrays are stored under plan index 1.
    ASSERT_EQ(reader.LoadPlan(row, 1), S_OK);
    const auto* subs = Cell<OwnedArray>(ColPnDescr, row)->getAs<RecordArray>(1);
    // Each sub-plan record is 320 bytes.
    ASSERT_EQ(subs->elementSize(), 320);
    ASSERT_EQ(subs->count(), 1);
    const char* p = static_cast<const char*>(subs->item<void>(0));
    auto at = [&](size_t offset, auto value) {
        std::memcpy(&value, p + offset, sizeof value);
        return value;
    };
    EXPECT_STREQ(p + 33, "Harbour");  // the catalogue's plan record leads
    EXPECT_EQ(at(25, int32_t()), 5000);
    EXPECT_EQ(at(134, double()), 37631.0);
    EXPECT_EQ(at(142, double()), 37672.0);  // 2003-02-20
    EXPECT_EQ(at(150, int32_t()), 7);
    EXPECT_STREQ(p + 154, "ED002");
    EXPECT_EQ(at(160, int32_t()), 1);
    EXPECT_EQ(at(164, int32_t()), 1);
    EXPECT_EQ(at(168, uint32_t()), uint32_t('M' | 'C' << 8));
    EXPECT_STREQ(p + 172, "Mercator");
    EXPECT_EQ(at(203, double()), 1234.5);
    EXPECT_EQ(at(211, double()), -0.25);
    // The 12-character field "+123456     " reads as a coordinate: 1 degree, 23 minutes and 456
    // thousandths of a minute.
    EXPECT_DOUBLE_EQ(at(219, double()), 1 + 23 / 60.0 + 456 / 60000.0);
    EXPECT_EQ(at(227, double()), 2.5);
    EXPECT_EQ(at(271, uint32_t()), uint32_t('A' | 'B' << 8 | 'C' << 16));
    EXPECT_EQ(p[275], 'Q');
    EXPECT_EQ(at(276, uint32_t()), uint32_t('W' | 'G' << 8));
    EXPECT_EQ(at(280, uint32_t()), uint32_t('D'));
    EXPECT_EQ(at(284, uint32_t()), uint32_t('M' | 'S' << 8));
    EXPECT_EQ(at(288, double()), 0.125);
    // The field "9999999" reads as DBL_MAX.
    EXPECT_EQ(at(296, double()), DBL_MAX);
    EXPECT_EQ(at(304, double()), -1.5);
    EXPECT_EQ(at(312, double()), DBL_MAX);
    // The absent sections have count 0. The present ones end in first + 25: 125 for the first
    // section and -25 for the last.
    const int coefficientColumns[4] = {ColPnGeo2MapLoc, ColPnMap2GeoLoc, ColPnGeo2MapWGS, ColPnMap2GeoWGS};
    const int coefficientCounts[4] = {26, 0, 0, 26};
    for (int s = 0; s < 4; ++s) {
        const auto* c = Cell<OwnedArray>(coefficientColumns[s], row)->getAs<OwnedArray>(1)->getAs<DoubleArray>(0);
        ASSERT_NE(c, nullptr) << s;
        ASSERT_EQ(c->count(), coefficientCounts[s]) << s;
        if (c->count()) {
            EXPECT_EQ(c->getDouble(25), (s == 0 ? 100 : -50) + 25);
        }
    }
    const auto* vertices = Cell<OwnedArray>(ColPnVertex, row)->getAs<OwnedArray>(1)->getAs<DoubleArray>(0);
    ASSERT_EQ(vertices->count(), 6);
    // The third vertex's longitude "-00050000" is -(50/60) degrees.
    EXPECT_DOUBLE_EQ(vertices->getDouble(5), -(0 + 50 / 60.0));
    const auto* tests = Cell<OwnedArray>(ColPnTestPoints, row)->getAs<OwnedArray>(1)->getAs<RecordArray>(0);
    // Each test point is 24 bytes: two doubles, then two int32.
    ASSERT_EQ(tests->elementSize(), 24);
    ASSERT_EQ(tests->count(), 2);
    {
        const char* t = static_cast<const char*>(tests->item<void>(1));
        double d[2];
        int32_t n[2];
        std::memcpy(d, t, 16);
        std::memcpy(n, t + 16, 8);
        EXPECT_DOUBLE_EQ(d[0], 51.0);
        EXPECT_DOUBLE_EQ(d[1], -(0 + 50 / 60.0));
        EXPECT_EQ(n[0], 300);
        EXPECT_EQ(n[1], 400);
    }
    // The notes: the 35-byte file description and 24-byte entries.
    const char* nd = static_cast<const char*>(Cell<RecordArray>(ColPnNtDescr, row)->item<void>(1));
    uint32_t ndCode;
    std::memcpy(&ndCode, nd, 4);
    EXPECT_EQ(ndCode, uint32_t('N' | 'T' << 8));
    EXPECT_STREQ(nd + 4, "GB1234A");
    double ndDates[2];
    std::memcpy(ndDates, nd + 13, 16);
    EXPECT_EQ(ndDates[0], 37631.0);
    EXPECT_EQ(ndDates[1], 37672.0);
    EXPECT_STREQ(nd + 29, "ED003");
    const auto* notes = Cell<OwnedArray>(ColPnNotes, row)->getAs<RecordArray>(1);
    ASSERT_EQ(notes->elementSize(), 24);
    ASSERT_EQ(notes->count(), 2);
    int32_t note[6];
    std::memcpy(note, notes->item<void>(0), 24);
    EXPECT_EQ(note[0], 'N' | 'T' << 8);
    EXPECT_EQ((std::vector<int32_t>(note + 1, note + 6)), (std::vector<int32_t>{1, 2, -3, 4, 5}));
    // Loading the plan sets the loaded flags for its plan and notes at index 1.
    EXPECT_EQ(Cell<LongArray>(ColPnLoaded, row)->getInt(1), 1);
    EXPECT_EQ(Cell<LongArray>(ColPnNtLoaded, row)->getInt(1), 1);

    // The main plan: its record made from the frame and the block, the
    // parameters placed by projection code.
    ASSERT_EQ(reader.LoadPlan(row, 0), S_OK);
    const auto* mainSubs = Cell<OwnedArray>(ColPnDescr, row)->getAs<RecordArray>(0);
    ASSERT_EQ(mainSubs->count(), 2);
    const char* m = static_cast<const char*>(mainSubs->item<void>(0));
    auto mainAt = [&](const char* record, size_t offset, auto value) {
        std::memcpy(&value, record + offset, sizeof value);
        return value;
    };
    EXPECT_EQ(mainAt(m, 0, uint32_t()), uint32_t('G' | 'B' << 8));
    EXPECT_STREQ(m + 4, "GB1234A");
    // Offset 13 holds DBL_MAX for the main plan.
    EXPECT_EQ(mainAt(m, 13, double()), DBL_MAX);
    EXPECT_EQ(mainAt(m, 21, int32_t()), 0);
    EXPECT_EQ(mainAt(m, 25, int32_t()), 75000);
    EXPECT_EQ(mainAt(m, 29, uint32_t()), uint32_t('M'));
    EXPECT_STREQ(m + 33, "Main chart");
    EXPECT_EQ(mainAt(m, 150, int32_t()), 3);
    EXPECT_EQ(mainAt(m, 168, uint32_t()), uint32_t('T' | 'C' << 8));
    EXPECT_EQ(mainAt(m, 203, double()), 0.5);
    EXPECT_EQ(mainAt(m, 219, double()), -3.0);
    // Only the first 8 characters of "+5030000xxxx" are read as a coordinate, giving 50.5.
    EXPECT_EQ(mainAt(m, 227, double()), 50.5);
    EXPECT_EQ(mainAt(m, 235, double()), 0.9996);
    EXPECT_EQ(mainAt(m, 288, double()), DBL_MAX);
    EXPECT_EQ(mainAt(m, 296, double()), 1.0);
    EXPECT_EQ(mainAt(m, 304, double()), -2.5);
    EXPECT_EQ(mainAt(m, 312, double()), 12.75);
    const char* z = static_cast<const char*>(mainSubs->item<void>(1));
    // The second sub-plan has index 2. Its unknown projection "XY" is stored as the code "ZZ", and
    // its four parameters are kept as 12-character text, 13 bytes apart from offset 219.
    EXPECT_EQ(mainAt(z, 160, int32_t()), 2);
    EXPECT_EQ(mainAt(z, 168, uint32_t()), uint32_t('Z' | 'Z' << 8));
    EXPECT_STREQ(z + 33, "Second panel");
    EXPECT_STREQ(z + 219, "param one   ");
    EXPECT_STREQ(z + 232, "param two   ");
    EXPECT_STREQ(z + 245, "param three ");
    EXPECT_STREQ(z + 258, "param four  ");
    // The main plan's second sub-plan has absent coefficient sections, so every coefficient column
    // holds an empty array for it.
    for (int col : coefficientColumns)
        EXPECT_EQ(Cell<OwnedArray>(col, row)->getAs<OwnedArray>(0)->getAs<DoubleArray>(1)->count(), 0);
    EXPECT_EQ(Cell<OwnedArray>(ColPnTestPoints, row)->getAs<OwnedArray>(0)->getAs<RecordArray>(1)->count(), 0);
    EXPECT_EQ(Cell<OwnedArray>(ColPnNotes, row)->getAs<RecordArray>(0)->count(), 0);

    // Palettes: the colour entries in {blue, green, red, 0} order at their codes.
    ASSERT_EQ(reader.LoadPalettes(row), S_OK);
    // One palette block gives a count of 1, with type 2 and ID 9 taken from the block's head.
    EXPECT_EQ(Long(ColChPalCount, row), 1);
    EXPECT_EQ(Cell<LongArray>(ColPalType, row)->getInt(0), 2);
    EXPECT_EQ(Cell<LongArray>(ColPalID, row)->getInt(0), 9);
    const auto* colours = Cell<OwnedArray>(ColPalEntry, row)->getAs<RecordArray>(0);
    // A palette always has 256 entries, one for each colour code.
    ASSERT_EQ(colours->count(), 256);
    EXPECT_EQ(std::memcmp(colours->item<void>(0x01), "\x30\x20\x10\x00", 4), 0);
    EXPECT_EQ(std::memcmp(colours->item<void>(0xC8), "\x60\x50\x40\x00", 4), 0);
    const auto* defined = Cell<OwnedArray>(ColPalMult, row)->getAs<BitSet>(0);
    // The bitset marks the two codes the palette defines, 0x01 and 0xC8.
    EXPECT_EQ(defined->count(), 2);
    EXPECT_TRUE(defined->test(0xC8));
    const char* pd = static_cast<const char*>(Cell<RecordArray>(ColPalDescr, row)->item<void>(0));
    EXPECT_STREQ(pd + 29, "ED004");
    const auto* lookup = Cell<RecordArray>(ColCHRLookup, row);
    ASSERT_EQ(lookup->elementSize(), 6);
    // The full-resolution lookup table holds 7 entries of 6 bytes each, 42 bytes that are compared
    // whole.
    ASSERT_EQ(lookup->count(), 7);
    const std::string lookupBytes(static_cast<const char*>(lookup->item<void>(0)), 42);
    EXPECT_EQ(lookupBytes, std::string("\x01\x01\x00\x00\x0B\x00" "\x02\x0C\x00\x00\x00\x00" "\x03\x03\x04\x00\x00\x00"
                                       "\x04\x05\x06\x00\x0A\x00" "\x05\x07\x08\x00\x00\x00" "\x06\x09\x0A\x0B\x00\x00"
                                       "\x07\x00\x00\x00\x00\x00", 42));

    // The tiles.
    ASSERT_EQ(reader.LoadRaster(row, false), S_OK);
    ASSERT_EQ(reader.LoadRaster(row, true), S_OK);
    EXPECT_TRUE(errors->Snapshot().empty());
    const auto* info = Cell<RecordArray>(ColRChTilesInfo, row);
    ASSERT_EQ(info->count(), 2);
    // Tile 0's info entry reads as length 9 and offset 4: the size of tile0, and where it starts
    // after tile1's four bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(info->item<void>(0)), 8),
              std::string("\x09\x00\x00\x00\x04\x00\x00\x00", 8));
    const auto* data = Cell<OwnedArray>(ColRChTilesData, row);
    // The pixels are first filled with 0xEE, so any pixel the decoder left unwritten would fail
    // the comparisons.
    std::vector<uint8_t> px(16384, 0xEE);
    const auto* t0 = data->getAs<RecordArray>(0);
    ASSERT_EQ(DecodeTile(t0->item<uint8_t>(0), t0->count(), px.data(), lookup->item<LookupEntry>(0), 7), S_OK);
    std::vector<uint8_t> rowZero = {3, 4};
    rowZero.insert(rowZero.end(), 10, 5);
    rowZero.push_back(6);
    rowZero.insert(rowZero.end(), 100, 7);
    rowZero.push_back(8);
    rowZero.insert(rowZero.end(), {9, 10, 11});
    rowZero.insert(rowZero.end(), 11, 1);
    // The row adds up to 2 + 10 + 1 + 100 + 1 + 3 + 11 = 128 pixels.
    ASSERT_EQ(rowZero.size(), 128u);
    // All 128 rows must equal row zero, because the rest of tile 0 copies the row above.
    for (int y = 0; y < 128; ++y)
        ASSERT_TRUE(std::equal(rowZero.begin(), rowZero.end(), px.begin() + 128 * y)) << "row " << y;
    const auto* t1 = data->getAs<RecordArray>(1);
    ASSERT_EQ(DecodeTile(t1->item<uint8_t>(0), t1->count(), px.data(), lookup->item<LookupEntry>(0), 7), S_OK);
    // Tile 1 fills 16383 pixels with 0x0C and leaves the last pixel as 3.
    EXPECT_EQ(std::count(px.begin(), px.end(), 0x0C), 16383);
    EXPECT_EQ(px[16383], 3);
    const auto* low = Cell<OwnedArray>(ColLRChTilesData, row)->getAs<RecordArray>(0);
    // The low-resolution tile decodes through its own table of one entry. All 16384 of its pixels
    // come out as 0x0D.
    ASSERT_EQ(DecodeTile(low->item<uint8_t>(0), low->count(), px.data(), Cell<RecordArray>(ColLORLookup, row)->item<LookupEntry>(0), 1), S_OK);
    EXPECT_EQ(std::count(px.begin(), px.end(), 0x0D), 16384);

    // An update of tile 1 on an update volume.  The catalogue's two CRCs are
    // those of the merged index (tile i's taken entry with the running offset
    // of the tiles packed back to back) and of the merged streams.
    const std::filesystem::path upd = root / "UPD" / "GB1234A";
    const std::string stream = std::string("\x01\x80\x02", 3);
    const std::string upEntry = std::string("\x01\x00", 2) + char(stream.size()) + '\0' + Le32Bytes(0);
    write(upd.string() + ".UPI", upEntry + Le32Bytes(BitwiseCrc(upEntry)));
    write(upd.string() + ".UPR", stream + Le32Bytes(BitwiseCrc(stream)));
    const std::string merged = std::string("\x00\x00", 2) + char(tile0.size()) + '\0' + Le32Bytes(0) +
                               std::string("\x01\x00", 2) + char(stream.size()) + '\0' + Le32Bytes(uint32_t(tile0.size()));
    // In the merged index, tile 0's 9-byte stream sits at offset 0 and the update stream for tile
    // 1 at offset 9. The stream CRC is taken over tile0 followed by that update stream.
    const uint32_t cif = BitwiseCrc(merged), rdf = BitwiseCrc(tile0 + stream);
    cursor.setInterfaceAt(reader.Column(ColUpdateVolume), row, &volume);
    cursor.setTextAt(reader.Column(ColChUpdatePath), row, upd.string().c_str());
    const struct {
        uint32_t cif, rdf;
        bool kept;
    } updateCases[] = {{cif, rdf, true}, {cif ^ 1, rdf, false}, {cif, rdf ^ 1, false}};
    for (const auto& c : updateCases) {
        SCOPED_TRACE(c.kept ? "good CRCs" : "a CRC differs");
        // The errors are cleared in each case, so Codes sees only that case's load.
        errors->ClearErrors();
        cursor.setLongAt(reader.Column(ColCatCRC32CIF), row, LONG(c.cif));
        cursor.setLongAt(reader.Column(ColCatCRC32RDF), row, LONG(c.rdf));
        // Even with a mismatched CRC, LoadRaster answers S_OK. It records code 0x01000006 and
        // drops the updates.
        ASSERT_EQ(reader.LoadRaster(row, false), S_OK);
        EXPECT_EQ(Codes(), c.kept ? std::vector<LONG>{} : std::vector<LONG>{0x01000006});
        const auto* updated = Cell<BitSet>(ColRUpdatedTiles, row);
        EXPECT_EQ(updated->count(), c.kept ? 1 : 0);
        EXPECT_EQ(Cell<RecordArray>(ColRUpTilesInfo, row)->count(), c.kept ? 2 : 0);
        const auto* upData = Cell<OwnedArray>(ColRUpTilesData, row);
        const auto* upStream = upData->count() > 1 ? upData->getAs<RecordArray>(1) : nullptr;
        if (c.kept) {
            EXPECT_TRUE(updated->test(1));
            ASSERT_NE(upStream, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(upStream->bytes()), size_t(upStream->count())), stream);
        } else {
            EXPECT_EQ(upStream, nullptr);
        }
    }
    // The column is cleared before the fixture is destroyed. volume is the last member declared,
    // so it is destroyed before the table that would otherwise still hold its address.
    cursor.setInterfaceAt(reader.Column(ColUpdateVolume), row, nullptr);
}

// The generator behind chart-host's hcrf-gen: a file step failing (a full
// disk: the generator tells no error from another) or the process killed at
// any step never leaves a short file under a volume's name: each file is
// absent or whole.  A failure is reported, and a volume written without one
// reads whole.  After a failure, and after the next run that follows a
// failure or a kill, no aside file is left under the volume's folder.
TEST_F(ReaderTest, TheGeneratorNeverLeavesAShortFileUnderAName) {
    hcrfgen::Volume v;
    v.name = "VOLUME01";
    hcrfgen::DefaultCodes(&v);
    v.charts.push_back(hcrfgen::SampleChart("GB1234A", "VOLUME01", 0));
    TempFolder whole, dir;
    // The reference volume, written with nothing failing. Every file of a failed or killed run is
    // compared with its copy here.
    ASSERT_TRUE(hcrfgen::WriteVolume(whole.path.string(), v));
    namespace fs = std::filesystem;
    const auto bytes = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    // Each sweep step starts from an empty folder.
    const auto setup = [&] {
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
    };
    // Every file under a name holds its whole bytes (a killed writer's aside
    // files apart); the number of names that do.
    const auto eachWhole = [&](const std::string& when, bool asideAllowed) {
        int there = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
            if (!e.is_regular_file()) continue;
            const fs::path relative = fs::relative(e.path(), dir.path);
            // Files with the .zlpart extension are skipped only after a kill.
            if (asideAllowed && relative.extension() == ".zlpart") continue;
            ++there;
            EXPECT_TRUE(fs::exists(whole.path / relative)) << relative << " " << when;
            EXPECT_EQ(bytes(e.path()), bytes(whole.path / relative)) << relative << " " << when;
        }
        return there;
    };
    int files = 0;
    // The number of files in the reference volume. A successful run must leave exactly this many.
    for (const auto& e : fs::recursive_directory_iterator(whole.path)) files += e.is_regular_file() ? 1 : 0;
    bool written = false;
    const auto op = [&] { written = hcrfgen::WriteVolume(dir.path.string(), v); };
    // No aside file of the generator's replacements under the volume's folder.
    const auto nothingLeft = [&](const std::string& when) {
        EXPECT_EQ(testsupport::LeftBehind({dir.path.string()}), std::vector<std::string>{}) << when;
    };
    // The next run, with nothing failing, writes every file whole and leaves nothing beside them.
    const auto nextRun = [&](const std::string& when) {
        op();
        EXPECT_TRUE(written) << "the next run, " << when;
        EXPECT_EQ(eachWhole("the next run, " + when, false), files) << "the next run, " << when;
        nothingLeft("after the next run, " + when);
    };
    testsupport::SweepReport report("chart volume generator");
    // Each step of the "files.*" operations is failed in turn with a disk-full error, and after
    // each the folder is checked and the next run is made.
    const auto steps = testsupport::SweepFailures(
        "files.*", HRESULT_FROM_WIN32(ERROR_DISK_FULL), setup, op, [&](int step) {
            report.Step(step, [&] {
                const std::string when = "after step " + std::to_string(step) + " failed";
                const int there = eachWhole(when, false);
                nothingLeft(when);
                // Even when the run reports success despite the fault, every file must be whole
                // and the catalogue must read.
                if (written) {
                    EXPECT_EQ(there, files) << when;
                    EXPECT_EQ(reader.ReadChartCatalogue(dir.path.string().c_str(), 1), S_OK) << when;
                }
                nextRun(when);
            });
        });
    ASSERT_GT(steps.count, 0) << "the generator takes the file layer's steps";
    // Every step the sweep counted must also be reached by the fault sweep.
    EXPECT_TRUE(steps.unreached.empty());
    // The run is killed at steps of the same operations, and the files left are checked. Here
    // .zlpart files may remain until the next run.
    report.KillAt("files.*", steps.count, 12, setup, op, [&](int step) {
        eachWhole("after a kill at step " + std::to_string(step), true);
        nextRun("after a kill at step " + std::to_string(step));
    });
    report.Print(steps.count);
}

TEST_F(ReaderTest, CodeTablesSortUnsigned) {
    LongArray codes;
    StringPoolArray texts;
    // Table 1 of set A1 holds four codes. Tables 0 and 7 give E_INVALIDARG and leave the arrays as
    // they were, still 4 entries.
    ASSERT_EQ(reader.ReadCodeTables(StandardSet().sub("A1").c_str(), 1, &codes, &texts, 1), S_OK);
    // GB 0x4247, US 0x5355, AU 0x5541, ZZ 0x5A5A: the last character weighs most.
    ASSERT_EQ(codes.count(), 4);
    EXPECT_EQ(uint32_t(codes.getInt(0)), 0x4247u);
    EXPECT_EQ(uint32_t(codes.getInt(1)), 0x5355u);
    EXPECT_EQ(uint32_t(codes.getInt(2)), 0x5541u);
    EXPECT_STREQ(texts.getAt(2), "Australia");
    EXPECT_EQ(reader.ReadCodeTables(StandardSet().sub("A1").c_str(), 0, &codes, &texts, 1), E_INVALIDARG);
    EXPECT_EQ(reader.ReadCodeTables(StandardSet().sub("A1").c_str(), 7, &codes, &texts, 1), E_INVALIDARG);
    EXPECT_EQ(codes.count(), 4);
}

// Set A1's GB1234A: the header fields, plans 0 to 2 with their coefficients, test points and
// notes, then two palettes and the lookup table. Nothing is recorded as an error.
TEST_F(ReaderTest, HeaderPlansNotesAndPalettes) {
    const std::string root = StandardSet().sub("A1");
    const int row = OpenChart(root, "GB1234A");
    const auto* h = Cell<RecordArray>(ColChDescr, row)->item<ChartHeaderRecord>(0);
    EXPECT_EQ(+h->tilesAcross, 3);
    EXPECT_EQ(+h->tilesDown, 2);
    EXPECT_EQ(+h->lowTilesAcross, 1);
    EXPECT_EQ(+h->int2, -34);
    EXPECT_EQ(+h->int4, -2222);
    EXPECT_DOUBLE_EQ(+h->real1, 3.25);
    EXPECT_STREQ(h->remarks, "Soundings in metres");
    EXPECT_EQ(+h->digitPair1, 12);
    EXPECT_EQ(+h->digitPair2, 345 % 256);
    EXPECT_STREQ(h->edition, "ED001");
    EXPECT_EQ(+h->catalogue.planCount, 2);

    // The catalogue gives 2 plans besides the main plan 0, so plans 0, 1 and 2 load and plan 3
    // gives E_INVALIDARG.
    for (int p = 0; p <= 2; ++p) EXPECT_EQ(reader.LoadPlan(row, p), S_OK) << p;
    EXPECT_EQ(reader.LoadPlan(row, 3), E_INVALIDARG);
    auto* descr = Cell<OwnedArray>(ColPnDescr, row);
    const auto* main = descr->getAs<RecordArray>(0)->item<PlanDescriptionRecord>(0);
    EXPECT_EQ(+main->catalogue.planNumber, 0);
    EXPECT_EQ(+main->catalogue.scale, 50000);
    EXPECT_STREQ(main->catalogue.title, "Main plan");
    // 0x434D is the code for "MC": 'M' in the low byte and 'C' in the high byte.
    EXPECT_EQ(+main->projection, 0x434Du);
    double mc[2];
    std::memcpy(mc, main->projectionParameters, sizeof mc);
    EXPECT_DOUBLE_EQ(mc[0], 5.0);
    EXPECT_DOUBLE_EQ(mc[1], 0.5);
    EXPECT_EQ(+main->latitudeShift, 0.1);
    EXPECT_EQ(+main->longitudeShift, DBL_MAX);
    EXPECT_EQ(+main->real3, DBL_MAX);
    EXPECT_DOUBLE_EQ(+main->real4, -2.5);
    EXPECT_EQ(+main->frameNumber, 7);
    auto* plan2 = descr->getAs<RecordArray>(2);
    ASSERT_EQ(plan2->count(), 2);
    EXPECT_EQ(+plan2->item<PlanDescriptionRecord>(1)->subPlanIndex, 2);
    EXPECT_EQ(+plan2->item<PlanDescriptionRecord>(1)->catalogue.scale, 5000);
    EXPECT_EQ(+plan2->item<PlanDescriptionRecord>(0)->projection, 0x4750u);
    // Section 2 (plan to geographic, local) is absent; the others hold 26 values.
    auto coeffs = [&](int col, int p, int s) {
        return Cell<OwnedArray>(col, row)->getAs<OwnedArray>(p)->getAs<DoubleArray>(s);
    };
    EXPECT_EQ(coeffs(ColPnGeo2MapLoc, 2, 1)->count(), 26);
    EXPECT_DOUBLE_EQ(coeffs(ColPnGeo2MapLoc, 2, 1)->getDouble(3), 1003.5);
    EXPECT_EQ(coeffs(ColPnMap2GeoLoc, 2, 1)->count(), 0);
    EXPECT_EQ(coeffs(ColPnMap2GeoWGS, 1, 0)->count(), 26);
    EXPECT_EQ(coeffs(ColPnVertex, 1, 0)->count(), 6);
    auto* tests = Cell<OwnedArray>(ColPnTestPoints, row)->getAs<OwnedArray>(0)->getAs<RecordArray>(0);
    ASSERT_EQ(tests->count(), 2);
    EXPECT_EQ(+tests->item<TestPointRecord>(1)->second, 201);
    auto* notes = Cell<OwnedArray>(ColPnNotes, row)->getAs<RecordArray>(2);
    ASSERT_EQ(notes->count(), 1);
    EXPECT_EQ(+notes->item<NoteEntry>(0)->values[1], 20);
    EXPECT_EQ(+notes->item<NoteEntry>(0)->noteType, 0x544Eu);
    EXPECT_EQ(Cell<LongArray>(ColPnNtLoaded, row)->getInt(2), 1);
    const auto* nd = Cell<RecordArray>(ColPnNtDescr, row)->item<FileDescriptionRecord>(2);
    EXPECT_STREQ(nd->chartId, "GB1234A");
    EXPECT_EQ(+nd->code, 0x4247u);
    EXPECT_DOUBLE_EQ(+nd->firstDate, 37631.0);  // 10 January 2003
    EXPECT_STREQ(nd->edition, "ED001");

    ASSERT_EQ(reader.LoadPalettes(row), S_OK);
    // Two palettes. In palette 0, code 15 is defined and code 16 is not.
    EXPECT_EQ(Long(ColChPalCount, row), 2);
    auto* pal = Cell<OwnedArray>(ColPalEntry, row)->getAs<RecordArray>(1);
    EXPECT_EQ(+pal->item<RgbQuad>(2)->red, 8);
    EXPECT_TRUE(Cell<OwnedArray>(ColPalMult, row)->getAs<BitSet>(0)->test(15));
    EXPECT_FALSE(Cell<OwnedArray>(ColPalMult, row)->getAs<BitSet>(0)->test(16));
    EXPECT_EQ(Cell<LongArray>(ColPalID, row)->getInt(1), 2);
    EXPECT_GT(Cell<RecordArray>(ColCHRLookup, row)->count(), 16);
    EXPECT_TRUE(errors->Snapshot().empty());
}

// GB0002's main plan is mark-only. It loads with plan number -1, its loaded flags set and no
// notes, and plan 1 still loads. AU77's unknown projection is stored as "ZZ", with its parameter
// text 13 bytes into the parameters.
TEST_F(ReaderTest, MarkOnlyMainPlanAndUnknownProjection) {
    const std::string root = StandardSet().sub("A1");
    const int row = OpenChart(root, "GB0002");
    const auto* h = Cell<RecordArray>(ColChDescr, row)->item<ChartHeaderRecord>(0);
    EXPECT_STREQ(h->remarks, "No special remarks for this chart");
    EXPECT_EQ(reader.LoadPlan(row, 0), S_OK);
    const auto* r = Cell<OwnedArray>(ColPnDescr, row)->getAs<RecordArray>(0)->item<PlanDescriptionRecord>(0);
    EXPECT_EQ(+r->catalogue.planNumber, -1);
    EXPECT_EQ(Cell<LongArray>(ColPnLoaded, row)->getInt(0), 1);
    EXPECT_EQ(Cell<LongArray>(ColPnNtLoaded, row)->getInt(0), 1);
    EXPECT_EQ(Cell<OwnedArray>(ColPnNotes, row)->getAs<RecordArray>(0)->count(), 0);
    EXPECT_EQ(reader.LoadPlan(row, 1), S_OK);

    const int au = Row("AU77");
    cursor.setLongAt(reader.Column(ColChLocate), au, 1);
    ASSERT_EQ(reader.LoadChartHeader(root.c_str(), "AU77", au, 1), S_OK);
    ASSERT_EQ(reader.LoadPlan(au, 0), S_OK);
    const auto* x = Cell<OwnedArray>(ColPnDescr, au)->getAs<RecordArray>(0)->item<PlanDescriptionRecord>(0);
    EXPECT_EQ(+x->projection, 0x5A5Au);
    EXPECT_STREQ(reinterpret_cast<const char*>(x->projectionParameters + 13), "PARAM-TWO   ");
}

// Decodes each tile i of a grid `across` tiles wide at tile position (i % across, i / across).
// Every pixel of the 128 x 128 tile is compared with pixel() at the whole-chart coordinate.
void ExpectTiles(OwnedArray* data, RecordArray* lookup, int across, int n, const std::function<int(int, int)>& pixel) {
    ASSERT_EQ(data->count(), n);
    std::vector<uint8_t> px(16384);
    for (int i = 0; i < n; ++i) {
        auto* s = data->getAs<RecordArray>(i);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(DecodeTile(s->bytes(), s->count(), px.data(), lookup->item<LookupEntry>(0), lookup->count()), S_OK);
        const int tx = i % across, ty = i / across;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                ASSERT_EQ(px[size_t(y * 128 + x)], pixel(tx * 128 + x, ty * 128 + y)) << "tile " << i;
    }
}

TEST_F(ReaderTest, TilesDecodeToTheSourceImage) {
    const std::string root = StandardSet().sub("A1");
    for (const char* id : {"GB1234A", "GB0002"}) {  // GB0002 stores its tiles in reverse order
        const int row = OpenChart(root, id);
        // The seed used for each chart's pixels: 0 for GB1234A and 3 for GB0002.
        const int seed = std::string(id) == "GB1234A" ? 0 : 3;
        ASSERT_EQ(reader.LoadPalettes(row), S_OK);
        ASSERT_EQ(reader.LoadRaster(row, false), S_OK);
        ASSERT_EQ(reader.LoadRaster(row, true), S_OK);
        EXPECT_EQ(Long(ColRasterLoaded, row), 1);
        EXPECT_EQ(Long(ColLRasterLoaded, row), 1);
        ExpectTiles(Cell<OwnedArray>(ColRChTilesData, row), Cell<RecordArray>(ColCHRLookup, row), 3, 6,
                    [&](int x, int y) { return hcrfgen::Pixel(seed, x, y); });
        ExpectTiles(Cell<OwnedArray>(ColLRChTilesData, row), Cell<RecordArray>(ColLORLookup, row), 1, 1,
                    [&](int x, int y) { return hcrfgen::Pixel(seed, 6 * x, 6 * y); });
        // The rows are cleared and the cursor reattached, so the next chart's catalogue starts
        // from an empty table.
        table.clearRows();
        cursor.attach(&table);
    }
    EXPECT_TRUE(errors->Snapshot().empty());
}

// A volume made from a picture: its colours reduced to the 16 a palette
// holds (here the picture has 5, on the reduction's grid, so none is lost),
// its tiles decoding to the picture's codes at both resolutions, the area
// beyond the picture (up to whole tiles) taking code 0.
TEST_F(ReaderTest, PictureVolumeDecodesToThePicture) {
    hcrfgen::Picture picture;
    picture.width = 300;
    picture.height = 200;
    const uint8_t colours[5][3] = {{244, 220, 172}, {140, 188, 236}, {12, 12, 12}, {236, 244, 252}, {196, 4, 196}};
    auto colourAt = [&](int x, int y) {
        // The picture has a disc of radius 60 around (150, 100), grid lines every 50 pixels, a
        // band left of x = 100, and scattered pixels where (x + y) is a multiple of 97. That makes
        // five colours in all.
        if ((x - 150) * (x - 150) + (y - 100) * (y - 100) < 3600) return 0;
        if (x % 50 == 0 || y % 50 == 0) return 2;
        return x < 100 ? 1 : (x + y) % 97 == 0 ? 4 : 3;
    };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.rgb.insert(picture.rgb.end(), colours[colourAt(x, y)], colours[colourAt(x, y)] + 3);
    const auto volumes = hcrfgen::PictureVolume(picture, "PIC0001", 50.5, -1.6, 50.7, -1.3);
    ASSERT_EQ(volumes.size(), 1u);
    const hcrfgen::Chart& chart = volumes[0].charts[0];
    // A 300 x 200 picture in 128-pixel tiles needs 3 tiles across (384 pixels) and 2 down (256
    // pixels).
    EXPECT_EQ(chart.across, 3);
    EXPECT_EQ(chart.down, 2);
    // The palette always has 16 entries, even though the picture uses only five colours.
    ASSERT_EQ(chart.colours.size(), 16u);
    // Every pixel's code stands for its own colour.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const auto& c = chart.colours[chart.picture[size_t(y * picture.width + x)]];
            const uint8_t* want = colours[colourAt(x, y)];
            ASSERT_TRUE(c[0] == want[0] && c[1] == want[1] && c[2] == want[2]) << x << "," << y;
        }
    TempFolder folder;
    ASSERT_TRUE(hcrfgen::WriteVolume(folder.sub("P"), volumes[0]));
    const int row = OpenChart(folder.sub("P"), "PIC0001");
    ASSERT_EQ(reader.LoadPalettes(row), S_OK);
    ASSERT_EQ(reader.LoadRaster(row, false), S_OK);
    ASSERT_EQ(reader.LoadRaster(row, true), S_OK);
    auto code = [&](int x, int y) {
        // Codes beyond the 300 x 200 picture, up to 384 x 256, are 0.
        return x < picture.width && y < picture.height ? chart.picture[size_t(y * picture.width + x)] : 0;
    };
    ExpectTiles(Cell<OwnedArray>(ColRChTilesData, row), Cell<RecordArray>(ColCHRLookup, row), 3, 6, code);
    ExpectTiles(Cell<OwnedArray>(ColLRChTilesData, row), Cell<RecordArray>(ColLORLookup, row), 1, 1,
                [&](int x, int y) { return code(6 * x, 6 * y); });
    EXPECT_TRUE(errors->Snapshot().empty());
    // Pictures that are empty or would need more tiles than a header records are refused.
    EXPECT_TRUE(hcrfgen::PictureVolume(hcrfgen::Picture{}, "X", 0, 0, 1, 1).empty());
    EXPECT_TRUE(hcrfgen::PictureVolume(picture, "X", 1, 0, 0, 1).empty());
}

// Prepare opens GB1234A from set A1 and points the update volume and the update path at set B's
// copy of the chart. It sets the CRC columns to the merged CRCs for updated tiles 1 and 4. When
// goodCrcs is false, the index CRC's low bit is flipped.
class UpdateTest : public ReaderTest {
protected:
    int Prepare(bool goodCrcs) {
        const int row = OpenChart(StandardSet().sub("A1"), "GB1234A");
        cursor.setInterfaceAt(reader.Column(ColUpdateVolume), row, &volume);
        cursor.setTextAt(reader.Column(ColChUpdatePath), row,
                         (StandardSet().sub("B") + "\\RASCHTS\\012\\GB1234A\\GB1234A").c_str());
        const auto crcs = hcrfgen::MergedCrcs(hcrfgen::SampleChart("GB1234A", "UPDATE", 0), {1, 4});
        cursor.setLongAt(reader.Column(ColCatCRC32RDF), row, LONG(crcs.rdf));
        cursor.setLongAt(reader.Column(ColCatCRC32CIF), row, LONG(goodCrcs ? crcs.cif : crcs.cif ^ 1));
        return row;
    }
    // Row 0 is GB1234A. Its interface cell is cleared before the base TearDown, because volume is
    // destroyed before the table.
    void TearDown() override {
        cursor.setInterfaceAt(reader.Column(ColUpdateVolume), 0, nullptr);
        ReaderTest::TearDown();
    }
};

TEST_F(UpdateTest, UpdatesReplaceTheirTiles) {
    const int row = Prepare(true);
    ASSERT_EQ(reader.LoadPalettes(row), S_OK);
    ASSERT_EQ(reader.LoadRaster(row, false), S_OK);
    auto* bits = Cell<BitSet>(ColRUpdatedTiles, row);
    // Tiles 1 and 4 are updated, and only those.
    EXPECT_EQ(bits->count(), 2);
    EXPECT_TRUE(bits->test(1) && bits->test(4));
    auto* up = Cell<OwnedArray>(ColRUpTilesData, row);
    std::vector<uint8_t> px(16384);
    auto* lookup = Cell<RecordArray>(ColCHRLookup, row);
    for (int i : {1, 4}) {
        auto* s = up->getAs<RecordArray>(i);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(DecodeTile(s->bytes(), s->count(), px.data(), lookup->item<LookupEntry>(0), lookup->count()), S_OK);
        // Pixel 130 is column 2 of row 1 in the tile. For tile i that is chart position ((i % 3) *
        // 128 + 2, (i / 3) * 128 + 1).
        EXPECT_EQ(px[130], hcrfgen::UpdatedPixel(0, (i % 3) * 128 + 2, (i / 3) * 128 + 1));
    }
    // Tile 0 has no update, so its update slot is null.
    EXPECT_EQ(up->getAs<RecordArray>(0), nullptr);
    EXPECT_TRUE(errors->Snapshot().empty());
    // Low resolution never reads update files.
    ASSERT_EQ(reader.LoadRaster(row, true), S_OK);
}

TEST_F(UpdateTest, MergedIndexMismatchDropsTheUpdates) {
    const int row = Prepare(false);
    ASSERT_EQ(reader.LoadRaster(row, false), S_OK);
    EXPECT_EQ(Cell<RecordArray>(ColRUpTilesInfo, row)->count(), 0);
    EXPECT_EQ(Cell<BitSet>(ColRUpdatedTiles, row)->count(), 0);
    EXPECT_EQ(Codes(), (std::vector<LONG>{0x01000006}));
    // The mismatch records code 0x01000006 with the chart id as its info.
    EXPECT_EQ(errors->Snapshot()[0].info, "GB1234A");
}

TEST_F(UpdateTest, AMissingOrShortUpdateTileFileDropsOnlyTheUpdates) {
    namespace fs = std::filesystem;
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "short");
        // The update files of the chart in a folder of their own, .UPR damaged.
        TempFolder t;
        fs::copy(fs::path(StandardSet().sub("B")) / "RASCHTS" / "012" / "GB1234A", t.path);
        for (const auto& e : fs::directory_iterator(t.path)) {
            std::string ext = e.path().extension().string();
            // The extension is compared in upper case, so the .UPR file is found whatever case it
            // has on disk.
            for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (ext != ".UPR") continue;
            if (missing)
                fs::remove(e.path());
            else
                fs::resize_file(e.path(), 2);
        }
        const int row = Prepare(true);
        // Prepare pointed at set B. The path is replaced with the damaged copy.
        cursor.setTextAt(reader.Column(ColChUpdatePath), row, (t.sub("GB1234A")).c_str());
        errors->ClearErrors();
        ASSERT_EQ(reader.LoadPalettes(row), S_OK);
        ASSERT_EQ(reader.LoadRaster(row, false), S_OK);
        EXPECT_EQ(Long(ColRasterLoaded, row), 1);
        EXPECT_EQ(Cell<RecordArray>(ColRUpTilesInfo, row)->count(), 0);
        EXPECT_EQ(Cell<BitSet>(ColRUpdatedTiles, row)->count(), 0);
        // The damaged update file records code 0x01000003, while the raster still loads and its
        // loaded flag is 1.
        EXPECT_EQ(Codes(), (std::vector<LONG>{0x01000003}));
        // The chart's own tiles are there to draw.
        auto* data = Cell<OwnedArray>(ColRChTilesData, row);
        auto* lookup = Cell<RecordArray>(ColCHRLookup, row);
        std::vector<uint8_t> px(16384);
        for (int i : {0, 1, 4}) {
            auto* stream = data->getAs<RecordArray>(i);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(DecodeTile(stream->bytes(), stream->count(), px.data(), lookup->item<LookupEntry>(0),
                                 lookup->count()),
                      S_OK);
        }
        // The rows are cleared, so the second pass opens the chart into an empty table.
        table.clearRows();
        cursor.attach(&table);
    }
}

// One fault per row: the damage, what is loaded, the result, the codes reported.
struct DamageCase {
    const char* name;
    std::function<void(const std::string& root, const std::string& base)> damage;
    int what;  // 0 catalogue, 1 header, 2 plan 1, 3 palettes, 4 full raster, 5 low raster
    HRESULT result;
    std::vector<LONG> codes;
};

// In each case a fresh one-chart volume is damaged. Loading then runs up to the stage the case
// names, and the result and recorded codes are compared. The offsets come from the layouts: 156 is
// the catalogue's plan count, 48 + 125 and 48 + 131 are the header's tiles across and
// low-resolution count, and 49 in a plan file is its sub-plan count.
TEST_F(ReaderTest, LoadFailuresOfDamagedMedia) {
    using namespace hcrfgen;
    const DamageCase cases[] = {
        {"missing Chart.ptr", [](auto& r, auto&) { Remove(r + "/CHARTCAT/Chart.ptr"); }, 0, E_ACCESSDENIED, {0x01000003}},
        {"empty Chart.cat", [](auto& r, auto&) { Truncate(r + "/CHARTCAT/Chart.cat", 0); }, 0, E_ACCESSDENIED, {0x01000003}},
        {"missing Plan.cat", [](auto& r, auto&) { Remove(r + "/CHARTCAT/Plan.cat"); }, 0, E_ACCESSDENIED, {0x01000003}},
        {"negative offset", [](auto& r, auto&) { Overwrite(r + "/CHARTCAT/Chart.ptr", 8, "-000050"); }, 0, E_ACCESSDENIED, {0x01000003, 0x01000003}},
        {"offset past Chart.cat", [](auto& r, auto&) { Overwrite(r + "/CHARTCAT/Chart.ptr", 8, "9999999"); }, 0, E_ACCESSDENIED, {0x01000003, 0x01000003}},
        {"id with a separator", [](auto& r, auto&) { Overwrite(r + "/CHARTCAT/Chart.ptr", 0, "GB\\1234A"); }, 0, E_ACCESSDENIED, {0x01000003}},
        {"plan count 0 pointer", [](auto& r, auto&) { Overwrite(r + "/CHARTCAT/Chart.cat", 156, " 3"); }, 0, E_ACCESSDENIED, {0x01000003, 0x01000003}},
        {"bad plan count", [](auto& r, auto&) { Overwrite(r + "/CHARTCAT/Chart.cat", 156, "-1"); }, 0, E_ACCESSDENIED, {0x01000003, 0x01000003}},
        {"header missing", [](auto&, auto& b) { Remove(b + ".hdr"); }, 1, E_ACCESSDENIED, {0x01000003}},
        {"header short", [](auto&, auto& b) { Truncate(b + ".hdr", 100); }, 1, E_ACCESSDENIED, {0x01000003}},
        {"header tag", [](auto&, auto& b) { Overwrite(b + ".hdr", 0, "hdx"); }, 1, E_ACCESSDENIED, {0x01000003}},
        {"header tag in capitals", [](auto&, auto& b) { Overwrite(b + ".hdr", 0, "HDR"); }, 1, S_OK, {}},
        {"header id case", [](auto&, auto& b) { Overwrite(b + ".hdr", 5, "gb1234A"); }, 1, E_ACCESSDENIED, {0x01000003}},
        {"header tiles not a number", [](auto&, auto& b) { Overwrite(b + ".hdr", 48 + 125, "x12"); }, 1, E_ACCESSDENIED, {0x01000003}},
        {"plan file missing", [](auto&, auto& b) { Remove(b + ".P01"); }, 2, E_ACCESSDENIED, {0x01000003}},
        {"plan block cut", [](auto&, auto& b) { Truncate(b + ".P01", 300); }, 2, E_ACCESSDENIED, {0x01000003}},
        {"sub-plan count 0", [](auto&, auto& b) { Overwrite(b + ".P01", 49, "0"); }, 2, E_ACCESSDENIED, {0x01000003}},
        {"notes tag", [](auto&, auto& b) { Overwrite(b + ".N01", 0, "N02"); }, 2, E_ACCESSDENIED, {0x01000003}},
        {"palette missing", [](auto&, auto& b) { Remove(b + ".pal"); }, 3, E_ACCESSDENIED, {0x01000003}},
        {"palette block type", [](auto&, auto& b) { Overwrite(b + ".pal", 48, "\x01"); }, 3, E_ACCESSDENIED, {0x01000003}},
        {"lookup entry kind 8", [](auto&, auto& b) { Overwrite(b + ".pal", 48 + 72 + 8, "\x08"); }, 3, E_ACCESSDENIED, {0x01000003}},
        {"index missing", [](auto&, auto& b) { Remove(b + ".CHI"); }, 4, E_ACCESSDENIED, {0x01000003}},
        {"index CRC", [](auto&, auto& b) { FlipByte(b + ".CHI", -1); }, 4, E_ACCESSDENIED, {0x01000003}},
        {"index entry outside the grid", [](auto&, auto& b) { Overwrite(b + ".CHI", 0, "\x09"); }, 4, E_ACCESSDENIED, {0x01000003}},
        {"tile file missing", [](auto&, auto& b) { Remove(b + ".CHR"); }, 4, E_ACCESSDENIED, {0x01000003}},
        {"tile file cut", [](auto&, auto& b) { Truncate(b + ".CHR", 40); }, 4, E_ACCESSDENIED, {0x01000003}},
        {"tile data CRC", [](auto&, auto& b) { FlipByte(b + ".CHR", 5); }, 4, E_ACCESSDENIED, {0x01000005}},
        {"low tile trailer", [](auto&, auto& b) { FlipByte(b + ".LOR", -2); }, 5, E_ACCESSDENIED, {0x01000005}},
        {"grid over 256", [](auto&, auto& b) { Overwrite(b + ".hdr", 48 + 125, "300"); }, 4, E_ACCESSDENIED, {0x01000003}},
        {"grid of 0", [](auto&, auto& b) { Overwrite(b + ".hdr", 48 + 131, " 0"); }, 5, E_ACCESSDENIED, {0x01000003}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        hcrfgen::Volume v;
        v.name = "VOLUME01";
        hcrfgen::DefaultCodes(&v);
        v.charts.push_back(hcrfgen::SampleChart("GB1234A", "VOLUME01", 0));
        const std::string root = t.sub("v");
        ASSERT_TRUE(hcrfgen::WriteVolume(root, v));
        // ChartBase gives the chart's file path without extension, and each damage adds the
        // extension it needs.
        c.damage(root, hcrfgen::ChartBase(root, "GB1234A"));
        // The table and the errors are reset in each case, so earlier rows and codes never leak
        // in.
        table.clearRows();
        cursor.attach(&table);
        errors->ClearErrors();
        HRESULT hr = reader.ReadChartCatalogue(root.c_str(), 1);
        // Each later stage runs only while the earlier ones succeeded, so the result is that of
        // the first stage that failed.
        if (c.what >= 1 && hr == S_OK) {
            cursor.setLongAt(reader.Column(ColChLocate), 0, 1);
            hr = reader.LoadChartHeader(root.c_str(), "GB1234A", 0, 1);
            if (hr == S_OK && c.what == 2) hr = reader.LoadPlan(0, 1);
            if (hr == S_OK && c.what == 3) hr = reader.LoadPalettes(0);
            if (hr == S_OK && c.what >= 4) hr = reader.LoadRaster(0, c.what == 5);
        }
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(Codes(), c.codes);
    }
}


// --- edge cases of single files -------------------------------------------------

std::string ReadBytes(const std::string& path) {
    // A missing file reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The file is truncated, so the new bytes replace the old content whole.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Write puts each volume in a new subfolder, v0, v1 and so on, so cases never overwrite one
// another. Catalogue clears the table and reads the catalogue with flag 0.
class EdgeTest : public ReaderTest {
protected:
    // A volume of one chart, written after `edit` changes the chart.
    std::string Write(const std::function<void(hcrfgen::Chart&)>& edit) {
        hcrfgen::Volume v;
        v.name = "VOLUME01";
        hcrfgen::DefaultCodes(&v);
        hcrfgen::Chart c = hcrfgen::SampleChart("GB1234A", "VOLUME01", 0);
        edit(c);
        v.charts.push_back(c);
        const std::string root = folder.sub("v" + std::to_string(serial++));
        EXPECT_TRUE(hcrfgen::WriteVolume(root, v));
        return root;
    }
    HRESULT Catalogue(const std::string& root) {
        table.clearRows();
        cursor.attach(&table);
        return reader.ReadChartCatalogue(root.c_str(), 0);
    }
    TempFolder folder;
    int serial = 0;
};

TEST_F(EdgeTest, CatalogueLimits) {
    auto outline = [](int n) {
        std::vector<hcrfgen::Vertex> v;
        // Each vertex moves 100 thousandths of a minute in both latitude and longitude, so no two
        // are equal.
        for (int i = 0; i < n; ++i) v.push_back({3000000 + 100 * i, -60000 - 100 * i});
        return v;
    };
    struct Case {
        const char* name;
        std::function<void(hcrfgen::Chart&)> edit;
        HRESULT result;
    } cases[] = {
        {"30 vertices", [&](hcrfgen::Chart& c) { c.outline = outline(30); }, S_OK},
        {"31 vertices", [&](hcrfgen::Chart& c) { c.outline = outline(31); }, E_ACCESSDENIED},
        {"pointers 2, 1", [](hcrfgen::Chart& c) { c.pointerNumbers = {2, 1}; }, S_OK},
        {"pointers 1, 3", [](hcrfgen::Chart& c) { c.pointerNumbers = {1, 3}; }, E_ACCESSDENIED},
        {"pointer 00", [](hcrfgen::Chart& c) { c.pointerNumbers = {0, 1, 2}; }, E_ACCESSDENIED},
        {"100 pointers", [](hcrfgen::Chart& c) { c.pointerNumbers = std::vector<int>(98, 7); c.pointerNumbers.push_back(1); c.pointerNumbers.push_back(2); }, S_OK},
        {"101 pointers", [](hcrfgen::Chart& c) { c.pointerNumbers = std::vector<int>(99, 7); c.pointerNumbers.push_back(1); c.pointerNumbers.push_back(2); }, E_ACCESSDENIED},
        {"no plans, empty Plan.cat", [](hcrfgen::Chart& c) { c.plans.resize(1); }, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outline may have up to 30 vertices. Plan pointers may come in any order but must
        // have no gap and no 00. Up to 100 pointers are accepted.
        EXPECT_EQ(Catalogue(Write(c.edit)), c.result);
    }
    // Plan count 1 against an empty Plan.cat.
    const std::string root = Write([](hcrfgen::Chart& c) { c.plans.resize(1); });
    // A plan count of 1 against an empty Plan.cat gives E_ACCESSDENIED.
    hcrfgen::Overwrite(root + "/CHARTCAT/Chart.cat", 156, " 1");
    EXPECT_EQ(Catalogue(root), E_ACCESSDENIED);
    // A blank offset reads as 0; an offset that is no number ends the list quietly.
    WriteBytes(root + "/CHARTCAT/Chart.ptr", "GB1234A        \r\nXX99    abcdefg \r\n");
    hcrfgen::Overwrite(root + "/CHARTCAT/Chart.cat", 156, " 0");
    EXPECT_EQ(Catalogue(root), S_OK);
    EXPECT_EQ(table.rowCount(), 1);
    // Seventeen blanks give no rows and still S_OK.
    WriteBytes(root + "/CHARTCAT/Chart.ptr", std::string(17, ' '));
    EXPECT_EQ(Catalogue(root), S_OK);
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(EdgeTest, CodeTableSizes) {
    const std::string root = Write([](hcrfgen::Chart&) {});
    const std::string file = root + "/MISC/Unit.tab";
    auto rec = [](const std::string& code, const std::string& text) {
        // Each record is 36 bytes: a 3-character code, 30 characters of text and 3 bytes of end.
        return code + std::string(3 - code.size(), ' ') + text + std::string(30 - text.size(), ' ') + " \r\n";
    };
    struct Case {
        std::string bytes;
        HRESULT result;
        int entries;
    } cases[] = {{"HEAD", E_ACCESSDENIED, 0},
                 {"HEAD1", S_OK, 0},
                 {"HEAD1" + std::string(35, 'x'), S_OK, 0},
                 {"HEAD1" + rec("MT", "Metres"), S_OK, 1},
                 {"HEAD1" + rec("MT", "Metres") + rec("", "Blank") + "xx", S_OK, 2}};
    // The 5-byte head is required, and 4 bytes give E_ACCESSDENIED. 35 bytes make no whole record,
    // so no entries are read. Trailing bytes short of a record are ignored.
    for (const Case& c : cases) {
        WriteBytes(file, c.bytes);
        LongArray codes;
        StringPoolArray texts;
        // Table 2 is read from MISC/Unit.tab, the file rewritten above.
        EXPECT_EQ(reader.ReadCodeTables(root.c_str(), 2, &codes, &texts, 0), c.result) << c.bytes.size();
        EXPECT_EQ(codes.count(), c.entries);
        if (c.entries == 2) {
            EXPECT_EQ(codes.getInt(0), 0);  // blank code sorts first
            EXPECT_STREQ(texts.getAt(0), "Blank");
        }
    }
}

TEST_F(EdgeTest, PlanFileBlocksAndFields) {
    struct Case {
        const char* name;
        std::function<void(hcrfgen::Chart&)> edit;
        std::function<void(const std::string& base)> damage;
        int plan;
        HRESULT result;
    } cases[] = {
        {"2 declared, 3 written", [](hcrfgen::Chart& c) { c.plans[2].blocks = 3; }, nullptr, 2, E_ACCESSDENIED},
        {"2 declared, 1 written", [](hcrfgen::Chart& c) { c.plans[2].blocks = 1; }, nullptr, 2, E_ACCESSDENIED},
        {"mark in plan 1", [](hcrfgen::Chart& c) { c.plans[1].markOnly = true; }, nullptr, 1, E_ACCESSDENIED},
        {"latitude shift blank", nullptr, [](const std::string& b) { hcrfgen::Overwrite(b + ".P00", 48 + 225, "   1.5 "); }, 0, S_OK},
        {"latitude shift text", nullptr, [](const std::string& b) { hcrfgen::Overwrite(b + ".P00", 48 + 225, " x1.5  "); }, 0, E_ACCESSDENIED},
        {"coefficient text", nullptr, [](const std::string& b) { hcrfgen::Overwrite(b + ".P00", 48 + 254 + 5, "ab"); }, 0, E_ACCESSDENIED},
        {"notes of 51 bytes", nullptr, [](const std::string& b) { WriteBytes(b + ".N01", ReadBytes(b + ".N01").substr(0, 48 + 26) + std::string(25, '7')); }, 1, S_OK},
    };
    // Blocks written that differ from the count declared, or a mark-only plan 1, give
    // E_ACCESSDENIED. A latitude-shift field of "   1.5 " reads as 1.5, while text in it or in a
    // coefficient fails. Notes of 51 bytes keep their one whole 26-byte entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with no edit writes the unchanged sample chart.
        const std::string root = Write(c.edit ? c.edit : [](hcrfgen::Chart&) {});
        if (c.damage) c.damage(hcrfgen::ChartBase(root, "GB1234A"));
        ASSERT_EQ(Catalogue(root), S_OK);
        // The locate flag and the header flag are both 0 here, unlike OpenChart's 1.
        cursor.setLongAt(reader.Column(ColChLocate), 0, 0);
        ASSERT_EQ(reader.LoadChartHeader(root.c_str(), "GB1234A", 0, 0), S_OK);
        EXPECT_EQ(reader.LoadPlan(0, c.plan), c.result);
        if (std::string(c.name) == "notes of 51 bytes") {
            EXPECT_EQ(Cell<OwnedArray>(ColPnNotes, 0)->getAs<RecordArray>(1)->count(), 1);
        }
        if (std::string(c.name) == "latitude shift blank") {
            const auto* r = Cell<OwnedArray>(ColPnDescr, 0)->getAs<RecordArray>(0)->item<PlanDescriptionRecord>(0);
            EXPECT_DOUBLE_EQ(+r->latitudeShift, 1.5);
        }
    }
}

// Palette file bytes: the frame, then the blocks given.
std::string PaletteFile(const std::string& blocks) {
    // The frame is 48 bytes like the others, with a lower-case tag.
    return "palGBGB1234A 2003011020030220 0ED001........." "\x0B\x0D\x0A" + blocks;
}
// The block head is type, sub-type and a 16-bit little-endian length that counts the 4-byte head.
// Passing length writes a length that differs from the bytes that follow.
std::string Block(int type, int sub, const std::string& body, int length = -1) {
    const int n = length < 0 ? int(body.size()) + 4 : length;
    return std::string{char(type), char(sub), char(n & 0xFF), char(n >> 8)} + body;
}

TEST_F(EdgeTest, PaletteBlocks) {
    const std::string palette0 = Block(0, 1, std::string("\0\0\5\0", 4));          // N = 0, length 8
    const std::string twice = Block(0, 2, std::string("\2\0\6\0", 4) + std::string("\7\1\2\3\7\4\5\6", 8));
    const std::string lowK3 = Block(0xFF, 3, std::string("\1\0\0\0\2\5", 6));   // M = 1, kind 2
    const std::string lowK1 = Block(0xFF, 1, std::string("\1\0\0\0\3\1\2", 7));  // M = 1, kind 3
    struct Case {
        const char* name;
        std::string blocks;
        HRESULT result;
        int palettes;
    } cases[] = {
        {"empty palette", palette0 + twice, S_OK, 2},
        {"a last block of 8 bytes is not read", twice + palette0, S_OK, 1},
        {"code 7 twice", twice, S_OK, 1},
        {"low table replaced", palette0 + lowK3 + lowK1, S_OK, 1},
        {"lookup only", lowK3, E_ACCESSDENIED, 0},
        {"second entry fits", palette0 + Block(0xFF, 2, std::string("\2\0\0\0\1\5\0\1\2\7", 10)), S_OK, 1},
        {"second entry too long", palette0 + Block(0xFF, 2, std::string("\2\0\0\0\1\5\0\1\1\7", 10)), E_ACCESSDENIED, 0},
        {"block past the end", palette0 + Block(0, 1, std::string("\0\0\5\0", 4), 200), S_OK, 1},
        {"lookup kind 5", palette0 + Block(0xFF, 5, std::string("\1\0\0\0\2\5", 6)), E_ACCESSDENIED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = Write([](hcrfgen::Chart&) {});
        WriteBytes(hcrfgen::ChartBase(root, "GB1234A") + ".pal", PaletteFile(c.blocks));
        ASSERT_EQ(Catalogue(root), S_OK);
        ASSERT_EQ(reader.LoadChartHeader(root.c_str(), "GB1234A", 0, 0), S_OK);
        EXPECT_EQ(reader.LoadPalettes(0), c.result);
        // The palette count is checked for failing cases too, where it is 0.
        EXPECT_EQ(Long(ColChPalCount, 0), c.palettes);
        if (std::string(c.name) == "empty palette") {
            EXPECT_EQ(Cell<OwnedArray>(ColPalMult, 0)->getAs<BitSet>(0)->count(), 0);
            EXPECT_EQ(Cell<OwnedArray>(ColPalEntry, 0)->getAs<RecordArray>(0)->item<RgbQuad>(255)->red, 0);
        }
        if (std::string(c.name) == "code 7 twice") {
            const RgbQuad* q = Cell<OwnedArray>(ColPalEntry, 0)->getAs<RecordArray>(0)->item<RgbQuad>(7);
            // With code 7 defined twice, the second definition's red and blue values are the ones
            // kept.
            EXPECT_EQ(q->red, 4);
            EXPECT_EQ(q->blue, 6);
        }
        if (std::string(c.name) == "low table replaced") {
            auto* low = Cell<RecordArray>(ColLORLookup, 0);
            ASSERT_EQ(low->count(), 1);
            EXPECT_EQ(low->item<LookupEntry>(0)->kind, 3);
        }
    }
}

TEST_F(EdgeTest, TileIndexCoverage) {
    // Takes the index's entries without the 4-byte CRC trailer, changes them, and appends a new
    // little-endian CRC of the changed entries.
    auto rewrite = [](const std::string& file, const std::function<std::string(const std::string&)>& entries) {
        const std::string bytes = ReadBytes(file);
        std::string e = entries(bytes.substr(0, bytes.size() - 4));
        const uint32_t crc = hcrfgen::Crc(e.data(), e.size() / 8 * 8);  // whole entries only
        for (int i = 0; i < 4; ++i) e.push_back(char(crc >> (8 * i)));
        WriteBytes(file, e);
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> entries;
        HRESULT result;
    } cases[] = {
        {"every tile twice", [](const std::string& e) { return e + e; }, S_OK},
        {"one tile missing", [](const std::string& e) { return e.substr(0, e.size() - 8) + e.substr(0, 8); }, E_ACCESSDENIED},
        {"partial entry ignored", [](const std::string& e) { return e + "abc"; }, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = Write([](hcrfgen::Chart&) {});
        rewrite(hcrfgen::ChartBase(root, "GB1234A") + ".CHI", c.entries);
        ASSERT_EQ(Catalogue(root), S_OK);
        ASSERT_EQ(reader.LoadChartHeader(root.c_str(), "GB1234A", 0, 0), S_OK);
        EXPECT_EQ(reader.LoadRaster(0, false), c.result);
    }
}
}  // namespace
