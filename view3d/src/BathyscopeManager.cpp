// The scene manager's members (see BathyscopeManager.h).
#include "BathyscopeManager.h"

#include <mutex>
#include <optional>
#include <string>

#include "platform/com_call.h"
#include "platform/oleauto.h"
#include "platform/owners.h"

namespace view3d {

namespace {

// Longest BSTR, in characters, that Text accepts; anything longer makes the member answer S_FALSE.
constexpr UINT kMaxText = 127;

// The factory a new manager uses, guarded by lock. SetSceneEngineFactory writes it and each
// constructor reads it.
struct FactoryHolder {
    std::mutex lock;
    SceneEngineFactory factory;
};
FactoryHolder& Factory() {
    static FactoryHolder holder;
    return holder;
}

// The member boundary: no exception and no error HRESULT leaves a member.
template <class F>
HRESULT Member(F&& body) {
    // Any HRESULT other than S_OK becomes S_FALSE. That covers a body's own S_FALSE and whatever
    // ComCall reports for a body that failed.
    const HRESULT hr = zl::ComCall(std::forward<F>(body));
    return hr == S_OK ? S_OK : S_FALSE;
}

// The engine reports success as nonzero.
HRESULT Mapped(int result) { return result != 0 ? S_OK : S_FALSE; }

// The 8-bit text of a BSTR of 1 to 127 characters, or nothing.
std::optional<std::string> Text(BSTR text) {
    // A null BSTR counts as length 0 and so is refused along with empty text.
    const UINT length = text ? SysStringLen(text) : 0;
    if (length < 1 || length > kMaxText) return std::nullopt;
    return zl::BstrToAnsi(text);
}

}  // namespace

// Takes effect only for managers constructed afterwards, since each constructor copies the factory
// once.
void SetSceneEngineFactory(SceneEngineFactory factory) {
    std::lock_guard lock(Factory().lock);
    Factory().factory = std::move(factory);
}

// Returns null for a missing handle, an incomplete GetObjectA answer, depths other than 24 or 32
// bits, non-positive sizes, or a row stride too short for the width. For example, a width of 100
// at 24 bits needs at least 300 bytes per row.
std::unique_ptr<ChartPicture> PictureFromBitmap(HBITMAP bitmap) {
    BITMAP bm{};
    if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) != int(sizeof bm)) return nullptr;
    const int bytesPerPixel = bm.bmBitsPixel / 8;
    if ((bm.bmBitsPixel != 24 && bm.bmBitsPixel != 32) || bm.bmWidth <= 0 || bm.bmHeight <= 0 ||
        int64_t(bm.bmWidthBytes) < int64_t(bm.bmWidth) * bytesPerPixel)
        return nullptr;
    const size_t bytes = size_t(bm.bmWidthBytes) * size_t(bm.bmHeight);
    std::vector<uint8_t> bits(bytes);
    // The whole image must come back; a short read yields no picture.
    if (GetBitmapBits(bitmap, LONG(bytes), bits.data()) != LONG(bytes)) return nullptr;
    auto picture = std::make_unique<ChartPicture>();
    picture->width = bm.bmWidth;
    picture->height = bm.bmHeight;
    picture->rgb.resize(size_t(bm.bmWidth) * size_t(bm.bmHeight) * 3);
    for (int y = 0; y < bm.bmHeight; ++y)
        for (int x = 0; x < bm.bmWidth; ++x) {
            // Source pixels are stored as B, G, R (plus an unused fourth byte at 32 bits). They
            // are swapped into tightly packed R, G, B, with the row order kept.
            const uint8_t* s = bits.data() + size_t(y) * bm.bmWidthBytes + size_t(x) * bytesPerPixel;
            uint8_t* d = picture->rgb.data() + (size_t(y) * bm.bmWidth + x) * 3;
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    return picture;
}

BathyscopeManager::BathyscopeManager() {
    // The factory is copied under the lock and called outside it, so a slow factory never holds
    // the mutex.
    SceneEngineFactory factory;
    {
        std::lock_guard lock(Factory().lock);
        factory = Factory().factory;
    }
    try {
        engine_ = factory ? factory() : CreateSceneEngine();
    } catch (...) {
        engine_.reset();
    }
}

