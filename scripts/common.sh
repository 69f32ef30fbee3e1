# Shared by the two README commands: where the build lives and how it is configured.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TESSARAVINE_BUILD_DIR:-$ROOT/build}"
JOBS="${TESSARAVINE_JOBS:-$(nproc)}"

configure() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}
