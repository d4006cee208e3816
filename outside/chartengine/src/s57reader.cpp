// Reading an S-57 cell through GDAL's S-57 driver.
//
// The driver is asked for primitives and linkages, so that lines and areas
// are assembled here from their edges (one chain per edge, with the edge's
// record number, orientation, masking and quality) rather than taken as
// GDAL's finished polygons; those serve only when a linkage cannot be
// followed.  Slaves come from LNAM_REFS with FFPT_RIND.  Nothing the file
// says is trusted for sizes: every list is read by the count GDAL reports.
#include <algorithm>
#include <charconv>
#include <limits>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "dictionary.h"
#include "geokit/geokit.h"
#include "identity.h"
#include "platform/faults.h"
#include "readers.h"

// GDAL after the platform headers: its TRUE and FALSE are macros.
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

namespace chartengine {
namespace {

// A node record's position, converted by ToNrm, and its QUAPOS quality; ReadNodes keys these by
// (record name, record id).
struct Node {
    GeoPoint p{};
    BYTE quality = 0;
};

// One entry of a feature's linkage to a primitive; the defaults stand wherever ReadLinkages finds
// a short list or an out-of-range ORNT, USAG or MASK value.
struct Linkage {
    int rcnm = 0;
    ULONG rcid = 0;
    int ornt = 1;  // 1 forward, 2 reverse
    int usag = 1;  // 1 exterior, 2 interior, 3 exterior on the data limit
    int mask = 2;  // 1 masked, 2 shown
};

// Owns the GDAL dataset handle and closes it when ReadS57Cell returns by any path after a
// successful open.
class Cell {
public:
    explicit Cell(GDALDatasetH ds) : ds_(ds) {}
    ~Cell() { GDALClose(ds_); }
    GDALDatasetH get() const { return ds_; }

private:
    GDALDatasetH ds_;
};

GeoPoint ToNrm(double lon, double lat) { return {deg2nrm(lon), deg2nrm(lat)}; }

// A decimal integer in [lo, hi] at the start of the text (blanks before it
// allowed); `fallback` for anything else, so no value of the file can
// overflow a conversion.  With `whole` the number must be all the text
// (trailing blanks allowed); without it a tail is left unread, as in a list
// value "4/1" (a seabed of layers: its first value is kept).
LONG ParseLong(std::string_view text, LONG lo, LONG hi, LONG fallback, bool whole = true) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Parsing into long long and checking [lo, hi] before narrowing sends all out-of-range text to
    // the fallback. With lo 0 and hi 0xFFFF, "70000" gives the fallback, " 12 " gives 12, and
    // "4/1" gives 4 only when whole is false.
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also fails on values beyond long long and on a leading plus sign, and both give
    // the fallback.
    if (ec != std::errc() || (whole && end != text.data() + text.size()) || v < lo || v > hi) return fallback;
    return LONG(v);
}

// Never a valid result where it is used, since those calls allow only values from 0 up.
constexpr LONG kNoNumber = -1;

int FieldIndex(OGRFeatureH f, const char* name) { return OGR_F_GetFieldIndex(f, name); }

// A missing or unset field gives dflt, so callers can tell absence apart from a value GDAL
// converts.
LONG GetInt(OGRFeatureH f, const char* name, LONG dflt = -1) {
    const int i = FieldIndex(f, name);
    if (i < 0 || !OGR_F_IsFieldSetAndNotNull(f, i)) return dflt;
    return OGR_F_GetFieldAsInteger(f, i);
}

std::string GetString(OGRFeatureH f, const char* name) {
    const int i = FieldIndex(f, name);
    if (i < 0 || !OGR_F_IsFieldSetAndNotNull(f, i)) return {};
    return OGR_F_GetFieldAsString(f, i);  // copied at once: the buffer is reused
}

std::vector<int> GetIntList(OGRFeatureH f, const char* name) {
    const int i = FieldIndex(f, name);
    if (i < 0 || !OGR_F_IsFieldSetAndNotNull(f, i)) return {};
    int n = 0;
    const int* v = OGR_F_GetFieldAsIntegerList(f, i, &n);
    // An absent field, or an empty or null list, gives an empty vector.
    return v && n > 0 ? std::vector<int>(v, v + n) : std::vector<int>{};
}

// Copies the null-terminated list; a null list gives an empty vector.
std::vector<std::string> GetStringList(OGRFeatureH f, int i) {
    std::vector<std::string> out;
    char** list = OGR_F_GetFieldAsStringList(f, i);
    for (int k = 0; list && list[k]; ++k) out.emplace_back(list[k]);
    return out;
}

// Only the first feature of the DSID layer is read; without that layer or feature, every field
// keeps Identity's defaults. Edition and update numbers are parsed from text, so a non-numeric or
// negative value becomes kNoNumber.
Identity ReadIdentity(GDALDatasetH ds) {
    Identity id;
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "DSID");
    if (!layer) return id;
    OGR_L_ResetReading(layer);
    OGRFeatureH f = OGR_L_GetNextFeature(layer);
    if (!f) return id;
    id.expp = GetInt(f, "DSID_EXPP");
    id.intu = GetInt(f, "DSID_INTU");
    id.dsnm = GetString(f, "DSID_DSNM");
    id.edtn = ParseLong(GetString(f, "DSID_EDTN"), 0, std::numeric_limits<LONG>::max(), kNoNumber);
    id.updn = ParseLong(GetString(f, "DSID_UPDN"), 0, std::numeric_limits<LONG>::max(), kNoNumber);
    id.uadt = GetString(f, "DSID_UADT");
    id.isdt = GetString(f, "DSID_ISDT");
    const int sted = FieldIndex(f, "DSID_STED");
    // STED is set only when present and otherwise keeps Identity's default.
    if (sted >= 0 && OGR_F_IsFieldSetAndNotNull(f, sted)) id.sted = OGR_F_GetFieldAsDouble(f, sted);
    id.prsp = GetInt(f, "DSID_PRSP");
    id.psdn = GetString(f, "DSID_PSDN");
    id.pred = GetString(f, "DSID_PRED");
    id.prof = GetInt(f, "DSID_PROF");
    id.agen = GetInt(f, "DSID_AGEN");
    id.comt = GetString(f, "DSID_COMT");
    id.dstr = GetInt(f, "DSSI_DSTR");
    id.aall = GetInt(f, "DSSI_AALL");
    id.nall = GetInt(f, "DSSI_NALL");
    id.nomr = GetInt(f, "DSSI_NOMR");
    id.nogr = GetInt(f, "DSSI_NOGR");
    id.noed = GetInt(f, "DSSI_NOED");
    id.hdat = GetInt(f, "DSPM_HDAT");
    id.vdat = GetInt(f, "DSPM_VDAT");
    id.sdat = GetInt(f, "DSPM_SDAT");
    id.cscl = GetInt(f, "DSPM_CSCL");
    id.duni = GetInt(f, "DSPM_DUNI");
    id.huni = GetInt(f, "DSPM_HUNI");
    id.puni = GetInt(f, "DSPM_PUNI");
    id.coun = GetInt(f, "DSPM_COUN");
    id.comf = GetInt(f, "DSPM_COMF");
    id.somf = GetInt(f, "DSPM_SOMF");
    id.paramComment = GetString(f, "DSPM_COMT");
    OGR_F_Destroy(f);
    return id;
}

