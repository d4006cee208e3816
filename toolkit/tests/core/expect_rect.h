// Rectangle comparison shared by the layout and container tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/wintypes.h"

namespace toolkit::testing {

inline void ExpectRect(const RECT& r, int left, int top, int right, int bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

}  // namespace toolkit::testing
