#!/usr/bin/env bash
# scripts/unity-check on a batch made by hand: it must name each way an
# earlier source reaches a later one's code (another overload of a function,
# a macro, a function a using-directive brings in, a name of a namespace
# both open), and pass a batch whose sources keep to themselves (each
# source's helpers in a namespace of its own too).
set -euo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/unity-check"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# batch NAME SOURCE...: a build folder NAME whose one batch holds the sources.
batch() {
    local name="$1"; shift
    mkdir -p "$name/Unity"
    : >"$name/Unity/unity_0_cxx.cxx"
    for src in "$@"; do printf '#include "%s"\n' "$work/$src" >>"$name/Unity/unity_0_cxx.cxx"; done
    printf '[{"directory": "%s", "command": "/usr/bin/c++ -std=gnu++20 -I%s -o x.o -c %s", "file": "%s"}]\n' \
        "$work/$name" "$work" "$work/$name/Unity/unity_0_cxx.cxx" "$work/$name/Unity/unity_0_cxx.cxx" \
        >"$name/compile_commands.json"
}

cat >helpers.h <<'X'
#pragma once
namespace tools { inline int Twice(int v) { return 2 * v; } }
int Shared(int v);
X
# Alone, Pick(3L) in late.cpp is its own Pick(int); after early.cpp, the
# exact Pick(long) of early.cpp.  Shared is declared by a header: one entity.
cat >early.cpp <<'X'
#include "helpers.h"
#define LIMIT 10
namespace { int Pick(long) { return 1; } }
using namespace tools;
int Shared(int v) { return v + Pick(0L); }
X
cat >late.cpp <<'X'
#include "helpers.h"
namespace { int Pick(int) { return 2; } }
int Late() { return Pick(3L) + Twice(LIMIT) + Shared(1) + tools::Twice(1); }
X
cat >apart.cpp <<'X'
#include "helpers.h"
namespace { int Other(int v) { return v; } }
int Apart() { return Other(1) + Shared(2); }
X

# Inside tools, Halve(9) in inside.cpp is tools' Halve(int) of early.cpp
# once batched: a name of a namespace both open is found before its own.
cat >inside.cpp <<'X'
namespace { int Halve(long v) { return v / 2; } }
namespace tools { int Quarter(int v) { return Halve(v) / 2; } }
X
# Helpers each in a namespace of their own source: never the other's.
cat >road_a.cpp <<'X'
namespace { namespace a_road { int Run(int v) { return v; } } }
int RoadA() { return a_road::Run(1); }
X
cat >road_b.cpp <<'X'
namespace { namespace b_road { int Run(long v) { return v > 0; } int Go() { return Run(2L); } } }
int RoadB() { return b_road::Go(); }
X
sed -i 's/^int Shared/namespace tools { int Halve(int v) { return v \/ 2; } }\nint Shared/' early.cpp

batch mixed early.cpp late.cpp inside.cpp
rc=0; out="$("$check" mixed)" || rc=$?
echo "$out"
[[ $rc == 1 ]] || { echo "expected exit 1, got $rc" >&2; exit 1; }
for expected in "late.cpp: spells Pick, which $work/early.cpp:3 declares before it" \
                "late.cpp: spells LIMIT, a macro $work/early.cpp defines before it" \
                "late.cpp: spells Twice, which $work/early.cpp:4's 'using namespace tools' brings in before it" \
                "inside.cpp: spells Halve, which $work/early.cpp:5 declares before it" \
                "1 batches of 3 sources, 4 findings"; do
    grep -qF "$expected" <<<"$out" || { echo "missing: $expected" >&2; exit 1; }
done

batch clean early.cpp apart.cpp road_a.cpp road_b.cpp
"$check" clean | grep -qF "1 batches of 4 sources, 0 findings"
echo "unity-check test passed"
