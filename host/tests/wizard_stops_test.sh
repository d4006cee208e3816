#!/usr/bin/env bash
# The wizard stopped by SIGINT or SIGTERM after its change (an install with
# its copy, an uninstall) keeps it with the pictures that show it, as a
# clean run leaves them, and its line says so; the same install again
# finishes (its copy's files, the same bytes, are no files of the user's to
# keep).  An update that writes over the installed copy, stopped in the
# middle of its copy, leaves the copy whole, old or new, and says which;
# the same command again ends as a clean run.
set -euo pipefail
HOST="$1"
source "$(dirname "$0")/host_test_lib.sh"
shopt -s nullglob
cd "$WORK"

# held SIGNAL STEP ARGS...: chart-host held at its files.* step STEP, sent
# SIGNAL there and let go on: $rc and $err.
held() { held_at "$1" "files.*:$2" "${@:3}"; }
# The file steps of a run, one name a line, in order.
steps() { ZL_FAULTS="list:files.*:0" "$HOST" "$@" 2>&1 >/dev/null | sed -n 's/^ZL_FAULTS step [0-9]* //p'; }
hives() { (cd "$1" && md5sum *.hive); }
# State NAME: the registry store and the folders a run changes, kept as NAME.
keep() { rm -rf "$1" && mkdir "$1" && cp -a registry copied pics "$1"/ 2>/dev/null || true; }
back() { rm -rf registry copied pics && cp -a "$1"/. .; }

mkdir cells
for i in 1 2 3; do head -c 30000 /dev/urandom >cells/CELL$i.000; done
# The installation's data root is set once, by a first installation.
mkdir other && echo x >other/CELL9.000
"$HOST" wizard --install other --keypath "$WORK/keys" >/dev/null 2>e || fail "the first installation: $(<e)"
keep start
install=(wizard --install cells --copy copied --out pics)
"$HOST" "${install[@]}" >/dev/null 2>e || fail "a clean install: $(<e)"
keep installed
uninstall=(wizard --uninstall copied --out pics)
rm -rf pics && "$HOST" "${uninstall[@]}" >/dev/null 2>e || fail "a clean uninstall: $(<e)"
keep uninstalled

# After the change: held at its last file step (the last picture's).
for case in "install|start|installed|had installed the database of $WORK/cells" \
            "uninstall|installed|uninstalled|had uninstalled copied"; do
    IFS='|' read -r what from to said <<<"$case"
    [[ $what == install ]] && args=("${install[@]}") || args=("${uninstall[@]}")
    back "$from"
    [[ $what == install ]] || rm -rf pics
    total=$(steps "${args[@]}" | wc -l)
    back "$from"
    [[ $what == install ]] || rm -rf pics
    held TERM $((total - 2)) "${args[@]}"
    [[ $rc -eq 130 && "$err" == *"stopped (SIGTERM): the wizard $said when the stop came, which stays so, with its pictures; nothing is left to do"* ]] ||
        fail "wizard --$what held after its change: exit $rc: $err"
    [[ "$(hives registry)" == "$(hives "$to"/registry)" ]] || fail "wizard --$what stopped: the registry is not a clean run's"
    [[ "$(cd pics && ls)" == "$(cd "$to"/pics && ls)" ]] || fail "wizard --$what stopped kept $(ls pics), not its pictures"
done
# The same install again on the installed copy finishes: its files are the copy's own.
back installed
rm -rf pics
"$HOST" "${install[@]}" >/dev/null 2>e || fail "the same install again: $(<e)"
[[ "$(cd pics && ls)" == "$(cd installed/pics && ls)" ]] || fail "the same install again made $(ls pics)"

# An update with new files, written over the installed copy, stopped in
# the middle of its copy (as its second file is read): the copy goes on,
# whole, and the update is made.
echo VERSION=2 >cells/DBINFO.TXT
for i in 1 2 3; do head -c 30000 /dev/urandom >cells/CELL$i.000; done
update=(wizard --update cells --copy copied --replace --out pics)
back installed
rm -rf pics
at=$(steps "${update[@]}" | grep -n '^files.read$' | sed -n '3s/:.*//p')
back installed
rm -rf pics
held INT $((at - 1)) "${update[@]}"
new=0
for f in cells/*; do cmp -s "$f" "copied/${f#cells/}" && new=$((new + 1)); done
if [[ "$err" == *"stopped (SIGINT): the wizard had updated the database of $WORK/cells when the stop came, which stays so"* ]]; then
    ((new == 4)) || fail "the update stopped in its copy says it is made, while $new of 4 files are new"
else
    fail "the update stopped after it wrote over a file of its copy: exit $rc: $err"
fi
"$HOST" "${update[@]}" >/dev/null 2>e || fail "the same update again: $(<e)"
echo "wizard stops: ok"
