// HCRF volume generator.  Every file is assembled as a byte string with
// fields formatted at their documented widths and written in one go.
#include "testsupport/hcrfgen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>

#include <png.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/lasterror.h"

namespace fs = std::filesystem;

namespace hcrfgen {

namespace {

// Each record of the text files ends with this three-byte separator: vertical tab, CR, LF.
const std::string kSep = "\x0B\x0D\x0A";

// Cuts the text to `width`, then fills it with spaces on the right, or on the left when `right` is
// set. The result is always exactly `width` bytes; for example, Pad("GB1234A", 8) gives "GB1234A
// ".
std::string Pad(const std::string& s, size_t width, bool right = false) {
    std::string t = s.substr(0, width);
    if (right) return std::string(width - t.size(), ' ') + t;
    return t + std::string(width - t.size(), ' ');
}

// Right-aligned in `width`. A value wider than the field keeps only its leading characters:
// Num(12345, 3) gives "123", and Num(-3, 5) gives "   -3".
std::string Num(long long v, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*lld", width, v);
    return std::string(buf).substr(0, size_t(width));
}

std::string Date(int y, int m, int d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

std::string Hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Sign, then degrees (2 or 3 digits), minutes (2) and thousandths (3).
std::string Coord(MilliMinutes v, int degreeDigits) {
    // The value is in thousandths of a minute, 60000 to a degree. For example, 3000000 with 2
    // degree digits gives "+5000000" (50°, 00', 000), and -120000 with 3 digits gives "-00200000".
    // More degrees than digits widen the field.
    const long long a = std::llabs(v);
    const long long deg = a / 60000, min = (a % 60000) / 1000, th = a % 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%0*lld%02lld%03lld", v < 0 ? '-' : '+', degreeDigits, deg, min, th);
    return buf;
}

std::string Real(double v, int width) {
    char buf[64];
    // Fields wider than 8 get four decimals, others one, and a longer result is cut to the width.
    // Real(2.25, 12) gives "      2.2500"; Real(0.12, 7) gives "    0.1".
    std::snprintf(buf, sizeof buf, "%*.*f", width, width > 8 ? 4 : 1, v);
    std::string s = buf;
    return s.size() > size_t(width) ? s.substr(0, size_t(width)) : s;
}

// Little-endian, low byte first: Put16 of 0x1234 writes 0x34 and then 0x12.
void Put16(std::string& s, unsigned v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Each file is written aside and renamed into place (platform/files.h): a
// failure at any step leaves the name as it was, never a short file under it.
// The failure's error stays the last error (the aside file's removal would
// otherwise clear it), so that the caller can say why.
// Each folder made on the way is told to the file layer's observer, as the
// files are (a host takes back only what the generator made).
void MakeFolders(const fs::path& folder) {
    std::error_code ec;
    // Recurses up to the first folder that exists, so parents are made before their children.
    // Errors are swallowed here; a folder that cannot be made shows up as the file write failing.
    if (folder.empty() || fs::is_directory(folder, ec)) return;
    MakeFolders(folder.parent_path());
    if (fs::create_directory(folder, ec)) zl::TellMade(folder.string());
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    // A stop the user asked for (Ctrl-C) ends the writing before the next
    // file, as a failed write does.
    if (zl::InterruptRequested()) return SetLastError(ERROR_OPERATION_ABORTED), false;
    MakeFolders(path.parent_path());
    DWORD error = ERROR_SUCCESS;
    {
        // `out` lives only in this block, so whatever its end does to the last error happens
        // before the error is set again below.
        zl::FileReplacement out;
        error = out.BeginNative(path.string());
        // Each step runs only after the one before it succeeded, so `error` holds the first
        // failure.
        if (error == ERROR_SUCCESS) error = out.Write(bytes.data(), bytes.size());
        if (error == ERROR_SUCCESS) error = out.Commit();
    }
    if (error != ERROR_SUCCESS) SetLastError(error);
    return error == ERROR_SUCCESS;
}

// The 48-byte frame: tag, code, chart id, two dates, number, edition, filler, separator.
std::string Frame(const std::string& tag, const std::string& id, int number) {
    // The widths are 3 + 2 + 8 + 8 + 8 + 2 + 5 + 9 + 3, which is 48 bytes.
    std::string f = Pad(tag, 3) + Pad("GB", 2) + Pad(id, 8) + Date(2003, 1, 10) + Date(2003, 2, 20) +
                    Num(number, 2) + "ED001" + std::string(9, '.') + kSep;
    return f;
}

// --- run-length encoding ----------------------------------------------------

struct Entry {
    // `kind` gives the entry's meaning as the encoder uses it: 1 a colour with its run length, 2 a
    // colour whose count follows in the stream, 3 two single pixels, 4 a run and the single pixel
    // after it, 5 the same with the count following, 6 three single pixels, 7 a repeat of the row
    // before. operator< orders the entries as map keys.
    uint8_t kind, c1, c2, c3;
    uint16_t count;
    bool operator<(const Entry& o) const {
        return std::tie(kind, c1, c2, c3, count) < std::tie(o.kind, o.c1, o.c2, o.c3, o.count);
    }
};

class Encoder {
public:
    Encoder() {
        // Entries 0..15 are always kind 2 for the colours 0..15, so a colour byte is also its own
        // code. The row repeat then always gets code 16.
        for (int c = 0; c < 16; ++c) Code({2, uint8_t(c), 0, 0, 0});
        repeat_ = Code({7, 0, 0, 0, 0});
    }
    // Entries in code order: an entry's code is its index.
    const std::vector<Entry>& table() const { return table_; }
    // A frozen table gains no entries: later tiles (updates) decode with the chart's palette file.
    void Freeze() { frozen_ = true; }

    // `px` holds 128 by 128 colour indexes, row by row. Rows equal to the row before collapse into
    // the repeat code and a count of at most 255. For example, if rows 1 to 3 equal row 0, the
    // loop emits the repeat code then 3 at y = 1, and goes on at row 4.
    std::string EncodeTile(const std::vector<uint8_t>& px) {
        std::string s;
        for (int y = 0; y < 128; ++y) {
            const uint8_t* row = px.data() + y * 128;
            if (y > 0) {
                int k = 0;
                while (y + k < 128 && k < 255 && std::memcmp(px.data() + (y + k) * 128, row - 128, 128) == 0) ++k;
                if (k > 0) {
                    s.push_back(char(repeat_));
                    s.push_back(char(k));
                    // After the loop's ++y this lands on the first row that was not repeated.
                    y += k - 1;
                    continue;
                }
            }
            EncodeRow(row, s);
        }
        return s;
    }

private:
    // An entry already present returns its code. A new one is added only while unfrozen and under
    // 256 codes, so every code fits one byte. -1 tells the caller to fall back to a form that
    // needs no new entry.
    int Code(const Entry& e) {
        auto it = index_.find(e);
        if (it != index_.end()) return it->second;
        if (frozen_ || table_.size() >= 256) return -1;
        index_[e] = int(table_.size());
        table_.push_back(e);
        return int(table_.size() - 1);
    }
    void Count(std::string& s, int n) {
        // Alternate the one-byte and two-byte forms where both fit.
        if (n >= 2 && n <= 129 && (toggle_++ % 2 == 0)) {
            s.push_back(char(257 - n));
        } else {
            s.push_back(char((n >> 8) & 0x7F));
            s.push_back(char(n & 0xFF));
        }
    }
    void Run(std::string& s, int colour, int n) {
        // `choice_` is shared with EncodeRow, so the alternation runs across every choice in the
        // tile sequence, not per call.
        const int style = choice_++ % 2;
        const int k = style == 0 ? Code({1, uint8_t(colour), 0, 0, uint16_t(n)}) : -1;
        if (k >= 0) {
            s.push_back(char(k));
            return;
        }
        s.push_back(char(colour));  // kind 2 entries are codes 0..15
        Count(s, n);
    }
    // Splits the row into runs of one colour, then takes the first form that applies. A run of 2
    // or more followed by a single pixel becomes kind 4 or 5, alternating; three single pixels
    // become kind 6; two become kind 3; anything else goes through Run. The following runs a form
    // uses up are skipped.
    void EncodeRow(const uint8_t* row, std::string& s) {
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < 128;) {
            int n = 1;
            while (x + n < 128 && row[x + n] == row[x]) ++n;
            runs.push_back({row[x], n});
            x += n;
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto [c, n] = runs[i];
            const bool nextSingle = i + 1 < runs.size() && runs[i + 1].second == 1;
            if (n >= 2 && nextSingle) {
                const uint8_t c2 = uint8_t(runs[i + 1].first);
                if (choice_++ % 2 == 0) {
                    const int k = Code({4, uint8_t(c), c2, 0, uint16_t(n)});
                    if (k >= 0) {
                        s.push_back(char(k));
                        ++i;
                        continue;
                    }
                } else {
                    const int k = Code({5, uint8_t(c), c2, 0, 0});
                    if (k >= 0) {
                        s.push_back(char(k));
                        Count(s, n);
                        ++i;
                        continue;
                    }
                }
            }
            // Three single pixels need runs i + 1 and i + 2 to exist.
            if (n == 1 && i + 2 < runs.size() && nextSingle && runs[i + 2].second == 1) {
                const int k = Code({6, uint8_t(c), uint8_t(runs[i + 1].first), uint8_t(runs[i + 2].first), 0});
                if (k >= 0) {
                    s.push_back(char(k));
                    i += 2;
                    continue;
                }
            }
            if (n == 1 && nextSingle) {
                const int k = Code({3, uint8_t(c), uint8_t(runs[i + 1].first), 0, 0});
                if (k >= 0) {
                    s.push_back(char(k));
                    ++i;
                    continue;
                }
            }
            Run(s, c, n);
        }
    }

    std::vector<Entry> table_;
    std::map<Entry, int> index_;
    // The code of the row repeat entry, which the constructor makes 16.
    int repeat_ = 0;
    // Counters that alternate the count forms (`toggle_`) and the entry forms (`choice_`).
    unsigned toggle_ = 0, choice_ = 0;
    bool frozen_ = false;
};

// The block has an 8-byte head: 0xFF, the block kind, the total length (8 + body), the entry
// count, and 0. After it, each entry is its kind byte followed by that kind's fields; kind 7 is
// the kind byte alone. The 17 entries an encoder starts with give a 33-byte body and a length of
// 41.
std::string LookupBlock(int kind, const std::vector<Entry>& table) {
    std::string body;
    for (const Entry& e : table) {
        body.push_back(char(e.kind));
        switch (e.kind) {
        case 1: body.push_back(char(e.c1)); Put16(body, e.count); break;
        case 2: body.push_back(char(e.c1)); break;
        case 3: body.push_back(char(e.c1)); body.push_back(char(e.c2)); break;
        case 4: body.push_back(char(e.c1)); Put16(body, e.count); body.push_back(char(e.c2)); break;
        case 5: body.push_back(char(e.c1)); body.push_back(char(e.c2)); break;
        case 6: body.push_back(char(e.c1)); body.push_back(char(e.c2)); body.push_back(char(e.c3)); break;
        default: break;
        }
    }
    std::string b;
    b.push_back(char(0xFF));
    b.push_back(char(kind));
    Put16(b, unsigned(8 + body.size()));
    Put16(b, unsigned(table.size()));
    Put16(b, 0);
    return b + body;
}

// The head is 0, type, length 72 (8 + 16 four-byte entries), 16, id, 0. Each entry is its index
// and then RGB scaled by brightness / 4, so 4 is full. Brightness 2 turns (200, 100, 50) into
// (100, 50, 25). Without 16 given colours, a generated ramp is used.
std::string PaletteBlock(int type, int id, int brightness, const std::vector<std::array<uint8_t, 3>>& colours) {
    std::string b;
    b.push_back(char(0));
    b.push_back(char(type));
    Put16(b, 8 + 4 * 16);
    Put16(b, 16);
    b.push_back(char(id));
    b.push_back(char(0));
    for (int c = 0; c < 16; ++c) {
        b.push_back(char(c));
        if (colours.size() == 16) {
            for (int k = 0; k < 3; ++k) b.push_back(char(colours[size_t(c)][size_t(k)] * brightness / 4));
            continue;
        }
        b.push_back(char((c * 16 * brightness / 4) & 0xFF));
        b.push_back(char((255 - c * 16) * brightness / 4));
        b.push_back(char((c * 37) & 0xFF));
    }
    return b;
}

uint8_t PicturePixel(const Chart& c, int x, int y) {
    // The tiles cover whole multiples of 128 pixels, so places right of or below the picture read
    // as colour 0.
    if (c.pictureWidth <= 0 || x >= c.pictureWidth) return 0;
    const size_t at = size_t(y) * size_t(c.pictureWidth) + size_t(x);
    return at < c.picture.size() ? c.picture[at] : 0;
}

struct Raster {
    std::vector<std::string> streams;  // tile order
    std::vector<Entry> table;
};

std::vector<uint8_t> TilePixels(const Chart& c, int tile, bool low, bool updated) {
    const int across = low ? c.lowAcross : c.across;
    // Tiles are numbered row by row. With across = 4, tile 5 is tx 1, ty 1, which covers pixels
    // 128..255 in both directions. A low-resolution tile samples every sixth pixel, so it spans
    // the area of 6 by 6 full tiles.
    const int tx = tile % across, ty = tile / across;
    std::vector<uint8_t> px(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int gx = tx * 128 + x, gy = ty * 128 + y;
            if (!c.picture.empty())
                px[size_t(y * 128 + x)] = low ? PicturePixel(c, gx * 6, gy * 6) : PicturePixel(c, gx, gy);
            else
                px[size_t(y * 128 + x)] = low ? Pixel(c.seed, gx * 6, gy * 6)
                                              : (updated ? UpdatedPixel(c.seed, gx, gy) : Pixel(c.seed, gx, gy));
        }
    return px;
}

// Full-resolution streams share one table with the updates, so both use CHRLookup.
// `updated`: the tiles an update changes (the chart's own when null).
void EncodeChart(const Chart& c, Raster* full, Raster* low, std::vector<std::string>* updates,
                 const std::vector<int>* updated = nullptr) {
    // The full table is copied out before Freeze. After that, updates reuse only its entries: a
    // new one gets -1, and the encoder falls back to the colour byte with a count. The update
    // tiles therefore decode with the palette file's table.
    Encoder fe, le;
    // A stop ends the encoding between two tiles, the tiles left empty; the
    // chart is then not written (WriteFile refuses after a stop).
    for (int i = 0; i < c.across * c.down && !zl::InterruptRequested(); ++i)
        full->streams.push_back(fe.EncodeTile(TilePixels(c, i, false, false)));
    // After a stop this pads the list with empty streams, so every tile index stays valid.
    full->streams.resize(size_t(c.across * c.down));
    full->table = fe.table();
    if (updates) {
        fe.Freeze();
        updates->assign(size_t(c.across * c.down), std::string());
        // Only the listed tiles get an update stream; the rest stay empty.
        for (int i : updated ? *updated : c.updatedTiles)
            (*updates)[size_t(i)] = fe.EncodeTile(TilePixels(c, i, false, true));
    }
    for (int i = 0; i < c.lowAcross * c.lowDown; ++i) low->streams.push_back(le.EncodeTile(TilePixels(c, i, true, false)));
    low->table = le.table();
}

// Index and tile file for streams (tile order); only the tiles in `which`
// (all when empty) are listed.
void TileFiles(const std::vector<std::string>& streams, int across, const std::vector<int>& which, bool reverse,
               std::string* index, std::string* tiles) {
    // Tiles are listed by ascending number and stored in that order, or reversed. Each offset is
    // taken where the stream lands, so the index finds it either way. With 2 tiles of 10 and 20
    // bytes reversed, tile 1 sits at 0 and tile 0 at 20.
    std::vector<int> order = which;
    if (order.empty())
        for (int i = 0; i < int(streams.size()); ++i) order.push_back(i);
    std::sort(order.begin(), order.end());
    std::vector<int> fileOrder = order;
    if (reverse) std::reverse(fileOrder.begin(), fileOrder.end());
    std::map<int, uint32_t> offsets;
    tiles->clear();
    for (int i : fileOrder) {
        offsets[i] = uint32_t(tiles->size());
        *tiles += streams[size_t(i)];
    }
    uint32_t crc = 0;
    // The CRC is chained over the streams in ascending tile order whatever the storage order, and
    // it becomes the tile file's last 4 bytes.
    for (int i : order) crc = Crc(streams[size_t(i)].data(), streams[size_t(i)].size(), crc);
    Put32(*tiles, crc);
    index->clear();
    // Each index entry is 8 bytes: column and row (one byte each), length (16 bits), offset (32
    // bits). A CRC of all the entries follows them.
    for (int i : fileOrder) {
        index->push_back(char(i % across));
        index->push_back(char(i / across));
        Put16(*index, unsigned(streams[size_t(i)].size()));
        Put32(*index, offsets[i]);
    }
    Put32(*index, Crc(index->data(), index->size()));
}

// The chart's number in the international (INT) series: the digits of its
// ID, five at most.
std::string IntNumber(const std::string& id) {
    // "GB1234A" gives "1234" and "GB0002" gives "0002".
    std::string digits;
    for (char ch : id)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
    return digits.substr(0, 5);
}

std::string Vertices(const std::vector<Vertex>& vs) {
    std::string s;
    // A latitude takes 8 bytes and a longitude 9, so a vertex takes 17 bytes.
    for (const Vertex& v : vs) s += Coord(v.lat, 2) + Coord(v.lon, 3);
    return s + kSep;
}

std::string PlanFile(const Chart& c, int p) {
    const Plan& plan = c.plans[size_t(p)];
    char tag[8];
    std::snprintf(tag, sizeof tag, "P%02d", p);
    std::string s = Frame(tag, c.id, 7);
    // A mark-only plan is just the frame followed by seven empty records.
    if (plan.markOnly) {
        for (int i = 0; i < 7; ++i) s += kSep;
        return s;
    }
    // A negative `blocks` means one block for each sub-plan.
    const int blocks = plan.blocks < 0 ? plan.subPlans : plan.blocks;
    for (int sub = 0; sub < blocks; ++sub) {
        // The record comes to 251 bytes before the separator: 167 here, 48 for the projection's
        // four 12-byte fields, and 36 for the datum codes and reals. So offset 239 is where "
        // 1.50" stood, and 245 the six trailing blanks.
        std::string b = Num(sub + 1, 1) + Num(plan.subPlans, 1) + Pad(plan.title, 100) + Pad(plan.projection, 2) +
                        Pad("Sub-plan text", 30) + Real(1.5 + sub, 13) + Real(2.25, 12) + Num(plan.scale, 8);
        if (plan.projection == "MC") {
            b += Pad(Coord(300000 + 60000 * sub, 1), 12) + Pad("", 12) + Pad("", 12) + Real(0.5, 12);
        } else if (plan.projection == "TC") {
            b += Real(0.9996, 12) + Pad(Coord(-180000, 2), 12) + Pad("", 12) + Real(500000.0, 12);
        } else if (plan.projection == "PG") {
            b += Pad(Coord(300000, 1), 12) + Pad(Coord(-60000, 2), 12) + Pad("", 12) + Pad("", 12);
        } else {
            b += Pad("PARAM-ONE", 12) + Pad("PARAM-TWO", 12) + Pad("PARAM-THREE", 12) + Pad("PARAM-FOUR", 12);
        }
        b += Pad("WGS", 3) + "X" + "Y" + Pad("MT", 2) + "Z" + Pad("FT", 2) + Real(0.12, 7) + "9999999" + "  1.50" +
             "      ";
        // The blank real at 245 must parse: write a number there, blank at 239 is "no value".
        b.replace(239, 6, "      ");
        b.replace(245, 6, "-2.500");
        b += kSep;
        // Each section is 598 bytes: either "9" followed by 597 blanks, or 26 numbers of 23
        // characters. Only a list of exactly 26 coefficients is written as given.
        for (int sec = 0; sec < 4; ++sec) {
            std::string body;
            if (plan.absentSection[sec]) {
                body = "9" + std::string(597, ' ');
            } else if (plan.coefficients[sec].size() == 26) {
                for (double v : plan.coefficients[sec]) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%23.15e", v);
                    body += buf;
                }
            } else {
                for (int j = 0; j < 26; ++j) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%23.15e", (sec + 1) * 1000.0 + j + sub * 0.5);
                    body += buf;
                }
            }
            b += body + kSep;
        }
        b += Vertices(plan.outline);
        // Each test point takes 8 + 9 + 5 + 5 = 27 bytes.
        for (int t = 0; t < plan.testPoints; ++t)
            b += Coord(3000000 + 1000 * t, 2) + Coord(-60000 - 1000 * t, 3) + Num(100 + t, 5) + Num(200 + t, 5);
        b += kSep;
        s += b;
    }
    return s;
}

std::string NotesFile(const Chart& c, int p) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "N%02d", p);
    // The frame's number is the plan's index. Each note record is 5 + 5 + 5 + 5 + 2 + 1 + 3 = 26
    // bytes.
    std::string s = Frame(tag, c.id, p);
    for (int n = 0; n < c.plans[size_t(p)].notes; ++n)
        s += Num(n + 1, 5) + Num(10 * p, 5) + Num(-3, 5) + Num(12345, 5) + Pad("NT", 2) + Num(n % 10, 1) + "   ";
    return s;
}

