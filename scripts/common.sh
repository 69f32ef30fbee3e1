# Shared by the project's scripts: where the builds live, how they are configured, and how Debian
# packages are installed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TESSARAVINE_BUILD_DIR:-$ROOT/build}"
JOBS="${TESSARAVINE_JOBS:-$(nproc)}"

configure() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

# The Windows x64 cross-build, and the libraries cross-built for it, cached outside the checkout
# (scripts/setup-windows.sh rebuilds them when their pinned versions change).
WINDOWS_BUILD_DIR="${TESSARAVINE_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
WINDOWS_DEPS="${TESSARAVINE_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaravine/mingw-deps}"

# Installs the Debian packages given that are not installed yet (non-interactive, idempotent).
install_debian_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        local sudo=
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        export DEBIAN_FRONTEND=noninteractive
        $sudo apt-get update -q
        $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}
