// Errors collection (capacity, per-thread pops, notifications), the
// enumerators and the method-wrapper convention.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "TestVolumes.h"
#include "toolkit/base/RegistryKeyPath.h"
#include "platform/codepage.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "rasterdb/ChartDatabaseEngine.h"
#include "rasterdb/Enumerators.h"
#include "rasterdb/ErrorsCollection.h"
#include "rasterdb/MethodWrapper.h"

using namespace toolkit::base;

using namespace rasterdb;

namespace {

// The text of a BSTR handed out to the caller, which frees it.
std::string Text(BSTR b) { return zl::Bstr::Attach(b).ansi(); }

// Counts Skip calls through the IEnumString layout, as the relay receives them.
struct Target : IEnumString {
    // Holds each Skip argument converted back to LONG. A notification sent as -1 reaches Skip as
    // the ULONG 0xFFFFFFFF, and the cast turns it back into -1, so the sequences below can be
    // compared as signed values.
    std::vector<LONG> skips;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release return fixed counts and never delete. The object lives on the stack, so
    // nothing the collection does with references can free it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Next(ULONG, LPOLESTR*, ULONG*) override { return E_NOTIMPL; }
    // Only Skip has an effect. The other members answer E_NOTIMPL or S_OK, because the collection
    // reaches its notify target through Skip alone.
    HRESULT Skip(ULONG n) override {
        skips.push_back(LONG(n));
        return S_OK;
    }
    HRESULT Reset() override { return S_OK; }
    HRESULT Clone(IEnumString**) override { return E_NOTIMPL; }
};

// The engine's connection point passes this sink to Advise. QueryInterface answers for the sink's
// own iid and for IUnknown, and the sink records each OnError index and each OnDatabaseChanged
// value in the order they arrive.
struct Sink : IEngineEventSink {
    // These lists are compared whole, so they check both the order of the calls and how many there
    // were.
    std::vector<LONG> errors, changes;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IEngineEventSink::iid || riid == IID_IUnknown) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnDatabaseChanged(LONG v) override {
        changes.push_back(v);
        return S_OK;
    }
    HRESULT OnError(LONG i) override {
        errors.push_back(i);
        return S_OK;
    }
};

