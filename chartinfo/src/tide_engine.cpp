// The tide engine.  See tide_engine.h.
#include "tide_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>

#include "interfaces/geo.h"

namespace chartinfo {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDeg = kRadiansPerDegree;
constexpr double kEarthRate = 0.2617993877991494;  // 15 degrees per hour, in radians
constexpr std::int64_t kEpochUnixSeconds = 820454400;  // 1996-01-01 00:00 UT

// Normalises an angle into [0, 2 pi).
// (Whole turns are removed through an integer conversion, which x86-64
// does in one instruction where floor is a library call; |a| stays far
// below 2^63 turns.)
double Norm(double a) {
    a -= kTwoPi * double(std::int64_t(a * (1.0 / kTwoPi)));
    if (a < 0) a += kTwoPi;
    return a >= kTwoPi ? 0.0 : a;
}

// Mean astronomical arguments at the epoch (degrees) and their rates
// (degrees per hour): s, h, p, N, p1.
constexpr double kArgAtEpoch[5] = {41.01, 279.94, 280.54, 202.44, 282.87};
constexpr double kArgRate[5] = {0.549017, 0.041069, 0.004642, -0.002206, 0.000002};
enum { S, H, P, N, P1 };

// Constituents named by the nodal corrections.
enum : int { kMm = 3, kMf = 5, kO1 = 8, kM1 = 10, kK1 = 15, kJ1 = 19, kM2 = 29, kL2 = 33, kK2 = 38, kM3 = 42 };

// The day's curve: the phasors (re, im) summed at `count` points, each
// turned by (cr, ci) after every point.  Eight constituents share one
// eight-wide vector (n is a multiple of 8, the padding holds zeros); up to
// forty constituents stay in registers for the whole day, more go through
// memory.  Single precision keeps a day's curve within a few micrometres of
// the double-precision sum (145 turns lose about 1e-5 of a turn's size), far
// below the centimetre of the results.  Built for AVX2 with FMA as well where
// the processor has them.
constexpr std::size_t kPhasorLanes = 8;
using Vec8 = float __attribute__((vector_size(32)));
using Vec4 = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline float Total(const Vec8& a) {
    const Vec4 h = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
    const Vec4 q = h + __builtin_shufflevector(h, h, 2, 3, 0, 1);
    return q[0] + q[1];
}

// NV vectors of constituents kept in registers for the whole day.
template <int NV>
[[gnu::always_inline]] inline void SumPhasorVectors(const float* re, const float* im, const float* cr,
                                                    const float* ci, int count, float* out) {
    Vec8 r[NV], m[NV], c[NV], s[NV];
    for (int v = 0; v < NV; ++v) {
        std::memcpy(&r[v], re + v * kPhasorLanes, sizeof(Vec8));
        std::memcpy(&m[v], im + v * kPhasorLanes, sizeof(Vec8));
        std::memcpy(&c[v], cr + v * kPhasorLanes, sizeof(Vec8));
        std::memcpy(&s[v], ci + v * kPhasorLanes, sizeof(Vec8));
    }
    for (int k = 0; k < count; ++k) {
        Vec8 a = r[0];
#pragma GCC unroll 8
        for (int v = 1; v < NV; ++v) a += r[v];
        out[k] = Total(a);
#pragma GCC unroll 8
        for (int v = 0; v < NV; ++v) {
            const Vec8 nr = r[v] * c[v] - m[v] * s[v];
            m[v] = r[v] * s[v] + m[v] * c[v];
            r[v] = nr;
        }
    }
}

// Any number of vectors, through memory.
[[gnu::always_inline]] inline void SumPhasorsInMemory(float* __restrict re, float* __restrict im,
                                                      const float* __restrict cr, const float* __restrict ci,
                                                      std::size_t n, int count, float* __restrict out) {
    for (int k = 0; k < count; ++k) {
        Vec8 a = {0, 0, 0, 0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < n; i += kPhasorLanes) {
            Vec8 r, m, c, s;
            std::memcpy(&r, re + i, sizeof r);
            std::memcpy(&m, im + i, sizeof m);
            std::memcpy(&c, cr + i, sizeof c);
            std::memcpy(&s, ci + i, sizeof s);
            a += r;
            const Vec8 nr = r * c - m * s, nm = r * s + m * c;
            std::memcpy(re + i, &nr, sizeof nr);
            std::memcpy(im + i, &nm, sizeof nm);
        }
        out[k] = Total(a);
    }
}

[[gnu::always_inline]] inline void SumPhasorsBody(float* re, float* im, const float* cr, const float* ci,
                                                  std::size_t n, int count, float* out) {
    switch (n / kPhasorLanes) {
    case 1: SumPhasorVectors<1>(re, im, cr, ci, count, out); break;
    case 2: SumPhasorVectors<2>(re, im, cr, ci, count, out); break;
    case 3: SumPhasorVectors<3>(re, im, cr, ci, count, out); break;
    case 4: SumPhasorVectors<4>(re, im, cr, ci, count, out); break;
    case 5: SumPhasorVectors<5>(re, im, cr, ci, count, out); break;
    default: SumPhasorsInMemory(re, im, cr, ci, n, count, out); break;
    }
}

__attribute__((target("avx2,fma"))) void SumPhasorsAvx2(float* re, float* im, const float* cr, const float* ci,
                                                        std::size_t n, int count, float* out) {
    SumPhasorsBody(re, im, cr, ci, n, count, out);
}

void SumPhasorsPlain(float* re, float* im, const float* cr, const float* ci, std::size_t n, int count,
                     float* out) {
    SumPhasorsBody(re, im, cr, ci, n, count, out);
}

void SumPhasors(float* re, float* im, const float* cr, const float* ci, std::size_t n, int count, float* out) {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    (avx2 ? SumPhasorsAvx2 : SumPhasorsPlain)(re, im, cr, ci, n, count, out);
}

}  // namespace