// Keying by (rcnm, rcid) keeps isolated and connected nodes apart when they share a record id. A
// later node with the same key replaces the earlier one, and nodes without a point are skipped.
void ReadNodes(GDALDatasetH ds, const char* layerName, int rcnm, std::map<std::pair<int, ULONG>, Node>& nodes) {
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, layerName);
    if (!layer) return;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        if (g && OGR_G_GetPointCount(g) > 0) {
            Node n;
            n.p = ToNrm(OGR_G_GetX(g, 0), OGR_G_GetY(g, 0));
            // A missing QUAPOS reads as 0, and a negative one is clamped to 0.
            n.quality = BYTE(std::max<LONG>(GetInt(f, "QUAPOS", 0), 0));
            nodes[{rcnm, ULONG(GetInt(f, "RCID", 0))}] = n;
        }
        OGR_F_Destroy(f);
    }
}

// Edges with their end nodes: GDAL's edge geometry holds only the interior vertices.
void ReadEdges(GDALDatasetH ds, const std::map<std::pair<int, ULONG>, Node>& nodes, std::vector<Edge>& edges) {
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "Edge");
    if (!layer) return;
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        Edge e;
        e.rcid = ULONG(GetInt(f, "RCID", 0));
        e.quality = BYTE(std::max<LONG>(GetInt(f, "QUAPOS", 0), 0));
        auto start = nodes.find({GetInt(f, "NAME_RCNM_0", 120), ULONG(GetInt(f, "NAME_RCID_0", 0))});
        auto end = nodes.find({GetInt(f, "NAME_RCNM_1", 120), ULONG(GetInt(f, "NAME_RCID_1", 0))});
        // An edge with three interior vertices ends up with five points: start node, the three
        // vertices, end node.
        if (start != nodes.end()) e.points.push_back(start->second.p);
        if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
            const int n = OGR_G_GetPointCount(g);
            for (int k = 0; k < n; ++k) e.points.push_back(ToNrm(OGR_G_GetX(g, k), OGR_G_GetY(g, k)));
        }
        if (end != nodes.end()) e.points.push_back(end->second.p);
        // Edges without both end nodes are dropped, so every kept edge starts and ends on a node
        // position it shares with its neighbours.
        if (start != nodes.end() && end != nodes.end() && e.points.size() >= 2) edges.push_back(std::move(e));
        OGR_F_Destroy(f);
    }
    // FindEdge uses a binary search, which needs this order.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rcid < b.rcid; });
}

