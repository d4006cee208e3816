# Shared by scripts/test and scripts/demo.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

# Installs the Debian packages of scripts/packages.txt that are missing.
ensure_packages() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done < "$ROOT/scripts/packages.txt"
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
configure_build() {
    local dir="$1"; shift
    if [[ ! -f "$ROOT/$dir/build.ninja" ]]; then
        cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
    fi
    cmake --build "$ROOT/$dir" -j "$JOBS" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}
