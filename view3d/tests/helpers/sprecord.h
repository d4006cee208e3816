// What the recording interpolation library keeps of each call.
#pragma once

#include <vector>

#include "interfaces/depthinterp.h"

struct RecordedPoint {
    double x, z, depth;
};
struct RecordedCall {
    double params[kDipParamCount];
    std::vector<RecordedPoint> points;
};
// Exports besides the four ordinals.
using SpRecordedCallFn = const RecordedCall* (*)(int index);
using SpRecordedCountFn = int (*)();
using SpResetRecordFn = void (*)();