// Entries are paired by position across the lists and stop at the shorter of NAME_RCNM and
// NAME_RCID; shorter ORNT, USAG or MASK lists leave Linkage's defaults for the rest.
std::vector<Linkage> ReadLinkages(OGRFeatureH f) {
    const auto rcnm = GetIntList(f, "NAME_RCNM"), rcid = GetIntList(f, "NAME_RCID");
    const auto ornt = GetIntList(f, "ORNT"), usag = GetIntList(f, "USAG"), mask = GetIntList(f, "MASK");
    std::vector<Linkage> out;
    for (size_t i = 0; i < std::min(rcnm.size(), rcid.size()); ++i) {
        Linkage l;
        l.rcnm = rcnm[i];
        l.rcid = ULONG(rcid[i]);
        // Only 2 reverses and only 1 masks; any other value keeps forward and shown.
        if (i < ornt.size() && ornt[i] == 2) l.ornt = 2;
        if (i < usag.size() && usag[i] >= 1 && usag[i] <= 3) l.usag = usag[i];
        if (i < mask.size() && mask[i] == 1) l.mask = 1;
        out.push_back(l);
    }
    return out;
}

// Returns the first edge with the record id, or null when no edge has it.
const Edge* FindEdge(const std::vector<Edge>& edges, ULONG rcid) {
    auto it = std::lower_bound(edges.begin(), edges.end(), rcid, [](const Edge& e, ULONG r) { return e.rcid < r; });
    return it != edges.end() && it->rcid == rcid ? &*it : nullptr;
}

// Exact equality is enough because neighbouring edges take a shared end from the same node entry.
bool Same(const GeoPoint& a, const GeoPoint& b) { return a.La == b.La && a.Fi == b.Fi; }

// The chains tested here come from kept edges, which hold at least two points each, so front and
// back exist.
bool Closed(const Part& p) {
    return !p.chains.empty() && Same(p.chains.front().points.front(), p.chains.back().points.back());
}

