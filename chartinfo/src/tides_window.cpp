// The tide curve control.  See tides_window.h.
#include "tides_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/com_call.h"
#include "platform/oleauto.h"
#include "platform/owners.h"
#include "toolkit/grid.h"
#include "toolkit/palette.h"

namespace chartinfo {

namespace {

// International feet per metre (1 / 0.3048), used only for the value labels.
constexpr double kFeetPerMetre = 3.280839895013123;
// Used whenever the host sets an empty format text.
constexpr char kDefaultFormat[] = "%.2f";

// A format text without any conversion ("metres", "100%% sure") and the
// text it prints (each "%%" one "%"); false when it holds a conversion or a
// lone "%" at its end.
bool PlainFormatText(const std::string& format, std::string* printed) {
    // Worked cases: "100%% sure" prints "100% sure" and returns true; "%.1f m" returns false at
    // its first "%", because a "." follows; "50%" returns false at its trailing "%".
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        if (i + 1 >= format.size() || format[i + 1] != '%') return false;
        out.push_back('%');
        ++i;
    }
    *printed = std::move(out);
    return true;
}
// Gap in pixels at the plot's top and right, and the left and bottom margins used when no labels
// are drawn.
constexpr int kMargin = 8;

// Palette indexes of the parts of the drawing.
constexpr int kFrameColour = 0;
constexpr int kBackColour = 7;
constexpr int kPlotColour = 17;
constexpr int kTwilightColour = 12;
constexpr int kDayColour = 5;
constexpr int kCurveColour = 10;

// Minutes since midnight of an OLE date; false when it is no date.
bool MinuteOfDay(double date, int* minute) {
    // Seconds are dropped: the date fraction 0.75 is 18:00, which gives minute 1080.
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return false;
    *minute = st.wHour * 60 + st.wMinute;
    return true;
}

// The truncation toward zero of a coordinate, kept inside the int range.
int Pixel(double v) {
    // A NaN fails the first test, so it maps to the lower bound; the clamping keeps the int
    // conversion in range for any input.
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return int(v);
}

}  // namespace

TidesWindow::~TidesWindow() {
    if (font_) DeleteObject(font_);
}

// Property's get and put share dispid 4 and are told apart by the DISPATCH flag.
zl::DispTable TidesWindow::DispatchTable() {
    static const zl::DispEntry table[] = {
        {"SetPort", 1, DISPATCH_METHOD, zl::DispMethod<&TidesWindow::SetPort>(), "pITidesPort"},
        {"Calculate", 2, DISPATCH_METHOD, zl::DispMethod<&TidesWindow::Calculate>(), "Step,PredictDate"},
        {"SetScale", 3, DISPATCH_METHOD, zl::DispMethod<&TidesWindow::SetScale>(), "Max,Min"},
        {"Property", 4, DISPATCH_PROPERTYPUT, zl::DispMethod<&TidesWindow::put_Property>(), "cod"},
        {"Property", 4, DISPATCH_PROPERTYGET, zl::DispMethod<&TidesWindow::get_Property>()},
    };
    return table;
}

// ---------------------------------------------------------------------------
// ITidesWindow

HRESULT TidesWindow::SetPort(IUnknown* pITidesPort) {
    // The previous port is released first, so a null argument (S_FALSE) or a failed QueryInterface
    // (E_INVALIDARG) leaves the control with no port, drawing only the empty frame.
    return zl::ComCall([&]() -> HRESULT {
        port_ = nullptr;
        if (!pITidesPort) return S_FALSE;
        if (FAILED(pITidesPort->QueryInterface(ITidesPort::iid, port_.put_void())) || !port_) {
            port_ = nullptr;
            return E_INVALIDARG;
        }
        return S_OK;
    });
}

// The port's own HRESULT is ignored; the control repaints even without a port and always returns
// S_OK.
HRESULT TidesWindow::Calculate(double Step, double PredictDate) {
    return zl::ComCall([&]() -> HRESULT {
        if (port_) port_->Calculate(Step, PredictDate);
        Repaint();
        return S_OK;
    });
}

