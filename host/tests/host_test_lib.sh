# What the chart-host tests share, sourced by each after it has set HOST: a
# failure that ends the test, a work folder with a registry store of its own
# (removed at the end), and the check of one command line chart-host refuses.
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
export ZL_REGISTRY="$WORK/registry"

# expect EXIT PATTERN ARG...: runs chart-host with the arguments (stdin from
# the file $STDIN when set); wants its exit status, a line of stderr that
# holds PATTERN, and no uncaught exception or library text in place of words
# (checked by the shell itself: a loaded machine makes every process dear).
expect() {
    local want="$1" pattern="$2" rc err
    shift 2
    set +e
    # exec: with redirections, the substitution would fork a shell to start
    # chart-host from.
    err=$(exec "$HOST" "$@" 2>&1 >/dev/null <"${STDIN:-/dev/null}"); rc=$?
    set -e
    [[ $rc -eq $want ]] || fail "$*: exit $rc, not $want: $err"
    [[ "$err" == *"$pattern"* ]] || fail "$*: stderr does not say \"$pattern\": $err"
    [[ "$err" != *"terminate called"* && "$err" != *"filesystem error"* && "$err" != *filesystem_error* ]] ||
        fail "$*: uncaught exception: $err"
}

# expect_table: one expect per line of stdin, "EXIT|PATTERN|COMMAND LINE"
# (the command line split as the shell splits words, quotes kept).
expect_table() {
    local want pattern line
    while IFS='|' read -r want pattern line; do
        [[ -n "$want" ]] || continue
        eval "args=($line)"
        expect "$want" "$pattern" "${args[@]}"
    done
}

# own_mount_namespace SCRIPT: runs the bash script in a mount namespace of its
# own (mapped to root for a user who is not), where it may mount a small file
# system without touching anyone else's view; answers the script's status.
own_mount_namespace() {
    local flags=(--mount)
    [[ $EUID -eq 0 ]] || flags+=(--map-root-user)
    unshare "${flags[@]}" bash "$@"
}

# on_a_small_disk SCRIPT [FILE]: runs SCRIPT in a mount namespace of its own
# (above); true once it ran, false, said on stderr, when no small file system
# can be mounted here (the script exits 77, or leaves FILE empty or unmade).
# A script stopped otherwise fails the test.
on_a_small_disk() {
    local ns=0
    own_mount_namespace "$1" || ns=$?
    if [[ $ns -eq 77 || ( -n "${2:-}" && ! -s "$2" ) ]]; then
        echo "no small file system can be mounted here: the full disk is not tried" >&2
        return 1
    fi
    [[ $ns -eq 0 ]] || fail "the full-disk run stopped ($ns)"
}

