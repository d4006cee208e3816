// Stand-in of the depth interpolation library: inverse-distance weighting
// (power 2, no smoothing) over the points of each call.
//
// For every cell of the handed-over block it writes the value at the cell's
// lattice point (k = 1) and at its diagonal half-step point (k = 2).  A point
// that coincides with the target gives its own depth (the first such point).
// A run of calls writes one work file: the first block call after loading or
// after a closing call creates the file anew, later calls append, and the
// closing call makes sure the file exists and closes it (the file stays open
// from the run's first block to its closing call).  Deterministic: the same
// points give the same lines.
//
// Failure point "depthinterp.write": the armed call writes nothing.  The
// file goes through the platform's file layer, so its "files.*" points act
// on it too.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "interfaces/depthinterp.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/handles.h"

#define SP_EXPORT extern "C" __attribute__((visibility("default")))

// The arrays: process-wide, exported by ordinal.
extern "C" {
__attribute__((visibility("default"))) DepthInterpXBlock Ordinal_1 = {};
__attribute__((visibility("default"))) double Ordinal_2[kDepthInterpArraySize] = {};
__attribute__((visibility("default"))) double Ordinal_3[kDepthInterpArraySize] = {};
}

namespace {

// Largest block side accepted (cells); the 3D view always asks for 5.
constexpr int kMaxBlockSide = 1000;
// A line of the work file: three numbers and a depth as %lf (up to 317 characters).
constexpr size_t kLongestLine = 400;

bool g_runStarted = false;

double Interpolate(int m, double x, double z) {
    const double* X = Ordinal_1.X;
    double weighted = 0, weights = 0;
    for (int p = 1; p <= m; ++p) {
        const double dx = X[p] - x, dz = Ordinal_2[p] - z;
        const double d2 = dx * dx + dz * dz;
        if (d2 == 0) return Ordinal_3[p];
        weighted += Ordinal_3[p] / d2;
        weights += 1 / d2;
    }
    return weighted / weights;
}

// One line in the work file's format ("%d %d %d %lf": the depth with six
// decimals), formatted without the locale and format parsing of printf.
void AppendLine(std::string& lines, int i, int j, int k, double depth) {
    char line[kLongestLine];
    char* at = line;
    char* const end = line + sizeof line;
    for (const int v : {i, j, k}) {
        at = std::to_chars(at, end, v).ptr;
        *at++ = ' ';
    }
    const auto written = std::to_chars(at, end - 1, depth, std::chars_format::fixed, 6);
    if (written.ec != std::errc()) return;
    at = written.ptr;
    *at++ = '\n';
    lines.append(line, size_t(at - line));
}

// The block's lines in the work file's format.
std::string BlockLines(int m) {
    const double* P = Ordinal_1.Params;
    const int i0 = int(P[kDipFirstCellX]), j0 = int(P[kDipFirstCellZ]);
    const int ni = int(P[kDipCellsX]), nj = int(P[kDipCellsZ]);
    const double s = P[kDipCellSize];
    std::string lines;
    if (ni < 1 || nj < 1 || ni > kMaxBlockSide || nj > kMaxBlockSide || !(s > 0)) return lines;
    lines.reserve(size_t(ni) * size_t(nj) * 2 * 32);
    for (int i = i0; i < i0 + ni; ++i)
        for (int j = j0; j < j0 + nj; ++j)
            for (int k = 1; k <= 2; ++k) {
                const double offset = k == 2 ? 0.5 : 0.0;
                AppendLine(lines, i, j, k, Interpolate(m, (i + offset) * s, (j + offset) * s));
            }
    return lines;
}

// The work file through the platform's file layer: a new run starts it
// empty, later calls append to it.
HANDLE OpenWorkFile(const char* fileName, bool append) {
    const HANDLE file = CreateFileA(fileName, GENERIC_WRITE, 0, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, 0);
    if (file != INVALID_HANDLE_VALUE && append) SetFilePointer(file, 0, nullptr, FILE_END);
    return file;
}

// The work file of the running run, kept open from its first block to its
// closing call: a run writes thousands of blocks, and opening the file by
// name for each costs more than the interpolation.  Another name within a
// run is opened to append, as a new open would.
class WorkFile {
public:
    ~WorkFile() { Close(); }
    bool Open(const char* name) const { return file_ != INVALID_HANDLE_VALUE && name_ == name; }
    HANDLE For(const char* name, bool append) {
        if (append && Open(name)) return file_;
        Close();
        file_ = OpenWorkFile(name, append);
        if (file_ != INVALID_HANDLE_VALUE) name_ = name;
        return file_;
    }
    void Close() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        name_.clear();
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string name_;
};
WorkFile g_work;

}  // namespace

SP_EXPORT void Ordinal_4(const char* fileName) {
    if (!fileName) return;
    const double count = Ordinal_1.Params[kDipPointCount];
    if (zl::faults::Check("depthinterp.write")) return;
    if (count == 0.0) {
        if (!g_work.Open(fileName)) {
            if (const HANDLE file = OpenWorkFile(fileName, true); file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
        g_work.Close();
        g_runStarted = false;
        return;
    }
    if (!(count >= 1 && count <= kDepthInterpMaxPoints)) return;
    const HANDLE file = g_work.For(fileName, g_runStarted);
    if (file == INVALID_HANDLE_VALUE) return;
    g_runStarted = true;
    const std::string lines = BlockLines(int(count));
    DWORD written = 0;
    WriteFile(file, lines.data(), DWORD(lines.size()), &written, nullptr);
}