std::string HeaderFile(const Chart& c) {
    // Counting after the 48-byte frame: 9 + 105 + 2 + 2 + 3 + 4 puts `across` at bytes 125..127.
    // That is the field the damage "A1-bigcount" overwrites at 48 + 125.
    std::string d = "200300042" + std::string(105, '.') + Pad("GB", 2) + Pad("MT", 2) + Num(12, 3) + Num(-34, 4) +
                    Num(c.across, 3) + Num(c.down, 3) + Num(c.lowAcross, 2) + Num(c.lowDown, 2) + Num(11111, 5) +
                    Num(-2222, 5) + " 3.25" + kSep + c.remarks + kSep + "TRAILING " + "012345" + "     " + kSep;
    return Frame("hdr", c.id, 1) + d;
}

std::string PaletteFile(const Chart& c, const Raster& full, const Raster& low) {
    // The full-resolution palette is at brightness 4 with lookup block kind 2. The second palette
    // is at brightness 2 (1 for the generated ramp) with block kind 3 for the low-resolution
    // table.
    return Frame("pal", c.id, 0) + PaletteBlock(1, 1, 4, c.colours) + LookupBlock(2, full.table) +
           PaletteBlock(2, 2, c.colours.empty() ? 1 : 2, c.colours) + LookupBlock(3, low.table);
}

}  // namespace

