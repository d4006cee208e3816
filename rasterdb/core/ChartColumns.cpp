// The column sets of the chart table and of a volume's catalogue table.
// Pointer-holding cells are pointer-sized (the base library's object and
// interface columns).
#include "rasterdb/ChartColumns.h"

#include "toolkit/base/RecordTable.h"

using namespace toolkit::base;

namespace rasterdb {

// Text cells hold the IDs and paths, the double cell holds the update issue date, and interface
// cells hold the two volume pointers. ColRUpdatedTiles is an owned object, and counters, flags and
// CRCs are longs. Every other column, and any unlisted ID, falls to TCT_ARRAY.
int ChartColumnType(int column) {
    switch (column) {
    case ColChartID: case ColChDataPath: case ColChUpdatePath: return TCT_TEXT;
    case ColUpdateCDIssue: return TCT_DOUBLE;
    case ColChartVolume: case ColUpdateVolume: return TCT_UNKNOWN;
    case ColRUpdatedTiles: return TCT_OWNED;
    case ColChartNumber: case ColCatRecOff: case ColCatCRC32RDF: case ColCatCRC32CIF: case ColChLocate:
    case ColChartReference: case ColPnCreated: case ColChPalCount: case ColRasterLoaded: case ColLRasterLoaded:
    case ColChHdrLoaded:
        return TCT_LONG;
    default: return TCT_ARRAY;
    }
}

// Columns are added in kOrder, so each column's physical index follows its place in that list.
// Reordering it moves every cell that code reads by position.
void AddChartTableColumns(RecordTable* table) {
    static const int kOrder[] = {
        ColChartID, ColChartReference, ColCatChDescr, ColCatChVertex, ColCatChNM, ColCatPnDescr, ColCatPnVertex,
        ColCatCRC32RDF, ColCatCRC32CIF, ColChLocate, ColChDataPath, ColChUpdatePath, ColChDescr, ColUpdateCDIssue,
        ColChartVolume, ColUpdateVolume, ColPnCreated, ColPnLoaded, ColPnDescr, ColPnGeo2MapLoc, ColPnMap2GeoLoc,
        ColPnGeo2MapWGS, ColPnMap2GeoWGS, ColPnTestPoints, ColPnVertex, ColPnNtLoaded, ColPnNtDescr, ColPnNotes,
        ColChPalCount, ColPalDescr, ColPalType, ColPalID, ColPalEntry, ColPalMult, ColCHRLookup, ColLORLookup,
        ColRasterLoaded, ColRChTilesInfo, ColRUpTilesInfo, ColRUpdatedTiles, ColRChTilesData, ColRUpTilesData,
        ColLRasterLoaded, ColLRChTilesInfo, ColLRChTilesData, ColPnCoverage};
    for (int c : kOrder) table->addColumn(ChartColumnType(c), ChartColumnTableName(c).c_str());
}

// This is a smaller set than the chart table's. Only ColChartNumber, ColCatRecOff and
// ColChHdrLoaded are not in the chart table.
void AddCatalogueTableColumns(RecordTable* table) {
    static const int kOrder[] = {ColChartID, ColChartNumber, ColCatRecOff, ColCatChDescr, ColCatChVertex,
                                 ColCatChNM, ColCatPnDescr, ColCatPnVertex, ColCatCRC32RDF, ColCatCRC32CIF,
                                 ColChHdrLoaded, ColChDataPath, ColChDescr};
    for (int c : kOrder) table->addColumn(ChartColumnType(c), ChartColumnTableName(c).c_str());
}

}  // namespace rasterdb
