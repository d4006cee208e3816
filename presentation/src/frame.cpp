// The six exports of the presentation plug-in: settings block, the draw
// entry with its scale filter and light count, and the post-draw phase.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "glyph.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "presentation/glyphwork.h"

namespace presentation {

namespace {

// Draws from several threads are serialised: the draw state is module-wide.
std::recursive_mutex& DrawLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The post-draw phase: held from ZL_GPPostInit to ZL_GPPostExit by one
// thread; its state is read only under it.
struct PostDrawPhase {
    std::recursive_mutex lock;
    std::atomic<std::thread::id> owner{};
    IDepthQuery* query = nullptr;
    FLOAT safetyContour = 30.0f;
    LONG dangerLevel = 2;
};
PostDrawPhase& Phase() {
    static PostDrawPhase phase;
    return phase;
}

bool ScaleFiltered(const Call& c) {
    if (c.classCode == 43) return false;  // depth contours are always drawn
    ULONG scamin = 0, scamax = 0;
    const bool hasMin = ReadU32(c.object, attr::SCAMIN, &scamin) && scamin != 0xFFFFFFFFu;
    const bool hasMax = ReadU32(c.object, attr::SCAMAX, &scamax) && scamax != 0xFFFFFFFFu;
    if (!hasMin && !hasMax) return false;
    ULONG scale = 0;
    if (!c.context || !c.context->Projection || FAILED(c.context->Projection->get_Scale(&scale))) return false;
    return (hasMax && scale < scamax) || (hasMin && scale > scamin);
}

}  // namespace

// The light records and sector table of one draw, freed on every way out.
struct LightTables {
    ~LightTables() {
        LightDrawState& l = State().lights;
        std::free(l.records);
        std::free(l.sectors);
        l.records = nullptr;
        l.sectors = nullptr;
    }
};

LONG_PTR DrawObject(const Call& call) {
    Call c = call;
    c.classCode = ClassOf(c.object);
    if (ScaleFiltered(c)) return -1;

    std::lock_guard<std::recursive_mutex> guard(DrawLock());
    ResetDrawState();
    LightTables tables;
    LONG lights = c.classCode == 75 ? 1 : 0;
    ForEachSlave(c.object, [&](IGeoObject* slave) {
        if (ClassOf(slave) == 75) ++lights;
        return true;
    });
    LightDrawState& l = State().lights;
    if (lights > 0) {
        l.records = static_cast<LightRecord*>(std::calloc(static_cast<size_t>(lights), sizeof(LightRecord)));
        if (!l.records) return -1;
        l.counter = lights;
        l.capacity = lights;
    }
    return TraverseObject(c);
}

LONG PostInit(HostContext* context, OptionBag* options) {
    PostDrawPhase& p = Phase();
    // One thread's phase at a time; a second init on the owning thread does
    // not take the lock again, so one exit always frees it.
    if (p.owner.load() != std::this_thread::get_id()) {
        p.lock.lock();
        p.owner.store(std::this_thread::get_id());
    }
    p.safetyContour = OptionFloat(options, 1, 30.0f);
    p.dangerLevel = OptionLong(options, 10, 2);
    if (p.query) p.query->Release();
    p.query = nullptr;
    if (context && context->Host) {
        IDepthQuery* q = nullptr;
        if (FAILED(context->Host->GetDepthQuery(&q))) {
            if (q) q->Release();
            // The phase goes on without a depth query and stays this
            // thread's until ZL_GPPostExit: releasing the lock here would let
            // another thread's phase replace the contour and danger level
            // that this phase's post-draws still use.
            return 0;
        }
        p.query = q;
    }
    return 1;
}

// At draw time the depth query of a post-draw phase serves too, when the
// drawing thread is the one that holds the phase (or no phase is held).
IDepthQuery* AcquireDrawTimeQuery() {
    PostDrawPhase& p = Phase();
    if (!p.lock.try_lock()) return nullptr;
    IDepthQuery* q = p.query;
    if (q) q->AddRef();
    p.lock.unlock();
    return q;
}

LONG PostDraw(const Call& c) {
    PostDrawPhase& p = Phase();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    return PostDrawDanger(c, p.query, p.safetyContour, p.dangerLevel);
}

LONG PostExit() {
    PostDrawPhase& p = Phase();
    // Only the thread that holds the phase ends it; a stray exit frees nothing.
    if (p.owner.load() != std::this_thread::get_id()) return 1;
    if (p.query) p.query->Release();
    p.query = nullptr;
    p.owner.store(std::thread::id{});
    p.lock.unlock();
    return 1;
}

}  // namespace presentation

