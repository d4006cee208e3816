// TIFF files of the picture tests, written through libtiff's own writer
// (independent of the view's reader): RGB pictures with known pixels, a
// header that claims a huge picture, and damaged copies.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace ctltest {

// The colour of pixel (x, y from the top) of the test pictures.
inline COLORREF TestPixel(int x, int y) { return RGB(BYTE(10 * x + 1), BYTE(20 * y + 2), BYTE(200 - x - y)); }

// Writes an 8-bit RGB picture, rows from the top.
inline bool WriteRgbTiff(const std::string& path, int width, int height,
                         const std::function<COLORREF(int, int)>& pixel = TestPixel) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            const COLORREF c = pixel(x, y);
            row[std::size_t(x) * 3] = GetRValue(c);
            row[std::size_t(x) * 3 + 1] = GetGValue(c);
            row[std::size_t(x) * 3 + 2] = GetBValue(c);
        }
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// A little-endian TIFF of one 8-bit grey strip that claims width x height
// pixels and holds 16 bytes of them, laid out byte by byte: the header
// ("II", 42, the directory at 8), nine directory entries in tag order
// (tag, type 3 SHORT / 4 LONG, count 1, value), no next directory, the strip.
inline std::string TiffClaiming(std::uint32_t width, std::uint32_t height) {
    std::string out;
    auto u16 = [&](std::uint16_t v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { u16(std::uint16_t(v & 0xFFFF)), u16(std::uint16_t(v >> 16)); };
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag), u16(type), u32(1);
        if (type == 3) u16(std::uint16_t(value)), u16(0);
        else u32(value);
    };
    const std::uint32_t strip = 8 + 2 + 9 * 12 + 4;
    out += "II";
    u16(42);
    u32(8);
    u16(9);
    entry(256, 4, width);   // ImageWidth
    entry(257, 4, height);  // ImageLength
    entry(258, 3, 8);       // BitsPerSample
    entry(259, 3, 1);       // Compression: none
    entry(262, 3, 1);       // PhotometricInterpretation: black is zero
    entry(273, 4, strip);   // StripOffsets
    entry(277, 3, 1);       // SamplesPerPixel
    entry(278, 4, height);  // RowsPerStrip
    entry(279, 4, 16);      // StripByteCounts
    u32(0);
    out.append(16, char(0x80));
    return out;
}

// The same file with another BitsPerSample (the third directory entry's value).
inline std::string WithBitsPerSample(std::string tiff, std::uint16_t bits) {
    constexpr std::size_t kBitsValue = 8 + 2 + 2 * 12 + 8;
    tiff[kBitsValue] = char(bits & 0xFF);
    tiff[kBitsValue + 1] = char(bits >> 8);
    return tiff;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

class TempFolder {
public:
    TempFolder() {
        std::string t = (std::filesystem::temp_directory_path() / "almanac-XXXXXX").string();
        path_ = mkdtemp(t.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace ctltest
