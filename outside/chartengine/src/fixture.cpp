// Fixture data sets: small JSON documents for cases the real cells lack
// (links between objects, engine attributes, exact shapes for scenario
// tests).  The format:
//
//   { "name": "FIX00001",            data set name (up to 8 characters)
//     "scale": 22000, "intu": 5,     compilation scale, intended usage
//     "edition": 1, "update": 0, "issue": "20240101", "agency": 550,
//     "topic": "{4C0D7C80-BE95-11D2-8D71-008048C219D3}",   optional
//     "edges": [ {"id": 1, "points": [[lon, lat], ...], "quality": 4}, ... ],
//     "objects": [
//       { "id": 7, "class": "OBSTRN" (or its code),
//         one geometry:  "point": [lon, lat]
//                        "soundings": [[lon, lat, depth], ...]
//                        "line": [[[lon, lat], ...], ...]     polylines
//                        "area": [[[lon, lat], ...], ...]     rings
//                        "line_edges" / "area_edges": [[edge id, ...], ...]
//                            (a negative id runs the edge backwards)
//         "masked": [edge id, ...]   edges that are no boundary of it
//         "attributes": {"VALSOU": 3.5, "COLOUR": [1, 3], "OBJNAM": "x", "32000": 12},
//         "slaves": [id, ...], "peers": [id, ...], "flags": 256,
//         "lnam": [agency, fidn, fids] } ] }
//
// Degrees throughout.  Every value is checked: a wrong type, a coordinate
// outside its range, an unknown class or a dangling reference makes the
// whole document fail with a message naming the place.
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "dictionary.h"
#include "geokit/geokit.h"
#include "identity.h"
#include "platform/guid.h"
#include "platform/owners.h"
#include "readers.h"