// Rings of an area: edges joined by their nodes, in the listed order where
// it connects; where it does not (damaged cells), the first unused edge
// that continues the ring, turned round when needed.
void AssembleRings(std::vector<Chain> chains, std::vector<Part>& parts) {
    // Each chain joins at most one ring.
    std::vector<bool> used(chains.size(), false);
    for (size_t first = 0; first < chains.size(); ++first) {
        if (used[first]) continue;
        used[first] = true;
        Part ring;
        ring.chains.push_back(std::move(chains[first]));
        size_t last = first;
        while (!Closed(ring)) {
            const GeoPoint end = ring.chains.back().points.back();
            size_t next = chains.size();
            bool reverse = false;
            // The listed next chain wins only when it starts where the ring ends; a chain that
            // ends there is taken reversed only during the search. With A p to q, B r to q and C r
            // to p, the search finds B and reverses it to q to r, then C follows as the listed
            // successor and closes the ring at p.
            if (last + 1 < chains.size() && !used[last + 1] && Same(chains[last + 1].points.front(), end)) {
                next = last + 1;
            } else {
                for (size_t k = 0; k < chains.size() && next == chains.size(); ++k) {
                    if (used[k]) continue;
                    if (Same(chains[k].points.front(), end)) next = k;
                    else if (Same(chains[k].points.back(), end)) next = k, reverse = true;
                }
            }
            if (next == chains.size()) break;  // left open: the fill closes it
            used[next] = true;
            if (reverse) std::reverse(chains[next].points.begin(), chains[next].points.end());
            ring.chains.push_back(std::move(chains[next]));
            last = next;
        }
        parts.push_back(std::move(ring));
    }
}

// Lines and areas from their edges; false when an edge is missing.
bool AssembleFromEdges(const std::vector<Linkage>& links, const std::vector<Edge>& edges, bool area,
                       std::vector<Part>& parts) {
    parts.clear();
    std::vector<Chain> chains;
    for (const Linkage& l : links) {
        // A linkage to anything but an edge, or to an edge ReadEdges dropped, gives false, and
        // SetGeometry then falls back to GDAL's geometry.
        if (l.rcnm != GDB_RCNM_EDGE) return false;
        const Edge* e = FindEdge(edges, l.rcid);
        if (!e) return false;
        Chain c;
        c.points = e->points;
        // ORNT 2 reverses a copy, so the shared edge in ds->edges keeps its stored direction.
        if (l.ornt == 2) std::reverse(c.points.begin(), c.points.end());
        c.edge = e->rcid;
        c.quality = e->quality;
        // Every chain carries TMM_CHAIN_SHARED_EDGE; masked chains and those on the data limit
        // (USAG 3) also get GDB_CHAIN_NOT_BOUNDARY.
        c.flags = TMM_CHAIN_SHARED_EDGE | ((l.mask == 1 || l.usag == 3) ? GDB_CHAIN_NOT_BOUNDARY : 0);
        chains.push_back(std::move(c));
    }
    if (area) {
        AssembleRings(std::move(chains), parts);
    } else {
        // Consecutive chains that meet share one part, and a gap starts a new part: edges a to b,
        // b to c and d to e give the two parts a-b-c and d-e.
        for (Chain& c : chains) {
            if (parts.empty() || !Same(parts.back().chains.back().points.back(), c.points.front()))
                parts.emplace_back();
            parts.back().chains.push_back(std::move(c));
        }
    }
    // An empty linkage list gives no parts and so also false.
    return !parts.empty();
}

// GDAL's own geometry as parts of one chain each (no edge identity).
void AssembleFromGeometry(OGRGeometryH g, std::vector<Part>& parts) {
    // Recurses through collections; each leaf with points becomes a part of one chain, so a
    // polygon gives one part per ring and a multi-line gives one part per line.
    if (!g) return;
    const int count = OGR_G_GetGeometryCount(g);
    if (count == 0) {
        const int n = OGR_G_GetPointCount(g);
        if (n < 1) return;
        Chain c;
        for (int k = 0; k < n; ++k) c.points.push_back(ToNrm(OGR_G_GetX(g, k), OGR_G_GetY(g, k)));
        parts.push_back(Part{{std::move(c)}});
        return;
    }
    for (int i = 0; i < count; ++i) AssembleFromGeometry(OGR_G_GetGeometryRef(g, i), parts);
}