// Does not repaint. A Max of 0 makes Scale take both bounds from the port.
HRESULT TidesWindow::SetScale(double Max, double Min) {
    return zl::ComCall([&]() -> HRESULT {
        scaleMax_ = Max;
        scaleMin_ = Min;
        return S_OK;
    });
}

// TW_DRAWTEXT takes a 4-, 2- or 1-byte integer variant, and any nonzero value turns on the hour
// and value labels. Both codes repaint only when the value is accepted.
HRESULT TidesWindow::put_Property(LONG cod, VARIANT value) {
    return zl::ComCall([&]() -> HRESULT {
        switch (cod) {
        case TW_DRAWTEXT:
            switch (value.vt) {
            case VT_I4: drawText_ = value.lVal; break;
            case VT_I2: drawText_ = value.iVal; break;
            case VT_UI1: drawText_ = value.bVal; break;
            default: return E_INVALIDARG;
            }
            break;
        case TW_FORMATTEXT: {
            if (value.vt != VT_BSTR) return E_INVALIDARG;
            const std::string text = zl::BstrToAnsi(value.bstrVal);
            // The host's text becomes a printf format: a text without any
            // conversion, or with one floating conversion, is taken, so a stray
            // "%s" or "%n" can never read or write through the value passed.
            std::string plain;
            // Only non-empty text is checked; it must be plain text or pass the grid's mask check
            // for doubles. Empty text restores the default.
            if (!text.empty() && !PlainFormatText(text, &plain) &&
                !toolkit::IsValidGridMask(toolkit::kCellDouble, text.c_str()))
                return E_INVALIDARG;
            format_ = text.empty() ? kDefaultFormat : text;
            break;
        }
        default: return E_INVALIDARG;
        }
        Repaint();
        return S_OK;
    });
}

HRESULT TidesWindow::get_Property(LONG cod, VARIANT* value) {
    return zl::ComCall([&]() -> HRESULT {
        if (!value) return E_INVALIDARG;
        switch (cod) {
        case TW_DRAWTEXT:
            VariantInit(value);
            value->vt = VT_I4;
            value->lVal = drawText_;
            return S_OK;
        case TW_FORMATTEXT: {
            zl::Bstr copy = zl::Bstr::FromAnsi(format_);
            // A null copy means the string could not be allocated; *value is left untouched in
            // that case.
            if (!copy.get()) return E_OUTOFMEMORY;
            VariantInit(value);
            value->vt = VT_BSTR;
            value->bstrVal = copy.Detach();
            return S_OK;
        }
        default: return E_INVALIDARG;
        }
    });
}

// ---------------------------------------------------------------------------
// IHostedControl, IHostedControlOptions

HRESULT TidesWindow::SetColors(VARIANT colors) {
    return zl::ComCall([&]() -> HRESULT {
        toolkit::SetToolkitColors(colors);  // a refused array leaves the palette as it was
        Repaint();
        return S_OK;
    });
}

// The control keeps a private copy of the font, so the caller's handle can be freed independently.
// A failed copy leaves font_ at 0, and drawing then falls back to DEFAULT_GUI_FONT.
void TidesWindow::CopyFont(HFONT font) {
    if (font_) DeleteObject(font_);
    font_ = 0;
    LOGFONTA lf{};
    if (font && GetObjectA(font, sizeof lf, &lf) == int(sizeof lf)) font_ = CreateFontIndirectA(&lf);
}

HRESULT TidesWindow::SetFonts(IFont*, IFont* second, IFont*) {
    return zl::ComCall([&]() -> HRESULT {
        HFONT handle = 0;
        if (!second || FAILED(second->get_hFont(&handle))) handle = 0;
        CopyFont(handle);
        Repaint();
        return S_OK;
    });
}