// 1001 errors go into a collection that holds 1000. Code 0 is dropped, so index 0 holds code 1 and
// the valid indexes run from 0 to 999.
TEST(ErrorsCollectionTest, CapacityKeepsTheNewestThousand) {
    auto* e = ErrorsCollection::Create();
    for (int i = 0; i < 1001; ++i) e->AddError("Database Access", i, nullptr);
    LONG count = 0;
    ASSERT_EQ(e->GetErrorsCount(&count), S_OK);
    EXPECT_EQ(count, 1000);
    LONG code = -1;
    zl::Bstr sender, info;
    ASSERT_EQ(e->GetError(0, sender.put(), &code, info.put()), S_OK);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(sender.ansi(), "Database Access");
    // The error was added with a null info, and it reads back as empty text.
    EXPECT_EQ(info.ansi(), "");
    // Indexes -1 and 1000 both lie outside 0..999 and give E_INVALIDARG. At index 999 all three
    // out pointers may be null and the call still answers S_OK.
    EXPECT_EQ(e->GetError(-1, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(e->GetError(1000, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(e->GetError(999, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(e->GetErrorsCount(nullptr), E_POINTER);
    // The pop follows the trimmed rows: the newest first, down to the oldest kept.
    for (int expected = 1000; expected >= 1; --expected) {
        // Each pop hands out the newest remaining error of this thread, from code 1000 down to
        // code 1. Code 0 was trimmed, so it is never popped.
        ASSERT_EQ(e->GetLastError(nullptr, &code, nullptr), S_OK);
        ASSERT_EQ(code, expected);
    }
    // Once all 1000 errors are popped, GetLastError answers S_FALSE and leaves code as it was.
    EXPECT_EQ(e->GetLastError(nullptr, &code, nullptr), S_FALSE);
    e->Release();
}

// Each thread adds 600 errors. The total of 1200 is 200 over capacity, so the 200 oldest are
// trimmed: codes 10000 to 10199, all from the other thread. Each thread then pops only its own
// errors: 600 for the main thread and 400 for the other.
TEST(ErrorsCollectionTest, EachThreadPopsItsOwnErrorsAcrossTrimming) {
    auto* e = ErrorsCollection::Create();
    auto add = [&](LONG base) {
        for (int i = 0; i < 600; ++i) e->AddError("T", base + i, nullptr);
    };
    // The two promises fix the order of events. The other thread adds first. The main thread then
    // adds, which trims, and pops its own errors. Only after that does the other thread pop.
    // Without this order the trim could fall on different rows.
    std::promise<void> added, trimmed;
    std::vector<LONG> theirs;
    std::thread other([&] {
        add(10000);
        added.set_value();
        trimmed.get_future().wait();
        LONG c = 0;
        while (e->GetLastError(nullptr, &c, nullptr) == S_OK) theirs.push_back(c);
    });
    // The main thread waits here until all 600 of the other thread's errors are stored. Only then
    // do its own adds push the count past 1000.
    added.get_future().wait();
    add(20000);  // trims 200 of the other thread's errors
    std::vector<LONG> mine;
    LONG code = 0;
    while (e->GetLastError(nullptr, &code, nullptr) == S_OK) mine.push_back(code);
    // The main thread has popped everything of its own before it lets the other thread pop. The
    // two pop loops therefore never run at the same time.
    trimmed.set_value();
    other.join();
    ASSERT_EQ(mine.size(), 600u);
    // The main thread pops newest first: 20599 first, 20000 last.
    EXPECT_EQ(mine.front(), 20599);
    EXPECT_EQ(mine.back(), 20000);
    ASSERT_EQ(theirs.size(), 400u);
    // The other thread's newest error, 10599, comes first. Its oldest surviving error, 10200,
    // comes last, because 10000 to 10199 were trimmed.
    EXPECT_EQ(theirs.front(), 10599);
    EXPECT_EQ(theirs.back(), 10200);
    e->Release();
}

// Notifications go to a direct target first and then through the engine's connection point.
// ForgetThread is also checked here, and it leaves the calling thread with nothing to pop.
TEST(ErrorsCollectionTest, NotificationsAndForgetThread) {
    auto* e = ErrorsCollection::Create();
    Target direct;
    EXPECT_EQ(e->ClearErrors(), S_OK);  // nothing to notify yet
    // From here on, every add and every clear calls Skip on the target.
    e->SetNotifyTarget(&direct);
    e->AddError("A", 1, "x");
    e->AddError("A", 2, nullptr);
    EXPECT_EQ(e->ClearErrors(), S_OK);
    // The first add sent 0, the second sent 1, and the clear sent -1.
    EXPECT_EQ(direct.skips, (std::vector<LONG>{0, 1, -1}));
    e->AddError("A", 3, nullptr);
    // After ForgetThread, this thread has nothing left to pop, even though error 3 was added just
    // before.
    EXPECT_EQ(e->ForgetThread(), S_OK);
    LONG code = 0;
    EXPECT_EQ(e->GetLastError(nullptr, &code, nullptr), S_FALSE);
    // Through the engine: its relay turns Skip into the sinks' error notification.
    e->SetNotifyTarget(nullptr);
    auto* engine = ChartDatabaseEngine::Create(e);
    Sink sink;
    void* p = nullptr;
    // The engine exposes IConnectionPointContainer, and the test reaches the connection point
    // through it.
    ASSERT_EQ(engine->QueryInterface(IConnectionPointContainer::iid, &p), S_OK);
    auto* cpc = static_cast<IConnectionPointContainer*>(p);
    IConnectionPoint* cp = nullptr;
    // FindConnectionPoint succeeds twice for the sink iid, so cp is obtained twice and is released
    // twice further down. Asking for IUnknown answers CONNECT_E_NOCONNECTION.
    ASSERT_EQ(cpc->FindConnectionPoint(IEngineEventSink::iid, &cp), S_OK);
    EXPECT_EQ(cpc->FindConnectionPoint(IID_IUnknown, &cp), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(cpc->FindConnectionPoint(IEngineEventSink::iid, &cp), S_OK);
    IEnumConnectionPoints* points = nullptr;
    // EnumConnectionPoints must succeed. Its enumerator is released at once because it is not
    // inspected.
    ASSERT_EQ(cpc->EnumConnectionPoints(&points), S_OK);
    points->Release();
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    // After AttachEngine, adds and clears reach the advised sink as OnError calls.
    e->AttachEngine(engine);
    e->AddError("A", 4, nullptr);
    e->ClearErrors();
    // The sink receives 1 for the add and -1 for the clear. These are the same kinds of values
    // that Skip received from the direct target.
    EXPECT_EQ(sink.errors, (std::vector<LONG>{1, -1}));
    void* relay = nullptr;
    // The relay answers IEnumString on the engine. Reset on the relay reaches the sinks as
    // OnDatabaseChanged(0).
    ASSERT_EQ(engine->QueryInterface(IEnumString::iid, &relay), S_OK);
    static_cast<IEnumString*>(relay)->Reset();
    static_cast<IEnumString*>(relay)->Release();
    EXPECT_EQ(sink.changes, (std::vector<LONG>{0}));
    // An unknown cookie gives CONNECT_E_NOCONNECTION and leaves the sink advised. The real cookie
    // then unadvises it.
    EXPECT_EQ(cp->Unadvise(cookie + 7), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    cp->Release();
    cp->Release();  // found twice
    cpc->Release();
    // The engine is detached from the collection before the engine's reference is released.
    e->AttachEngine(nullptr);
    engine->Release();
    e->Release();
}

// Three stack objects go into an ObjectEnumerator. Next hands them out in the order they were
// added and answers S_FALSE after the third. A clone starts from the original's cursor.
TEST(EnumeratorTest, ObjectsAndChartsAreHandedOutOnce) {
    Target a, b, c;
    auto* objects = ObjectEnumerator::Create();
    for (IUnknown* u : {static_cast<IUnknown*>(&a), static_cast<IUnknown*>(&b), static_cast<IUnknown*>(&c)})
        objects->AddObject(u);
    IUnknown* got = nullptr;
    ASSERT_EQ(objects->Next(&got), S_OK);
    EXPECT_EQ(got, &a);
    IUnknown* clone = nullptr;
    ASSERT_EQ(objects->Clone(&clone), S_OK);
    // The clone arrives as IUnknown. The cast goes through IEnumTesselObjects to reach
    // ObjectEnumerator. After one Next, 2 of the 3 objects remain.
    EXPECT_EQ(static_cast<ObjectEnumerator*>(static_cast<IEnumTesselObjects*>(clone))->Remaining(), 2u);
    clone->Release();
    EXPECT_EQ(objects->Next(&got), S_OK);
    EXPECT_EQ(objects->Next(&got), S_OK);
    EXPECT_EQ(objects->Next(&got), S_FALSE);
    IUnknown* owner = &a;
    // get_Owner answers S_OK and sets the out pointer to null. The out pointer was first set to
    // &a, so a call that left it untouched would fail the next check.
    EXPECT_EQ(objects->get_Owner(&owner), S_OK);
    EXPECT_EQ(owner, nullptr);
    objects->Release();

    // ChartEnumerator rows are (chart id, plan) pairs with the same id. A clone made after the
    // first Next continues at the second row on its own cursor. The original still hands out that
    // second row before it answers S_FALSE.
    auto* charts = ChartEnumerator::Create();
    charts->AddRow("GB1234A", 0);
    charts->AddRow("GB1234A", 2);
    zl::Bstr id;
    LONG plan = -1;
    ASSERT_EQ(charts->Next(id.put(), &plan), S_OK);
    EXPECT_EQ(id.ansi(), "GB1234A");
    EXPECT_EQ(plan, 0);
    ASSERT_EQ(charts->Clone(&clone), S_OK);
    // The clone pointer is converted to IEnumTesselCharts through void*, not by a static cast from
    // IUnknown.
    auto* copy = static_cast<IEnumTesselCharts*>(static_cast<void*>(clone));
    ASSERT_EQ(copy->Next(id.put(), &plan), S_OK);
    EXPECT_EQ(plan, 2);
    EXPECT_EQ(copy->Next(id.put(), &plan), S_FALSE);
    clone->Release();
    ASSERT_EQ(charts->Next(id.put(), &plan), S_OK);
    EXPECT_EQ(charts->Next(id.put(), &plan), S_FALSE);
    charts->Release();
}

// StringEnumerator fetches one string per call. A request for 2 gives E_NOTIMPL and sets fetched
// to 0, overwriting the 9 it held. A null array gives E_POINTER.
TEST(EnumeratorTest, StringEnumerator) {
    StringPoolArray names;
    names.addText("A1");
    names.addText("B");
    auto* e = StringEnumerator::Create(names);
    LPOLESTR s[2] = {};
    ULONG fetched = 9;
    EXPECT_EQ(e->Next(2, s, &fetched), E_NOTIMPL);
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(e->Next(1, s, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    // Text attaches the returned string as a BSTR and frees it.
    EXPECT_EQ(Text(s[0]), "A1");
    IEnumString* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Next(1, s, nullptr), S_OK);
    EXPECT_EQ(Text(s[0]), "B");
    clone->Release();
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    // A Skip of 10 past the two names gives S_FALSE. Next then answers S_FALSE too, and Reset
    // returns the cursor to "A1".
    EXPECT_EQ(e->Skip(10), S_FALSE);  // past the end, as every COM enumerator answers
    EXPECT_EQ(e->Next(1, s, &fetched), S_FALSE);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Next(1, s, nullptr), S_OK);
    EXPECT_EQ(Text(s[0]), "A1");
    e->Release();
}

// Skip from the start over three names: S_OK while it stays within the
// list (the end included), S_FALSE past it; either way Next goes on from
// where the cursor stopped.
TEST(EnumeratorTest, StringEnumeratorSkipStopsAtTheEnd) {
    StringPoolArray names;
    for (const char* n : {"A", "B", "C"}) names.addText(n);
    // In each case, result is the answer of Skip, next is the answer of the following Next, and
    // name is the string that Next returns when it returns one.
    const struct {
        ULONG skip;
        HRESULT result;
        HRESULT next;
        const char* name;
    } cases[] = {{0, S_OK, S_OK, "A"},       {2, S_OK, S_OK, "C"},       {3, S_OK, S_FALSE, nullptr},
                 {4, S_FALSE, S_FALSE, nullptr}, {0xFFFFFFFFu, S_FALSE, S_FALSE, nullptr}};
    // Each case uses a fresh enumerator, so the skips never add up across cases.
    for (const auto& c : cases) {
        auto* e = StringEnumerator::Create(names);
        // Skipping 3 over 3 names lands exactly on the end and still answers S_OK, while 4 answers
        // S_FALSE. 0xFFFFFFFF also answers S_FALSE, and the following Next finds nothing.
        EXPECT_EQ(e->Skip(c.skip), c.result) << c.skip;
        LPOLESTR s[1] = {};
        EXPECT_EQ(e->Next(1, s, nullptr), c.next) << c.skip;
        if (c.name) {
            EXPECT_EQ(Text(s[0]), c.name);
        }
        e->Release();
    }
}

// The method wrapper turns a thrown exception into E_UNEXPECTED or E_OUTOFMEMORY. It writes a log
// line to tessel.log in the folder named by the registry KeyPath value, and it records error 18
// under the given topic when a collection is given. HRESULTs the member returns pass through
// unchanged.
TEST(MethodWrapperTest, ExceptionsBecomeALogLineAnErrorAndUnexpected) {
    TempFolder t;
    std::filesystem::create_directories(t.path / "registry");
    std::filesystem::create_directories(t.path / "data");
    // Registry access goes to a store under the temporary folder. The store path is reset to
    // nullptr at the end of the test.
    zl::SetRegistryStorePath((t.path / "registry").c_str());
    // The KeyPath value names the data folder with a trailing backslash. The log file tessel.log
    // is looked for in that folder.
    RegistryKeyPath(HKEY_LOCAL_MACHINE).writeString("Pelagonv3\\Enum", "KeyPath", (t.sub("data") + "\\").c_str());
    auto* errors = ErrorsCollection::Create();
    // S_FALSE returned by the member passes through, and nothing is recorded or logged.
    EXPECT_EQ(zl::ComCall(MethodErrors("IEnumTesselCharts", "Next", errors, "EnumCharts"),
                          []() -> HRESULT { return S_FALSE; }),
              S_FALSE);
    // A failure the member returns passes through and is not recorded.
    EXPECT_EQ(zl::ComCall(MethodErrors("IEnumTesselCharts", "Clone", errors, "EnumCharts"),
                          []() -> HRESULT { return E_INVALIDARG; }),
              E_INVALIDARG);
    // A runtime_error becomes E_UNEXPECTED and is recorded under the topic EnumCharts.
    EXPECT_EQ(zl::ComCall(MethodErrors("IEnumTesselCharts", "Next", errors, "EnumCharts"),
                          []() -> HRESULT { throw std::runtime_error("x"); }),
              E_UNEXPECTED);
    // With a null collection and a null topic, the exception still becomes E_UNEXPECTED and is
    // still logged. Nothing is recorded, which is why the snapshot holds only two entries.
    EXPECT_EQ(zl::ComCall(MethodErrors("ITesselProjection", "Geo2Map", nullptr, nullptr), []() -> HRESULT { throw 1; }),
              E_UNEXPECTED);
    // Out of memory is recorded like any exception; the member says what it was.
    EXPECT_EQ(zl::ComCall(MethodErrors("ITesselChart", "get_Metrics", errors, "Chart"),
                          []() -> HRESULT { throw std::bad_alloc(); }),
              E_OUTOFMEMORY);
    // The snapshot lists the two recorded errors in the order they were added, both with code 18.
    const auto list = errors->Snapshot();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].topic, "EnumCharts");
    EXPECT_EQ(list[0].code, 18);
    EXPECT_EQ(list[1].topic, "Chart");
    EXPECT_EQ(list[1].code, 18);
    std::ifstream f(t.path / "data" / "tessel.log", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    // The exact log text for the Next failure, ending in CRLF, must appear somewhere in the file.
    EXPECT_NE(s.str().find(" Throw has been generated in process of IEnumTesselCharts::Next method\r\n"),
              std::string::npos);
    EXPECT_NE(s.str().find("ITesselProjection::Geo2Map method"), std::string::npos);
    EXPECT_NE(s.str().find("ITesselChart::get_Metrics method"), std::string::npos);
    // No line mentions Clone, because a failure the member returns is not logged.
    EXPECT_EQ(s.str().find("Clone"), std::string::npos);
    errors->Release();
    zl::SetRegistryStorePath(nullptr);
}

}  // namespace
