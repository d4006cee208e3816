// The two ways a data set enters the engine: an S-57 cell read through
// GDAL's S-57 driver (updates applied, primitives and linkages returned),
// and a small JSON fixture for cases the real cells lack.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model.h"

namespace chartengine {

// Reads the cell at `path` (its update files beside it are applied).  Null
// with a reason in *error when the driver cannot open or read it.
std::shared_ptr<DataSetModel> ReadS57Cell(const std::string& path, std::string* error);

// Parses a fixture document (see fixture.cpp for the format).  Null with a
// reason in *error when it is malformed.  `path` names it in messages and
// becomes the data set's path.
std::shared_ptr<DataSetModel> ReadFixture(std::string_view json, const std::string& path, std::string* error);

// Reads a file and hands it to ReadFixture.
std::shared_ptr<DataSetModel> ReadFixtureFile(const std::string& path, std::string* error);

// Slave, master and peer links from the features' references, given as
// (referring feature index, referenced feature index, role: 1 master,
// 2 slave, 3 peer) pairs already resolved.
void LinkRelation(DataSetModel& ds, size_t from, size_t to, int role);

}  // namespace chartengine
