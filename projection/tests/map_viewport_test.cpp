// The map viewport without COM: identity, rational scales, rotation and
// rectangles, with the round trip of window and map points.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "map_viewport.h"

namespace projection {
namespace {

// A default transform maps every point to itself both ways, even at INT_MAX and INT_MIN. It
// reports unit scales, and its rotation is cosine 1 and sine 0 in Q30 fixed point, where 1 << 30
// stands for 1.0.
TEST(MapViewport, NewViewportIsTheIdentity) {
    ViewportTransform v;
    const POINT pts[] = {{0, 0}, {123, -456}, {INT_MAX, INT_MIN}, {-1, 1}};
    for (const POINT& p : pts) {
        EXPECT_EQ(v.WinToMap(p).x, p.x);
        EXPECT_EQ(v.WinToMap(p).y, p.y);
        EXPECT_EQ(v.MapToWin(p).x, p.x);
        EXPECT_EQ(v.MapToWin(p).y, p.y);
    }
    double x = 0, y = 0;
    EXPECT_EQ(v.GetScale(&x, &y), S_OK);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(v.CosQ30(), 1 << 30);
    EXPECT_EQ(v.SinQ30(), 0);
}

// PutScale stores each axis as a whole-number fraction, and these cases expect the shortest one.
// For example, 0.3 becomes 3/10, and -1.0 keeps its sign in the numerator as -1/1.
TEST(MapViewport, ScalesAsExactFractions) {
    struct Case {
        double x, y;
        LONG xNum, xDen, yNum, yDen;
    } cases[] = {
        {0.5, 2.0, 1, 2, 2, 1},
        {0.3, -1.0, 3, 10, -1, 1},
        {1.0 / 3.0, 2.5, 1, 3, 5, 2},
    };
    for (const Case& c : cases) {
        ViewportTransform v;
        ASSERT_EQ(v.PutScale(c.x, c.y), S_OK);
        ViewportScalePair num, den;
        v.GetScaleNumerators(&num);
        v.GetScaleDenominators(&den);
        EXPECT_EQ(num.x, c.xNum) << c.x;
        EXPECT_EQ(den.x, c.xDen) << c.x;
        EXPECT_EQ(num.y, c.yNum) << c.y;
        EXPECT_EQ(den.y, c.yDen) << c.y;
    }
    ViewportTransform pi;
    // Pi has no short fraction, so only closeness to within 1e-15 and a large numerator are
    // required, while 1e-3 comes out as exactly 1/1000.
    ASSERT_EQ(pi.PutScale(std::numbers::pi, 1e-3), S_OK);
    ViewportScalePair num, den;
    pi.GetScaleNumerators(&num);
    pi.GetScaleDenominators(&den);
    EXPECT_NEAR(double(num.x) / den.x, std::numbers::pi, 1e-15);
    EXPECT_GT(num.x, 100000000);  // a convergent far down the expansion
    EXPECT_EQ(num.y, 1);
    EXPECT_EQ(den.y, 1000);

    ViewportTransform v;
    v.PutScale(0.5, 2.0);
    double x, y;
    v.GetScale(&x, &y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 2.0);
    // A null output pointer for one axis is accepted and still gives S_OK.
    EXPECT_EQ(v.GetScale(nullptr, &y), S_OK);
    const POINT w{10, 10};
    POINT m;
    // With scales 0.5 and 2, window (10, 10) becomes map (5, 20). Mapping back gives exactly (10,
    // 10) because both products are whole numbers.
    v.Win2MapPoints(&w, &m, 1);
    EXPECT_EQ(m.x, 5);
    EXPECT_EQ(m.y, 20);
    POINT back;
    v.Map2WinPoints(&m, &back, 1);
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, 10);

