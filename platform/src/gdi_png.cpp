// PNG output of surfaces, so that a person can look at what was drawn.
// Indexed and monochrome surfaces are written through their colour tables;
// every file is 8-bit RGB.  The file is written to a new file beside the
// target and renamed over it, so a failed write leaves no partial image
// behind.  Only a regular file is ever replaced: the rename would put the
// image in place of a link, a folder, a device or a pipe at the target path,
// so such a target is refused and left as it was.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "gdi_internal.h"
#include "platform/lasterror.h"

namespace zl::gdi {
namespace {

std::function<std::shared_ptr<Surface>(DWORD, RECT*)>& WindowSurfaceHook() {
    static std::function<std::shared_ptr<Surface>(DWORD, RECT*)> hook;
    return hook;
}

// Whether the image may take the target's place: nothing there, or a
// regular file.
bool Replaceable(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// A new file beside the target under a name nothing had: O_EXCL neither
// opens an existing file nor follows a link planted under the name.
FILE* CreateBeside(const std::string& path, std::string* tmp) {
    static std::atomic<unsigned> serial{0};
    constexpr int kAttempts = 100;
    for (int i = 0; i < kAttempts; ++i) {
        *tmp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        const int fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (FILE* fp = ::fdopen(fd, "wb")) return fp;
        ::close(fd);
        ::unlink(tmp->c_str());
        return nullptr;
    }
    return nullptr;
}

bool WritePng(const Surface& s, RECT area, const std::string& path) {
    int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return false;
    if (!Replaceable(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string tmp;
    FILE* fp = CreateBeside(path, &tmp);
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;
    std::vector<png_byte> row(std::size_t(w) * 3);
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, fp);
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
    bool done = std::fclose(fp) == 0 && ok;
    if (done) done = Replaceable(path) && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!done) std::remove(tmp.c_str());
    return done;
}

}  // namespace

void SetWindowSurfaceHook(std::function<std::shared_ptr<Surface>(DWORD, RECT*)> hook) {
    WindowSurfaceHook() = std::move(hook);
}

}  // namespace zl::gdi

namespace zl {

bool SaveSurfacePng(DWORD handle, const std::string& path) {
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
    if (!surface) return false;
    GdiLock lock(GdiMutex());
    return WritePng(*surface, area, path);
}

}  // namespace zl
