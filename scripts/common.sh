# Shared by scripts/run and scripts/test: install what is missing, then
# configure (once) and build the Release tree in build/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
"$top/scripts/bootstrap"
build_dir="${ZOSL_BUILD_DIR:-$top/build}"
jobs=$(nproc 2>/dev/null || echo 2)
configure_and_build() {
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build_dir" -j "$jobs"
}