double ToDegrees(MilliMinutes v) {
    const long long a = std::llabs(v);
    // 3006000 is 50 degrees and 6 minutes, which gives 50.1.
    const double d = double(a / 60000) + double((a % 60000) / 1000) / 60.0 + double(a % 1000) / 60000.0;
    return v < 0 ? -d : d;
}

// With seed 0, row 0 holds colour 0 for x 0..30, colour 9 at x 31, then colour 1 up to x 62 and
// colour 10 at x 63. Rows 0..15 other than row 5 are equal, and row 5 changes colour at every
// pixel. Between them these rows reach each entry kind.
uint8_t Pixel(int seed, int x, int y) {
    if (y % 16 == 5) return uint8_t((x * 7 + y + seed) % 16);                // single pixels
    if (x % 32 == 31) return uint8_t((x / 32 + y / 16 + 9 + seed) % 16);     // one pixel after a run
    return uint8_t((x / 32 + 3 * (y / 16) + seed) % 16);                     // runs, rows repeat
}

// Each colour moves by 5, so an updated tile differs from its original in every pixel.
uint8_t UpdatedPixel(int seed, int x, int y) { return uint8_t((Pixel(seed, x, y) + 5) % 16); }

// Table-driven CRC-32 with the reflected polynomial, as used by zlib and PNG. The inversions at
// both ends let a result be passed back to continue: Crc(b, Crc(a)) equals the CRC of a followed
// by b. The table is built on the first call.
uint32_t Crc(const void* data, size_t length, uint32_t crc) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    for (size_t i = 0; i < length; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::string Group(const std::string& id) {
    // Strips non-digits from both ends, pads to 5 with zeros on the left, and keeps 3. "GB1234A"
    // gives "012", "NZ4455" "044", and "AU77" "000".
    size_t e = id.size();
    while (e > 0 && !std::isdigit(static_cast<unsigned char>(id[e - 1]))) --e;
    size_t b = 0;
    while (b < e && !std::isdigit(static_cast<unsigned char>(id[b]))) ++b;
    std::string g = id.substr(b, e - b);
    while (g.size() < 5) g = "0" + g;
    return g.substr(0, 3);
}

std::string ChartBase(const std::string& dir, const std::string& id) {
    // For example dir/RASCHTS/012/GB1234A/GB1234A, to which each file's extension is added.
    return (fs::path(dir) / "RASCHTS" / Group(id) / id / id).string();
}

ChartCrcs MergedCrcs(const Chart& chart, const std::vector<int>& updatedTiles) {
    Raster full, low;
    std::vector<std::string> updates;
    // The chart itself, not a copy: a chart made from a picture holds tens
    // of megabytes.
    const Chart& c = chart;
    // The CRCs the chart has once the listed tiles are replaced by their updates. With an empty
    // list, no update is encoded and the original streams are used.
    EncodeChart(c, &full, &low, &updates, &updatedTiles);
    uint32_t rdf = 0, cif = 0, running = 0;
    for (int i = 0; i < c.across * c.down; ++i) {
        const bool up = std::find(updatedTiles.begin(), updatedTiles.end(), i) != updatedTiles.end();
        const std::string& s = up ? updates[size_t(i)] : full.streams[size_t(i)];
        // The tile CRC is chained in ascending tile order. The index CRC covers entries laid out
        // in that order, with offsets accumulating from 0.
        rdf = Crc(s.data(), s.size(), rdf);
        std::string e;
        e.push_back(char(i % c.across));
        e.push_back(char(i / c.across));
        Put16(e, unsigned(s.size()));
        Put32(e, running);
        cif = Crc(e.data(), e.size(), cif);
        running += uint32_t(s.size());
    }
    return {rdf, cif};
}

bool WriteVolume(const std::string& dir, const Volume& v) {
    const fs::path root(dir);
    // The files are written in this order: Readme, the three catalogue files, the six code tables,
    // then each chart's files.
    bool ok = true;  // the first failure ends the volume, its error kept as the last error
    const std::string date = Date(v.year, v.month, v.day);
    ok = ok && WriteFile(root / "Readme.cdv", Pad(v.country, 2) + Pad(v.name, 10) + date + Pad(v.product, 10) +
                                             "V0001" + v.volumeText + kSep + "\r\n");
    // Catalogue.
    std::string ptr, cat, plancat;
    // An HCRF_B volume gives the catalogue its after-update CRCs and writes the update tile files.
    const bool update = v.product == "HCRF_B";
    for (const Chart& c : v.charts) {
        const ChartCrcs crcs = MergedCrcs(c, update ? c.updatedTiles : std::vector<int>{});
        std::string pointers;
        // The byte offset of each plan's record in Plan.cat. Plan 0, the main one, has no record
        // and stays 0.
        std::vector<long> planOffsets(c.plans.size(), 0);
        for (size_t p = 1; p < c.plans.size(); ++p) {
            const Plan& pl = c.plans[p];
            planOffsets[p] = long(plancat.size());
            plancat += Pad("GB", 2) + Pad(c.id, 8) + Date(2002, 12, int(p)) + Num(long(p), 2) + Num(pl.scale, 8) +
                       "P" + Pad(pl.title, 100) + kSep + Vertices(pl.outline);
        }
        if (c.pointerNumbers.empty()) {
            for (size_t p = 1; p < c.plans.size(); ++p) pointers += Num(long(p), 2) + Num(planOffsets[p], 7);
        } else {
            // Given pointer numbers replace the default list. A number that is 0 or has no plan
            // points at offset 0.
            for (int n : c.pointerNumbers)
                pointers += Num(n, 2) + Num(n > 0 && size_t(n) < c.plans.size() ? planOffsets[size_t(n)] : 0, 7);
        }
        // 8 + 7 + 1 + 2 = 18 bytes a line, the middle field being the chart's offset in Chart.cat.
        // "A1-negoffset" overwrites the first line's offset at byte 8.
        ptr += Pad(c.id, 8) + Num(long(cat.size()), 7) + " \r\n";
        // The dates are the raster chart's issue, its latest correction and
        // the issue of its notes file (.N00, framed 2003-01-10); the short
        // text is the chart's INT number and the one-character code its depth
        // units (a code of Unit.tab).
        cat += Pad("GB", 2) + Pad(c.id, 8) + date + Date(2003, 6, 1) + Date(2003, 1, 10) + Date(2004, 12, 31) +
               Pad(IntNumber(c.id), 5) + Pad(c.title, 100) + "200300042" + Num(long(c.plans.size()) - 1, 2) +
               Pad(c.dataVolume, 10) + Num(c.scale, 8) + "M" + Hex8(crcs.rdf) + Hex8(crcs.cif) + kSep +
               Vertices(c.outline) + pointers + kSep + "200300042" + "200400007" + kSep;
    }
    ok = ok && WriteFile(root / "CHARTCAT" / "Chart.ptr", ptr);
    ok = ok && WriteFile(root / "CHARTCAT" / "Chart.cat", cat);
    ok = ok && WriteFile(root / "CHARTCAT" / "Plan.cat", plancat);
    // Index 0 is unused, so table t goes to kFiles[t] from codes[t].
    static const char* kFiles[7] = {nullptr, "Country.tab", "Unit.tab", "ProjCode.tab", "HorDat.tab", "VerDat.tab",
                                    "NoteType.tab"};
    for (int t = 1; t <= 6; ++t) {
        std::string tab = "TAB01";
        // Each entry is 3 + 30 + 1 + 2 = 36 bytes after "TAB01".
        for (const CodeEntry& e : v.codes[t]) tab += Pad(e.code, 3) + Pad(e.text, 30) + " \r\n";
        ok = ok && WriteFile(root / "MISC" / kFiles[t], tab);
    }
    for (const Chart& c : v.charts) {
        const std::string base = ChartBase(dir, c.id);
        Raster full, low;
        std::vector<std::string> updates;
        // The chart is encoded again here, its updates taken from its own updatedTiles.
        EncodeChart(c, &full, &low, &updates);
        std::string index, tiles;
        // Update files are written for each chart with updated tiles in an HCRF_B volume, even one
        // whose own files are not written.
        if (update && !c.updatedTiles.empty()) {
            TileFiles(updates, c.across, c.updatedTiles, c.reverseTiles, &index, &tiles);
            ok = ok && WriteFile(base + ".UPI", index) && WriteFile(base + ".UPR", tiles);
        }
        // A chart with writeFiles false appears only in the catalogue and, when it has them, in
        // its update files.
        if (!c.writeFiles) continue;
        ok = ok && WriteFile(base + ".hdr", HeaderFile(c));
        for (size_t p = 0; p < c.plans.size(); ++p) {
            char ext[8];
            std::snprintf(ext, sizeof ext, ".P%02d", int(p));
            ok = ok && WriteFile(base + ext, PlanFile(c, int(p)));
            std::snprintf(ext, sizeof ext, ".N%02d", int(p));
            ok = ok && WriteFile(base + ext, NotesFile(c, int(p)));
        }
        ok = ok && WriteFile(base + ".pal", PaletteFile(c, full, low));
        // TileFiles clears `index` and `tiles` each time, so the same strings serve both
        // resolutions.
        TileFiles(full.streams, c.across, {}, c.reverseTiles, &index, &tiles);
        ok = ok && WriteFile(base + ".CHI", index) && WriteFile(base + ".CHR", tiles);
        TileFiles(low.streams, c.lowAcross, {}, c.reverseTiles, &index, &tiles);
        ok = ok && WriteFile(base + ".LOI", index) && WriteFile(base + ".LOR", tiles);
    }
    return ok;
}

void DefaultCodes(Volume* v) {
    // Tables 1..6 are the files of kFiles in WriteVolume.
    v->codes[1] = {{"GB", "United Kingdom"}, {"AU", "Australia"}, {"US", "United States"}, {"ZZ", "No country"}};
    v->codes[2] = {{"M", "Metres"}, {"F", "Feet"}, {"H", "Fathoms"}};
    v->codes[3] = {{"MC", "Mercator"}, {"TC", "Transverse Mercator"}, {"PG", "Polyconic"}};
    v->codes[4] = {{"WGS", "World Geodetic System 1984"}, {"OSG", "Ordnance Survey 1936"}};
    v->codes[5] = {{"LAT", "Lowest astronomical tide"}, {"MSL", "Mean sea level"}};
    v->codes[6] = {{"NT", "Caution"}, {"WR", "Warning"}};
}

Chart SampleChart(const std::string& id, const std::string& dataVolume, int seed) {
    Chart c;
    c.id = id;
    c.dataVolume = dataVolume;
    c.seed = seed;
    c.title = "Approaches to " + id;
    // 3000000 is 50 degrees and -120000 is -2 degrees. Each seed moves the chart by 6000, that is
    // 0.1 degree. The outline is 60000 (1 degree) tall and 90000 (1.5 degrees) wide.
    const MilliMinutes lat = 3000000 + 6000 * seed, lon = -120000 + 6000 * seed;
    c.outline = {{lat, lon}, {lat + 60000, lon}, {lat + 60000, lon + 90000}, {lat, lon + 90000}};
    Plan main;
    main.outline = c.outline;
    Plan p1;
    p1.title = "Harbour plan";
    p1.scale = 10000;
    p1.projection = "TC";
    p1.outline = {{lat + 1000, lon + 1000}, {lat + 20000, lon + 1000}, {lat + 20000, lon + 20000}};
    Plan p2;
    p2.title = "Inner harbour";
    p2.scale = 5000;
    p2.subPlans = 2;
    p2.projection = "PG";
    p2.notes = 1;
    p2.outline = {{lat + 30000, lon + 30000}, {lat + 40000, lon + 30000}, {lat + 40000, lon + 40000}};
    c.plans = {main, p1, p2};
    c.remarks = "Soundings in metres";
    return c;
}

void GeoReference(Chart* chart) {
    double south = 90, north = -90, west = 180, east = -180;
    for (const Vertex& v : chart->outline) {
        south = std::min(south, ToDegrees(v.lat));
        north = std::max(north, ToDegrees(v.lat));
        west = std::min(west, ToDegrees(v.lon));
        east = std::max(east, ToDegrees(v.lon));
    }
    // Pixels per arc second in each direction.
    const double kx = chart->across * 128.0 / ((east - west) * 3600.0);
    const double ky = chart->down * 128.0 / ((north - south) * 3600.0);
    std::vector<double> toMap(26, 0.0), toGeo(26, 0.0);
    // toMap holds the north-west corner in arc seconds at 0 and 1 and the scales kx and -ky at 5
    // and 16. toGeo holds the corner at 2 and 3 and the inverse scales. Every other coefficient
    // stays 0.
    toMap[0] = west * 3600.0;
    toMap[1] = north * 3600.0;
    toMap[5] = kx;
    toMap[16] = -ky;
    toGeo[2] = west * 3600.0;
    toGeo[3] = north * 3600.0;
    toGeo[5] = 1.0 / kx;
    toGeo[16] = -1.0 / ky;
    // Every plan gets the same coefficients, and all four sections are marked present so that
    // PlanFile writes them.
    for (Plan& p : chart->plans) {
        p.coefficients[0] = p.coefficients[2] = toMap;
        p.coefficients[1] = p.coefficients[3] = toGeo;
        for (bool& absent : p.absentSection) absent = false;
    }
}

std::vector<std::string> WriteStandardSet(const std::string& dir, bool geoReferenced) {
    std::vector<std::string> written;
    // The set is whole or nothing: the first volume that cannot be written
    // (or damaged as it should be) ends it.
    bool failed = false;
    // The volume is taken by value, so geo-referencing changes only the copy, and `a1` is reused
    // unchanged for the damaged copies.
    const auto write = [&](const std::string& root, Volume v) {
        if (failed) return false;
        if (geoReferenced)
            for (Chart& c : v.charts) GeoReference(&c);
        failed = !WriteVolume(root, v);
        return !failed;
    };
    Volume a1;
    a1.name = "VOLUME01";
    DefaultCodes(&a1);
    a1.charts.push_back(SampleChart("GB1234A", "VOLUME01", 0));
    // The main plan is mark-only and has no notes, the tiles are stored in reverse, and there are
    // no remarks.
    Chart mark = SampleChart("GB0002", "VOLUME01", 3);
    mark.plans[0].markOnly = true;
    mark.plans[0].notes = 0;
    mark.reverseTiles = true;
    mark.remarks.clear();
    a1.charts.push_back(mark);
    // Only the main plan is kept, with a projection code other than MC, TC or PG, so its
    // parameters are the text placeholders.
    Chart other = SampleChart("AU77", "VOLUME01", 5);
    other.plans.resize(1);
    other.plans[0].projection = "XY";
    a1.charts.push_back(other);
    Chart elsewhere = SampleChart("US9000", "VOLUME09", 6);  // data on another volume: not usable here
    elsewhere.writeFiles = false;
    a1.charts.push_back(elsewhere);
    if (write((fs::path(dir) / "A1").string(), a1)) written.push_back("A1");

    Volume a2;
    a2.name = "VOLUME02";
    a2.day = 16;
    DefaultCodes(&a2);
    // A2 adds a country code and renames the text of GB.
    a2.codes[1].push_back({"NZ", "New Zealand"});
    a2.codes[1][0].text = "Great Britain";
    a2.charts.push_back(SampleChart("GB1234A", "VOLUME02", 0));
    a2.charts.push_back(SampleChart("NZ4455", "VOLUME02", 7));
    if (write((fs::path(dir) / "A2").string(), a2)) written.push_back("A2");

    Volume b;
    b.product = "HCRF_B";
    b.name = "UPDATE01";
    b.year = 2004;
    DefaultCodes(&b);
    // The update chart writes only .UPI and .UPR for tiles 1 and 4; its catalogue record carries
    // the merged CRCs.
    Chart upd = SampleChart("GB1234A", "UPDATE", 0);
    upd.writeFiles = false;
    upd.updatedTiles = {1, 4};
    b.charts.push_back(upd);
    b.charts.push_back(SampleChart("FR3300", "UPDATE", 9));
    if (write((fs::path(dir) / "B").string(), b)) written.push_back("B");

    Volume z;
    z.product = "HCRF_Z";
    z.name = "OTHER01";
    DefaultCodes(&z);
    z.charts.push_back(SampleChart("ZZ1", "OTHER01", 2));
    if (write((fs::path(dir) / "Z").string(), z)) written.push_back("Z");

    // Damaged copies of A1, one fault each.
    struct Damage {
        const char* name;
        int kind;
    };
    const Damage damages[] = {{"A1-tilecrc", 0}, {"A1-noplancat", 1}, {"A1-badindex", 2}, {"A1-shortheader", 3},
                              {"A1-negoffset", 4}, {"A1-bigcount", 5}, {"A1-noplanfile", 6}};
    // Each copy is a fresh A1 in its own folder with one change to GB1234A's files or the
    // catalogue. Any write or damage that fails returns an empty list.
    for (const Damage& d : damages) {
        const std::string root = (fs::path(dir) / d.name).string();
        if (!write(root, a1)) return {};
        const std::string base = ChartBase(root, "GB1234A");
        bool damaged = false;
        switch (d.kind) {
        // Byte 10 is inside the tile streams, so the stored tile CRC no longer matches.
        case 0: damaged = FlipByte(base + ".CHR", 10); break;
        case 1: damaged = Remove((fs::path(root) / "CHARTCAT" / "Plan.cat").string()); break;
        case 2: damaged = FlipByte(base + ".CHI", 0); break;
        case 3: damaged = Truncate(base + ".hdr", 100); break;
        case 4: damaged = Overwrite((fs::path(root) / "CHARTCAT" / "Chart.ptr").string(), 8, "-000050"); break;
        case 5: damaged = Overwrite(base + ".hdr", 48 + 125, "999"); break;
        case 6: damaged = Remove(base + ".P01"); break;
        }
        if (!damaged) return {};
        written.push_back(d.name);
    }
    return failed ? std::vector<std::string>{} : written;
}

std::string PictureSizeProblem(std::int64_t width, std::int64_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + " pixels";
    // An empty result means the size can be used; otherwise the text says why. The memory figure
    // is five bytes a pixel.
    if (width <= 0 || height <= 0) return "it is " + size + ": it holds no picture";
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return "it is " + size + "; a chart is made from at most " + std::to_string(kMaxPictureSide) +
               " pixels a side";
    if (width * height > kMaxPicturePixels)
        return "it is " + size + "; a chart is made from at most " + std::to_string(kMaxPicturePixels) +
               " pixels (" + std::to_string(kMaxPicturePixels * 5 / (1024 * 1024)) +
               " MiB of memory while it is made)";
    return {};
}

namespace {

// A stdio stream over a file whose every read sees the stop (Ctrl-C,
// SIGTERM: zl::ReadUnlessStopped): the decoder reads the picture through
// it a few kilobytes at a time, so a stop ends the reading of even the
// largest picture within milliseconds, as a read error.
FILE* OpenToReadUnlessStopped(const std::string& path) {
    // The descriptor travels as the cookie pointer. Closing the FILE closes it, and if fopencookie
    // fails it is closed here instead.
    const int fd = zl::OpenToReadUnlessStopped(path);
    if (fd < 0) return nullptr;
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        return zl::ReadUnlessStopped(int(reinterpret_cast<intptr_t>(cookie)), buffer, size);
    };
    io.close = [](void* cookie) { return ::close(int(reinterpret_cast<intptr_t>(cookie))); };
    FILE* f = ::fopencookie(reinterpret_cast<void*>(intptr_t(fd)), "rb", io);
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    // A small buffer: each read here (4 KiB of compressed data, at most
    // four megabytes of pixels) sees the stop.
    std::setvbuf(f, nullptr, _IOFBF, 4096);
    return f;
}

}  // namespace

