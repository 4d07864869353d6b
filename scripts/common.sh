# Shared by scripts/run and scripts/test: install what is missing, configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUILLON_BUILD_DIR:-$ROOT/build}"
PACKAGES=(qt6-base-dev qt6-serialport-dev libcurl4-openssl-dev cmake g++ ninja-build
          fonts-dejavu-core locales xvfb xauth imagemagick clang-format
          qt6-charts-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n cmark
          desktop-file-utils appstream dpkg-dev file)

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
    cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}