HRESULT TidesWindow::GetPreferredSize(LONG* cx, LONG* cy) {
    return zl::ComCall([&]() -> HRESULT {
        if (!cx || !cy) return E_POINTER;
        *cx = 300;
        *cy = 200;
        return S_OK;
    });
}

// Takes any variant that converts to a 4-byte integer; nonzero shows the labels in feet. The curve
// itself is drawn from the port's values unchanged.
HRESULT TidesWindow::SetOption(VARIANT option) {
    return zl::ComCall([&]() -> HRESULT {
        VARIANT v;
        VariantInit(&v);
        if (FAILED(VariantChangeType(&v, &option, 0, VT_I4))) return E_INVALIDARG;
        feet_ = v.lVal;
        Repaint();
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// Drawing

LONG TidesWindow::Points() const {
    // 0 without a port or when the port's call fails; every drawing and mouse path treats 0 as "no
    // curve".
    LONG n = 0;
    if (!port_ || FAILED(port_->get_NumPoints(&n))) return 0;
    return n;
}

// When scaleMax_ is 0 the port's maximum and minimum replace both bounds, so SetScale(0, -1) still
// takes its minimum from the port.
void TidesWindow::Scale(double* max, double* min) const {
    *max = scaleMax_;
    *min = scaleMin_;
    if (scaleMax_ == 0 && port_) {
        port_->get_MaxValue(max);
        port_->get_MinValue(min);
    }
}

// Plain text is printed for every value unchanged; anything else goes through the grid's formatter
// for doubles.
std::string TidesWindow::FormatValue(double value) const {
    if (std::string plain; PlainFormatText(format_, &plain)) return plain;
    toolkit::GridCellValue v;
    v.kind = toolkit::kCellDouble;
    v.doubleValue = value;
    return toolkit::FormatGridValue(toolkit::kCellDouble, format_.c_str(), v).c_str();
}

// Six labels from the bottom up, at 0, 20 … 100 % of the scale. With min 0 and max 2 they are 0,
// 0.4 … 2; in feet the top one becomes 6.56.
std::vector<std::string> TidesWindow::ValueLabels() const {
    std::vector<std::string> labels;
    if (Points() <= 0) return labels;
    double max = 0, min = 0;
    Scale(&max, &min);
    for (int i = 0; i <= 5; ++i) {
        double value = min + (max - min) * 0.2 * i;
        if (feet_) value *= kFeetPerMetre;
        labels.push_back(FormatValue(value));
    }
    return labels;
}

// The margins are recomputed on every paint and stored, because MouseMoved maps positions with the
// values from the last paint.
void TidesWindow::OnDraw(HDC hdc, const RECT& r) {
    leftMargin_ = bottomMargin_ = kMargin;
    const LONG n = Points();
    const bool curve = n > 0;
    double max = 0, min = 0;
    HGDIOBJ oldFont = 0;
    if (curve) {
        Scale(&max, &min);
        // The font is selected only when there is a curve, and it is restored at the end.
        oldFont = SelectObject(hdc, font_ ? HGDIOBJ(font_) : GetStockObject(DEFAULT_GUI_FONT));
        if (drawText_) {
            TEXTMETRICA tm{};
            GetTextMetricsA(hdc, &tm);
            // Makes room below the plot for the hour labels.
            bottomMargin_ = tm.tmHeight + tm.tmDescent;
            int widest = 0;
            for (double v : {max, min}) {
                const std::string label = FormatValue(v);
                SIZE size{};
                GetTextExtentPoint32A(hdc, label.c_str(), int(label.size()), &size);
                widest = std::max(widest, int(size.cx));
            }
            // The left margin fits the wider of the top and bottom labels, plus one average
            // character width.
            leftMargin_ = widest + tm.tmAveCharWidth;
        }
    }
    const int lm = leftMargin_, bm = bottomMargin_;

    // Frame, background and plot area.
    toolkit::FrameRectIndexed(hdc, r, kFrameColour);
    const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    toolkit::FillRectIndexed(hdc, inner, kBackColour);
    const RECT plot{r.left + lm, r.top + kMargin, r.right - kMargin, r.bottom - bm};
    toolkit::FillRectIndexed(hdc, plot, kPlotColour);
    if (!curve) return;

    // Twilight, then the day over it.
    const double perMinute = double(r.right - r.left - lm - kMargin) / 1440.0;
    const struct {
        HRESULT (ITidesPort::*from)(double*);
        HRESULT (ITidesPort::*to)(double*);
        int colour;
    } bands[] = {{&ITidesPort::get_BeginTwilight, &ITidesPort::get_EndTwilight, kTwilightColour},
                 {&ITidesPort::get_SunRise, &ITidesPort::get_SunSet, kDayColour}};
    for (const auto& band : bands) {
        double from = 0, to = 0;
        int m0 = 0, m1 = 0;
        // A band is skipped when either port call fails or a value is not a valid date.
        if (FAILED((port_.get()->*band.from)(&from)) || FAILED((port_.get()->*band.to)(&to)) ||
            !MinuteOfDay(from, &m0) || !MinuteOfDay(to, &m1))
            continue;
        auto fill = [&](int from, int to) {
            const RECT b{lm + Pixel(from * perMinute), kMargin, lm + Pixel(to * perMinute), r.bottom - bm};
            toolkit::FillRectIndexed(hdc, b, band.colour);
        };
        // A band that ends before it begins runs across midnight (twilight in
        // a northern summer ends after midnight): it covers both ends of the day.
        if (m1 < m0) {
            fill(0, m1);
            fill(m0, 1440);
        } else {
            fill(m0, m1);
        }
    }

    // Hour and value grid with their labels.
    const double sx = double(r.right - r.left - lm - kMargin) / 24.0;
    // One fifth of the plot height, giving the six value lines i = 0 to 5 from the bottom.
    const double sy = double(r.bottom - bm - r.top - kMargin) * 0.2;
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(hdc, toolkit::GetToolkitColor(kFrameColour));
    for (int i = 1; i <= 23; ++i) {
        const int x = lm + Pixel(i * sx);
        toolkit::FillBoxIndexed(hdc, x, kMargin, 2, r.bottom - bm - kMargin, kBackColour);
        if (drawText_ && i % 3 == 0) {
            char label[16];
            std::snprintf(label, sizeof label, "%2d", i);
            TextOutA(hdc, x, r.bottom - bm, label, int(std::strlen(label)));
        }
    }
    const std::vector<std::string> labels = ValueLabels();
    for (int i = 0; i <= 5; ++i) {
        const int y = r.bottom - Pixel(i * sy) - bm;
        toolkit::FillBoxIndexed(hdc, lm, y, r.right - kMargin - lm, 2, kBackColour);
        if (drawText_) {
            // There are six labels here, because a curve means Points() > 0, and in that case
            // ValueLabels always makes six.
            const std::string& label = labels[std::size_t(i)];
            TextOutA(hdc, r.left + 3, r.bottom - Pixel(i * sy) - kMargin - bm, label.c_str(), int(label.size()));
        }
    }
    SetTextColor(hdc, oldText);
    SetBkMode(hdc, oldMode);

    // The curve.  One point gives no width to spread over, and a scale
    // without height gives no height: the one value is drawn across the
    // day, a flat scale on its bottom line, rather than through an infinite step.
    const HPEN pen = CreatePen(PS_SOLID, 3, toolkit::GetToolkitColor(kCurveColour));
    const HGDIOBJ oldPen = SelectObject(hdc, pen);
    // n points spread over the plot width: a 240-pixel plot with n = 25 gives 10 pixels between
    // points.
    const double dx = n > 1 ? double(r.right - lm - r.left - kMargin) / double(n - 1) : 0.0;
    const double ky = max != min ? double(r.bottom - r.top - bm - kMargin) / (max - min) : 0.0;
    for (LONG i = 0; i < n; ++i) {
        double height = 0;
        // The result is ignored; a failed read draws the point at height 0.
        port_->get_WavePoint(i, &height);
        const int x = Pixel(r.left + lm + i * dx);
        const int y = Pixel((r.bottom - bm) - (height - min) * ky);
        if (i == 0) MoveToEx(hdc, x, y, nullptr);
        else LineTo(hdc, x, y);
        if (n == 1) LineTo(hdc, r.right - kMargin, y);
    }
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
    if (oldFont) SelectObject(hdc, oldFont);
}

// ---------------------------------------------------------------------------
// Messages

void TidesWindow::MouseMoved(int x) {
    // Maps x to a time on the prediction day and to a point index, and fires MouseAction with
    // (Time, WaveValue). Nothing is fired without points or a valid prediction date.
    const LONG n = Points();
    double day = 0;
    SYSTEMTIME st{};
    if (n <= 0 || FAILED(port_->get_PredictionDate(&day)) || !VariantTimeToSystemTime(day, &st)) return;
    const RECT r = ClientRect();
    const double w = double(r.right - leftMargin_ - r.left - kMargin);
    const double hw = w / 24.0;
    const double d = x - leftMargin_;
    int minutes = 0;
    LONG point = 0;
    // Positions left of the plot, or a plot with no width, read as midnight and point 0.
    if (d < 1 || w <= 0) {
        minutes = 0;
        point = 0;
    } else if (d < r.right) {
        const int hour = int(d / hw);
        const int minute = int((d - hw * hour) / hw * 60);
        minutes = hour * 60 + minute;
        point = LONG(d / w * n);
    } else {
        minutes = 1440;
        point = n - 1;
    }
    // Between the plot's right edge and the window's the position lies past
    // the day: it reads as the day's end and its last height.
    if (minutes > 1440) minutes = 1440;
    if (point > n - 1) point = n - 1;
    double when = day;
    // The day's end is written as midnight of the following date, because SYSTEMTIME has no hour
    // 24.
    if (minutes == 1440) {
        if (!VariantTimeToSystemTime(day + 1, &st)) return;
        minutes = 0;
    }
    st.wHour = WORD(minutes / 60);
    st.wMinute = WORD(minutes % 60);
    st.wSecond = 0;
    st.wMilliseconds = 0;
    if (!SystemTimeToVariantTime(&st, &when)) return;
    double height = 0;
    if (FAILED(port_->get_WavePoint(point, &height))) return;
    // IDispatch arguments are passed in reverse order, so args[0] is the last parameter.
    VARIANT args[2];  // last first: WaveValue, Time
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_R8;
    args[0].dblVal = height;
    args[1].vt = VT_R8;
    args[1].dblVal = when;
    events_.FireInvoke(DISPID_TidesWindowMouseAction, args, 2);
}

namespace {
constexpr WORD kCursorResource = 203;
}  // namespace

bool TidesWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    // Claims the erase, because OnDraw paints the whole client area itself.
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_MOUSEMOVE:
        // The cast through short keeps positions left of the window negative.
        MouseMoved(short(LOWORD(lParam)));
        *result = 0;
        return true;
    case WM_SETCURSOR:
        // Other windows under the cursor fall through to the default handling.
        if (HWND(wParam) != ControlHwnd()) return false;
        // The control's own cursor, resource 203 (known by its number).
        SetCursor(LoadCursorA(0, MAKEINTRESOURCEA(kCursorResource)));
        *result = TRUE;
        return true;
    case WM_SETFONT:
        CopyFont(HFONT(wParam));
        // The low word of lParam is WM_SETFONT's redraw flag.
        if (LOWORD(lParam)) Repaint();
        *result = 0;
        return true;
    default: return false;
    }
}

}  // namespace chartinfo