// The dictionary's type decides how the field is read, not GDAL's field type, except that a list
// arrives either as a string list or as one comma-separated string. Each list item keeps its
// leading number in [0, 0xFFFF] and items without one are dropped, so "4/1,x,70000" yields just 4.
void ReadAttribute(OGRFeatureH f, int i, const AttributeEntry& a, std::vector<AttributeValue>& out) {
    // Unset or null fields add no value at all.
    if (!OGR_F_IsFieldSetAndNotNull(f, i)) return;
    AttributeValue v;
    v.code = a.code;
    v.type = a.type;
    OGRFieldDefnH def = OGR_F_GetFieldDefnRef(f, i);
    const OGRFieldType ft = OGR_Fld_GetType(def);
    switch (a.type) {
        case GDB_ATTR_ENUM:
        case GDB_ATTR_INTEGER:
            v.integer = OGR_F_GetFieldAsInteger(f, i);
            break;
        case GDB_ATTR_FLOAT:
            v.real = OGR_F_GetFieldAsDouble(f, i);
            break;
        case GDB_ATTR_LIST: {
            std::vector<std::string> items;
            if (ft == OFTStringList) {
                items = GetStringList(f, i);
            } else {
                std::string s = OGR_F_GetFieldAsString(f, i);
                char** tokens = CSLTokenizeString2(s.c_str(), ",", 0);
                for (int k = 0; tokens && tokens[k]; ++k) items.emplace_back(tokens[k]);
                CSLDestroy(tokens);
            }
            for (const std::string& s : items) {
                const LONG value = ParseLong(s, 0, 0xFFFF, kNoNumber, /*whole=*/false);
                if (value != kNoNumber) v.list.push_back(WORD(value));
            }
            break;
        }
        case GDB_ATTR_TEXT:
            v.text = OGR_F_GetFieldAsString(f, i);
            break;
    }
    out.push_back(std::move(v));
}

// References of one feature, kept until every feature is read. feature is its position in read
// order, an index into rcids, and lnams and roles run in parallel.
struct PendingRefs {
    size_t feature;
    std::vector<std::string> lnams;
    std::vector<int> roles;
};

// These layers are read apart from the feature loop or not at all, and ReadS57Cell skips them when
// it collects features.
bool IsPrimitiveLayer(const char* name) {
    return !std::strcmp(name, "DSID") || !std::strcmp(name, "IsolatedNode") || !std::strcmp(name, "ConnectedNode") ||
           !std::strcmp(name, "Edge") || !std::strcmp(name, "Face");
}

void SetGeometry(Feature& feat, OGRFeatureH f, const std::vector<Edge>& edges,
                 const std::map<std::pair<int, ULONG>, Node>& nodes) {
    // A missing PRIM reads as 255, which matches no branch, so the feature's geometry stays unset.
    const LONG prim = GetInt(f, "PRIM", 255);
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    const std::vector<Linkage> links = ReadLinkages(f);
    if (prim == 1 && g) {
        const OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
        // With SPLIT_MULTIPOINT off, a multipoint stays one feature, and its points keep their
        // depth as Z.
        if (t == wkbMultiPoint) {
            feat.metricsType = egt3DPoints;
            for (int k = 0; k < OGR_G_GetGeometryCount(g); ++k) {
                OGRGeometryH p = OGR_G_GetGeometryRef(g, k);
                feat.points3d.push_back({ToNrm(OGR_G_GetX(p, 0), OGR_G_GetY(p, 0)), OGR_G_GetZ(p, 0)});
            }
        } else if (OGR_G_GetPointCount(g) > 0) {
            feat.metricsType = egtPoint;
            feat.point = ToNrm(OGR_G_GetX(g, 0), OGR_G_GetY(g, 0));
            if (!links.empty()) {
                // The point's quality comes from the node its first linkage names; without a match
                // it keeps the default.
                auto it = nodes.find({links[0].rcnm, links[0].rcid});
                if (it != nodes.end()) feat.pointQuality = it->second.quality;
            }
        }
    } else if (prim == 2 || prim == 3) {
        feat.metricsType = prim == 2 ? egtLines : egtAreas;
        if (!AssembleFromEdges(links, edges, prim == 3, feat.parts)) {
            feat.parts.clear();  // a linkage that cannot be followed: GDAL's own geometry instead
            AssembleFromGeometry(g, feat.parts);
        }
    }
}

