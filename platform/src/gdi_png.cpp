// PNG output of surfaces, so that a person can look at what was drawn.
// Indexed and monochrome surfaces are written through their colour tables;
// every file is 8-bit RGB.  The image takes the target's place whole
// (files.h: FileReplacement), so a failed write leaves no partial image
// behind and the old one as it was.  Only a regular file is ever replaced: a
// link, a folder, a device or a pipe at the target path is refused and left
// as it was, unless the caller judged it (a link's end it chose to write).
#include <png.h>

#include <functional>

#include "gdi_internal.h"
#include "platform/files.h"
#include "platform/lasterror.h"

namespace zl::gdi {
namespace {

std::function<std::shared_ptr<Surface>(DWORD, RECT*)>& WindowSurfaceHook() {
    static std::function<std::shared_ptr<Surface>(DWORD, RECT*)> hook;
    return hook;
}

// libpng writes through this: each piece goes to the aside file, and the
// first failure stops the image.
struct PngSink {
    FileReplacement* file;
    bool failed = false;
};

void WritePiece(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->file->Write(data, size) != ERROR_SUCCESS) {
        sink->failed = true;
        png_error(png, "write failed");
    }
}

void FlushNothing(png_structp) {}

// The failure is answered to the caller; nothing is printed.
[[noreturn]] void Quietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool WritePng(const Surface& s, RECT area, const std::string& path, const FileIdentity* judged,
              std::string* leftOld) {
    int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return false;
    FileReplacement file;
    ReplaceOptions options;
    options.faultPrefix = "png";
    options.flags = judged ? kReplaceJudged : kReplaceNoLinks;
    if (judged) options.judged = *judged;
    if (const DWORD e = file.BeginNative(path, options); e != ERROR_SUCCESS) {
        SetLastError(e);
        return false;
    }
    PngSink sink{&file};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &Quietly, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;
    std::vector<png_byte> row(std::size_t(w) * 3);
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, &WritePiece, &FlushNothing);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                COLORREF c = s.ToColor(s.Get(x, y));
                std::size_t i = std::size_t(x - area.left) * 3;
                row[i] = GetRValue(c);
                row[i + 1] = GetGValue(c);
                row[i + 2] = GetBValue(c);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!ok || sink.failed) {
        const DWORD e = sink.failed ? GetLastError() : ERROR_WRITE_FAULT;
        file.Abandon();
        SetLastError(e);
        return false;
    }
    // Once renamed the image is what every reader sees.
    const DWORD committed = file.Commit();
    if (leftOld) *leftOld = file.LeftOld();
    if (committed == ERROR_SUCCESS || file.Replaced()) return true;
    SetLastError(committed);
    return false;
}

}  // namespace

void SetWindowSurfaceHook(std::function<std::shared_ptr<Surface>(DWORD, RECT*)> hook) {
    WindowSurfaceHook() = std::move(hook);
}

}  // namespace zl::gdi

namespace zl {

bool SaveSurfacePng(DWORD handle, const std::string& path, const FileIdentity* judged, std::string* leftOld) {
    using namespace zl::gdi;
    std::shared_ptr<Surface> surface;
    RECT area{};
    {
        GdiLock lock(GdiMutex());
        auto obj = Lookup(handle);
        if (auto dc = std::dynamic_pointer_cast<DCObj>(obj)) surface = dc->surface;
        else if (auto bmp = std::dynamic_pointer_cast<BitmapObj>(obj)) surface = bmp->surface;
        if (surface) area = {0, 0, surface->width, surface->height};
    }
    if (!surface && WindowSurfaceHook()) surface = WindowSurfaceHook()(handle, &area);
    if (!surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    GdiLock lock(GdiMutex());
    return WritePng(*surface, area, path, judged, leftOld);
}

}  // namespace zl
