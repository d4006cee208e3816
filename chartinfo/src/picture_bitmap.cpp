// PictureBitmap and the TIFF loader.  See picture_bitmap.h.
#include "picture_bitmap.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

namespace chartinfo {

namespace {

// The picture lock: one for the process, held by every load while
// libtiff's handlers are swapped.
std::mutex& PictureLock() {
    static std::mutex lock;
    return lock;
}

char g_lastMessage[512];  // guarded by PictureLock

void QuietErrorHandler(const char*, const char* fmt, va_list args) {
    std::vsnprintf(g_lastMessage, sizeof g_lastMessage, fmt, args);
}

}  // namespace

PictureBitmap::~PictureBitmap() {
    if (dc_) {
        if (oldBitmap_) SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
}

bool PictureBitmap::Create(LONG width, LONG height) {
    if (width <= 0 || height <= 0 || dc_) return false;
    const LONG padded = (width + 3) / 4 * 4;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = padded;
    bmi.bmiHeader.biHeight = height;  // bottom row first, as libtiff's raster
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(0, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
    if (!bitmap_ || !bits) return false;
    dc_ = CreateCompatibleDC(0);
    if (!dc_) return false;
    oldBitmap_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<std::uint8_t*>(bits);
    width_ = width;
    height_ = height;
    paddedWidth_ = padded;
    return true;
}

std::uint32_t* PictureBitmap::RasterInPlace() const {
    return bits_ && paddedWidth_ == width_ ? reinterpret_cast<std::uint32_t*>(bits_) : nullptr;
}

namespace {

// libtiff: R, G, B, A from the lowest byte up; the bitmap: B, G, R, X.
void SwapRedBlue(const std::uint32_t* src, std::uint32_t* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t abgr = src[i];
        dst[i] = (abgr & 0xFF00FF00u) | ((abgr & 0xFFu) << 16) | ((abgr >> 16) & 0xFFu);
    }
}

}  // namespace

void PictureBitmap::SetFromRaster(const std::uint32_t* raster) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(bits_);
    if (paddedWidth_ == width_) {
        SwapRedBlue(raster, pixels, std::size_t(width_) * std::size_t(height_));
    } else {
        for (LONG row = 0; row < height_; ++row)
            SwapRedBlue(raster + std::size_t(row) * std::size_t(width_),
                        pixels + std::size_t(row) * std::size_t(paddedWidth_), std::size_t(width_));
    }
    unshaded_.clear();
    applied_ = 0;
}

void PictureBitmap::ApplyShading(int s) {
    if (s == applied_ || !bits_) return;
    if (unshaded_.empty()) unshaded_.assign(bits_, bits_ + std::size_t(paddedWidth_) * 4 * std::size_t(height_));
    const std::size_t n = unshaded_.size();
    for (std::size_t i = 0; i < n; i += 4) {
        for (std::size_t k = 0; k < 3; ++k) {
            const int c = unshaded_[i + k];
            bits_[i + k] = std::uint8_t(s < 0 ? c + (255 - c) * (-s) / 100 : c * (100 - s) / 100);
        }
        bits_[i + 3] = unshaded_[i + 3];
    }
    applied_ = s;
}

COLORREF PictureBitmap::Pixel(LONG x, LONG y) const {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    const std::uint8_t* p = bits_ + std::size_t(height_ - 1 - y) * std::size_t(paddedWidth_) * 4 + std::size_t(x) * 4;
    return RGB(p[2], p[1], p[0]);
}

namespace {

// libtiff's RGBA reader goes on past a strip it cannot read (cut off by the
// end of the file, or undecodable) unless told to stop, leaving those rows
// black and reporting success; a picture that is not all there fails instead.
constexpr int kStopOnError = 1;

// Reads the image into a bitmap made for it.  The image is first asked
// whether the RGBA reader takes its layout at all: one it does not take
// leaves the picture blank (S_OK), while one it takes but cannot read whole
// fails (E_FAIL).
HRESULT ReadRgba(TIFF* tif, std::uint32_t width, std::uint32_t height, PictureBitmap* picture) {
    char why[1024];
    if (!TIFFRGBAImageOK(tif, why)) {
        TIFFErrorExt(TIFFClientdata(tif), TIFFFileName(tif), "%s", why);  // kept like libtiff's own complaints
        return S_OK;
    }
    if (std::uint32_t* own = picture->RasterInPlace()) {
        // Rows without padding have the raster's layout: the image is read
        // into the bitmap itself and its colours turned there.
        if (!TIFFReadRGBAImage(tif, width, height, own, kStopOnError)) return E_FAIL;
        picture->SetFromRaster(own);
        return S_OK;
    }
    std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[std::size_t(width) * height]);
    if (!raster) return E_OUTOFMEMORY;
    if (!TIFFReadRGBAImage(tif, width, height, raster.get(), kStopOnError)) return E_FAIL;
    picture->SetFromRaster(raster.get());
    return S_OK;
}

// The image of an open file: nothing for a size of 0, else the picture.
HRESULT ReadImage(TIFF* tif, PictureBitmap* picture) {
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) return S_OK;
    // The size comes from the file: checked before anything is taken, so
    // width x height x 4 can neither overflow nor claim gigabytes.
    if (std::uint64_t(width) * height > kMaxPicturePixels) return E_OUTOFMEMORY;
    if (!picture->Create(LONG(width), LONG(height))) return E_OUTOFMEMORY;
    return ReadRgba(tif, width, height, picture);
}

}  // namespace

HRESULT LoadTiffPicture(const std::string& nativePath, PictureBitmap* picture) {
    std::lock_guard lock(PictureLock());
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(&QuietErrorHandler);
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    HRESULT hr = E_FAIL;
    if (TIFF* tif = TIFFOpen(nativePath.c_str(), "r")) {
        hr = ReadImage(tif, picture);
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    return hr;
}

std::string LastTiffMessage() {
    std::lock_guard lock(PictureLock());
    return g_lastMessage;
}

}  // namespace chartinfo
