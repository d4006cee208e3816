# Shared by scripts/test and scripts/demo.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
# A compile more than the processors, and four test lanes more: on a machine
# shared with other work each runnable process gets its share of the
# processors, and most tests spend much of their time waiting on the
# processes they start and on the disk (on two loaded processors six lanes
# took the normal tree's tests about a quarter less time than three).
BUILD_JOBS="${BUILD_JOBS:-$((JOBS + 1))}"
TEST_JOBS="${TEST_JOBS:-$((JOBS + 4))}"

# test_data [PATH]: the repository's test data folder (testdata/README.md), or
# PATH inside it.  The one place the scripts find it.
test_data() { printf '%s/testdata%s\n' "$ROOT" "${1:+/$1}"; }

# Installs the Debian packages of scripts/packages.txt that are missing.
ensure_packages() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done < "$ROOT/scripts/packages.txt"
    # Debian's npm conflicts with Node.js builds that bring their own npm: it
    # is installed only when no npm command is found.
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "installing Debian packages: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        echo "not root: cannot install packages; run as root or install them by hand: apt-get install ${missing[*]}" >&2
        return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_build DIR [CMAKE ARGS...]; BUILD_TARGET limits what is built.
# These trees keep line tables only (file and line in stack traces) and
# compile their sources in batches (ZL_UNITY; scripts/test checks
# the batches with scripts/unity-check), which keeps a fresh clone's CI run
# within its budget.
# A tree configured with other arguments (another compiler, say) is
# configured afresh.
configure_build() {
    local dir="$1"; shift
    # CI's trees keep the build free of warnings: there each one is an error.
    [[ "${CI:-}" == true ]] && set -- "$@" -DZL_WERROR=ON
    local args="-G Ninja -DZL_LINE_TABLES=ON -DZL_UNITY=ON $*"
    if [[ ! -f "$ROOT/$dir/build.ninja" || "$(cat "$ROOT/$dir/.configure-args" 2>/dev/null)" != "$args" ]]; then
        cmake --fresh -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DZL_LINE_TABLES=ON -DZL_UNITY=ON "$@" >/dev/null
        printf '%s' "$args" >"$ROOT/$dir/.configure-args"
    fi
    cmake --build "$ROOT/$dir" -j "$BUILD_JOBS" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}

# build_progress: a build's output (on stdin) as one who waits for it
# follows it: a line each tenth of the way ("build: 30% (96 of 317
# steps)") in place of a line a step, and every other line (a warning, an
# error, ninja's last word) as it is.
build_progress() {
    local line step total tenth shown=-1
    while IFS= read -r line; do
        if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
            step=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
            tenth=$((step * 10 / total))
            ((tenth > shown)) || continue
            shown=$tenth
            echo "build: $((tenth * 10))% ($step of $total steps)"
        else
            printf '%s\n' "$line"
        fi
    done
}

# Timed phases: "phase NAME" ends the running phase (printing its wall and
# CPU time) and starts the next; "phase_summary" ends the last one and prints
# every phase's times.  CPU time is that of the finished child processes
# (compilers, tests), user and system together.
PHASE=""
PHASE_LINES=()
TICKS_PER_SECOND="$(getconf CLK_TCK)"
children_cpu_ticks() { local stat; read -r stat < /proc/$$/stat; set -- ${stat##*) }; echo $(( ${14} + ${15} )); }
phase() {
    phase_end
    PHASE="$1"
    PHASE_START="$(date +%s.%N)"
    PHASE_CPU_START="$(children_cpu_ticks)"
    echo "== $1"
}
phase_end() {
    [[ -n "$PHASE" ]] || return 0
    local wall cpu line
    wall=$(awk -v a="$PHASE_START" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    cpu=$(awk -v t="$(( $(children_cpu_ticks) - PHASE_CPU_START ))" -v hz="$TICKS_PER_SECOND" 'BEGIN { printf "%.1f", t / hz }')
    line=$(printf '%-48s wall %8ss  cpu %8ss' "$PHASE" "$wall" "$cpu")
    echo "-- time: $line"
    PHASE_LINES+=("$line")
    PHASE=""
}
phase_summary() {
    phase_end
    echo "== phase times"
    printf '%s\n' "${PHASE_LINES[@]}"
    if [[ ${#TEST_TIME_LINES[@]} -gt 0 ]]; then
        echo "== test times: wall beside time-out (* past a quarter of its time-out); each tree's slowest $TEST_TIMES_SHOWN and every marked one"
        printf '%s\n' "${TEST_TIME_LINES[@]}"
    fi
}

# test_times LOG TREE DIR DEFAULT: each test of the ctest log LOG (run in the
# build tree DIR with --timeout DEFAULT) with its wall time beside its
# time-out (its TIMEOUT property, else DEFAULT), slowest first, for the
# summary: the slowest TEST_TIMES_SHOWN and every one past a quarter of its
# time-out, marked, as it would run past it on a machine four times as busy.
TEST_TIME_LINES=()
TEST_TIMES_SHOWN=30
test_times() {
    local log="$1" tree="$2" dir="$3" default="$4" line
    [[ -f "$log" ]] || return 0
    while IFS= read -r line; do
        TEST_TIME_LINES+=("$line")
    done < <(python3 - "$log" "$tree" "$default" "$TEST_TIMES_SHOWN" \
                 <(ctest --test-dir "$dir" --show-only=json-v1 2>/dev/null || echo '{}') <<'EOF_PY'
import json, re, sys
log, tree, default, shown, listing = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
try:
    tests = json.load(open(listing)).get("tests", [])
except ValueError:
    tests = []
timeouts = {t["name"]: float(p["value"]) for t in tests for p in t.get("properties", []) if p["name"] == "TIMEOUT"}
line = re.compile(r"^ *\d+/\d+ Test +#\d+: (\S+) [ .*]*(?:Passed|\*\*\*\w+|Failed|Not Run)\D*([\d.]+) sec")
times = []
for text in open(log, errors="replace"):
    m = line.match(text)
    if m:
        name, wall = m.group(1), float(m.group(2))
        times.append((wall, name, timeouts.get(name, default)))
times.sort(reverse=True)
for i, (wall, name, timeout) in enumerate(times):
    marked = wall > timeout / 4
    if i < shown or marked:
        print("%-11s %-72s %8.1fs of %5.0fs%s" % (tree, name, wall, timeout, "  *" if marked else ""))
EOF_PY
)
}