const ConstituentRow kConstituentTable[kTideConstituentCount] = {
    {{0, 0, 0, 0, 0, 0}, 0},
    {{0, 0, 1, 0, 0, 0}, 0},  // 1
    {{0, 0, 2, 0, 0, 0}, 0},  // 2
    {{0, 1, 0, -1, 0, 0}, 0},  // 3
    {{0, 2, -2, 0, 0, 0}, 0},  // 4
    {{0, 2, 0, 0, 0, 0}, 0},  // 5
    {{1, -2, 0, 1, 0, 0}, -1},  // 6
    {{1, -2, 2, -1, 0, 0}, -1},  // 7
    {{1, -1, 0, 0, 0, 0}, -1},  // 8
    {{1, -1, 2, 0, 0, 0}, 1},  // 9
    {{1, 0, 0, 0, 0, 0}, 1},  // 10
    {{1, 0, 2, -1, 0, 0}, 1},  // 11
    {{1, 1, -3, 0, 0, 1}, -1},  // 12
    {{1, 1, -2, 0, 0, 0}, -1},  // 13
    {{1, 1, -1, 0, 0, 0}, 2},  // 14
    {{1, 1, 0, 0, 0, 0}, 1},  // 15
    {{1, 1, 1, 0, 0, -1}, 1},  // 16
    {{1, 1, 2, 0, 0, 0}, 1},  // 17
    {{1, 2, -2, 1, 0, 0}, 1},  // 18
    {{1, 2, 0, -1, 0, 0}, 1},  // 19
    {{2, -2, 0, 0, 0, 0}, 0},  // 20
    {{2, -2, 0, 2, 0, 0}, 0},  // 21
    {{2, -2, 2, 0, 0, 0}, 0},  // 22
    {{2, -1, -2, 1, 0, 0}, 0},  // 23
    {{2, -1, -1, 1, 0, 1}, 0},  // 24
    {{2, -1, 0, 1, 0, 0}, 0},  // 25
    {{2, -1, 2, -1, 0, 0}, 0},  // 26
    {{2, 0, -2, 0, 0, 0}, 2},  // 27
    {{2, 0, -1, 0, 0, 0}, 0},  // 28
    {{2, 0, 0, 0, 0, 0}, 0},  // 29
    {{2, 0, 1, 0, 0, 0}, 0},  // 30
    {{2, 0, 2, 0, 0, 0}, 0},  // 31
    {{2, 1, -2, 1, 0, 0}, 2},  // 32
    {{2, 1, 0, -1, 0, 0}, 2},  // 33
    {{2, 2, -4, 0, 0, 0}, 0},  // 34
    {{2, 2, -3, 0, 0, 1}, 0},  // 35
    {{2, 2, -2, 0, 0, 0}, 0},  // 36
    {{2, 2, -1, 0, 0, -1}, 2},  // 37
    {{2, 2, 0, 0, 0, 0}, 0},  // 38
    {{3, -2, 0, 1, 0, 0}, -1},  // 39
    {{3, -1, 0, 0, 0, 0}, -1},  // 40
    {{3, -1, 2, 0, 0, 0}, 1},  // 41
    {{3, 0, 0, 0, 0, 0}, 2},  // 42
    {{3, 1, -2, 0, 0, 0}, -1},  // 43
    {{3, 1, -2, 0, 0, 0}, -1},  // 44
    {{3, 1, 0, 0, 0, 0}, 1},  // 45
    {{3, 2, 0, -1, 0, 0}, 1},  // 46
    {{4, -2, 0, 0, 0, 0}, 0},  // 47
    {{4, -2, 2, 0, 0, 0}, 0},  // 48
    {{4, -1, 0, 1, 0, 0}, 0},  // 49
    {{4, -1, 2, -1, 0, 0}, 0},  // 50
    {{4, 0, -2, 0, 0, 0}, 0},  // 51
    {{4, 0, 0, 0, 0, 0}, 0},  // 52
    {{4, 0, 2, 0, 0, 0}, 0},  // 53
    {{4, 1, -2, 1, 0, 0}, 0},  // 54
    {{4, 1, 0, -1, 0, 0}, 0},  // 55
    {{4, 2, -2, 0, 0, 0}, 0},  // 56
    {{4, 2, 0, 0, 0, 0}, 0},  // 57
    {{6, -2, 0, 0, 0, 0}, 0},  // 58
    {{6, -2, 2, 0, 0, 0}, 0},  // 59
    {{6, -1, -2, 1, 0, 0}, 0},  // 60
    {{6, -1, 0, 1, 0, 0}, 0},  // 61
    {{6, -1, 2, -1, 0, 0}, 0},  // 62
    {{6, 0, -2, 0, 0, 0}, 0},  // 63
    {{6, 0, 0, 0, 0, 0}, 0},  // 64
    {{6, 1, -2, 1, 0, 0}, 0},  // 65
    {{6, 1, 0, -1, 0, 0}, 0},  // 66
    {{6, 2, -2, 0, 0, 0}, 0},  // 67
    {{6, 2, 0, 0, 0, 0}, 0},  // 68
};

