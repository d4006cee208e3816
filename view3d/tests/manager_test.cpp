// The scene manager's result mapping and argument checks over a fake engine,
// and the chart picture read from a bitmap with its real layout.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "BathyscopeManager.h"
#include "DiagnosticLog.h"
#include "ResizeSequences.h"
#include "SceneFixtures.h"
#include "platform/sanitizers.h"
#include "platform/com_ptr.h"
#include "platform/files.h"
#include "platform/globalmem.h"
#include "platform/workfolder.h"
#include "platform/owners.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/resident_memory.h"
#include "testsupport/sweep_report.h"
#include "testsupport/type_library.h"

namespace view3d {
namespace {

// Records each operation by name and answers `result`.
struct FakeEngine : ISceneEngine {
    std::vector<std::string>* calls;
    int result;
    std::vector<int> flags;
    std::string text;
    const ChartPicture* lastPicture = nullptr;
    ChartPicture picture;
    const Gr32_Color_t* back = reinterpret_cast<const Gr32_Color_t*>(1);
    FakeEngine(std::vector<std::string>* c, int r) : calls(c), result(r) {}
    int Note(const char* name) {
        calls->push_back(name);
        return result;
    }
#define FAKE(name, ...) \
    int name(__VA_ARGS__) override { return Note(#name); }
    FAKE(Create, HWND, int)
    FAKE(Draw, const RECT*)
    int NewScene(int32_t, const Gr32_GeoDepPriorPnt_t*, int32_t, int32_t, const int32_t*, const Gpoint_t*,
                 const Garea_t*, const Gr32_Geo_t*, const ChartPicture* p) override {
        if (p) picture = *p;
        lastPicture = p;
        return Note("NewScene");
    }
    FAKE(SetDrawParam, const Gr32_Cfg3dDraw_t*)
    FAKE(SetColorCoef, float)
    int SetBackColor(const Gr32_Color_t* c) override {
        back = c;
        return Note("SetBackColor");
    }
    FAKE(SetLandColor, uint8_t, uint8_t, uint8_t)
    FAKE(SetLandWallAmbient, uint8_t)
    FAKE(SetSurfaceColor, uint8_t, uint8_t, uint8_t)
    FAKE(SetSurfaceColorGradient, const Gr32_Color_t*, const Gr32_Color_t*, int32_t)
    FAKE(SetSurfaceColorArray, int32_t, const Gr32_Color_t*)
    FAKE(SetSurfaceColorByDepth, int32_t, const Gr32_ColorDepth_t*)
    FAKE(SetShipData, double, double, double, LONG, double)
    FAKE(ClearShipData)
    FAKE(EnableDrawShip, LONG)
    FAKE(SetShipScreenSize, LONG, double)
    FAKE(SetShipDrawData, const Gr32_ShipSize_t*, const Gr32_ShipColor_t*, const Gr32_ShipColor_t*)
    FAKE(ClearShipDrawData)
    int SetShipModelFlags(int a, int b) override {
        flags.insert(flags.end(), {a != 0, b != 0});
        return Note("SetShipModelFlags");
    }
    int SetShipMarkFlags(int a, int b) override {
        flags.insert(flags.end(), {a != 0, b != 0});
        return Note("SetShipMarkFlags");
    }
    FAKE(SetShipDrawAmbient, uint8_t)
    int MarkerAddText(uint32_t, HFONT, const char* t, const Gpoint_t*, uint8_t, uint8_t, uint8_t) override {
        text = t;
        return Note("MarkerAddText");
    }
    FAKE(MarkerAddBitmap, uint32_t, HBITMAP, uint8_t, uint8_t, uint8_t)
    FAKE(MarkerAddBits, uint32_t, int32_t, int32_t, int32_t, const uint8_t*, uint8_t, uint8_t, uint8_t)
    FAKE(MarkerDelImage, uint32_t)
    FAKE(MarkerAddPos, uint32_t, int32_t, const Gpoint_t*)
    FAKE(MarkerDelPos, uint32_t, int32_t)
    FAKE(MarkerForbid, int32_t, const uint32_t*)
    FAKE(AddPointSetMm, uint32_t, const Gr32_PointDescr_t*, const Gr32_LineDescr_t*, int32_t, const Kpoint_t*)
    FAKE(AddPointSet, uint32_t, const Gr32_PointDescr_t*, const Gr32_LineDescr_t*, int32_t, const Gpoint_t*)
    FAKE(DelPnts, uint32_t)
    FAKE(PointSetForbid, int32_t, const uint32_t*)
    FAKE(SetScaleHeiOutParam, uint8_t, uint8_t, uint8_t, int32_t, HFONT, const char*)
    FAKE(EnableScaleHei, LONG)
    FAKE(SetCompassOutParam, uint8_t, uint8_t, uint8_t, int32_t, int32_t)
    FAKE(EnableCompass, LONG)
    FAKE(SetNoDataText, HFONT, const char*, const Gr32_Color_t*)
    FAKE(ClearNoDataText)
    FAKE(GetGeo, Gr32_Geo_t*, Gpoint_t*)
    FAKE(GetDepsOnLine, const Gpoint_t*, const Gpoint_t*, int32_t*, Gr32_GeoDepPnt_t**)
    FAKE(GetSceneInfo, Gr32_SceneSizeGeo_t*, double**, double**)
#undef FAKE
};

class ManagerTest : public ::testing::Test {
protected:
    void Make(int result) {
        calls.clear();
        SetSceneEngineFactory([this, result] {
            auto e = std::make_unique<FakeEngine>(&calls, result);
            fake = e.get();
            return e;
        });
        manager = BathyscopeManager::MakeObject();
    }
    void TearDown() override {
        manager = nullptr;
        SetSceneEngineFactory(nullptr);
    }
    std::vector<std::string> calls;
    FakeEngine* fake = nullptr;
    ComPtr<BathyscopeManager> manager;
};

TEST_F(ManagerTest, MappedMembersFollowTheEngineAndAlwaysMembersDoNot) {
    for (int result : {1, 0}) {
        Make(result);
        const HRESULT mapped = result ? S_OK : S_FALSE;
        Gr32_Color_t c{1, 2, 3};
        RECT rc{0, 0, 10, 10};
        Gr32_Cfg3dDraw_t p{};
        EXPECT_EQ(manager->Create(0, 0), mapped);
        EXPECT_EQ(manager->SetDrawParam(&p), mapped);
        EXPECT_EQ(manager->SetColorCoef(0.5f), mapped);
        EXPECT_EQ(manager->SetSurfaceColorArray(1, &c), mapped);
        EXPECT_EQ(manager->MarkerDelImage(4), mapped);
        EXPECT_EQ(manager->DelPnts(4), mapped);
        EXPECT_EQ(manager->Draw(&rc), S_OK);
        EXPECT_EQ(manager->SetSurfaceColor(&c), S_OK);
        EXPECT_EQ(manager->SetSurfaceColorGradient(&c, &c, 0), S_OK);
        EXPECT_EQ(manager->EnableCompass(1), S_OK);
        EXPECT_EQ(manager->ClearNoDataText(), S_OK);
    }
}

TEST_F(ManagerTest, NullPointersAreRefusedBeforeTheEngine) {
    Make(1);
    Gr32_Color_t c{};
    Gpoint_t g{};
    int32_t n = 0;
    EXPECT_EQ(manager->Draw(nullptr), S_FALSE);
    EXPECT_EQ(manager->SetDrawParam(nullptr), S_FALSE);
    EXPECT_EQ(manager->GetGeo(nullptr, &g), S_FALSE);
    EXPECT_EQ(manager->GetDepsOnLine(&g, &g, &n, nullptr), S_FALSE);
    EXPECT_EQ(manager->SetLandColor(nullptr), S_FALSE);
    EXPECT_EQ(manager->SetSurfaceColorGradient(&c, nullptr, 4), S_FALSE);
    EXPECT_EQ(manager->SetShipData(nullptr, 0, 0, 0), S_FALSE);
    EXPECT_EQ(manager->MarkerAddPos(1, 1, nullptr), S_FALSE);
    EXPECT_EQ(manager->MarkerForbid(2, nullptr), S_FALSE);
    EXPECT_TRUE(calls.empty());
    // A null background colour is allowed: the system colour takes over.
    EXPECT_EQ(manager->SetBackColor(nullptr), S_OK);
    EXPECT_EQ(fake->back, nullptr);
}

TEST_F(ManagerTest, ShipDrawFlagSplitsIntoTwoCalls) {
    Make(1);
    EXPECT_EQ(manager->SetShipDrawFlag(0), S_OK);
    EXPECT_EQ(fake->flags, (std::vector<int>{0, 0, 0, 0}));
    fake->flags.clear();
    EXPECT_EQ(manager->SetShipDrawFlag(15), S_OK);
    EXPECT_EQ(fake->flags, (std::vector<int>{1, 1, 1, 1}));
    Make(0);
    EXPECT_EQ(manager->SetShipDrawFlag(15), S_FALSE);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetShipModelFlags"}));
}

TEST_F(ManagerTest, TextsOfOneTo127Characters) {
    Make(1);
    Gr32_Color_t c{};
    Gpoint_t g{};
    const zl::Bstr ok(std::u16string(127, u'\x0416'));  // Cyrillic: reaches the engine in Windows-1251
    EXPECT_EQ(manager->MarkerAddText(1, 0, ok.get(), &g, &c), S_OK);
    EXPECT_EQ(fake->text, std::string(127, '\xC6'));
    const zl::Bstr tooLong(std::u16string(128, u'a'));
    EXPECT_EQ(manager->MarkerAddText(1, 0, tooLong.get(), &g, &c), S_FALSE);
    const zl::Bstr empty(u"");
    EXPECT_EQ(manager->SetNoDataText(0, empty.get(), &c), S_FALSE);
    EXPECT_EQ(manager->SetScaleHeiOutParam(&c, 1, 0, nullptr), S_FALSE);
}

TEST_F(ManagerTest, WithoutAnEngineEveryMemberRefuses) {
    SetSceneEngineFactory([] { return std::unique_ptr<ISceneEngine>(); });
    manager = BathyscopeManager::MakeObject();
    RECT rc{0, 0, 1, 1};
    Gr32_Color_t c{};
    EXPECT_EQ(manager->Draw(&rc), S_FALSE);
    EXPECT_EQ(manager->SetBackColor(&c), S_FALSE);
    EXPECT_EQ(manager->EnableCompass(1), S_FALSE);
    EXPECT_EQ(manager->SetShipDrawFlag(1), S_FALSE);
}

TEST_F(ManagerTest, EngineExceptionsBecomeSFalse) {
    struct Throwing : FakeEngine {
        using FakeEngine::FakeEngine;
        int EnableCompass(LONG) override { throw std::runtime_error("boom"); }
    };
    std::vector<std::string> sink;
    SetSceneEngineFactory([&sink] { return std::make_unique<Throwing>(&sink, 1); });
    manager = BathyscopeManager::MakeObject();
    EXPECT_EQ(manager->EnableCompass(1), S_FALSE);
}

TEST_F(ManagerTest, PictureIsReadWithItsRealLayout) {
    Make(1);
    // A 3 x 2 bitmap at 24 bits per pixel: BGR, rows padded to a word (10 bytes) as bitmaps are.
    const uint8_t bits[20] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 9,  // red, green, blue, padding
                              10, 20, 30, 40, 50, 60, 70, 80, 90, 9};
    HBITMAP bmp = CreateBitmap(3, 2, 1, 24, bits);
    ASSERT_NE(bmp, 0u);
    Garea_t area{};
    Gr32_Geo_t geo{};
    EXPECT_EQ(manager->NewScene(0, nullptr, 0, 0, nullptr, nullptr, &area, &geo, bmp), S_OK);
    ASSERT_NE(fake->lastPicture, nullptr);
    EXPECT_EQ(fake->picture.width, 3);
    EXPECT_EQ(fake->picture.height, 2);
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 30, 20, 10, 60, 50, 40, 90, 80, 70};
    EXPECT_EQ(fake->picture.rgb, rgb);
    DeleteObject(bmp);
    // A handle GDI cannot describe: the scene goes on without a picture.
    EXPECT_EQ(manager->NewScene(0, nullptr, 0, 0, nullptr, nullptr, &area, &geo, 0x7777), S_OK);
    EXPECT_EQ(fake->lastPicture, nullptr);
}

}  // namespace

namespace {

std::string ClassesValue(const std::string& key, const char* name = nullptr) {
    HKEY h = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    char value[260] = {};
    DWORD size = sizeof value - 1;
    const LONG read = RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(h);
    return read == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

LRESULT HostWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

}  // namespace

// A host's road: the registered class by its ProgID, its six interfaces by
// QueryInterface and nothing through dispatch, the diagnostic log emptied by
// the construction, and a scene built, drawn and read back.
TEST(BathyscopeHost, TheRegisteredClassBuildsDrawsAndAnswersThroughItsInterfaces) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    struct Uninit {
        ~Uninit() { CoUninitialize(); }
    } uninit;
    zltest::RegisteredServer server("Bathyscope");
    ASSERT_EQ(server.Registered(), S_OK);
    const std::string key = "CLSID\\{04476192-4076-11D5-BA19-0000E8DDADF9}";
    EXPECT_EQ(ClassesValue(key), "BathyscopeManager Class");
    EXPECT_EQ(ClassesValue(key + "\\ProgID"), "BATHYSCOPE.BathyscopeManager.1");
    EXPECT_EQ(ClassesValue(key + "\\VersionIndependentProgID"), "BATHYSCOPE.BathyscopeManager");
    EXPECT_EQ(ClassesValue(key + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ClassesValue(key + "\\TypeLib"), "{04476185-4076-11D5-BA19-0000E8DDADF9}");
    EXPECT_EQ(ClassesValue("BATHYSCOPE.BathyscopeManager\\CurVer"), "BATHYSCOPE.BathyscopeManager.1");
    for (const char* absent : {"\\Programmable", "\\Insertable", "\\Control"})
        EXPECT_EQ(ClassesValue(key + absent), "<no key>") << absent;

    // The manager's log is empty and not beside the program, where a file
    // of that name stays as it was.
    const std::string beside = zl::ToNativePath(HostProgramFilePath("Dn.log").c_str());
    std::ofstream(beside, std::ios::binary | std::ios::trunc) << std::string(1000, 'x');
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kBathyscopeProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_BathyscopeManager);
    ComPtr<IBathyscopeManager> manager;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBathyscopeManager::iid, manager.put_void()),
              S_OK);
    // (The server's own copy of the log's state is out of this test's reach:
    // its log is found in the temporary folder.)
    bool logged = false;
    for (const auto& e : std::filesystem::directory_iterator(zl::NativeTempFolder())) {
        std::error_code ec;
        if (e.path().filename().string().rfind("bathyscope-log-", 0) == 0 &&
            std::filesystem::file_size(e.path() / "Dn.log", ec) == 0 && !ec)
            logged = true;
    }
    EXPECT_TRUE(logged) << "no empty Dn.log in a work folder of the temporary folder";
    EXPECT_EQ(std::filesystem::file_size(beside), 1000u);
    std::filesystem::remove(beside);
    EXPECT_FALSE(manager.as<IDispatch>());
    ComPtr<IBathyscopeColor> colour = manager.as<IBathyscopeColor>();
    ComPtr<IBathyscopeShip> ship = manager.as<IBathyscopeShip>();
    ComPtr<IBathyscopeMarker> marker = manager.as<IBathyscopeMarker>();
    ComPtr<IBathyscopePointSet> sets = manager.as<IBathyscopePointSet>();
    ComPtr<IBathyscopeDrawStatus> status = manager.as<IBathyscopeDrawStatus>();
    ASSERT_TRUE(colour && ship && marker && sets && status);

    // Setters before Create only store their values.
    Gr32_Color_t black{0, 0, 0}, white{255, 255, 255};
    EXPECT_EQ(colour->SetBackColor(&black), S_OK);
    EXPECT_EQ(colour->SetSurfaceColorGradient(&white, &black, 0), S_OK) << "refused by the engine, still S_OK";
    EXPECT_EQ(colour->SetColorCoef(2.0f), S_FALSE);
    EXPECT_EQ(ship->SetShipDrawFlag(15), S_OK);
    const Gr32_Cfg3dDraw_t steep{0, 1.49, 0, 0.5, 1, 1.0, 1, 1};
    EXPECT_EQ(manager->SetDrawParam(const_cast<Gr32_Cfg3dDraw_t*>(&steep)), S_FALSE);
    const zl::Bstr text(std::u16string(127, u'a')), tooLong(std::u16string(128, u'a'));
    HFONT font = CreateFontA(14, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    EXPECT_EQ(status->SetNoDataText(font, tooLong.get(), &white), S_FALSE);
    EXPECT_EQ(status->SetNoDataText(0, text.get(), &white), S_FALSE) << "no font";
    EXPECT_EQ(status->SetNoDataText(font, text.get(), &white), S_OK);
    UINT forbidden = 3;
    EXPECT_EQ(sets->PointSetForbid(1, &forbidden), S_OK);
    EXPECT_EQ(marker->MarkerForbid(1, &forbidden), S_OK);

    WNDCLASSA wc{0, HostWindowProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "BathyscopeHostTest"};
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "BathyscopeHostTest", "3d", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0, 0, 0,
                                  nullptr);
    ASSERT_EQ(manager->Create(window, 0), S_OK);
    RECT rect{0, 0, 200, 200};
    EXPECT_EQ(manager->Draw(nullptr), S_FALSE);
    testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
    Gr32_Geo_t geo{}, cornerGeo{};
    Gpoint_t corner{};
    EXPECT_EQ(manager->GetGeo(&geo, &corner), S_FALSE) << "no scene yet";
    ASSERT_EQ(manager->NewScene(int32_t(in.soundings.size()), in.soundings.data(), 0, 0, nullptr, nullptr, &in.area,
                                &in.geo, 0),
              S_OK);
    ASSERT_EQ(manager->Draw(&rect), S_OK);
    HDC dc = GetDC(window);
    const COLORREF centre = GetPixel(dc, 100, 100), edge = GetPixel(dc, 2, 2);
    ReleaseDC(window, dc);
    EXPECT_EQ(edge, RGB(0, 0, 0)) << "the host's background";
    EXPECT_NE(centre, RGB(0, 0, 0)) << "the sea floor";
    ASSERT_EQ(manager->GetGeo(&cornerGeo, &corner), S_OK);
    EXPECT_EQ(cornerGeo.Scale, 50000.0);
    EXPECT_EQ(corner.lat, in.area.nw.lat);
    // The 96-byte scene record read at the offsets the host compiles against.
    unsigned char record[96];
    std::memset(record, 0xCD, sizeof record);
    double *cells = nullptr, *nodes = nullptr;
    ASSERT_EQ(manager->GetSceneInfo(reinterpret_cast<Gr32_SceneSizeGeo_t*>(record), &cells, &nodes), S_OK);
    const auto real = [&](size_t at) {
        double v;
        std::memcpy(&v, record + at, 8);
        return v;
    };
    const auto whole = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, record + at, 4);
        return v;
    };
    EXPECT_EQ(real(0), in.geo.Scale);
    EXPECT_EQ(real(8), in.geo.MainLat);
    EXPECT_EQ(real(16), in.geo.Relate);
    EXPECT_EQ(real(24), in.area.nw.lat);
    EXPECT_EQ(real(32), in.area.nw.lon);
    EXPECT_EQ(real(56), 4.0) << "stepx";
    EXPECT_EQ(real(64), 4.0) << "stepy";
    EXPECT_EQ(real(72), 0.0) << "mindep";
    const int amcol = whole(88), amrow = whole(92);
    ASSERT_GT(amcol, 0);
    ASSERT_GT(amrow, 0);
    EXPECT_EQ(GlobalSize(GlobalHandle(cells)), size_t(amcol) * size_t(amrow) * 8);
    EXPECT_EQ(GlobalSize(GlobalHandle(nodes)), size_t(amcol + 1) * size_t(amrow + 1) * 8);
    // Heights are half the range minus the depth: the deepest value lies at minus half of maxdep.
    double lowest = cells[0];
    for (int k = 0; k < amcol * amrow; ++k) lowest = std::min(lowest, cells[k]);
    for (int k = 0; k < (amcol + 1) * (amrow + 1); ++k) lowest = std::min(lowest, nodes[k]);
    EXPECT_EQ(lowest, -real(80) / 2) << "maxdep";
    GlobalFree(GlobalHandle(cells));
    GlobalFree(GlobalHandle(nodes));
    // A scene that cannot be built leaves none.
    EXPECT_EQ(manager->NewScene(0, nullptr, 0, 0, nullptr, nullptr, &in.area, &in.geo, 0), S_FALSE);
    EXPECT_EQ(manager->GetGeo(&cornerGeo, &corner), S_FALSE);
    EXPECT_EQ(manager->Draw(&rect), S_OK);

    colour = nullptr, ship = nullptr, marker = nullptr, sets = nullptr, status = nullptr;
    manager = nullptr;
    DestroyWindow(window);
    DeleteObject(font);
    EXPECT_FALSE(std::filesystem::exists(beside)) << "the view made a log beside the program";
}

