// Marshalling between threads: proxies whose calls run on the owner thread
// while the caller keeps serving calls sent to it, events fired from a
// worker thread, disconnection, and the free-threaded marshaler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/comobject.h"
#include "platform/comrt.h"
#include "platform/lasterror.h"
#include "platform/dispatch.h"
#include "platform/messages.h"
#include "platform/oleauto.h"
#include "testsupport/message_pump.h"

namespace {

struct IWorker : IDispatch {
    ZL_IID(0x4D2A6B33, 0x8C55, 0x4E2F, 0x9B, 0x70, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x01);
    virtual HRESULT Run(IDispatch* callback, LONG x, LONG* result) = 0;
};

std::atomic<DWORD> gWorkerRanOn{0};
std::atomic<DWORD> gWorkerDestroyedOn{0};

// Runs on its owner's thread and calls back into the caller during the call.
class Worker : public zl::ComObject<Worker, zl::DispatchImpl<Worker, IWorker>> {
public:
    // Records the destroying thread so the first test can check that the release happened on the
    // owner's thread, not on the caller's.
    ~Worker() override { gWorkerDestroyedOn = GetCurrentThreadId(); }
    static zl::DispTable DispatchTable() {
        static const zl::DispEntry table[] = {{"Run", 1, DISPATCH_METHOD, zl::DispMethod<&Worker::Run>()}};
        return table;
    }
    // Calls back into the caller's object before answering: with the first test's x of 20 the
    // Recorder answers 40 and Run gives 41, so a proxy that could not take the nested call while
    // it waits would never return.
    HRESULT Run(IDispatch* callback, LONG x, LONG* result) override {
        gWorkerRanOn = GetCurrentThreadId();
        VARIANT arg, back;
        VariantInit(&arg);
        VariantInit(&back);
        arg.vt = VT_I4;
        arg.lVal = x;
        // One positional argument and no named ones; rgvarg points at the single VARIANT built
        // above.
        DISPPARAMS params{&arg, nullptr, 1, 0};
        // The dispatch id passed is 1, which the Recorder ignores, and any failure of the callback
        // is handed back unchanged as Run's own result.
        HRESULT hr = callback->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, &back, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        *result = back.lVal + 1;
        return S_OK;
    }
};

// Records the thread of each call; answers twice its argument.
class Recorder : public zl::ComObject<Recorder, IDispatch> {
public:
    // Counters are atomic because the events test reads them on the host thread after a worker
    // thread has fired.
    std::atomic<int> calls{0};
    std::atomic<DWORD> lastThread{0};
    std::atomic<bool> wrongThread{false};
    // Set at construction, so the creating thread counts as home and any call arriving on another
    // thread sets wrongThread.
    DWORD home = GetCurrentThreadId();

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // DISPPARAMS lists arguments last first, so rgvarg[0] is the last argument; with no arguments
    // the answer is 0.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT* r, EXCEPINFO*, UINT*) override {
        ++calls;
        lastThread = GetCurrentThreadId();
        if (lastThread != home) wrongThread = true;
        if (r) {
            r->vt = VT_I4;
            r->lVal = p->cArgs ? p->rgvarg[0].lVal * 2 : 0;
        }
        return S_OK;
    }
};

// An STA thread that owns a Worker, hands it out marshalled, and pumps.
struct OwnerThread {
    // Manual-reset and initially unsignalled: Start blocks on it until Main has filled in stream.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    IStream* stream = nullptr;
    DWORD tid = 0;
    HANDLE thread = 0;

