// The columns of the chart table (and of a volume's catalogue table, which
// uses a subset): names, in the reader's binding order, and the table types
// the engine gives them.  A column is found by "_col_" + name + "_".
#pragma once

#include <string>

namespace rasterdb {

enum ChartColumn {
    ColChartID, ColChartNumber, ColCatRecOff, ColCatChDescr, ColCatChVertex, ColCatChNM, ColCatPnDescr,
    ColCatPnVertex, ColCatCRC32RDF, ColCatCRC32CIF, ColChDescr, ColChLocate, ColChDataPath, ColChUpdatePath,
    ColUpdateCDIssue, ColChartVolume, ColUpdateVolume, ColChartReference, ColPnCreated, ColPnLoaded, ColPnDescr,
    ColPnGeo2MapLoc, ColPnMap2GeoLoc, ColPnGeo2MapWGS, ColPnMap2GeoWGS, ColPnTestPoints, ColPnVertex,
    ColPnNtLoaded, ColPnNtDescr, ColPnNotes, ColChPalCount, ColPalDescr, ColPalType, ColPalID, ColPalEntry,
    ColPalMult, ColCHRLookup, ColLORLookup, ColRasterLoaded, ColRChTilesInfo, ColRUpTilesInfo, ColRUpdatedTiles,
    ColRChTilesData, ColRUpTilesData, ColLRasterLoaded, ColLRChTilesInfo, ColLRChTilesData, ColChHdrLoaded,
    ColPnCoverage, ColumnCount
};

// The bare name ("ChartID").
const char* ChartColumnName(int column);
// The table name ("_col_ChartID_").
std::string ChartColumnTableName(int column);

}  // namespace rasterdb

namespace toolkit::base {
class RecordTable;
}  // namespace toolkit::base

namespace rasterdb {

// Table type of a column (base-library column type codes).
int ChartColumnType(int column);
// Adds the chart table's columns (every column but the catalogue-only
// ChartNumber, CatRecOff and ChHdrLoaded) in binding order.
void AddChartTableColumns(toolkit::base::RecordTable* table);
// Adds a volume's catalogue-table columns.
void AddCatalogueTableColumns(toolkit::base::RecordTable* table);

}  // namespace rasterdb