namespace {

// A host's 3D view: the registered class by its ProgID, created on a window
// of the given size, with a black background.
struct HostView {
    struct Com {
        Com() { CoInitialize(nullptr); }
        ~Com() { CoUninitialize(); }
    } com;
    zltest::RegisteredServer server{"Bathyscope"};
    ComPtr<IBathyscopeManager> manager;
    HWND window = 0;

    HostView(int width, int height) {
        WNDCLASSA wc{0, HostWindowProc, 0, 0, 0, 0, 0, HBRUSH(COLOR_BTNFACE + 1), nullptr, "BathyscopeHostTest"};
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "BathyscopeHostTest", "3d", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0,
                                 0, nullptr);
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(kBathyscopeProgId, &clsid))) return;
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBathyscopeManager::iid, manager.put_void());
        if (auto colour = manager.as<IBathyscopeColor>()) {
            Gr32_Color_t black{0, 0, 0};
            colour->SetBackColor(&black);
        }
    }
    ~HostView() {
        manager = nullptr;
        DestroyWindow(window);
    }
    // The class registered and the view created on its window.
    bool Created() { return server.Registered() == S_OK && manager && manager->Create(window, 0) == S_OK; }
    HRESULT NewScene(testing::SceneInput& in) {
        return manager->NewScene(int32_t(in.soundings.size()), in.soundings.data(), 0, 0, nullptr, nullptr,
                                 &in.area, &in.geo, 0);
    }
    // The view created on its window with a small scene, as each host test
    // starts (ASSERT_NO_FATAL_FAILURE around it).
    void CreateWithScene() {
        ASSERT_EQ(server.Registered(), S_OK);
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->Create(window, 0), S_OK);
        testing::SceneInput in = testing::MakeScene(0.05, 0.03, 30);
        ASSERT_EQ(NewScene(in), S_OK);
    }
    COLORREF Pixel(int x, int y) const {
        HDC dc = GetDC(window);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return c;
    }
};

}  // namespace