    // Thread body: CoInitialize makes this an STA, and the pump below is what serves calls
    // arriving through the proxy until WM_QUIT.
    static DWORD Main(void* p) {
        auto* self = static_cast<OwnerThread*>(p);
        CoInitialize(nullptr);
        {
            // The inner scope drops this thread's own reference, so the marshalled export is what
            // keeps the Worker alive until the apartment closes.
            auto worker = Worker::MakeObject();
            // Exported under IDispatch only, which is why the proxy in the first test answers just
            // IDispatch.
            CoMarshalInterThreadInterfaceInStream(IDispatch::iid, static_cast<IWorker*>(worker.get()),
                                                  &self->stream);
        }
        // Signalled only after the stream is written, so the starter never reads a null stream.
        SetEvent(self->ready);
        testsupport::RunUntilQuit();
        // Closing the apartment here releases the exported Worker on this thread, which the first
        // test checks through gWorkerDestroyedOn.
        CoUninitialize();
        return 0;
    }
    void Start() {
        // CreateThread writes tid, which Stop later uses to post WM_QUIT.
        thread = CreateThread(nullptr, 0, &Main, this, 0, &tid);
        WaitForSingleObject(ready, INFINITE);
    }
    // Ends the pump, waits for the thread to finish and closes both handles; Start cannot be
    // called again after this, because the ready event is closed.
    void Stop() {
        PostThreadMessageA(tid, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(ready);
    }
};

TEST(Marshal, ProxyCallsRunOnTheOwnerAndMayCallBack) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    OwnerThread owner;
    owner.Start();
    ComPtr<IDispatch> proxy;
    // Consumes the stream: owner.stream must not be used again after this call.
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(owner.stream, IDispatch::iid, proxy.put_void()), S_OK);
    ComPtr<IWorker> typed;
    EXPECT_EQ(proxy->QueryInterface(IWorker::iid, typed.put_void()), E_NOINTERFACE)
        << "the object's own table beyond IDispatch cannot be carried";
    EXPECT_FALSE(typed);
    ComPtr<IStream> notThere;
    EXPECT_EQ(proxy->QueryInterface(IStream::iid, notThere.put_void()), E_NOINTERFACE);

    auto callback = Recorder::MakeObject();
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;  // x, the last argument
    args[0].lVal = 20;
    args[1].vt = VT_DISPATCH;  // callback, the first
    args[1].pdispVal = callback.get();
    // Two positional arguments, no named ones: args[1] is Run's first parameter and args[0] its
    // second.
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    // While this call waits for the owner thread, the Worker calls back into the Recorder living
    // on this thread, so the wait must serve that nested call; the result is 20 * 2 + 1 = 41.
    ASSERT_EQ(proxy->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 41);
    EXPECT_EQ(gWorkerRanOn, owner.tid);
    EXPECT_EQ(callback->calls, 1);
    EXPECT_EQ(callback->lastThread, GetCurrentThreadId()) << "the callback ran on the caller's thread";

    // After Stop the owner's apartment is gone, so the proxy still held here has nothing left to
    // reach.
    owner.Stop();
    EXPECT_EQ(gWorkerDestroyedOn, owner.tid) << "the apartment end released the object on its thread";
    EXPECT_EQ(proxy->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              RPC_E_DISCONNECTED);
    // The proxy is released before this thread's CoUninitialize.
    proxy.reset();
    CoUninitialize();
}

struct FireArgs {
    IStream* stream;
    int count;
};

// Worker thread body: joins the MTA, unmarshals the host's sink and fires count calls with
// arguments 0, 1, 2, ..., ignoring each result.
DWORD FireFromWorker(void* p) {
    auto* args = static_cast<FireArgs*>(p);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IDispatch> sink;
    if (SUCCEEDED(CoGetInterfaceAndReleaseStream(args->stream, IDispatch::iid, sink.put_void()))) {
        for (int i = 0; i < args->count; ++i) {
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_I4;
            arg.lVal = i;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            sink->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        }
    }
    // Drops the proxy while this thread's apartment is still initialised.
    sink.reset();
    CoUninitialize();
    return 0;
}

TEST(Marshal, EventsFromAWorkerReachTheHostOnItsThread) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    auto sink = Recorder::MakeObject();
    // The stream is filled in below; the worker fires three events.
    FireArgs args{nullptr, 3};
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IDispatch::iid, sink.get(), &args.stream), S_OK);
    // args lives on this stack frame, which stays valid because the loop below does not return
    // before the worker thread has ended.
    HANDLE worker = CreateThread(nullptr, 0, &FireFromWorker, &args, 0, nullptr);
    // The host waits for the worker while dispatching, as a host does.
    for (;;) {
        // Index 0 is the worker's handle; WAIT_OBJECT_0 + 1 means input arrived, and dispatching
        // that input is what delivers the worker's calls to the sink on this thread. Any other
        // result ends the loop and must be the thread's end.
        const DWORD r = MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) {
            EXPECT_EQ(r, WAIT_OBJECT_0);
            break;
        }
        MSG m;
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    CloseHandle(worker);
    // One call per event fired, and wrongThread shows that none of them ran off this thread.
    EXPECT_EQ(sink->calls, 3);
    EXPECT_FALSE(sink->wrongThread);
    sink.reset();
    CoUninitialize();
}