# in_share N: true when part N (counted from 1) of a test whose parts are
# shared out among several tests is this one's: SHARE "K/N" takes every
# N-th part from the K-th; without SHARE every part is.
in_share() { local share="${SHARE:-1/1}"; (( ($1 - 1) % ${share#*/} + 1 == ${share%/*} )); }

# at_once FUNCTION ITEM...: FUNCTION ITEM for every item, each in a subshell
# of its own, up to HOST_TEST_LANES (default 4) at once; fails once all have
# ended when any failed (each says why itself).  For runs that mostly wait
# (a recorder's stop, a disk's flush): each must keep to files of its own.
at_once() {
    local fn="$1" item failed=0 running=0
    shift
    for item in "$@"; do
        if ((running >= ${HOST_TEST_LANES:-4})); then
            wait -n || failed=$((failed + 1))
            running=$((running - 1))
        fi
        ("$fn" "$item") &
        running=$((running + 1))
    done
    for ((; running > 0; running--)); do wait -n || failed=$((failed + 1)); done
    ((failed == 0)) || fail "$fn: $failed of $# runs failed"
}

# Polls of a process use no process of their own (a loaded machine makes
# every process dear, and a test may poll every few hundredths of a second).
# in_state PID LETTERS: whether the process is in one of the states LETTERS
# (R, S, D, T, Z, ... as /proc says; one that has ended is in none).
in_state() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [[ $2 == *"${stat:0:1}"* ]]
}
# nap SECONDS: a pause (a read that times out on a pipe nothing writes to).
exec {NAP_FD}<> <(:)
nap() { read -r -t "$1" -u "$NAP_FD" _ || true; }
# slurp VAR FILE: VAR, the file's text as it stands (empty when it cannot be
# read), without the process a $(...) would start.
slurp() { printf -v "$1" ''; { IFS= read -r -d '' "$1" <"$2"; } 2>/dev/null || true; }
# status_mask VAR FILE KEY: VAR, the hexadecimal mask of the line KEY (SigBlk:,
# SigCgt:) of a /proc status file; false when the file cannot be read.
status_mask() {
    local -n into_=$1
    local key
    into_=""
    { while read -r key into_; do [[ $key == "$3" ]] && return 0; into_=""; done <"$2"; } 2>/dev/null
}

# stops_go_to_main PID: fails the test when a thread of the process other
# than its main one takes stop signals (has SIGINT or SIGTERM unblocked):
# such a thread can hold a later stop back while the main thread goes on to
# a safe point.  Every held process is looked at so.
stops_go_to_main() {
    local task mask
    for task in /proc/$1/task/*; do
        [[ ${task##*/} != "$1" ]] || continue
        status_mask mask "$task/status" SigBlk: || continue
        [[ -z $mask ]] || (((16#$mask & 0x4002) == 0x4002)) ||
            fail "thread ${task##*/} ($(cat "$task/comm" 2>/dev/null)) of process $1 takes stop signals: SigBlk $mask"
    done
}

# let_go PID: lets a process held at a stop entry go on (SIGCONT), and only
# one held so: a process that is not may be in the leak checker's ptrace
# stop as it exits, where SIGCONT takes away the SIGSTOP the checker has
# sent a thread and is waiting for, and the process would wait for ever.
let_go() { ! in_state "$1" T || kill -CONT "$1" 2>/dev/null || true; }

# until_stopped PID: waits (up to 30 s) until the process has stopped (at a
# ZL_FAULTS stop entry, say) or ended; true when it stopped.
until_stopped() {
    local i
    for ((i = 0; i < 600; i++)); do
        in_state "$1" RSDtWPI || { in_state "$1" T || return; stops_go_to_main "$1"; return 0; }
        nap 0.05
    done
    return 1
}

# held_at SIGNAL FAULT ARGS...: chart-host held at the ZL_FAULTS stop entry
# FAULT (files.*:N, say), sent SIGNAL there and let go on; a run that ends
# before its step comes is signalled as it ends.  $rc and $err.
held_at() {
    local signal="$1" fault="$2" pid i
    shift 2
    ZL_FAULTS="stop:$fault" "$HOST" "$@" >/dev/null 2>"$WORK/e" &
    pid=$!
    for ((i = 0; i < 600; ++i)); do
        in_state $pid RSDtWPI || break
        nap 0.02
    done
    ! in_state $pid T || stops_go_to_main $pid
    kill -"$signal" $pid 2>/dev/null || true
    let_go $pid
    set +e
    wait $pid
    rc=$?
    set -e
    err=$(<"$WORK/e")
}

# catching PID SIGNUM: waits (up to 30 s) until the process catches the
# signal, so that a signal sent then meets its handler rather than the
# default action, which a process still starting (a loaded machine, a
# sanitized build) would meet; returns at once when the process has ended.
catching() {
    local bit=$((1 << ($2 - 1))) mask i
    for ((i = 0; i < 600; i++)); do
        status_mask mask "/proc/$1/status" SigCgt: || return 0
        [[ -n $mask ]] || return 0
        (((16#$mask & bit) != 0)) && return 0
        nap 0.05
    done
}

# wait_stopped PID: waits until the process has stopped (SIGSTOP from its
# fault point); fails the test when it ends or does not stop.
wait_stopped() {
    local i
    for ((i = 0; i < 600; i++)); do
        in_state "$1" T && { stops_go_to_main "$1"; return 0; }
        [[ -r /proc/$1/stat ]] || fail "process $1 ended before it stopped"
        nap 0.05
    done
    fail "process $1 never stopped"
}

# listing VAR DIR: every file and folder below DIR into VAR, a line each:
# a file's bytes' sum (but for $VARYING, a picture whose bytes differ from
# run to run: only that it is there), or the kind of what is not a file;
# paths that match $LISTING_SKIP (an extended pattern of "./path", such as
# the stores a run changes by design) are left out.
# Every run is listed, so the shell globs and tells the kinds itself and
# one md5sum sums all the files: a loaded machine makes every process dear.
# Answers md5sum's status; its complaint about a file it could not read is
# in the listing.
listing() {
    local -n into_=$1
    local path sums= status=0 other=() files=()
    cd -- "$2" || { into_="no folder $2"; return 1; }
    shopt -s globstar dotglob nullglob
    for path in ./**; do
        if [[ -n ${LISTING_SKIP:-} && $path == ${LISTING_SKIP} ]]; then continue
        elif [[ -L $path ]]; then other+=("link $path")
        elif [[ -f $path ]]; then
            if [[ $path == "./${VARYING:-/}" ]]; then other+=("varying $path"); else files+=("$path"); fi
        elif [[ -d $path ]]; then other+=("folder $path")
        else other+=("pipe, socket or device $path")
        fi
    done
    shopt -u globstar dotglob nullglob
    if ((${#files[@]})); then
        md5sum -- "${files[@]}" >"$WORK/sums" 2>&1 || status=$?
        slurp sums "$WORK/sums"
    fi
    cd -- "$OLDPWD"
    printf -v into_ '%s\n' "${other[@]}"
    into_+=$sums
    return "$status"
}

# two_stops FIRST SECOND GAP FAULT ARGS...: chart-host (stdin from $STDIN
# when set) held at the ZL_FAULTS stop entry FAULT (files.*:N, say), sent
# the signal FIRST there and let go on, then SECOND after GAP seconds (0:
# at once); a run that ends before its step comes is signalled as it ends.
# $rc, $err, and $took: milliseconds from the second signal to its end.
two_stops() {
    local first="$1" second="$2" gap="$3" fault="$4" pid i start
    shift 4
    ZL_FAULTS="stop:$fault" "$HOST" "$@" <"${STDIN:-/dev/null}" >/dev/null 2>"$WORK/e" &
    pid=$!
    until_stopped $pid || true
    kill -"$first" $pid 2>/dev/null || true
    let_go $pid
    [[ $gap == 0 ]] || nap "$gap"
    start=${EPOCHREALTIME//[!0-9]/}
    kill -"$second" $pid 2>/dev/null || true
    set +e
    wait $pid
    rc=$?
    set -e
    took=$(((${EPOCHREALTIME//[!0-9]/} - start) / 1000))
    slurp err "$WORK/e"
}
