// The failure-injection registry: one mutex-guarded table of armed points
// and groups.  Checking an unarmed point is a hash lookup behind an atomic
// "anything armed?" flag, so production paths pay almost nothing.
#include "platform/faults.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zl::faults {
namespace {

struct Point {
    int calls = 0;      // checks since armed
    int failAt = -1;    // first failing check, -1 = never
    int failCount = 0;  // how many checks fail from failAt on
    HRESULT hr = E_FAIL;
    bool kill = false;  // the failing check kills the process instead
    bool stop = false;  // the failing check stops the process, then passes
    bool list = false;  // every check is said on stderr, none fails
};

struct Group {
    std::string prefix;  // "files." for "files.*"
    Point point;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, Point> points;
    std::vector<Group> groups;
    std::atomic<bool> any{false};
};

Point& Entry(Registry& r, std::string_view name);
bool ParseText(std::string_view text, std::vector<std::pair<std::string, Point>>& out);

// The registry, armed on first use from ZL_FAULTS (a program started with
// it is armed before its first step, whatever runs first); an entry it
// cannot read is said on stderr, so that a test's typo shows.
Registry* MakeRegistry() {
    auto* r = new Registry;
    const char* text = std::getenv("ZL_FAULTS");
    if (!text || !*text) return r;
    std::vector<std::pair<std::string, Point>> entries;
    if (!ParseText(text, entries)) {
        std::fprintf(stderr, "ZL_FAULTS: cannot read \"%s\"\n", text);
        return r;
    }
    for (const auto& [name, p] : entries) Entry(*r, name) = p;
    r->any = !entries.empty();
    return r;
}

Registry& TheRegistry() {
    static Registry* r = MakeRegistry();  // never destroyed: checks may run during exit
    return *r;
}

bool IsGroup(std::string_view name) { return name.size() >= 2 && name.substr(name.size() - 2) == ".*"; }

// The entry a name arms: a point or a group (made when missing).  Called locked.
Point& Entry(Registry& r, std::string_view name) {
    if (!IsGroup(name)) return r.points[std::string(name)];
    const std::string prefix(name.substr(0, name.size() - 1));
    for (Group& g : r.groups)
        if (g.prefix == prefix) return g.point;
    r.groups.push_back({prefix, {}});
    return r.groups.back().point;
}

// Reads a ZL_FAULTS text into the points it arms; false when an entry
// cannot be read.
bool ParseText(std::string_view text, std::vector<std::pair<std::string, Point>>& out) {
    while (!text.empty()) {
        const size_t end = std::min(text.find(';'), text.size());
        std::string_view item = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (item.empty()) continue;
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            const size_t colon = item.find(':', at);
            fields.emplace_back(item.substr(at, colon == std::string_view::npos ? item.npos : colon - at));
            if (colon == std::string_view::npos) break;
            at = colon + 1;
        }
        if (fields.size() < 3 || fields.size() > 4 || fields[1].empty()) return false;
        const std::string& mode = fields[0];
        if (mode != "fail" && mode != "kill" && mode != "stop" && mode != "list") return false;
        char* stop = nullptr;
        const long nth = std::strtol(fields[2].c_str(), &stop, 10);
        if (fields[2].empty() || *stop || nth < 0 || nth > 1000000000) return false;
        Point p;
        p.failAt = int(nth);
        p.failCount = 1;
        p.kill = mode == "kill";
        p.stop = mode == "stop";
        if (mode == "list") p.failAt = -1, p.list = true;
        if (fields.size() == 4) {
            const unsigned long hr = std::strtoul(fields[3].c_str(), &stop, 16);
            if (fields[3].empty() || *stop || hr > 0xFFFFFFFFul || mode != "fail") return false;
            p.hr = HRESULT(uint32_t(hr));
        }
        out.emplace_back(fields[1], p);
    }
    return true;
}

void Set(std::string_view name, const Point& p) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    Entry(r, name) = p;
    r.any = true;
}

// Counts one check; true when this one is to fail (or kill).
bool Step(Point& p) {
    const int n = p.calls++;
    return p.failAt >= 0 && n >= p.failAt && n < p.failAt + p.failCount;
}

// A listed check: said on stderr as "ZL_FAULTS step N POINT", N counted
// from 0 as a "fail" entry of the same name would count it.
void ListStep(const Point& p, std::string_view point) {
    std::fprintf(stderr, "ZL_FAULTS step %d %.*s\n", p.calls, int(point.size()), point.data());
}

}  // namespace

void Arm(std::string_view point, int nth, HRESULT hr, int times) {
    Point p;
    p.failAt = nth < 0 ? 0 : nth;
    p.failCount = times < 1 ? 1 : times;
    p.hr = hr;
    Set(point, p);
}

void ArmKill(std::string_view point, int nth) {
    Point p;
    p.failAt = nth < 0 ? 0 : nth;
    p.failCount = 1;
    p.kill = true;
    Set(point, p);
}

void ArmStop(std::string_view point, int nth) {
    Point p;
    p.failAt = nth < 0 ? 0 : nth;
    p.failCount = 1;
    p.stop = true;
    Set(point, p);
}

bool ArmFromText(std::string_view text) {
    std::vector<std::pair<std::string, Point>> entries;
    if (!ParseText(text, entries)) return false;
    for (const auto& [name, p] : entries) Set(name, p);
    return true;
}

void Watch(std::string_view point) { Set(point, Point{}); }

void Disarm(std::string_view point) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    if (IsGroup(point)) {
        const std::string prefix(point.substr(0, point.size() - 1));
        std::erase_if(r.groups, [&](const Group& e) { return e.prefix == prefix; });
    } else {
        r.points.erase(std::string(point));
    }
    r.any = !r.points.empty() || !r.groups.empty();
}

void Reset() {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    r.points.clear();
    r.groups.clear();
    r.any = false;
}

std::optional<HRESULT> Check(std::string_view point) {
    Registry& r = TheRegistry();
    if (!r.any.load(std::memory_order_relaxed)) return std::nullopt;
    std::optional<HRESULT> result;
    bool kill = false, stop = false;
    {
        std::lock_guard g(r.lock);
        for (Group& group : r.groups) {
            if (point.substr(0, group.prefix.size()) != group.prefix) continue;
            if (group.point.list) ListStep(group.point, point);
            if (Step(group.point)) {
                kill = kill || group.point.kill;
                stop = stop || group.point.stop;
                if (!group.point.kill && !group.point.stop) result = group.point.hr;
            }
        }
        auto it = r.points.find(std::string(point));
        if (it != r.points.end() && it->second.list) ListStep(it->second, point);
        if (it != r.points.end() && Step(it->second)) {
            kill = kill || it->second.kill;
            stop = stop || it->second.stop;
            if (!it->second.kill && !it->second.stop) result = it->second.hr;
        }
    }
    // Outside the lock: the process ends here, as a crash at this step would.
    if (kill) ::raise(SIGKILL);
    // Stopped here, the whole process waits (every thread) until continued.
    if (stop) ::raise(SIGSTOP);
    return result;
}

int Calls(std::string_view point) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    if (IsGroup(point)) {
        const std::string prefix(point.substr(0, point.size() - 1));
        for (const Group& e : r.groups)
            if (e.prefix == prefix) return e.point.calls;
        return 0;
    }
    auto it = r.points.find(std::string(point));
    return it == r.points.end() ? 0 : it->second.calls;
}

}  // namespace zl::faults
