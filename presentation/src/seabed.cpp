// Seabed areas: the nature of the seabed as the short text of paper charts.
#include <cstring>

#include "glyph.h"

namespace presentation {

namespace {

// Values of 31 and above are shifted down by 30 and share the lower table, so 39 draws "R" like 9.
// Unlisted values give "", and the caller skips those.
const char* NatureText(int v) {
    if (v >= 31) v -= 30;
    switch (v) {
        case 1: return "M";
        case 2: return "Cy";
        case 3: return "Si";
        case 4: return "S";
        case 5: return "St";
        case 6: return "G";
        case 7: return "P";
        case 8: return "Cb";
        case 9: return "R";
        case 14: return "Co";
        case 17: return "Sh";
        default: return "";
    }
}

const char* QualityText(int v) {
    static const char* const kTexts[] = {"", "f", "m", "c", "bk", "sy", "so", "sf", "v", "ca", "h"};
    // Index 0 is an unused placeholder so a value indexes its own entry; values outside 1–10 give
    // "".
    return v >= 1 && v <= 10 ? kTexts[v] : "";
}

const char* ColourText(int v) {
    static const char* const kTexts[] = {"", "w", "bl", "rd", "gn", "b", "y", "gy", "br"};
    return v >= 1 && v <= 8 ? kTexts[v] : "";
}

// A bounded text: appends are cut at kMaxText characters.
struct Text {
    char s[kMaxText + 1] = {};
    size_t n = 0;
    void Append(const char* t) {
        while (*t && n < static_cast<size_t>(kMaxText)) s[n++] = *t++;
        s[n] = 0;
    }
};

}  // namespace

// Builds the seabed text from parallel lists, adding for each index its quality, its colour and
// its nature piece. Lines emit 838 and no text. Areas with WATLEV 3 or 4 emit a mark and code 2,
// and any non-line geometry emits 1136 with the text when that text is not empty. Some failures
// return -1 at once; others are recorded in result and drawing continues.
LONG ProcSeabed(const Call& c) {
    AttrList natsur, natqua, colour;
    const bool surRead = ReadList(c.object, attr::NATSUR, &natsur);
    const bool quaRead = ReadList(c.object, attr::NATQUA, &natqua);
    const bool colRead = ReadList(c.object, attr::COLOUR, &colour);
    const int watlev = EnumOr0(c.object, attr::WATLEV);

    bool surPart = false, quaPart = false, colPart = false;
    int n = 0;
    if (surRead && natsur.count > 0) {
        surPart = true;
        n = natsur.count;
        // Qualities are used only when their count equals NATSUR's. Colours must then match that
        // count too; otherwise any non-empty colour list is used. Example: NATSUR {4, 6}, NATQUA
        // {1} and COLOUR {3} turn quaPart off and colPart on.
        quaPart = quaRead && natqua.count == n;
        colPart = quaPart ? (colRead && colour.count == n) : (colRead && colour.count > 0);
    } else if (surRead) {
        colPart = colRead && colour.count > 0;
    } else {
        if (quaRead && natqua.count > 0) {
            quaPart = true;
            n = natqua.count;
        }
        colPart = colRead && colour.count > 0;
    }

    // Nature pieces with their separators; the last rock, lava or coral.
    static Text pieces[kMaxList];
    int remembered = 0;
    if (surPart) {
        int lastWritten = -1;
        for (int i = 0; i < natsur.count; ++i) {
            pieces[i] = Text{};
            const int v = natsur.v[i];
            // The last of values 9, 39, 11, 14 and 44 is kept to choose the WATLEV 4 mark below.
            if (v == 9 || v == 39 || v == 11 || v == 14 || v == 44) remembered = v;
            const char* t = NatureText(v);
            if (!*t) continue;
            // The separator goes on the previous entry: "." when the current value is below 31,
            // "/" otherwise. Example: NATSUR {4, 6} gives the pieces "S." and "G", which read
            // "S.G".
            if (lastWritten >= 0) pieces[i - 1 >= 0 ? i - 1 : 0].Append(v < 31 ? "." : "/");
            pieces[i].Append(t);
            lastWritten = i;
        }
    }

    Text final;
    if (surPart || quaPart) {
        for (int i = 0; i < n; ++i) {
            // Each index contributes its quality, then its colour, then its nature piece, in that
            // order.
            if (quaPart && i < natqua.count) final.Append(QualityText(natqua.v[i]));
            if (colPart && i < colour.count) final.Append(ColourText(colour.v[i]));
            if (surPart && i < natsur.count) final.Append(pieces[i].s);
        }
    } else if (colPart) {
        // With colours alone, every colour text is joined with no separator.
        for (int i = 0; i < colour.count; ++i) final.Append(ColourText(colour.v[i]));
    }

    LONG result = 0;
    const int g = Geometry(c);
    if (g == egtLines) {
        if (FAILED(Emit(c, 838))) result = -1;
    } else if (g == egtAreas && surRead && watlev != 0) {
        if (watlev == 3) {
            if (FAILED(Emit(c, 2))) return -1;
        } else if (watlev == 4) {
            // 9 or 39 gives 840, 11 gives 842, and any other remembered value gives 844. The mark
            // is emitted before the area code 2.
            const PresentationCode mark = (remembered == 9 || remembered == 39) ? 840
                                          : remembered == 11                 ? 842
                                          : remembered != 0                  ? 844
                                                                             : 0;
            if (mark && FAILED(Emit(c, mark))) result = -1;
            if (FAILED(Emit(c, 2))) return -1;
        }
    }
    if (final.n > 0 && g != egtLines) {
        Params<1> p;
        p.AddText(kParamText, final.s);
        if (FAILED(Emit(c, 1136, nullptr, p.get()))) result = -1;
    }
    return result;
}

}  // namespace presentation