BathyscopeManager::~BathyscopeManager() { engine_.reset(); }

// Used inside the member lambdas, so the return leaves the lambda and Member turns it into the
// member's answer.
#define ENGINE_OR_FALSE \
    if (!engine_) return S_FALSE

HRESULT BathyscopeManager::Create(HWND hWnd, int32_t ColorDepth) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->Create(hWnd, ColorDepth)); });
}

// The engine's Draw reports nothing, so any non-null Rect gives S_OK.
HRESULT BathyscopeManager::Draw(RECT* Rect) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!Rect) return S_FALSE;
        engine_->Draw(Rect);
        return S_OK;
    });
}

HRESULT BathyscopeManager::NewScene(int32_t AmPnt, Gr32_GeoDepPriorPnt_t* Pnts, int32_t AmLand, int32_t AmLandPnt,
                                    int32_t* LandPntNums, Gpoint_t* LandPnts, Garea_t* Garea, Gr32_Geo_t* Geo,
                                    HBITMAP Bitmap) {
    return Member([&] {
        ENGINE_OR_FALSE;
        // Null when Bitmap is missing or unsupported. The engine only borrows the picture, which
        // is destroyed when the lambda returns.
        const std::unique_ptr<ChartPicture> picture = PictureFromBitmap(Bitmap);
        return Mapped(engine_->NewScene(AmPnt, Pnts, AmLand, AmLandPnt, LandPntNums, LandPnts, Garea, Geo,
                                        picture.get()));
    });
}

HRESULT BathyscopeManager::SetDrawParam(Gr32_Cfg3dDraw_t* DrawParam) {
    return Member([&] { ENGINE_OR_FALSE; if (!DrawParam) return S_FALSE; return Mapped(engine_->SetDrawParam(DrawParam)); });
}

HRESULT BathyscopeManager::GetGeo(Gr32_Geo_t* Geo, Gpoint_t* CornerCrd) {
    return Member([&] { ENGINE_OR_FALSE; if (!Geo || !CornerCrd) return S_FALSE; return Mapped(engine_->GetGeo(Geo, CornerCrd)); });
}

HRESULT BathyscopeManager::GetDepsOnLine(Gpoint_t* Gp1, Gpoint_t* Gp2, int32_t* AmPnt, Gr32_GeoDepPnt_t** Pnts) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!Gp1 || !Gp2 || !AmPnt || !Pnts) return S_FALSE;
        return Mapped(engine_->GetDepsOnLine(Gp1, Gp2, AmPnt, Pnts));
    });
}

HRESULT BathyscopeManager::GetSceneInfo(Gr32_SceneSizeGeo_t* SceneSizeGeo, double** DepCnts, double** DepSqrs) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!SceneSizeGeo || !DepCnts || !DepSqrs) return S_FALSE;
        return Mapped(engine_->GetSceneInfo(SceneSizeGeo, DepCnts, DepSqrs));
    });
}

HRESULT BathyscopeManager::SetColorCoef(float ColorCoef) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->SetColorCoef(ColorCoef)); });
}

HRESULT BathyscopeManager::SetSurfaceColor(Gr32_Color_t* Color) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!Color) return S_FALSE;
        engine_->SetSurfaceColor(Color->R, Color->G, Color->B);
        return S_OK;
    });
}

HRESULT BathyscopeManager::SetLandColor(Gr32_Color_t* Color) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!Color) return S_FALSE;
        engine_->SetLandColor(Color->R, Color->G, Color->B);
        return S_OK;
    });
}

HRESULT BathyscopeManager::SetSurfaceColorGradient(Gr32_Color_t* ColorZero, Gr32_Color_t* ColorDeep, int32_t AmGrad) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!ColorZero || !ColorDeep) return S_FALSE;
        engine_->SetSurfaceColorGradient(ColorZero, ColorDeep, AmGrad);
        return S_OK;
    });
}

// A null array with a positive count is refused (the engine never reads it).
HRESULT BathyscopeManager::SetSurfaceColorArray(int32_t AmGrad, Gr32_Color_t* ColorArr) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->SetSurfaceColorArray(AmGrad, ColorArr)); });
}