// A host may create the view before its window has a size: Create succeeds,
// and the frames take the window's size once it has one.
TEST(BathyscopeHost, CreateOnAWindowNotYetSizedDrawsOnceItIsSized) {
    HostView view(0, 0);
    ASSERT_NO_FATAL_FAILURE(view.CreateWithScene());
    RECT none{0, 0, 0, 0};
    EXPECT_EQ(view.manager->Draw(&none), S_OK) << "a frame of no size draws nothing and fails nothing";
    ASSERT_TRUE(SetWindowPos(view.window, 0, 0, 0, 240, 200, SWP_NOZORDER | SWP_NOMOVE));
    RECT rect{0, 0, 240, 200};
    ASSERT_EQ(view.manager->Draw(&rect), S_OK);
    EXPECT_EQ(view.Pixel(2, 2), RGB(0, 0, 0)) << "the background";
    EXPECT_NE(view.Pixel(120, 100), RGB(0, 0, 0)) << "the sea floor in the middle of the sized window";
    EXPECT_NE(view.Pixel(170, 100), RGB(0, 0, 0)) << "the sea floor towards the right of the sized window";
}

// What cannot be drawn is refused, the parameters before it stay, and every
// frame still draws the sea floor: no camera azimuth that is not a number, no
// compass larger than any window, and a host rectangle of any size.
TEST(BathyscopeHost, UndrawableFrameSettingsAreRefusedAndFramesStillDraw) {
    HostView view(200, 200);
    ASSERT_NO_FATAL_FAILURE(view.CreateWithScene());
    ComPtr<IBathyscopeDrawStatus> status = view.manager.as<IBathyscopeDrawStatus>();
    ASSERT_TRUE(status);
    const double nan = std::nan(""), inf = HUGE_VAL;
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        double alpha, sunAlpha;
        int32_t compass;
        RECT rect;
        HRESULT drawParam, compassParam;
    } cases[] = {
        {"an ordinary frame", 0.5, 0.2, 32, {0, 0, 200, 200}, S_OK, S_OK},
        {"azimuth not a number", nan, 0.2, 32, {0, 0, 200, 200}, S_FALSE, S_OK},
        {"azimuth infinite", -inf, 0.2, 32, {0, 0, 200, 200}, S_FALSE, S_OK},
        {"sun azimuth not a number", 0.5, nan, 32, {0, 0, 200, 200}, S_FALSE, S_OK},
        {"azimuth of many turns", 1e6, -1e6, 32, {0, 0, 200, 200}, S_OK, S_OK},
        {"compass near 2^31", 0.5, 0.2, kMax - 3, {0, 0, 200, 200}, S_OK, S_FALSE},
        {"compass of -2^31", 0.5, 0.2, kMin, {0, 0, 200, 200}, S_OK, S_FALSE},
        {"largest compass", 0.5, 0.2, 32767, {0, 0, 200, 200}, S_OK, S_OK},
        {"rectangle of every 32-bit value", 0.5, 0.2, 32, {kMin, kMin, kMax, kMax}, S_OK, S_OK},
        {"rectangle upside down", 0.5, 0.2, 32, {kMax, kMax, kMin, kMin}, S_OK, S_OK},
    };
    const Gr32_Cfg3dDraw_t kept{0.5, 0.6, 0.2, 0.9, 1, 1.0, 1, 1};
    for (const Case& c : cases) {
        ASSERT_EQ(view.manager->SetDrawParam(const_cast<Gr32_Cfg3dDraw_t*>(&kept)), S_OK);
        Gr32_Cfg3dDraw_t param = kept;
        param.Alpha = c.alpha;
        param.SunAlpha = c.sunAlpha;
        EXPECT_EQ(view.manager->SetDrawParam(&param), c.drawParam) << c.name;
        Gr32_Color_t orange{192, 96, 0};
        ASSERT_EQ(status->SetCompassOutParam(&orange, 3, 32), S_OK);
        EXPECT_EQ(status->SetCompassOutParam(&orange, 3, c.compass), c.compassParam) << c.name;
        RECT rect = c.rect;
        EXPECT_EQ(view.manager->Draw(&rect), S_OK) << c.name;
        RECT whole{0, 0, 200, 200};
        ASSERT_EQ(view.manager->Draw(&whole), S_OK) << c.name;
        EXPECT_NE(view.Pixel(100, 100), RGB(0, 0, 0)) << c.name << ": the sea floor";
    }
}

