#!/usr/bin/env bash
# A command that reads its input from a terminal says so before it waits:
# what it reads and how to end it.  Every command whose usage reads standard
# input ("< LINES"), each started as its help's example starts it but with a
# terminal in place of the input, says it on stderr; Ctrl-D at the start of
# a line ends the input, and a stop before any line came says that no line
# had come.  So does an import whose file is a terminal.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
cd "$WORK"
mkdir -p tour/logbook tour/copy

# The commands that read standard input, as their help's examples run them
# (the pipe or redirection that feeds them left off).
cases=()
while read -r name _; do
    line=$("$HOST" help "$name" | grep -m1 -E "(\| |^  )chart-host $name .*" || true)
    [[ -n "$line" ]] || fail "help $name shows no example that feeds it"
    line=${line#*chart-host }
    cases+=("${line%% <*}")
done < <("$HOST" --help | grep -E '^  [a-z0-9-]+ .* < [A-Z.]+' | sed 's/^  //')
((${#cases[@]} >= 4)) || fail "only ${#cases[@]} commands read standard input: ${cases[*]}"

# at_terminal ENDING WORDS...: chart-host WORDS with a terminal as its
# standard input (a FILE word "@tty" is that terminal too); once it said what
# it reads there, ENDING: "eof" types Ctrl-D, "stop" sends SIGINT.  Prints
# its exit status, then its stderr.
at_terminal() {
    python3 - "$HOST" "$@" <<'EOF'
import os, pty, signal, subprocess, sys
host, ending, words = sys.argv[1], sys.argv[2], sys.argv[3:]
master, slave = pty.openpty()
words = [os.ttyname(slave) if w == "@tty" else w for w in words]
p = subprocess.Popen([host] + words, stdin=slave, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
os.close(slave)
said = p.stderr.readline().decode(errors="replace")
if ending == "eof":
    os.write(master, b"\x04")
else:
    p.send_signal(signal.SIGINT)
try:
    rest = p.stderr.read().decode(errors="replace")
    rc = p.wait(timeout=120)
except subprocess.TimeoutExpired:
    p.kill()
    rc, rest = "hung", ""
print(rc)
print(said + rest, end="")
EOF
}

for words in "${cases[@]}" "logbook --folder tour/copy import @tty"; do
    eval "args=($words)"
    name=${args[0]}
    out=$(at_terminal eof "${args[@]}")
    rc=$(head -1 <<<"$out")
    said=$(sed -n 2p <<<"$out")
    [[ "$said" == "chart-host $name: reading "*" from the terminal; end it with Ctrl-D at the start of a line"* ]] ||
        fail "$words at a terminal says first: $said"
    [[ "$rc" != hung && "$rc" != 130 ]] || fail "$words: Ctrl-D did not end its input (exit $rc)"
    out=$(at_terminal stop "${args[@]}")
    [[ $(head -1 <<<"$out") == 130 ]] || fail "$words stopped at the terminal: exit $(head -1 <<<"$out"): $out"
    grep -q "stopped (SIGINT): .*no line had come" <<<"$out" || fail "$words stopped before a line came: $out"
    ! grep -q "line 0" <<<"$out" || fail "$words names a line 0: $out"
done

# Piped or from a file, nothing is said.
for words in "${cases[@]}"; do
    eval "args=($words)"
    err=$("$HOST" "${args[@]}" 2>&1 >/dev/null </dev/null || true)
    ! grep -q "from the terminal" <<<"$err" || fail "$words with no terminal: $err"
done
exit 0