HRESULT BathyscopeManager::SetSurfaceColorByDepth(int32_t AmDepth, Gr32_ColorDepth_t* ColorDepthArray) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->SetSurfaceColorByDepth(AmDepth, ColorDepthArray)); });
}

HRESULT BathyscopeManager::SetBackColor(Gr32_Color_t* Color) {
    return Member([&] { ENGINE_OR_FALSE; engine_->SetBackColor(Color); return S_OK; });
}

HRESULT BathyscopeManager::SetLandWallAmbient(uint8_t Ambient) {
    return Member([&] { ENGINE_OR_FALSE; engine_->SetLandWallAmbient(Ambient); return S_OK; });
}

HRESULT BathyscopeManager::ClearShipData() {
    return Member([&] { ENGINE_OR_FALSE; engine_->ClearShipData(); return S_OK; });
}

HRESULT BathyscopeManager::SetShipData(Gpoint_t* Crd, double Crs, LONG IsDep, double Dep) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!Crd) return S_FALSE;
        engine_->SetShipData(Crd->lat, Crd->lon, Crs, IsDep, Dep);
        return S_OK;
    });
}

HRESULT BathyscopeManager::EnableDrawShip(LONG IsEnable) {
    return Member([&] { ENGINE_OR_FALSE; engine_->EnableDrawShip(IsEnable); return S_OK; });
}

HRESULT BathyscopeManager::SetShipScreenSize(LONG DoDrawNotInScale, double Size) {
    return Member([&] { ENGINE_OR_FALSE; engine_->SetShipScreenSize(DoDrawNotInScale, Size); return S_OK; });
}

HRESULT BathyscopeManager::SetShipDrawData(Gr32_ShipSize_t* ShipSize, Gr32_ShipColor_t* ShipColor,
                                           Gr32_ShipColor_t* ShipColorNotInScale) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!ShipSize) return S_FALSE;
        return Mapped(engine_->SetShipDrawData(ShipSize, ShipColor, ShipColorNotInScale));
    });
}

HRESULT BathyscopeManager::ClearShipDrawData() {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->ClearShipDrawData()); });
}

HRESULT BathyscopeManager::SetShipDrawFlag(ULONG Flag) {
    return Member([&] {
        ENGINE_OR_FALSE;
        // Bits 0 and 1 go to the model settings, bits 2 and 3 to the mark settings. For Flag 5,
        // bits 0 and 2 are set. If the model settings are refused, the mark settings stay as they
        // were.
        if (!engine_->SetShipModelFlags(Flag & 1, Flag & 2)) return S_FALSE;
        engine_->SetShipMarkFlags(Flag & 4, Flag & 8);
        return S_OK;
    });
}

HRESULT BathyscopeManager::SetShipDrawAmbient(uint8_t Ambient) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->SetShipDrawAmbient(Ambient)); });
}

HRESULT BathyscopeManager::MarkerAddText(UINT Id, HFONT hFont, BSTR Str, Gpoint_t* GeoPos, Gr32_Color_t* Color) {
    return Member([&] {
        ENGINE_OR_FALSE;
        // Converted before the other checks; a missing colour, missing position or refused text
        // each give S_FALSE.
        const auto text = Text(Str);
        if (!GeoPos || !Color || !text) return S_FALSE;
        return Mapped(engine_->MarkerAddText(Id, hFont, text->c_str(), GeoPos, Color->R, Color->G, Color->B));
    });
}

HRESULT BathyscopeManager::MarkerAddBits(UINT Id, SIZE Size, int32_t BmpSize, uint8_t* BmpImage, Gr32_Color_t* Color) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!BmpImage || !Color) return S_FALSE;
        // SIZE is split into its width and height for the engine.
        return Mapped(engine_->MarkerAddBits(Id, Size.cx, Size.cy, BmpSize, BmpImage, Color->R, Color->G, Color->B));
    });
}

HRESULT BathyscopeManager::MarkerAddBitmap(UINT Id, HBITMAP hBmp, Gr32_Color_t* Color) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!hBmp || !Color) return S_FALSE;
        return Mapped(engine_->MarkerAddBitmap(Id, hBmp, Color->R, Color->G, Color->B));
    });
}

