// The chart engine stand-in: an in-process COM server (libChartEngine.so)
// whose database class (CLSID_GeoDatabase, interfaces/chartengine.h) reads
// S-57 cells through GDAL's S-57 driver and JSON fixture files.
//
// IGeoDatabase::Initialize(label) opens:
//   - a registered database: the folder named by value "Path" of the key
//     HKLM "SOFTWARE\Zelmar\VPF\Enum\<label>" (topic from its "TopicID");
//   - otherwise the label itself as a "|"-separated list of cell files
//     (*.000, updates *.001… beside them are applied), fixture files
//     (*.json) and folders (searched below for both).
// Cells that cannot be read are left out and listed by
// IGeoDatabaseLoadLog::get_LoadErrors; Initialize fails (E_FAIL) only when
// nothing could be opened.  IGeoDatabaseQuery::SetMetricsFilter with the
// view scale kNoViewScale (0) applies no SCAMIN or SCAMAX rule: a caller
// with its own scale rule (a presentation plug-in's) sees every object.
// Failure points for tests (platform/faults.h):
// "chartengine.initialize", ".read", ".query.create", ".query.metrics",
// ".query.semantics", ".query.variant", ".query.priority", ".query.open",
// ".query.next", ".query.datasets", ".object.project", ".object.cover" (the
// projected lines or area come with a zero box), ".object.relations",
// ".edge.users", ".boundaries", ".objects.iterate", ".objects.next",
// ".datasets.iterate", ".datasets.next", ".priority.create".
#pragma once

#include "interfaces/chartengine.h"

namespace chartengine {

inline constexpr ULONG kNoViewScale = 0;

// Makes a database object without the registry (tests, hosts that link the
// engine): as the class factory's CreateInstance.
HRESULT CreateGeoDatabase(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace chartengine
