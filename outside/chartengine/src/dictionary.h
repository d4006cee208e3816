// The S-57 object catalogue as the engine's dictionary: object classes
// (code, acronym, name, attributes, primitives), attributes (code, acronym,
// name, type) and the names of enumerated values.  Read once per process
// from GDAL's S-57 tables (s57objectclasses.csv, s57attributes.csv,
// s57expectedinput.csv), found through GDAL's data file search.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "interfaces/chartengine.h"

namespace chartengine {

struct ClassEntry {
    LONG code = 0;
    std::string acronym;
    std::string name;
    std::vector<LONG> attributes;  // codes, in the catalogue's order
    ULONG geometryMask = 0;        // bits (1 << egt)
};

struct AttributeEntry {
    LONG code = 0;
    std::string acronym;
    std::string name;
    GeoAttributeType type = GDB_ATTR_TEXT;
};

class Dictionary {
public:
    // The process-wide dictionary (loaded on first use; empty tables when
    // GDAL's files cannot be found).
    static const Dictionary& Get();

    const ClassEntry* Class(LONG code) const;
    const ClassEntry* ClassByAcronym(const std::string& acronym) const;  // exact, upper case
    const AttributeEntry* Attribute(LONG code) const;
    const AttributeEntry* AttributeByAcronym(const std::string& acronym) const;
    const std::string* ValueName(LONG attribute, LONG value) const;
    const std::vector<ClassEntry>& Classes() const { return classes_; }
    const std::vector<AttributeEntry>& Attributes() const { return attributes_; }

    // Fills the tables from CSV texts (tests and the loader).
    void Load(const std::string& classesCsv, const std::string& attributesCsv, const std::string& valuesCsv);

private:
    std::vector<ClassEntry> classes_;          // ascending code
    std::vector<AttributeEntry> attributes_;   // ascending code
    std::map<std::string, size_t> classByAcronym_, attributeByAcronym_;
    std::map<std::pair<LONG, LONG>, std::string> values_;
};

// Splits one CSV line (double quotes around fields, "" inside).
std::vector<std::string> SplitCsvLine(const std::string& line);

}  // namespace chartengine
