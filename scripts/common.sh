# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUILLON_BUILD_DIR:-$ROOT/build}"
# Jobs of a build and of a test run (QUILLON_JOBS on a machine that others share too).
JOBS="${QUILLON_JOBS:-$(nproc)}"
PACKAGES=(qt6-base-dev qt6-serialport-dev libcurl4-openssl-dev cmake g++ ninja-build
          fonts-dejavu-core locales xvfb xauth imagemagick clang-format
          qt6-tools-dev qt6-l10n-tools qt6-translations-l10n cmark
          desktop-file-utils appstream dpkg-dev file librsvg2-bin lintian)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
    local extra=("$@")
    # Configure once; again only when options are asked for (so a tree configured without them
    # gets them; re-configuring an unchanged tree takes a few seconds).
    if [ ! -f "$BUILD_DIR/build.ninja" ] || [ ${#extra[@]} -gt 0 ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}"
    fi
    cmake --build "$BUILD_DIR" --parallel "$JOBS" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}

# Runs CPack in the build directory $1 and prints the path of the .deb it made (CPack's own
# output goes to $1/cpack.log).
make_package() {
    local dir="$1" deb
    (cd "$dir" && cpack -G DEB > cpack.log 2>&1) || { cat "$dir/cpack.log" >&2; return 1; }
    deb="$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$dir/cpack.log" | tail -n 1)"
    [ -n "$deb" ] && [ -f "$deb" ] || { cat "$dir/cpack.log" >&2; return 1; }
    echo "$deb"
}