// The depth grid passes through the depth library's work file, written by
// one step of the build and read back by the next.  A file step failing
// anywhere in a host's NewScene (full disk, no access, device error) gives
// the whole scene or none: never a scene built from part of the file, with
// flat sea floor where its lines were lost; and no work folder or aside
// file is left behind (but one whose removal was the failing step), nor
// after the next scene, also after a kill.
TEST(BathyscopeHost, ANewSceneWhoseWorkFileFailsAtAnyStepIsWholeOrNone) {
    HostView view(64, 64);
    ASSERT_TRUE(view.Created());
    testing::SceneInput in = testing::MakeScene(0.02, 0.02, 12);
    // The scene's cell and node heights as the host reads them (none when there is no scene).
    const auto heights = [&] {
        Gr32_SceneSizeGeo_t info{};
        double *cells = nullptr, *nodes = nullptr;
        std::vector<double> all;
        if (view.manager->GetSceneInfo(&info, &cells, &nodes) != S_OK) return all;
        all.assign(cells, cells + size_t(info.SceneSize.amcol) * size_t(info.SceneSize.amrow));
        all.insert(all.end(), nodes, nodes + size_t(info.SceneSize.amcol + 1) * size_t(info.SceneSize.amrow + 1));
        GlobalFree(GlobalHandle(cells));
        GlobalFree(GlobalHandle(nodes));
        return all;
    };
    ASSERT_EQ(view.NewScene(in), S_OK);
    const std::vector<double> whole = heights();
    ASSERT_FALSE(whole.empty());
    // The build's work folder goes in a temporary folder of this test's own,
    // which must be empty again once a build is over, whatever it answered.
    std::string temp = (std::filesystem::temp_directory_path() / "scene-sweep-XXXXXX").string();
    ASSERT_NE(mkdtemp(temp.data()), nullptr);
    const char* const oldTemp = std::getenv("TMPDIR");
    const std::string keptTemp = oldTemp ? oldTemp : "";
    setenv("TMPDIR", temp.c_str(), 1);
    const auto nothingLeft = [&](const std::string& when) {
        EXPECT_EQ(testsupport::LeftBehind({temp}), std::vector<std::string>{}) << when;
        std::vector<std::string> stays;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp))
            stays.push_back(std::filesystem::relative(e.path(), temp).string());
        EXPECT_EQ(stays, std::vector<std::string>{}) << "a work folder stays, " << when;
    };
    HRESULT hr = S_OK;
    const auto op = [&] { hr = view.NewScene(in); };
    // The next scene, with nothing failing, is the whole one and leaves nothing behind.
    const auto nextRun = [&](const std::string& when) {
        op();
        EXPECT_EQ(hr, S_OK) << "the next scene, " << when;
        EXPECT_EQ(heights(), whole) << "the next scene, " << when;
        nothingLeft("after the next scene, " + when);
    };
    // Each step begins with an empty temporary folder, so that what one step left tells on that step alone.
    const auto setup = [&] {
        for (const auto& e : std::filesystem::directory_iterator(temp)) std::filesystem::remove_all(e.path());
    };
    testsupport::SweepReport report("3D view new scene");
    const auto steps = testsupport::SweepFailures(
        "files.*", testsupport::CommonFileErrors(), setup, op,
        [&](int step, HRESULT error) {
            report.Step(step, [&] {
                const std::string when = "step " + std::to_string(step);
                const std::vector<double> got = heights();
                if (hr == S_OK) {
                    EXPECT_EQ(got, whole) << when << ", error " << std::hex << error;
                } else {
                    EXPECT_EQ(hr, S_FALSE) << when;
                    EXPECT_TRUE(got.empty()) << when;
                }
                // A scene built whole whose work folder's removal failed leaves
                // that folder, for the next build to remove.
                if (hr != S_OK || got != whole) nothingLeft(when);
                nextRun(when);
            });
        });
    EXPECT_GT(steps.count, 0);
    EXPECT_TRUE(steps.unreached.empty());
    // Killed at any step, the host's next scene removes what the killed one left.
    report.KillAt("files.*", steps.count, 12, setup, op, [&](int step) {
        nextRun("killed at step " + std::to_string(step));
    });
    report.Print(steps.count);
    if (oldTemp) {
        setenv("TMPDIR", keptTemp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(temp);
}

// A build's work folder that an earlier build left (its removal failed, or
// its process was killed, here with the aside file of a replacement of its
// grid file) is removed by the next scene; one a live build holds, and the
// user's folders of a build's name, stay.
TEST(BathyscopeHost, ANewSceneRemovesTheWorkFoldersOfEndedBuildsOnly) {
    namespace fs = std::filesystem;
    HostView view(64, 64);
    ASSERT_TRUE(view.Created());
    testing::SceneInput in = testing::MakeScene(0.02, 0.02, 12);
    std::string temp = (fs::temp_directory_path() / "scene-left-XXXXXX").string();
    ASSERT_NE(mkdtemp(temp.data()), nullptr);
    const char* const oldTemp = std::getenv("TMPDIR");
    const std::string keptTemp = oldTemp ? oldTemp : "";
    setenv("TMPDIR", temp.c_str(), 1);
    // A live build's folder, made on another thread as another build's would be.
    std::promise<std::string> held;
    std::promise<void> release;
    std::thread holder([&] {
        zl::WorkFolder live("bathyscope-");
        std::ofstream(live.file("grid.txt")) << "1 1 1 3.0\n";
        held.set_value(std::filesystem::path(live.path()).filename().string());
        release.get_future().wait();
    });
    const std::string live = held.get_future().get();
    const auto make = [&](const std::string& folder, std::initializer_list<const char*> files) {
        fs::create_directory(temp + "/" + folder);
        for (const char* f : files) std::ofstream(temp + "/" + folder + "/" + f) << "1 1 1 3.0\n";
    };
    // A build killed with its grid file and a replacement's aside file in
    // its work folder (a sweep takes only folders a build made, by the
    // proof each carries).
    int named[2];
    ASSERT_EQ(pipe(named), 0);
    const pid_t killed = fork();
    if (killed == 0) {
        close(named[0]);
        zl::WorkFolder left("bathyscope-");
        const std::string aside = "grid.txt." + std::to_string(getpid()) + "-0.zlpart";
        for (const std::string& f : {std::string("grid.txt"), std::string("t.tmp"), aside})
            std::ofstream(left.file(f)) << "1 1 1 3.0\n";
        const std::string name = fs::path(left.path()).filename().string();
        if (write(named[1], name.data(), name.size()) < 0) _exit(1);
        raise(SIGKILL);
    }
    ASSERT_GT(killed, 0);
    close(named[1]);
    char leftName[128] = {};
    ASSERT_GT(read(named[0], leftName, sizeof leftName - 1), 0);
    close(named[0]);
    waitpid(killed, nullptr, 0);
    ASSERT_TRUE(fs::is_directory(temp + "/" + leftName));
    make("bathyscope-00000e1d", {});
    make("bathyscope-0000user", {"grid.txt", "notes.txt"});
    const auto names = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(temp)) all.push_back(fs::relative(e.path(), temp).string());
        std::sort(all.begin(), all.end());
        return all;
    };
    EXPECT_EQ(view.NewScene(in), S_OK);
    // Folders of a build's name that carry no proof of a build are the
    // user's: they stay as they are, empty or not.
    const std::vector<std::string> users{"bathyscope-00000e1d", "bathyscope-0000user", "bathyscope-0000user/grid.txt",
                                         "bathyscope-0000user/notes.txt"};
    std::vector<std::string> standing{live, live + "/.zl-lock", live + "/.zl-work", live + "/grid.txt"};
    standing.insert(standing.end(), users.begin(), users.end());
    std::sort(standing.begin(), standing.end());
    EXPECT_EQ(names(), standing);
    release.set_value();
    holder.join();
    EXPECT_EQ(view.NewScene(in), S_OK);
    EXPECT_EQ(names(), users);
    if (oldTemp) {
        setenv("TMPDIR", keptTemp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    fs::remove_all(temp);
}

// An area the grid cannot hold (3 degrees at 1:10,000: thousands of cells a
// side) is refused at once, and the view keeps showing no scene.
TEST(BathyscopeHost, AnAreaTooLargeForTheGridIsRefused) {
    HostView view(200, 200);
    ASSERT_TRUE(view.Created());
    testing::SceneInput in = testing::MakeScene(3.0, 3.0, 100);
    in.geo.Scale = 10000.0;
    EXPECT_EQ(view.NewScene(in), S_FALSE);
    Gr32_Geo_t geo{};
    Gpoint_t corner{};
    EXPECT_EQ(view.manager->GetGeo(&geo, &corner), S_FALSE);
}

// Under the leak checker, a view drawn and released leaves no thread of the
// GL driver behind: a driver thread ending at exit while the checker stops
// the process's threads can bring the checker down.
TEST(BathyscopeHost, ADrawnViewLeavesNoDriverThreadBehindUnderTheLeakChecker) {
    if (!zl::kLeakChecked) GTEST_SKIP() << "the driver keeps its threads where no leak checker runs";
    const int before = testsupport::ThreadsOfThisProcess();
    {
        HostView view(200, 200);
        ASSERT_NO_FATAL_FAILURE(view.CreateWithScene());
        RECT rect{0, 0, 200, 200};
        ASSERT_EQ(view.manager->Draw(&rect), S_OK);
        EXPECT_NE(view.Pixel(100, 100), RGB(0, 0, 0)) << "the sea floor";
    }
    EXPECT_EQ(testsupport::ThreadsOfThisProcess(), before);
}

}  // namespace view3d
// The address sanitizer's count of the heap (its allocator keeps the heap).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
namespace view3d {

// The bytes the process's heap holds now.
size_t HeapInUse() {
    if (zl::kLeakChecked && __sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A host resizes its 3D view as the user drags the window's edge, drawing a
// frame at each size: the view's memory stays flat however often that
// happens.  The GL driver keeps one set of frame buffers (about 8 bytes a
// pixel) for each size it was ever bound at, never freed, so the view's
// buffer used to take each new window size: a window dragged through 200
// sizes around 400x300 took some 200 MB more, and kept it after the view
// was gone.  Each size is drawn, and the frame still shows the sea floor.
TEST(BathyscopeHost, ResizingADrawnViewKeepsItsMemoryFlat) {
    HostView view(400, 300);
    ASSERT_NO_FATAL_FAILURE(view.CreateWithScene());
    const auto drawAt = [&](int width, int height) {
        if (!SetWindowPos(view.window, 0, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE)) return false;
        RECT rect{0, 0, width, height};
        return view.manager->Draw(&rect) == S_OK && view.Pixel(width / 2, height / 2) != RGB(0, 0, 0) &&
               view.Pixel(1, 1) == RGB(0, 0, 0);
    };
    // The largest size first: what a view of that size holds is its own.
    ASSERT_TRUE(drawAt(450, 350));
    const size_t start = HeapInUse();
    constexpr int kSizes = 200;
    for (int i = 0; i < kSizes; ++i)
        ASSERT_TRUE(drawAt(350 + (i * 37) % 100, 250 + (i * 53) % 100)) << "size " << i;
    const size_t grown = HeapInUse() > start ? HeapInUse() - start : 0;
    // One new size's buffers alone take more than 1 MB; 200 of them far more.
    EXPECT_LT(grown, size_t(16) << 20) << "the view grew by " << (grown >> 20) << " MB over " << kSizes << " sizes";
}

// A user resizes a host's 3D view all day: maximised and restored, dragged
// between very wide and very tall, random sizes, one huge frame then
// ordinary ones.  The process's resident memory stays within what a view of
// the sequence's steady size needs, stops growing, and goes when the view
// does.  The GL driver used to keep the frame buffers of every size the
// view was bound at for the view's whole life: 20 maximise-and-restore
// cycles took some 700 MB, one 8000 x 8000 frame left 600 MB (4000 x 4000
// here: 150 MB).  The frame after each sequence is the frame of a view that
// only ever drew at that size.
class BathyscopeResizing : public ::testing::TestWithParam<size_t> {};

TEST_P(BathyscopeResizing, KeepsTheResidentMemoryFlatAndGivesItBack) {
    if (zl::kSanitized) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory on purpose";
    const testing::ResizeSequence sequence = testing::ResizeSequences(testing::Length::Brief)[GetParam()];
    SCOPED_TRACE(sequence.name);
    constexpr size_t kMB = size_t(1) << 20;
    const auto drawAt = [](HostView& view, std::pair<int, int> size) {
        const auto [width, height] = size;
        if (!SetWindowPos(view.window, 0, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE)) return false;
        RECT rect{0, 0, width, height};
        return view.manager->Draw(&rect) == S_OK;
    };
    const auto frameOf = [](HostView& view, std::pair<int, int> size) {
        std::vector<COLORREF> pixels;
        for (int y = 0; y < size.second; y += 7)
            for (int x = 0; x < size.first; x += 5) pixels.push_back(view.Pixel(x, y));
        return pixels;
    };
    // The driver loaded and its first view gone: what stays of it is no view's.
    std::vector<COLORREF> expected;
    {
        HostView reference(320, 240);
        ASSERT_NO_FATAL_FAILURE(reference.CreateWithScene());
        ASSERT_TRUE(drawAt(reference, sequence.frames.back()));
        expected = frameOf(reference, sequence.frames.back());
    }
    const size_t before = testsupport::ResidentBytes();
    // What a view of the steady size holds: its buffer's colour, the driver's
    // colour and depth (each 4 bytes a pixel of up to 1.5 times each side),
    // the window's surface and the frame on its way there, and a margin for
    // the driver's working memory.
    const auto [steadyWidth, steadyHeight] = sequence.steady;
    const size_t bound = size_t(steadyWidth) * steadyHeight * 4 * (3 * 9 / 4 + 2) + 64 * kMB;
    size_t atQuarter = 0, atEnd = 0;
    {
        HostView view(320, 240);
        ASSERT_NO_FATAL_FAILURE(view.CreateWithScene());
        const size_t frames = sequence.frames.size();
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_TRUE(drawAt(view, sequence.frames[i])) << "frame " << i;
            if (i + 1 == frames / 4) atQuarter = testsupport::ResidentBytes();
        }
        atEnd = testsupport::ResidentBytes();
        // The driver places an edge pixel here and there otherwise in a
        // larger buffer than in one of the window's own size.
        const std::vector<COLORREF> got = frameOf(view, sequence.frames.back());
        ASSERT_EQ(got.size(), expected.size());
        size_t differ = 0;
        for (size_t k = 0; k < got.size(); ++k) differ += got[k] != expected[k];
        EXPECT_LE(differ * 1000, got.size()) << differ << " of " << got.size() << " pixels differ from a view that only "
                                             << "drew at the last size";
    }
    const size_t after = testsupport::ResidentBytes();
    const auto mb = [&](size_t bytes) { return (int64_t(bytes) - int64_t(before)) / int64_t(kMB); };
    EXPECT_LE(atEnd, before + bound) << "the view holds " << mb(atEnd) << " MB, a view of its steady size some "
                                     << bound / kMB;
    EXPECT_LE(atEnd, atQuarter + 24 * kMB) << "grew from " << mb(atQuarter) << " to " << mb(atEnd) << " MB";
    // What stays is the driver's and the allocator's working memory, there
    // for the next view.
    EXPECT_LE(after, before + 48 * kMB) << "kept " << mb(after) << " MB after the view was destroyed";
}

INSTANTIATE_TEST_SUITE_P(Sequences, BathyscopeResizing,
                         ::testing::Range(size_t(0), testing::ResizeSequences().size()));

// The registered library names the class and its six custom interfaces.
TEST(BathyscopeLibrary, DeclaresTheClassAndItsSixInterfaces) {
    zltest::RegisteredServer server("Bathyscope");
    ASSERT_EQ(server.Registered(), S_OK);
    using zltest::Declared;
    zltest::ExpectLibraryDeclares(LIBID_BATHYSCOPELib,
                                  {{&CLSID_BathyscopeManager, "BathyscopeManager", Declared::CoClass},
                                   {&IBathyscopeManager::iid, "IBathyscopeManager", Declared::Custom},
                                   {&IBathyscopeColor::iid, "IBathyscopeColor", Declared::Custom},
                                   {&IBathyscopeShip::iid, "IBathyscopeShip", Declared::Custom},
                                   {&IBathyscopeMarker::iid, "IBathyscopeMarker", Declared::Custom},
                                   {&IBathyscopePointSet::iid, "IBathyscopePointSet", Declared::Custom},
                                   {&IBathyscopeDrawStatus::iid, "IBathyscopeDrawStatus", Declared::Custom}});
}

}  // namespace view3d