    // Out of range: nothing stored.  Too small: that axis keeps its factor.
    EXPECT_EQ(v.PutScale(3.0e9, 1.0), E_FAIL);
    EXPECT_EQ(v.PutScale(1.0, NAN), E_FAIL);
    v.GetScale(&x, &y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(v.PutScale(0.0, 1e-12), S_OK);
    v.GetScale(&x, &y);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 2.0);
}

TEST(MapViewport, DenominatorsAndSpecialFactors) {
    ViewportTransform v;
    v.PutScaleNumerators(1, 1);
    // The denominator is kept positive and its sign moves to the numerator, so 1 / -4 is stored as
    // -1 / 4.
    v.PutScaleDenominators(-4, 2);
    ViewportScalePair num, den;
    v.GetScaleNumerators(&num);
    v.GetScaleDenominators(&den);
    EXPECT_EQ(num.x, -1);
    EXPECT_EQ(den.x, 4);
    EXPECT_EQ(num.y, 1);
    EXPECT_EQ(den.y, 2);
    v.PutScaleDenominators(INT_MIN, 1);  // no absolute value in 32 bits: the largest
    v.GetScaleDenominators(&den);
    EXPECT_EQ(den.x, INT_MAX);
    // A zero denominator scales by 2^-32 one way and 2^32 the other.
    v.PutScaleNumerators(1 << 20, 1);
    v.PutScaleDenominators(0, 1);
    double x;
    v.GetScale(&x, nullptr);
    // 2^20 over a zero denominator taken as 2^32 gives 2^-12.
    EXPECT_EQ(x, std::ldexp(1.0, -12));
    const POINT w{1 << 16, 7};
    EXPECT_EQ(v.WinToMap(w).x, 16);  // 2^16 x 2^20 / 2^32
    // The other direction multiplies by 2^32 / 2^20 = 2^12, so 16 x 4096 gives back 65536.
    EXPECT_EQ(v.MapToWin(POINT{16, 7}).x, 1 << 16);
}

// At 90 degrees the Q30 cosine is exactly 0. With the origin at (100, 200), the window point one
// pixel to its right becomes map (0, -1), and that maps back exactly.
TEST(MapViewport, RotationAndRectangles) {
    ViewportTransform v;
    v.PutRotationDeg(90);
    EXPECT_EQ(v.CosQ30(), 0);
    EXPECT_EQ(v.SinQ30(), 1 << 30);
    double deg;
    v.GetRotationDeg(&deg);
    EXPECT_NEAR(deg, 90, 1e-12);
    v.PutOrigin(100, 200);
    const POINT w{101, 200};
    const POINT m = v.WinToMap(w);
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, -1);
    EXPECT_EQ(v.MapToWin(m).x, 101);
    EXPECT_EQ(v.MapToWin(m).y, 200);

    ViewportTransform r;
    r.PutRotation(std::numbers::pi / 4);
    const RECT square{-100, -100, 100, 100};
    RECT box;
    // The result is the upright box around the rotated square, about 200 x sqrt(2), or roughly
    // 283, on each side, with 2 units allowed for truncation.
    ASSERT_EQ(r.Map2WinRects(&square, &box, 1), S_OK);
    EXPECT_NEAR(box.right - box.left, 200 * std::sqrt(2.0), 2);
    EXPECT_NEAR(box.bottom - box.top, 200 * std::sqrt(2.0), 2);
    RECT same = square;
    // The source and destination arrays may be the same.
    ASSERT_EQ(r.Win2MapRects(&same, &same, 1), S_OK);  // in place
    EXPECT_LT(same.left, -140);
    // A null array gives E_POINTER even when the count is zero.
    EXPECT_EQ(r.Win2MapRects(nullptr, &box, 0), E_POINTER);
    EXPECT_EQ(r.Map2WinPoints(&w, nullptr, 0), E_POINTER);
}

// Ten thousand random map points go through scale, rotation and origin and come back within 2
// dots. A copied transform produces the same window points as the original.
TEST(MapViewport, RoundTripsWithinTwoDots) {
    ViewportTransform v;
    v.PutOrigin(640, 480);
    v.PutScale(0.25, 0.25);  // four window pixels per map dot
    v.PutRotationDeg(30);
    ViewportTransform copy = v;  // the state is a plain value
    std::mt19937 rng(9);
    std::uniform_int_distribution<LONG> d(-100000, 100000);
    for (int i = 0; i < 10000; ++i) {
        const POINT m{d(rng), d(rng)};
        const POINT w = v.MapToWin(m);
        const POINT back = v.WinToMap(w);
        ASSERT_LE(std::abs(back.x - m.x), 2);  // each rotation truncates
        ASSERT_LE(std::abs(back.y - m.y), 2);
        ASSERT_EQ(copy.MapToWin(m).x, w.x);
    }
}

}  // namespace
}  // namespace projection