bool ReadPng(const std::string& path, Picture* picture, std::string* why) {
    // Early returns carry this reason. A stop or a size problem replaces it, and success clears
    // it. `picture` changes only on success.
    if (why) *why = "it is no PNG file";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    FILE* file = OpenToReadUnlessStopped(path);
    if (!file) return false;
    // The stream stays open until the image is read or given up.
    const std::unique_ptr<FILE, int (*)(FILE*)> closing(file, &std::fclose);
    if (!png_image_begin_read_from_stdio(&image, file)) {
        if (why && zl::InterruptRequested()) *why = "the stop came while it was read";
        return false;
    }
    // The header's size is the file's word only: memory is taken for it
    // only when a chart could be made of it.
    if (std::string problem = PictureSizeProblem(image.width, image.height); !problem.empty()) {
        png_image_free(&image);
        if (why) *why = std::move(problem);
        return false;
    }
    // Three bytes a pixel, so the buffer is width × height × 3 and the row stride of 0 means rows
    // are packed.
    image.format = PNG_FORMAT_RGB;
    // Left as they come: the reader writes every byte, and its reads see the stop.
    decltype(picture->rgb) rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        if (why && zl::InterruptRequested()) *why = "the stop came while it was read";
        return false;
    }
    picture->width = int(image.width);
    picture->height = int(image.height);
    picture->rgb = std::move(rgb);
    if (why) why->clear();
    return true;
}

