// Reading real Jet database files for the ADO layer: a connection whose data
// source is a Jet file (the text "Standard Jet DB" at offset 4) is served
// read-only from an in-memory SQLite copy of the file's user tables, made
// through mdbtools when the connection opens.  Queries then run on the copy
// with the layer's usual recordsets.
#pragma once

#include <string>

struct sqlite3;

namespace zl::ado_jet {

// True when the file starts like a Jet database.
bool IsJetFile(const std::string& nativePath);
// Copies every user table of the Jet file into db (an empty database).
// Column types keep their Jet meaning through their declared types; dates
// are the stored OLE date doubles.  False when the file cannot be read.
bool CopyJetTables(const std::string& nativePath, sqlite3* db);

}  // namespace zl::ado_jet