int TidePointCount(double stepHours) {
    if (!(stepHours > 0)) return 0;
    const double count = std::trunc(24.0 / stepHours + 0.49) + 1.0;
    return count > kMaxTidePorts ? 0 : int(count);
}

namespace {

// UT seconds of 00:00 standard time of the date in the process's zone.
// The zone's offsets come from localtime_r, which reads the zone once (and
// again after tzset) instead of at every call as mktime does: this runs once
// per predicted day.  The standard offset is the offset of the day itself
// when it is not in daylight saving time, else that of a date half a year
// away; a zone that keeps daylight saving all year falls back to mktime.
bool LocalStandardMidnight(TideDate date, std::int64_t* seconds) {
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    const std::time_t asIfUt = timegm(&tm);
    for (const std::time_t probe : {asIfUt, asIfUt - 182 * 86400, asIfUt + 182 * 86400}) {
        std::tm local{};
        if (!localtime_r(&probe, &local)) return false;
        if (local.tm_isdst <= 0) {
            *seconds = std::int64_t(asIfUt) - local.tm_gmtoff;
            return true;
        }
    }
    tm.tm_isdst = 0;
    const std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) return false;
    *seconds = std::int64_t(t);
    return true;
}

}  // namespace

bool HoursSinceTideEpoch(TideDate date, double* hours) {
    std::int64_t seconds = 0;
    if (!LocalStandardMidnight(date, &seconds)) return false;
    *hours = double(seconds - kEpochUnixSeconds) / 3600.0;
    return true;
}

void TideEngine::Reset() {
    for (int i = 0; i < 5; ++i) {
        arg_[i] = kArgAtEpoch[i] * kDeg;
        rate_[i] = kArgRate[i] * kDeg;
    }
    hourAngle_ = 0;
    // The speeds depend on the table alone: computed once, kept by every reset.
    if (states_[kM2].speed == 0) {
        for (int k = 1; k < kTideConstituentCount; ++k) {
            const ConstituentRow& r = kConstituentTable[k];
            states_[k].speed = r.d[0] * (kEarthRate - rate_[S] + rate_[H]) + r.d[1] * rate_[S] +
                               r.d[2] * rate_[H] + r.d[3] * rate_[P] + r.d[4] * rate_[N] + r.d[5] * rate_[P1];
        }
    }
    for (State& state : states_) {
        state.u = 0;
        state.f = 1;
    }
}