// Counts pixels on a grid of 5 bits per channel (32768 cells), and takes the 16 most used cells as
// colours at their centres. Pixel (200, 100, 50) falls in cell (25, 12, 6), whose colour is (204,
// 100, 52). With fewer than 16 cells met, the rest stay white.
bool ReduceColours(const Picture& picture, std::vector<uint8_t>* codes, std::vector<std::array<uint8_t, 3>>* colours) {
    // The stop is looked at every so many pixels: a large picture takes a
    // second or more to count and map, a stretch of these a millisecond.
    constexpr size_t kStopStride = size_t(1) << 16;
    constexpr uint32_t kCells = uint32_t(1) << 15;  // the 5-bit grid of each colour
    const size_t n = size_t(picture.width) * size_t(picture.height);
    std::vector<size_t> counts(kCells, 0);
    auto cell = [&](size_t i) {
        const uint8_t* p = &picture.rgb[3 * i];
        return uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3);
    };
    for (size_t i = 0; i < n; ++i) {
        if (i % kStopStride == 0 && zl::InterruptRequested()) return false;
        ++counts[cell(i)];
    }
    std::vector<std::pair<size_t, uint32_t>> byUse;
    for (uint32_t c = 0; c < kCells; ++c)
        if (counts[c] > 0) byUse.push_back({counts[c], c});
    // std::sort is not stable, so cells with equal counts may come in any order.
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    colours->assign(16, {255, 255, 255});
    for (size_t i = 0; i < 16 && i < byUse.size(); ++i) {
        const uint32_t c = byUse[i].second;
        (*colours)[i] = {uint8_t(((c >> 10) & 31) << 3 | 4), uint8_t(((c >> 5) & 31) << 3 | 4), uint8_t((c & 31) << 3 | 4)};
    }
    // The nearest of the 16 colours, found once for each grid cell met
    // (from its first pixel); -1: not met yet.
    std::vector<int16_t> nearest(kCells, -1);
    // Grown as it is written, not zeroed whole first: the stop is seen.
    codes->clear();
    codes->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (i % kStopStride == 0 && zl::InterruptRequested()) return false;
        const uint32_t c = cell(i);
        // The nearest colour is decided from the first pixel met in a cell, and every later pixel
        // of that cell takes the same code.
        if (nearest[c] < 0) {
            const uint8_t* p = &picture.rgb[3 * i];
            int best = 0;
            long bestDistance = -1;
            for (int k = 0; k < 16; ++k) {
                const auto& q = (*colours)[size_t(k)];
                const long d = long(p[0] - q[0]) * (p[0] - q[0]) + long(p[1] - q[1]) * (p[1] - q[1]) +
                               long(p[2] - q[2]) * (p[2] - q[2]);
                // On a tie the lower index is kept.
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            nearest[c] = int16_t(best);
        }
        codes->push_back(uint8_t(nearest[c]));
    }
    return true;
}

