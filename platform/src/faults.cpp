// The failure-injection registry: one mutex-guarded table of armed points.
// Checking an unarmed point is a hash lookup behind an atomic "anything
// armed?" flag, so production paths pay almost nothing.
#include "platform/faults.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zl::faults {
namespace {

struct Point {
    int calls = 0;      // checks since armed
    int failAt = -1;    // first failing check, -1 = not armed
    int failCount = 0;  // how many checks fail from failAt on
    HRESULT hr = E_FAIL;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, Point> points;
    std::atomic<bool> any{false};
};

Registry& TheRegistry() {
    static Registry* r = new Registry;  // never destroyed: checks may run during exit
    return *r;
}

}  // namespace

void Arm(std::string_view point, int nth, HRESULT hr, int times) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    Point& p = r.points[std::string(point)];
    p.calls = 0;
    p.failAt = nth < 0 ? 0 : nth;
    p.failCount = times < 1 ? 1 : times;
    p.hr = hr;
    r.any = true;
}

void Disarm(std::string_view point) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    r.points.erase(std::string(point));
    r.any = !r.points.empty();
}

void Reset() {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    r.points.clear();
    r.any = false;
}

std::optional<HRESULT> Check(std::string_view point) {
    Registry& r = TheRegistry();
    if (!r.any.load(std::memory_order_relaxed)) return std::nullopt;
    std::lock_guard g(r.lock);
    auto it = r.points.find(std::string(point));
    if (it == r.points.end()) return std::nullopt;
    Point& p = it->second;
    int n = p.calls++;
    if (p.failAt >= 0 && n >= p.failAt && n < p.failAt + p.failCount) return p.hr;
    return std::nullopt;
}

int Calls(std::string_view point) {
    Registry& r = TheRegistry();
    std::lock_guard g(r.lock);
    auto it = r.points.find(std::string(point));
    return it == r.points.end() ? 0 : it->second.calls;
}

}  // namespace zl::faults