using namespace presentation;

namespace {

constexpr LONG kInitFailed = 0;
constexpr LONG kExitDone = 1;
constexpr LONG_PTR kDrawFailed = -1;
constexpr LONG kPostDrawFailed = -1;

LONG InitSettings(ISymbolRenderer* renderer, HostContext* context, OptionBag* options, MarinerSettings** settings) {
    if (context && context->Host)
        context->Host->DrawThrough(kDrawThroughDraw, nullptr, 21, renderer, kNoPresentationCode, nullptr, nullptr,
                                   nullptr, 0);
    if (!settings) return kInitFailed;
    *settings = nullptr;
    std::unique_ptr<MarinerSettings> s(
        new (std::nothrow) MarinerSettings{2.0f, 30.0f, 30.0f, 0, 0, 0, 0, 30.0f, 0, 0, 2, 0, 0, 0.0, 0});
    if (!s) return kInitFailed;
    s->ShallowContour = OptionFloat(options, 0, s->ShallowContour);
    s->SafetyContour = OptionFloat(options, 1, s->SafetyContour);
    s->DeepContour = OptionFloat(options, 2, s->DeepContour);
    s->Option3 = OptionLong(options, 3, s->Option3);
    s->Option4 = OptionLong(options, 4, s->Option4);
    s->SymbolVariant = OptionLong(options, 5, s->SymbolVariant);
    s->Option6 = OptionLong(options, 6, s->Option6);
    s->SafetyDepth = OptionFloat(options, 7, s->SafetyDepth);
    s->Option8 = OptionLong(options, 8, s->Option8);
    s->ShowTexts = OptionLong(options, 9, s->ShowTexts);
    s->DangerLevel = OptionLong(options, 10, s->DangerLevel);
    s->LightDescription = OptionLong(options, 11, s->LightDescription);
    s->FullSectorLegs = OptionLong(options, 12, s->FullSectorLegs);
    {
        zl::Variant v;
        if (SUCCEEDED(LookupOption(options, 13, v.put())) && v.vt() == VT_R8) s->Option13 = v.ptr()->dblVal;
    }
    s->DeferredDangers = OptionLong(options, 14, s->DeferredDangers);
    *settings = s.release();
    return 1;
}

}  // namespace

extern "C" {

LONG ZL_GPInit(ISymbolRenderer* renderer, HostContext* context, OptionBag* options, MarinerSettings** settings) {
    return Guarded(kInitFailed, [&] { return InitSettings(renderer, context, options, settings); });
}

LONG ZL_GPExit(ISymbolRenderer*, HostContext*, OptionBag*, MarinerSettings* settings) {
    return Guarded(kExitDone, [&] {
        delete settings;
        return kExitDone;
    });
}

LONG_PTR ZL_GPDraw(ISymbolRenderer* renderer, IGeoObject* object, TMapMetrics* metrics, HostContext* context,
                   OptionBag* options, ULONG cookie, MarinerSettings* settings) {
    if (!object) return kDrawFailed;
    return Guarded(kDrawFailed, [&] {
        return DrawObject(Call{renderer, object, metrics, context, options, cookie, settings, 0});
    });
}

LONG ZL_GPPostInit(void*, HostContext* context, OptionBag* options) {
    return Guarded(kInitFailed, [&] {
        try {
            return PostInit(context, options);
        } catch (...) {
            PostExit();  // a phase that failed to start holds nothing
            throw;
        }
    });
}

LONG ZL_GPPostDraw(void*, ISymbolRenderer* renderer, void*, IGeoObject* object, TMapMetrics* metrics,
                   HostContext* context, void*, ULONG cookie) {
    if (!object) return 0;
    return Guarded(kPostDrawFailed, [&] {
        return PostDraw(Call{renderer, object, metrics, context, nullptr, cookie, nullptr, ClassOf(object)});
    });
}

LONG ZL_GPPostExit() { return Guarded(kExitDone, [] { return PostExit(); }); }

}  // extern "C"
