// The failure-injection registry: one mutex-guarded table of armed points
// and groups.  Checking an unarmed point is a hash lookup behind an atomic
// "anything armed?" flag, so production paths pay almost nothing.
#include "platform/faults.h"

#include <signal.h>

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

Registry& TheRegistry() {
    static Registry* r = new Registry;  // never destroyed: checks may run during exit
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
    bool kill = false;
    {
        std::lock_guard g(r.lock);
        for (Group& group : r.groups) {
            if (point.substr(0, group.prefix.size()) != group.prefix) continue;
            if (Step(group.point)) {
                kill = kill || group.point.kill;
                if (!group.point.kill) result = group.point.hr;
            }
        }
        if (auto it = r.points.find(std::string(point)); it != r.points.end() && Step(it->second)) {
            kill = kill || it->second.kill;
            if (!it->second.kill) result = it->second.hr;
        }
    }
    // Outside the lock: the process ends here, as a crash at this step would.
    if (kill) ::raise(SIGKILL);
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
