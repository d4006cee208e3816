// Fuzz target of the picture loading path: damaged TIFF files through
// libtiff into a picture bitmap, then shaded and read back.
//
// An input that begins like a TIFF ("II*\0" or "MM\0*") is the whole file.
// Any other input damages a small valid picture (8 x 8 RGB, one strip, laid
// out byte by byte below): its bytes are taken in pairs (offset, value) and
// written over the picture, so size fields, offsets and counts of a real
// directory are hit from the first run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "picture_bitmap.h"

namespace {

std::string BasePicture() {
    std::string out;
    auto u16 = [&](std::uint16_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { u16(std::uint16_t(v & 0xFFFF)), u16(std::uint16_t(v >> 16)); };
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag), u16(type), u32(count);
        if (type == 3 && count == 1) u16(std::uint16_t(value)), u16(0);
        else u32(value);
    };
    const std::uint32_t entries = 10, bits = 8 + 2 + entries * 12 + 4, strip = bits + 6;
    out += "II";
    u16(42);
    u32(8);
    u16(std::uint16_t(entries));
    entry(256, 3, 1, 8);        // ImageWidth
    entry(257, 3, 1, 8);        // ImageLength
    entry(258, 3, 3, bits);     // BitsPerSample 8, 8, 8
    entry(259, 3, 1, 1);        // Compression: none
    entry(262, 3, 1, 2);        // PhotometricInterpretation: RGB
    entry(273, 4, 1, strip);    // StripOffsets
    entry(277, 3, 1, 3);        // SamplesPerPixel
    entry(278, 3, 1, 8);        // RowsPerStrip
    entry(279, 4, 1, 8 * 8 * 3);  // StripByteCounts
    entry(284, 3, 1, 1);        // PlanarConfiguration: contiguous
    u32(0);
    u16(8), u16(8), u16(8);
    for (int i = 0; i < 8 * 8 * 3; ++i) out.push_back(char(i * 7));
    return out;
}

const std::string& Path() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/picture-fuzz-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(tmpl);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file;
    const std::string in(reinterpret_cast<const char*>(data), size);
    if (in.rfind(std::string("II*\0", 4), 0) == 0 || in.rfind(std::string("MM\0*", 4), 0) == 0) {
        file = in;
    } else {
        static const std::string base = BasePicture();
        file = base;
        for (std::size_t i = 0; i + 1 < size; i += 2) file[std::size_t(data[i]) % file.size()] = char(data[i + 1]);
    }
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (!f) std::abort();
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    chartinfo::PictureBitmap picture;
    const HRESULT hr = chartinfo::LoadTiffPicture(Path(), &picture);
    if (hr == S_OK && picture.width() > 0) {
        picture.ApplyShading(60);
        picture.ApplyShading(-30);
        volatile COLORREF sink = picture.Pixel(picture.width() - 1, picture.height() - 1);
        (void)sink;
    }
    return 0;
}