// Record fields give the feature's identity, and every field whose name the dictionary knows as an
// attribute acronym becomes an attribute, in field order.
Feature ReadFeature(OGRFeatureH f, const std::vector<Edge>& edges,
                    const std::map<std::pair<int, ULONG>, Node>& nodes) {
    Feature feat;
    feat.rcid = ULONG(GetInt(f, "RCID", 0));
    feat.classCode = GetInt(f, "OBJL", 0);
    feat.version = GetInt(f, "RVER", 1);
    feat.agency = WORD(GetInt(f, "AGEN", 0));
    feat.fidn = ULONG(GetInt(f, "FIDN", 0));
    feat.fids = WORD(GetInt(f, "FIDS", 0));
    // Any record version above 1 marks the feature modified.
    if (feat.version > 1) feat.flags |= GDB_OBJFLAG_MODIFIED;
    SetGeometry(feat, f, edges, nodes);
    const Dictionary& dict = Dictionary::Get();
    const int n = OGR_F_GetFieldCount(f);
    for (int i = 0; i < n; ++i) {
        const char* name = OGR_Fld_GetNameRef(OGR_F_GetFieldDefnRef(f, i));
        if (const AttributeEntry* a = dict.AttributeByAcronym(name)) ReadAttribute(f, i, *a, feat.attributes);
    }
    return feat;
}

// Sixteen upper-case hex digits, 4 for agency, 8 for FIDN and 4 for FIDS, so agency 0x12, FIDN
// 0x3456 and FIDS 7 give "0012000034560007"; the seventeenth byte holds the terminator.
std::string Lnam(const Feature& f) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%04X%08X%04X", unsigned(f.agency), unsigned(f.fidn), unsigned(f.fids));
    return buf;
}

// Builds an LNAM-to-index map, where a later duplicate LNAM wins, and finds each referring feature
// by record id. It then links that feature to every referenced LNAM it finds, skipping
// self-references and unknown names; a role missing from FFPT_RIND counts as 2.
void ResolveReferences(DataSetModel& ds, const std::vector<PendingRefs>& pending, const std::vector<ULONG>& rcids) {
    std::map<std::string, size_t> byLnam;
    for (size_t i = 0; i < ds.features.size(); ++i) byLnam[Lnam(ds.features[i])] = i;
    for (const PendingRefs& p : pending) {
        const Feature* from = ds.FindFeature(rcids[p.feature]);
        if (!from) continue;
        const size_t fromIndex = ds.FeatureIndex(from);
        for (size_t k = 0; k < p.lnams.size(); ++k) {
            auto it = byLnam.find(p.lnams[k]);
            if (it == byLnam.end() || it->second == fromIndex) continue;
            LinkRelation(ds, fromIndex, it->second, k < p.roles.size() ? p.roles[k] : 2);
        }
    }
}

// Counts consecutive update files .001, .002 and so on beside the cell, stopping at the first gap
// or after .999: with .001, .002 and .004 present it returns 2. An error from exists counts as
// absence.
int CountUpdates(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path base(path);
    int n = 0;
    for (int k = 1; k < 1000; ++k) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03d", k);
        fs::path u = base;
        u.replace_extension(ext);
        std::error_code ec;
        if (!fs::exists(u, ec)) break;
        ++n;
    }
    return n;
}

}  // namespace

