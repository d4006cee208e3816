// A recording interpolation library for the tests: the exports of the depth
// interpolation library, keeping a copy of every call (the block parameters
// and the points handed over) and writing, for each cell of a block, the
// number of points of the call as its value (k = 1 and k = 2).
#include <cstdio>
#include <vector>

#include "sprecord.h"

#define REC_EXPORT extern "C" __attribute__((visibility("default")))

// The arrays: process-wide, exported by ordinal.
extern "C" {
__attribute__((visibility("default"))) DepthInterpXBlock Ordinal_1 = {};
__attribute__((visibility("default"))) double Ordinal_2[kDepthInterpArraySize] = {};
__attribute__((visibility("default"))) double Ordinal_3[kDepthInterpArraySize] = {};
}

namespace {
std::vector<RecordedCall> g_calls;
bool g_started = false;
}  // namespace

REC_EXPORT void Ordinal_4(const char* fileName) {
    RecordedCall call;
    for (int p = 0; p < kDipParamCount; ++p) call.params[p] = Ordinal_1.Params[p];
    const int m = int(Ordinal_1.Params[kDipPointCount]);
    for (int p = 1; p <= m && p <= kDepthInterpMaxPoints; ++p)
        call.points.push_back({Ordinal_1.X[p], Ordinal_2[p], Ordinal_3[p]});
    g_calls.push_back(call);
    std::FILE* f = std::fopen(fileName, m == 0 || g_started ? "a" : "w");
    if (!f) return;
    g_started = m != 0;
    if (m > 0) {
        const int i0 = int(call.params[kDipFirstCellX]), j0 = int(call.params[kDipFirstCellZ]);
        for (int i = i0; i < i0 + 5; ++i)
            for (int j = j0; j < j0 + 5; ++j)
                for (int k = 1; k <= 2; ++k) std::fprintf(f, "%d %d %d %lf\n", i, j, k, double(m));
    }
    std::fclose(f);
}

REC_EXPORT const RecordedCall* SpRecordedCall(int index) {
    return index >= 0 && index < int(g_calls.size()) ? &g_calls[size_t(index)] : nullptr;
}
REC_EXPORT int SpRecordedCount() { return int(g_calls.size()); }
REC_EXPORT void SpResetRecord() {
    g_calls.clear();
    g_started = false;
}