namespace chartengine {
namespace {

using json = nlohmann::json;

// A type of its own, so ReadFixture can catch validation failures apart from other exceptions.
struct FixtureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every reader below calls this. The first bad value aborts the whole document.
[[noreturn]] void Fail(const std::string& what) { throw FixtureError(what); }

// Accepts JSON integers and floats but not numeric strings such as "3".
double Number(const json& v, const char* what) {
    if (!v.is_number()) Fail(std::string(what) + ": a number is expected");
    const double d = v.get<double>();
    if (!std::isfinite(d)) Fail(std::string(what) + ": not finite");
    return d;
}

// The range is inclusive and fractions are rejected: 3.0 passes, 3.5 fails. The limits are
// doubles, so an unsigned 32-bit bound can be expressed.
LONG Integer(const json& v, const char* what, double lo, double hi) {
    const double d = Number(v, what);
    if (d < lo || d > hi || d != std::floor(d)) Fail(std::string(what) + ": an integer in range is expected");
    return LONG(d);
}

// Longitude comes first. Extra elements are ignored, which is how a sounding's third value reaches
// it. The degrees are converted with deg2nrm.
GeoPoint Position(const json& v) {
    if (!v.is_array() || v.size() < 2) Fail("a position is [lon, lat]");
    const double lon = Number(v[0], "longitude"), lat = Number(v[1], "latitude");
    if (lon < -180 || lon > 180 || lat < -90 || lat > 90) Fail("a position lies outside the globe");
    return {deg2nrm(lon), deg2nrm(lat)};
}

// An empty list gives an empty vector. Callers check the count they need.
std::vector<GeoPoint> Positions(const json& v) {
    if (!v.is_array()) Fail("a point list is expected");
    std::vector<GeoPoint> out;
    for (const json& p : v) out.push_back(Position(p));
    return out;
}

// An acronym is resolved exactly through the dictionary. A numeric code is only range-checked, not
// looked up.
LONG ClassCode(const json& v) {
    if (v.is_string()) {
        const ClassEntry* c = Dictionary::Get().ClassByAcronym(v.get<std::string>());
        if (!c) Fail("unknown object class " + v.get<std::string>());
        return c->code;
    }
    return Integer(v, "class", 1, 65535);
}

// The key is an attribute acronym or a decimal code. With a code, *end must reach the terminator,
// so "12x" and an empty key fail. The type comes from the dictionary entry when there is one.
// Example: "32000": 12 with no catalogue entry gives code 32000, inferred as an integer.
AttributeValue Attribute(const std::string& key, const json& v) {
    AttributeValue a;
    const Dictionary& dict = Dictionary::Get();
    const AttributeEntry* entry = dict.AttributeByAcronym(key);
    if (!entry) {
        char* end = nullptr;
        const long code = std::strtol(key.c_str(), &end, 10);
        if (!end || *end || code <= 0 || code > 65535) Fail("unknown attribute " + key);
        a.code = LONG(code);
        entry = dict.Attribute(a.code);
    } else {
        a.code = entry->code;
    }
    if (entry) {
        a.type = entry->type;
    } else {
        // The type is inferred from the JSON value. Note that nlohmann reads 3.0 as a float, not
        // an integer. Booleans, null and objects fall to float, and Number then rejects them.
        a.type = v.is_string() ? GDB_ATTR_TEXT
                 : v.is_array() ? GDB_ATTR_LIST
                 : v.is_number_integer() ? GDB_ATTR_INTEGER
                                         : GDB_ATTR_FLOAT;
    }
    // Each branch enforces its type. Enumerations and each list element must lie in 0..65535, and
    // list elements are stored as WORD.
    switch (a.type) {
        case GDB_ATTR_ENUM: a.integer = Integer(v, key.c_str(), 0, 65535); break;
        case GDB_ATTR_INTEGER: a.integer = Integer(v, key.c_str(), -2147483648.0, 2147483647.0); break;
        case GDB_ATTR_FLOAT: a.real = Number(v, key.c_str()); break;
        case GDB_ATTR_LIST:
            if (!v.is_array()) Fail(key + ": a list is expected");
            for (const json& e : v) a.list.push_back(WORD(Integer(e, key.c_str(), 0, 65535)));
            break;
        case GDB_ATTR_TEXT:
            if (!v.is_string()) Fail(key + ": a text is expected");
            a.text = v.get<std::string>();
            break;
    }
    return a;
}

// Each inner list becomes a part holding a single chain of points, with no edge id.
std::vector<Part> PartsFromPoints(const json& v) {
    if (!v.is_array()) Fail("a list of point lists is expected");
    std::vector<Part> parts;
    for (const json& ring : v) {
        Chain c;
        c.points = Positions(ring);
        if (c.points.empty()) Fail("an empty polyline or ring");
        parts.push_back(Part{{std::move(c)}});
    }
    return parts;
}

// Each inner list becomes one part, with one chain per edge in the order given. FindEdge
// binary-searches, so it relies on ReadEdges having sorted ds.edges before any object is read.
std::vector<Part> PartsFromEdges(const json& v, const DataSetModel& ds, const json& masked) {
    if (!v.is_array()) Fail("a list of edge lists is expected");
    std::vector<Part> parts;
    for (const json& list : v) {
        if (!list.is_array() || list.empty()) Fail("an edge list is expected");
        Part part;
        for (const json& id : list) {
            // The range starts at -2147483647, so negating the id cannot overflow.
            const LONG signedId = Integer(id, "edge", -2147483647.0, 2147483647.0);
            const ULONG rcid = ULONG(signedId < 0 ? -signedId : signedId);
            const Edge* e = ds.FindEdge(rcid);
            if (!e) Fail("unknown edge " + std::to_string(rcid));
            Chain c;
            c.points = e->points;
            // Only the copied points are reversed. The shared edge keeps its own direction.
            if (signedId < 0) std::reverse(c.points.begin(), c.points.end());
            c.edge = rcid;
            c.quality = e->quality;
            if (masked.is_array())
                for (const json& m : masked)
                    if (m.is_number() && ULONG(std::abs(m.get<double>())) == rcid) c.flags |= GDB_CHAIN_NOT_BOUNDARY;
            part.chains.push_back(std::move(c));
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// The first key found decides, in this order: point, soundings, line/area, then edge lists. "line"
// wins over "area". An object with none of these keys keeps its default geometry type.
void ReadGeometry(const json& o, const DataSetModel& ds, Feature& f) {
    if (o.contains("point")) {
        f.metricsType = egtPoint;
        f.point = Position(o["point"]);
    } else if (o.contains("soundings")) {
        f.metricsType = egt3DPoints;
        const json& s = o["soundings"];
        if (!s.is_array()) Fail("soundings: a list is expected");
        for (const json& p : s) {
            if (!p.is_array() || p.size() < 3) Fail("a sounding is [lon, lat, depth]");
            f.points3d.push_back({Position(p), Number(p[2], "depth")});
        }
    } else if (o.contains("line") || o.contains("area")) {
        f.metricsType = o.contains("line") ? egtLines : egtAreas;
        f.parts = PartsFromPoints(o.contains("line") ? o["line"] : o["area"]);
    } else if (o.contains("line_edges") || o.contains("area_edges")) {
        f.metricsType = o.contains("line_edges") ? egtLines : egtAreas;
        // A null value, so PartsFromEdges marks no chain as masked.
        const json none;
        f.parts = PartsFromEdges(o.contains("line_edges") ? o["line_edges"] : o["area_edges"], ds,
                                 o.contains("masked") ? o["masked"] : none);
    }
}

// id and class are required. Without lnam, the long name defaults to agency 550, fidn equal to the
// id, and fids 1.
Feature ReadObject(const json& o, const DataSetModel& ds) {
    if (!o.is_object()) Fail("an object is expected");
    Feature f;
    if (!o.contains("id")) Fail("an object without id");
    f.rcid = ULONG(Integer(o["id"], "id", 1, 4294967295.0));
    if (!o.contains("class")) Fail("an object without class");
    f.classCode = ClassCode(o["class"]);
    ReadGeometry(o, ds, f);
    if (o.contains("attributes")) {
        if (!o["attributes"].is_object()) Fail("attributes: an object is expected");
        // Attributes are stored in the order nlohmann iterates them. Finish later sorts them by
        // code.
        for (auto it = o["attributes"].begin(); it != o["attributes"].end(); ++it)
            f.attributes.push_back(Attribute(it.key(), it.value()));
    }
    if (o.contains("flags")) f.flags = ULONG(Integer(o["flags"], "flags", 0, 4294967295.0));
    f.agency = 550;
    f.fidn = f.rcid;
    f.fids = 1;
    if (o.contains("lnam")) {
        const json& l = o["lnam"];
        if (!l.is_array() || l.size() != 3) Fail("lnam is [agency, fidn, fids]");
        f.agency = WORD(Integer(l[0], "agency", 0, 65535));
        f.fidn = ULONG(Integer(l[1], "fidn", 0, 4294967295.0));
        f.fids = WORD(Integer(l[2], "fids", 0, 65535));
    }
    return f;
}

// Edges are sorted by rcid so FindEdge can search them. Sorting also puts duplicates side by side,
// where the check below finds them. This must run before the objects are read.
void ReadEdges(const json& doc, DataSetModel& ds) {
    if (!doc.contains("edges")) return;
    if (!doc["edges"].is_array()) Fail("edges: a list is expected");
    for (const json& e : doc["edges"]) {
        if (!e.is_object() || !e.contains("id") || !e.contains("points")) Fail("an edge is {id, points}");
        Edge edge;
        edge.rcid = ULONG(Integer(e["id"], "edge id", 1, 4294967295.0));
        edge.points = Positions(e["points"]);
        if (edge.points.size() < 2) Fail("an edge needs two points");
        if (e.contains("quality")) edge.quality = BYTE(Integer(e["quality"], "quality", 0, 255));
        ds.edges.push_back(std::move(edge));
    }
    std::sort(ds.edges.begin(), ds.edges.end(), [](const Edge& a, const Edge& b) { return a.rcid < b.rcid; });
    for (size_t i = 1; i < ds.edges.size(); ++i)
        if (ds.edges[i].rcid == ds.edges[i - 1].rcid) Fail("edge " + std::to_string(ds.edges[i].rcid) + " twice");
}

// A name with no dot gets ".000", so "FIX00001" becomes "FIX00001.000". Numeric keys that are
// absent stay -1, and ApplyIdentity treats -1 as missing.
Identity ReadIdentity(const json& doc) {
    Identity id;
    if (!doc.contains("name") || !doc["name"].is_string()) Fail("the data set needs a name");
    id.dsnm = doc["name"].get<std::string>();
    if (id.dsnm.empty() || id.dsnm.size() > 12) Fail("a name of 1 to 12 characters is expected");
    if (id.dsnm.find('.') == std::string::npos) id.dsnm += ".000";
    auto number = [&](const char* key, LONG& out, double hi) {
        if (doc.contains(key)) out = Integer(doc[key], key, 0, hi);
    };
    number("scale", id.cscl, 2147483647.0);
    number("intu", id.intu, 255);
    number("edition", id.edtn, 65535);
    number("update", id.updn, 65535);
    number("agency", id.agen, 65535);
    number("vdat", id.vdat, 255);
    number("sdat", id.sdat, 255);
    if (doc.contains("issue")) {
        if (!doc["issue"].is_string()) Fail("issue: a date text is expected");
        // The issue text also serves as the update application date.
        id.isdt = id.uadt = doc["issue"].get<std::string>();
    }
    // A title that is not a string is ignored silently.
    if (doc.contains("title") && doc["title"].is_string()) id.title = doc["title"].get<std::string>();
    return id;
}

// Runs after Finish: FindFeature binary-searches the sorted features, and FeatureIndex needs their
// final positions. Each id was already checked by ReadObject. Links to self are skipped. Slaves
// pass 2 to LinkRelation and peers pass 3.
void ReadLinks(const json& objects, DataSetModel& ds) {
    for (const json& o : objects) {
        const Feature* from = ds.FindFeature(ULONG(o["id"].get<double>()));
        for (const char* key : {"slaves", "peers"}) {
            if (!o.contains(key)) continue;
            if (!o[key].is_array()) Fail(std::string(key) + ": a list is expected");
            for (const json& id : o[key]) {
                const Feature* to = ds.FindFeature(ULONG(Integer(id, key, 1, 4294967295.0)));
                if (!to) Fail(std::string(key) + ": unknown object");
                if (to == from) continue;
                LinkRelation(ds, ds.FeatureIndex(from), ds.FeatureIndex(to), key[0] == 's' ? 2 : 3);
            }
        }
    }
}

}  // namespace

// The order matters: identity first (name, guid, header), then the topic, the edges, the objects
// and Finish. Only then come the duplicate check and the links. Validation and JSON errors return
// null with the message in *error if one is given; other exceptions propagate.
std::shared_ptr<DataSetModel> ReadFixture(std::string_view text, const std::string& path, std::string* error) {
    try {
        const json doc = json::parse(text.begin(), text.end());
        if (!doc.is_object()) Fail("the document is no object");
        auto ds = std::make_shared<DataSetModel>();
        ds->path = path;
        const Identity id = ReadIdentity(doc);
        ds->fileName = id.dsnm;
        ApplyIdentity(*ds, id);
        if (doc.contains("topic")) {
            if (!doc["topic"].is_string()) Fail("topic: a GUID text is expected");
            const zl::Bstr t = zl::Bstr::FromUtf8(doc["topic"].get<std::string>());
            // CLSIDFromString expects the braced GUID form.
            if (FAILED(CLSIDFromString(t.get(), &ds->topic))) Fail("topic: not a GUID");
            ds->ownTopic = true;
        }
        ReadEdges(doc, *ds);
        if (!doc.contains("objects") || !doc["objects"].is_array()) Fail("objects: a list is expected");
        for (const json& o : doc["objects"]) ds->features.push_back(ReadObject(o, *ds));
        ds->Finish();
        // Finish has sorted the features by rcid, so a repeated id shows up as two adjacent
        // entries.
        for (size_t i = 1; i < ds->features.size(); ++i)
            if (ds->features[i].rcid == ds->features[i - 1].rcid)
                Fail("object " + std::to_string(ds->features[i].rcid) + " twice");
        ReadLinks(doc["objects"], *ds);
        return ds;
    } catch (const FixtureError& e) {
        if (error) *error = e.what();
    } catch (const json::exception& e) {
        if (error) *error = e.what();
    }
    return nullptr;
}

// Reads the whole file as binary. A file that cannot be opened gives null and the message "cannot
// be read".
std::shared_ptr<DataSetModel> ReadFixtureFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot be read";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ReadFixture(text.str(), path, error);
}

}  // namespace chartengine