// An object whose release reads its thread's queue, as a control or a
// connection does when it ends.
std::atomic<bool> gTeardownDone{false};
class ReadsQueueWhenReleased : public zl::ComObject<ReadsQueueWhenReleased, IDispatch> {
public:
    ~ReadsQueueWhenReleased() override {
        MSG m;
        // Removes at most one message from the releasing thread's queue, so the queue has to still
        // be readable during teardown.
        PeekMessageA(&m, 0, 0, 0, PM_REMOVE);
        // The delay makes a teardown that is still running at the moment the handle signals
        // visible as gTeardownDone still being false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gTeardownDone = true;
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

// Exports the object, waits until it is unmarshalled, and ends with its
// apartment still open: the thread's own end closes the apartment and
// releases the object.
struct ExportArgs {
    // Both events are manual-reset and start unsignalled: exported tells the test the stream is
    // ready, and proceed lets the thread end.
    HANDLE exported = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE proceed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    IStream* stream = nullptr;
};

// Neither releases the object nor calls CoUninitialize before returning; the exit code 3 is
// checked by the test.
DWORD ExportAndEnd(void* p) {
    auto* args = static_cast<ExportArgs*>(p);
    CoInitialize(nullptr);
    auto object = ReadsQueueWhenReleased::MakeObject();
    CoMarshalInterThreadInterfaceInStream(IDispatch::iid, object.get(), &args->stream);
    SetEvent(args->exported);
    // Holds the thread until the test has unmarshalled its proxy, so the export is in use when the
    // apartment ends.
    WaitForSingleObject(args->proceed, INFINITE);
    return 3;
}

TEST(Marshal, AThreadEndsAfterItsTeardownAndStaysEnded) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The flag is a global, so it is reset before each run.
    gTeardownDone = false;
    ExportArgs args;
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, &ExportAndEnd, &args, 0, &tid);
    ASSERT_NE(t, 0u);
    ASSERT_EQ(WaitForSingleObject(args.exported, INFINITE), WAIT_OBJECT_0);
    ComPtr<IDispatch> proxy;
    // Must happen before proceed is set, or the thread could end with the export still unread.
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(args.stream, IDispatch::iid, proxy.put_void()), S_OK);
    SetEvent(args.proceed);
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(gTeardownDone) << "the handle is signalled after the thread's releases";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(t);

    // Only if the flag is still false does this give the teardown a further 200 ms before failing.
    ASSERT_TRUE(gTeardownDone || [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return gTeardownDone.load();
    }());
    EXPECT_FALSE(zl::IsThreadAlive(tid));
    ASSERT_FALSE(PostThreadMessageA(tid, WM_USER, 0, 0)) << "the ended thread's queue stays gone";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    // With no arguments at all the disconnected proxy still fails with RPC_E_DISCONNECTED rather
    // than reaching any Invoke.
    EXPECT_EQ(proxy->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              RPC_E_DISCONNECTED);
    proxy.reset();
    CloseHandle(args.exported);
    CloseHandle(args.proceed);
    CoUninitialize();
}

class Agile : public zl::ComObject<Agile, IDispatch> {
public:
    // Runs at construction; makes marshalling this object hand out its own pointer instead of a
    // proxy, which the last test checks.
    HRESULT FinalConstruct() override { return UseFreeThreadedMarshaler(); }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

// The plain Recorder is marshalled twice: one stream is tried on a thread without an apartment,
// the other is read back on this thread.
TEST(Marshal, RawPointersWhereNoProxyIsNeeded) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    auto agile = Agile::MakeObject();
    auto plain = Recorder::MakeObject();
    IStream* agileStream = nullptr;
    IStream* plainStream = nullptr;
    IStream* homeStream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IDispatch::iid, agile.get(), &agileStream), S_OK);
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IDispatch::iid, plain.get(), &plainStream), S_OK);
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IDispatch::iid, plain.get(), &homeStream), S_OK);

    IDispatch* agileThere = nullptr;
    IDispatch* plainThere = nullptr;
    HRESULT uninitialised = S_OK;
    std::thread other([&] {
        IDispatch* p = nullptr;
        // Called before CoInitializeEx, so it must fail with CO_E_NOTINITIALIZED.
        uninitialised = CoGetInterfaceAndReleaseStream(plainStream, IDispatch::iid, reinterpret_cast<void**>(&p));
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // In the MTA the free-threaded object comes back as its own pointer with a reference that
        // the test releases below.
        CoGetInterfaceAndReleaseStream(agileStream, IDispatch::iid, reinterpret_cast<void**>(&agileThere));
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(uninitialised, CO_E_NOTINITIALIZED);
    EXPECT_EQ(agileThere, static_cast<IDispatch*>(agile.get())) << "free-threaded: the object itself";
    if (agileThere) agileThere->Release();
    // Unmarshalling in the apartment that exported the object gives the object itself, holding a
    // reference released just below.
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(homeStream, IDispatch::iid, reinterpret_cast<void**>(&plainThere)),
              S_OK);
    EXPECT_EQ(plainThere, static_cast<IDispatch*>(plain.get())) << "unmarshalled at home: the object itself";
    plainThere->Release();
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
    }  // runs the release of the stream that was never unmarshalled
    CoUninitialize();
}

}  // namespace