HRESULT BathyscopeManager::MarkerDelImage(UINT Id) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->MarkerDelImage(Id)); });
}

HRESULT BathyscopeManager::MarkerAddPos(UINT Id, int32_t Num, Gpoint_t* Pos) {
    return Member([&] { ENGINE_OR_FALSE; if (!Pos) return S_FALSE; return Mapped(engine_->MarkerAddPos(Id, Num, Pos)); });
}

HRESULT BathyscopeManager::MarkerDelPos(UINT Id, int32_t Num) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->MarkerDelPos(Id, Num)); });
}

HRESULT BathyscopeManager::MarkerForbid(int32_t AmId, UINT* Ids) {
    // A count of zero or less is passed on even with a null Ids.
    return Member([&] { ENGINE_OR_FALSE; if (AmId > 0 && !Ids) return S_FALSE; return Mapped(engine_->MarkerForbid(AmId, Ids)); });
}

HRESULT BathyscopeManager::AddPointSet(UINT Id, Gr32_PointDescr_t* PointDescr, Gr32_LineDescr_t* LineDescr,
                                       int32_t AmPnt, Gpoint_t* GeoPnts) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->AddPointSet(Id, PointDescr, LineDescr, AmPnt, GeoPnts)); });
}

HRESULT BathyscopeManager::AddPointSetMm(UINT Id, Gr32_PointDescr_t* PointDescr, Gr32_LineDescr_t* LineDescr,
                                         int32_t AmPnt, Kpoint_t* ScrPnts) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->AddPointSetMm(Id, PointDescr, LineDescr, AmPnt, ScrPnts)); });
}

HRESULT BathyscopeManager::DelPnts(UINT Id) {
    return Member([&] { ENGINE_OR_FALSE; return Mapped(engine_->DelPnts(Id)); });
}

HRESULT BathyscopeManager::PointSetForbid(int32_t AmId, UINT* Ids) {
    // A count of zero or less is passed on even with a null Ids.
    return Member([&] { ENGINE_OR_FALSE; if (AmId > 0 && !Ids) return S_FALSE; return Mapped(engine_->PointSetForbid(AmId, Ids)); });
}

HRESULT BathyscopeManager::SetScaleHeiOutParam(Gr32_Color_t* Color, int32_t LineWid, HFONT Font, BSTR MetersStr) {
    return Member([&] {
        ENGINE_OR_FALSE;
        // MetersStr must hold 1 to 127 characters, or the call answers S_FALSE.
        const auto text = Text(MetersStr);
        if (!Color || !text) return S_FALSE;
        return Mapped(engine_->SetScaleHeiOutParam(Color->R, Color->G, Color->B, LineWid, Font, text->c_str()));
    });
}

HRESULT BathyscopeManager::EnableScaleHei(LONG IsEnable) {
    return Member([&] { ENGINE_OR_FALSE; engine_->EnableScaleHei(IsEnable); return S_OK; });
}

HRESULT BathyscopeManager::SetCompassOutParam(Gr32_Color_t* Color, int32_t LineWid, int32_t Size) {
    return Member([&] {
        ENGINE_OR_FALSE;
        if (!Color) return S_FALSE;
        return Mapped(engine_->SetCompassOutParam(Color->R, Color->G, Color->B, LineWid, Size));
    });
}

HRESULT BathyscopeManager::EnableCompass(LONG IsEnable) {
    return Member([&] { ENGINE_OR_FALSE; engine_->EnableCompass(IsEnable); return S_OK; });
}

// The parameter is named Text_ so that it does not hide the Text helper, which the lambda calls on
// it.
HRESULT BathyscopeManager::SetNoDataText(HFONT hFont, BSTR Text_, Gr32_Color_t* Color) {
    return Member([&] {
        ENGINE_OR_FALSE;
        const auto text = Text(Text_);
        if (!Color || !text) return S_FALSE;
        return Mapped(engine_->SetNoDataText(hFont, text->c_str(), Color));
    });
}

HRESULT BathyscopeManager::ClearNoDataText() {
    return Member([&] { ENGINE_OR_FALSE; engine_->ClearNoDataText(); return S_OK; });
}

}  // namespace view3d
