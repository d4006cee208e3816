// What the roads over vector chart cells check alike before they open them.
#pragma once

#include <string>
#include <vector>

namespace host {

// Whether every cell named on the command line is there: a path (a name
// with a folder separator or a dot) must exist, as a cell file or a folder
// of cells; a bare name may name a registered chart database.  Each one
// that is not there is named on stderr: "the cell PATH does not exist".
bool CellsThere(const std::vector<std::string>& cells);

}  // namespace host