std::vector<Volume> PictureVolume(const Picture& picture, const std::string& id, double south, double west,
                                  double north, double east) {
    if (!PictureSizeProblem(picture.width, picture.height).empty() || !(south < north) || !(west < east)) return {};
    Chart c;
    c.id = id;
    c.title = "Chart from a picture";
    // Counts round up: 1000 × 700 pixels give 8 × 6 tiles and 2 × 1 low-resolution tiles. The
    // limits match the header's fields of 3 and 2 digits.
    c.across = (picture.width + 127) / 128;
    c.down = (picture.height + 127) / 128;
    c.lowAcross = (c.across + 5) / 6;
    c.lowDown = (c.down + 5) / 6;
    if (c.across > 999 || c.down > 999 || c.lowAcross > 99 || c.lowDown > 99) return {};
    if (!ReduceColours(picture, &c.picture, &c.colours)) return {};  // stopped
    c.pictureWidth = picture.width;
    // The tiles cover whole multiples of 128 pixels: the outline spans them,
    // so the picture keeps its scale and the bounds are its own corners.
    const double east2 = west + (east - west) * (c.across * 128.0) / picture.width;
    const double south2 = north - (north - south) * (c.down * 128.0) / picture.height;
    // Rounded to the nearest thousandth of a minute: 50.5 degrees gives 3030000.
    auto mm = [](double degrees) { return MilliMinutes(std::lround(degrees * 60000.0)); };
    c.outline = {{mm(south2), mm(west)}, {mm(north), mm(west)}, {mm(north), mm(east2)}, {mm(south2), mm(east2)}};
    c.scale = 50000;
    Plan main;
    main.outline = c.outline;
    main.notes = 0;
    c.plans = {main};
    GeoReference(&c);
    Volume v;
    v.name = "PICTURE1";
    v.volumeText = "Chart volume made from a picture";
    DefaultCodes(&v);
    c.dataVolume = v.name;
    v.charts.push_back(std::move(c));
    std::vector<Volume> volumes;  // moved, not copied: its chart holds the picture's codes
    volumes.push_back(std::move(v));
    return volumes;
}

bool FlipByte(const std::string& file, std::int64_t offset) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    const std::int64_t size = f.tellg();
    // A negative offset counts from the end, so -1 is the last byte. XOR with a nonzero value
    // always changes the byte.
    const std::int64_t at = offset < 0 ? size + offset : offset;
    if (at < 0 || at >= size) return false;
    f.seekg(at);
    char c = 0;
    f.read(&c, 1);
    c = char(c ^ 0x5A);
    f.seekp(at);
    f.write(&c, 1);
    return bool(f);
}

bool Truncate(const std::string& file, std::int64_t size) {
    std::error_code ec;
    // resize_file also lengthens a shorter file, with zero bytes.
    fs::resize_file(file, std::uintmax_t(size), ec);
    return !ec;
}

bool Remove(const std::string& file) {
    std::error_code ec;
    // A file that does not exist gives false, so it counts as not damaged.
    return fs::remove(file, ec);
}

bool Overwrite(const std::string& file, std::int64_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return false;
    // The bytes replace those at `offset` in place.
    f.seekp(offset);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

}  // namespace hcrfgen