int TideEngine::PortCount() {
    Reset();
    return files_.PortCount();
}

bool TideEngine::PortIndexRecord(int i, TideIndexRecord* out) {
    Reset();
    return files_.PortRecord(i, out);
}

void TideEngine::SetTime(double t) {
    for (int i = 0; i < 5; ++i) arg_[i] = Norm(kArgAtEpoch[i] * kDeg + rate_[i] * t);
    hourAngle_ = Norm(kEarthRate * std::fmod(t, 24.0));
    const double tau = hourAngle_ + arg_[H] - arg_[S];
    for (PortConstituent& c : list_) {
        if (c.number == 0) {
            c.V = 0;
            continue;
        }
        const ConstituentRow& r = kConstituentTable[c.number];
        c.V = Norm(r.d[0] * tau + r.d[1] * arg_[S] + r.d[2] * arg_[H] + r.d[3] * arg_[P] + r.d[4] * arg_[N] +
                   r.d[5] * arg_[P1] + r.q * kPi / 2);
    }
    NodalCorrections();
    for (PortConstituent& c : list_) {
        c.u = states_[c.number].u;
        c.f = states_[c.number].f;
    }
}

void TideEngine::NodalCorrections() {
    const double n = arg_[N], p = arg_[P];
    // Multiple angles of N and p from one sine and cosine each.
    double sN, cN, sP, cP;
    sincos(n, &sN, &cN);
    sincos(p, &sP, &cP);
    const double s2N = 2 * sN * cN, c2N = cN * cN - sN * sN;
    const double s3N = s2N * cN + c2N * sN, c3N = c2N * cN - s2N * sN;
    const double sPmN = sP * cN - cP * sN, cPmN = cP * cN + sP * sN;              // p - N
    const double s2P = 2 * sP * cP, c2P = cP * cP - sP * sP;                      // 2p
    const double s2PmN = s2P * cN - c2P * sN, c2PmN = c2P * cN + s2P * sN;        // 2p - N
    const double s2Pm2N = s2P * c2N - c2P * s2N, c2Pm2N = c2P * c2N + s2P * s2N;  // 2p - 2N

    // Series u = a1 sin N + a2 sin 2N + a3 sin 3N (degrees), f = f0 + b1 cos N + ...
    struct Series {
        int number;
        double a1, a2, a3, f0, b1, b2, b3;
    };
    static constexpr Series kSeries[] = {
        {kMf, -23.7, 2.7, -0.4, 1.043, 0.414, 0, 0},
        {kO1, 10.8, -1.34, 0.19, 1.0089, 0.1871, -0.0147, 0.0014},
        {kK1, -8.86, 0.68, -0.07, 1.006, 0.115, -0.0088, 0.0006},
        {kJ1, -12.94, 1.34, -0.19, 1.0129, 0.1676, -0.017, 0.0016},
        {kM2, -2.14, 0, 0, 1.0004, -0.0373, 0.0002, 0},
        {kK2, -17.74, 0.68, -0.04, 1.0246, 0.2863, 0.0083, -0.0015},
    };
    for (const Series& s : kSeries) {
        states_[s.number].u = Norm((s.a1 * sN + s.a2 * s2N + s.a3 * s3N) * kDeg);
        states_[s.number].f = s.f0 + s.b1 * cN + s.b2 * c2N + s.b3 * c3N;
    }
    {
        const double c = 0.9137 - 0.03569 * cN;
        states_[kMm].u = 0;
        states_[kMm].f = (c * c - 1.0 / 3.0) * 1.9916351324437362;
    }
    // M1 and L2: u = atan2(A, B) and f = B / cos u, which is the length of (A, B).
    {
        const double a = sP + 0.2 * sPmN;
        const double b = 2 * (cP + 0.2 * cPmN);
        states_[kM1].u = std::atan2(a, b);
        states_[kM1].f = std::hypot(a, b);
    }
    {
        const double a = -0.2505 * s2P - 0.1102 * s2PmN - 0.0156 * s2Pm2N - 0.037 * sN;
        const double b = 1 - 0.2505 * c2P - 0.1102 * c2PmN - 0.0156 * c2Pm2N - 0.037 * cN;
        states_[kL2].u = std::atan2(a, b);
        states_[kL2].f = std::hypot(a, b);
    }
    states_[kM3].u = Norm(-3.21 * sN * kDeg);
    states_[kM3].f = states_[kM2].f * std::sqrt(states_[kM2].f);

    const double uM = states_[kM2].u, fM = states_[kM2].f, fM2 = fM * fM, fM3 = fM2 * fM, fM4 = fM2 * fM2;
    const double uK = states_[kK2].u, fK = states_[kK2].f;
    const double uO = states_[kO1].u, fO = states_[kO1].f;
    const double uK1 = states_[kK1].u, fK1 = states_[kK1].f;
    const double uJ = states_[kJ1].u, fJ = states_[kJ1].f;
    // Compound constituents: u sums the members' corrections and f multiplies
    // their factors, so a constituent with k members of the M2 family carries
    // k uM and fM to the power k.
    struct Compound {
        std::array<std::int8_t, 9> numbers;  // zero-terminated
        double u, f;
    };
    const Compound kCompounds[] = {
        {{4}, -uM, fM},
        {{6, 7, 9, 27}, uO, fO},
        {{11, 18}, uJ, fJ},
        {{20, 51}, 2 * uM - uK, fK * fM * fM},
        {{21, 22, 25, 26, 32, 43, 44, 54, 56}, uM, fM},
        {{23}, uM - uK, fK * fM},
        {{31, 57}, uK + uM, fK * fM},
        {{34}, -uK, fK},
        {{39, 40}, uO + uM, fO * fM},
        {{41, 49, 50, 52, 65, 67}, 2 * uM, fM * fM},
        {{45}, uK1 + uM, fK1 * fM},
        {{46}, 2 * uM - uO, fO * fM * fM},
        {{47}, 3 * uM - uK, fK * fM3},
        {{48, 61, 62, 64}, 3 * uM, fM3},
        {{53, 68}, uK + 2 * uM, fK * fM * fM},
        {{55}, 2 * uM, fM3},  // as the table gives these two rows, not by the rule above
        {{58}, 4 * uM - uK, fK * fM4},
        {{59}, 4 * uM, fM4},
        {{60, 63}, 3 * uM - uK, fK * fM3},
        {{66}, 3 * uM, fM4},
    };
    for (const Compound& c : kCompounds) {
        for (int number : c.numbers) {
            if (number == 0) break;
            states_[number].u = Norm(c.u);
            states_[number].f = c.f;
        }
    }
}