// Records both directions of a link: role 1 makes to a master of from, 3 makes the two peers, and
// any other role makes to a slave of from. A link already present is not added again.
void LinkRelation(DataSetModel& ds, size_t from, size_t to, int role) {
    auto add = [](std::vector<size_t>& v, size_t i) {
        if (std::find(v.begin(), v.end(), i) == v.end()) v.push_back(i);
    };
    Feature& a = ds.features[from];
    Feature& b = ds.features[to];
    if (role == 1) {
        add(a.masters, to);
        add(b.slaves, from);
    } else if (role == 3) {
        add(a.peers, to);
        add(b.peers, from);
    } else {
        add(a.slaves, to);
        add(b.masters, from);
    }
}

std::shared_ptr<DataSetModel> ReadS57Cell(const std::string& path, std::string* error) {
    // Fault injection fails the read before GDAL is touched.
    if (auto hr = zl::faults::Check("chartengine.read")) {
        if (error) *error = "injected read failure";
        return nullptr;
    }
    // GDAL's driver manager is made once per process: registering again
    // while another thread opens a cell races inside GDAL.
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    // Texts arrive in UTF-8 whatever the cell's lexical level (the model keeps UTF-8).
    const char* options[] = {"UPDATES=APPLY", "RETURN_PRIMITIVES=ON", "RETURN_LINKAGES=ON", "LNAM_REFS=ON",
                             "SPLIT_MULTIPOINT=OFF", "ADD_SOUNDG_DEPTH=OFF", "RECODE_BY_DSSI=ON", nullptr};
    const char* drivers[] = {"S57", nullptr};
    // Resetting first ties the message read after GDALOpenEx to this open; the quiet handler stops
    // GDAL from printing while its last error stays readable here.
    CPLErrorReset();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH h = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr);
    std::string message = CPLGetLastErrorMsg();
    if (!h) {
        // The handler is popped on every return path after the push.
        CPLPopErrorHandler();
        if (error) *error = message.empty() ? "GDAL's S-57 driver cannot open it" : message;
        return nullptr;
    }
    Cell cell(h);
    auto ds = std::make_shared<DataSetModel>();
    ds->path = path;
    ds->fileName = std::filesystem::path(path).filename().string();
    // Counted from the update files beside the cell.
    ds->updatesApplied = CountUpdates(path);
    std::map<std::pair<int, ULONG>, Node> nodes;
    // Nodes and edges are read before any feature because SetGeometry resolves linkages against
    // them.
    ReadNodes(h, "IsolatedNode", GDB_RCNM_NODE_ISOLATED, nodes);
    ReadNodes(h, "ConnectedNode", GDB_RCNM_NODE_CONNECTED, nodes);
    ReadEdges(h, nodes, ds->edges);
    std::vector<PendingRefs> pending;
    std::vector<ULONG> rcids;
    for (int li = 0; li < GDALDatasetGetLayerCount(h); ++li) {
        OGRLayerH layer = GDALDatasetGetLayer(h, li);
        if (IsPrimitiveLayer(OGR_L_GetName(layer))) continue;
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            ds->features.push_back(ReadFeature(f, ds->edges, nodes));
            // rcids mirrors features in read order, so a PendingRefs entry can name its feature by
            // position.
            rcids.push_back(ds->features.back().rcid);
            const int li2 = FieldIndex(f, "LNAM_REFS");
            if (li2 >= 0 && OGR_F_IsFieldSetAndNotNull(f, li2))
                pending.push_back({rcids.size() - 1, GetStringList(f, li2), GetIntList(f, "FFPT_RIND")});
            OGR_F_Destroy(f);
        }
    }
    // Errors raised while reading are fatal only when no feature was read; otherwise the cell is
    // returned with what was read.
    message = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
    CPLPopErrorHandler();
    if (!message.empty() && ds->features.empty()) {
        if (error) *error = message;
        return nullptr;
    }
    ApplyIdentity(*ds, ReadIdentity(h));
    ds->picturesFolders.push_back(std::filesystem::path(path).parent_path().string());
    ds->Finish();
    // Runs after Finish and finds each referring feature by record id through ds->FindFeature.
    ResolveReferences(*ds, pending, rcids);
    return ds;
}

}  // namespace chartengine
