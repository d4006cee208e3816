// Fuzz target of the picture loading path: damaged TIFF files through
// libtiff into a picture bitmap, then shaded and read back.
//
// libtiff itself carries no coverage here, so the inputs are shaped to reach
// its decoders with well-formed data on their own:
// - An input that begins like a TIFF ("II*\0" or "MM\0*") is the whole file
//   (the kept corpus holds the head of a real chart picture).
// - An input that begins with 'G' describes a picture that libtiff's own
//   writer makes: size, sample layout, compression, strips or tiles, pixel
//   bytes, and a point at which the file is then cut short (see Generate).
// - Any other input damages a small valid picture (8 x 8 RGB, one strip,
//   laid out byte by byte below): its bytes are taken in pairs (offset,
//   value) and written over the picture, so size fields, offsets and counts
//   of a real directory are hit from the first run.
#include <unistd.h>

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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

// The sample layouts the generator writes: the RGBA reader takes all but
// the 3-bit one, which must load blank.
struct Layout {
    std::uint16_t photometric, bits, samples, planar, extra;
};
constexpr Layout kLayouts[] = {
    {PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_CONTIG, 0},      {PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_SEPARATE, 0},
    {PHOTOMETRIC_MINISBLACK, 8, 1, PLANARCONFIG_CONTIG, 0}, {PHOTOMETRIC_MINISBLACK, 16, 1, PLANARCONFIG_CONTIG, 0},
    {PHOTOMETRIC_MINISWHITE, 1, 1, PLANARCONFIG_CONTIG, 0}, {PHOTOMETRIC_PALETTE, 8, 1, PLANARCONFIG_CONTIG, 0},
    {PHOTOMETRIC_RGB, 8, 4, PLANARCONFIG_CONTIG, 1},      {PHOTOMETRIC_MINISBLACK, 4, 1, PLANARCONFIG_CONTIG, 0},
    {PHOTOMETRIC_MINISBLACK, 3, 1, PLANARCONFIG_CONTIG, 0},
};
constexpr std::uint16_t kCompressions[] = {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW,
                                           COMPRESSION_ADOBE_DEFLATE};

// Input 'G', width - 1, height - 1, layout, compression, rows per strip (bit
// 7: 16 x 16 tiles instead), cut point (two bytes: the file is cut at that
// many 65536ths of its length, 0 keeps it whole), then pixel bytes (used in
// a cycle).  Writes the file at `path`; false when libtiff will not.
bool Generate(const std::uint8_t* in, std::size_t size, const std::string& path) {
    if (size < 9) return false;
    static const bool quiet = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);  // the writer's complaints
    (void)quiet;
    const std::uint32_t width = in[1] % 64 + 1, height = in[2] % 64 + 1;
    const Layout& l = kLayouts[in[3] % std::size(kLayouts)];
    const std::uint16_t compression = kCompressions[in[4] % std::size(kCompressions)];
    const bool tiled = in[5] & 0x80;
    const std::uint32_t rows = in[5] % 64 + 1;
    const std::uint32_t cut = std::uint32_t(in[6]) << 8 | in[7];
    const std::uint8_t* pixels = in + 8;
    const std::size_t count = size - 8;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (l.extra) {
        const std::uint16_t alpha = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    std::vector<std::uint16_t> map;
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        map.resize(std::size_t(1) << l.bits);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = std::uint16_t(pixels[i % count] * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    bool ok = true;
    std::size_t next = 0;
    auto fill = [&](std::vector<std::uint8_t>& buffer) {
        for (std::uint8_t& b : buffer) b = pixels[next++ % count];
    };
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    if (tiled) {
        constexpr std::uint32_t kTile = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)));
        for (int p = 0; p < planes && ok; ++p)
            for (std::uint32_t y = 0; y < height && ok; y += kTile)
                for (std::uint32_t x = 0; x < width && ok; x += kTile) {
                    fill(tile);
                    ok = TIFFWriteTile(tif, tile.data(), x, y, 0, std::uint16_t(p)) >= 0;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize(tif)));
        for (int p = 0; p < planes && ok; ++p)
            for (std::uint32_t y = 0; y < height && ok; ++y) {
                fill(line);
                ok = TIFFWriteScanline(tif, line.data(), y, std::uint16_t(p)) == 1;
            }
    }
    TIFFClose(tif);
    if (ok && cut != 0) {
        std::error_code ec;
        const std::uintmax_t length = std::filesystem::file_size(path, ec);
        if (!ec) std::filesystem::resize_file(path, length * cut / 65536, ec);
    }
    return ok;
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

void WriteFile(const std::string& file) {
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (!f) std::abort();
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string file;
    const std::string in(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] == 'G') {
        if (!Generate(data, size, Path())) return 0;
    } else if (in.rfind(std::string("II*\0", 4), 0) == 0 || in.rfind(std::string("MM\0*", 4), 0) == 0) {
        file = in;
    } else {
        static const std::string base = BasePicture();
        file = base;
        for (std::size_t i = 0; i + 1 < size; i += 2) file[std::size_t(data[i]) % file.size()] = char(data[i + 1]);
    }
    if (!file.empty()) WriteFile(file);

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