int TideEngine::PredictTideDay(const TideIndexRecord& key, TidePortHeader* header, TideDate date, double stepHours,
                               std::vector<float>* heights, std::int16_t sun[8]) {
    Reset();
    TidePortHeader h;
    if (!files_.LoadPortConstants(key, &h, &list_)) return -1;
    *header = h;
    // The header's position serves the sun times only; off the earth there
    // are none, and the heights do not depend on it.
    if (TidePositionValid(h.latitude, h.longitude)) SunTimes(date, h.latitude / 60.0, h.longitude / 60.0, h.zone, sun);
    else std::fill(sun, sun + 8, std::int16_t(-1));

    const int count = TidePointCount(stepHours);
    double t0 = 0;
    if (count <= 0 || !HoursSinceTideEpoch(date, &t0)) return 0;
    SetTime(t0);

    // Each constituent is a phasor f H e^{i(V + u - g)} turning by speed x
    // step per point: one complex multiplication per point, no cosine.
    const std::size_t n = (list_.size() + kPhasorLanes - 1) / kPhasorLanes * kPhasorLanes;
    phasors_.assign(4 * n, 0.0f);
    float* re = phasors_.data();
    float* im = re + n;
    float* cr = im + n;
    float* ci = cr + n;
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const PortConstituent& c = list_[i];
        State& state = states_[c.number];
        if (state.turnStep != stepHours) {
            state.turnStep = stepHours;
            state.turnCos = std::cos(state.speed * stepHours);
            state.turnSin = std::sin(state.speed * stepHours);
        }
        cr[i] = float(state.turnCos);
        ci[i] = float(state.turnSin);
        float sinPhase, cosPhase;  // single precision, as the sum that uses them
        sincosf(float(Norm(c.V + c.u - c.g)), &sinPhase, &cosPhase);
        const float amplitude = float(c.f * c.H);
        re[i] = amplitude * cosPhase;
        im[i] = amplitude * sinPhase;
    }
    heights->resize(std::size_t(count));
    SumPhasors(re, im, cr, ci, n, count, heights->data());
    return count;
}

TideEngine& ProcessTideEngine() {
    static TideEngine engine(ProcessTideFiles());
    return engine;
}

}  // namespace chartinfo
