// A data set's identification and parameters (the S-57 DSID and DSPM
// records) and how they become the description record and the header.
#pragma once

#include <string>

#include "model.h"

namespace chartengine {

// Integers are -1 when the cell lacks them; dates "YYYYMMDD" or empty.
struct Identity {
    LONG expp = -1, intu = -1, edtn = -1, updn = -1, prsp = -1, prof = -1, agen = -1;
    LONG dstr = -1, aall = -1, nall = -1, nomr = -1, nogr = -1, noed = -1;
    LONG hdat = -1, vdat = -1, sdat = -1, cscl = -1, duni = -1, huni = -1, puni = -1, coun = -1, comf = -1, somf = -1;
    double sted = -1;
    std::string dsnm, uadt, isdt, psdn, pred, comt, paramComment, title;
};

// Fills name-derived fields (guid, names), the description record, the
// header VARIANTs, scale and level of `ds` from `id`.
void ApplyIdentity(DataSetModel& ds, const Identity& id);

// "YYYYMMDD" to a FILETIME / OLE date; false when it is no valid date.
bool ParseS57Date(const std::string& text, FILETIME* ft, DATE* date);

}  // namespace chartengine
