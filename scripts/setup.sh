#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages that are
# missing, then configures and builds into build/.
set -euo pipefail

GLIMMET_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
GLIMMET_BUILD="$GLIMMET_ROOT/build"
GLIMMET_PORTABLE="$GLIMMET_ROOT/portable"

GLIMMET_PACKAGES=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-webengine-dev libcurl4-openssl-dev ca-certificates
    xvfb xauth xdotool x11-utils openbox
    fonts-noto-cjk python3 openssl
)

glimmet_install_packages() {
    local missing=()
    local pkg
    for pkg in "${GLIMMET_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}" >&2
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages (${missing[*]}) and no sudo to install them." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

glimmet_build() {
    local generator=()
    if [ ! -f "$GLIMMET_BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$GLIMMET_ROOT" -B "$GLIMMET_BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$GLIMMET_BUILD" -j "$(nproc)"
}

# Installs the build into the portable folder. Settings that an older run.sh
# kept in build/ (with the browser profile beside them) move there once.
glimmet_install_portable() {
    cmake --install "$GLIMMET_BUILD" --prefix "$GLIMMET_PORTABLE" >/dev/null
    local old="$GLIMMET_BUILD/GLIMMET.INI" new="$GLIMMET_PORTABLE/bin/GLIMMET.INI"
    if [ -f "$old" ] && [ ! -e "$new" ]; then
        mv "$old" "$new"
        if [ -d "$GLIMMET_BUILD/glimmet-web" ] && [ ! -e "$GLIMMET_PORTABLE/bin/glimmet-web" ]; then
            mv "$GLIMMET_BUILD/glimmet-web" "$GLIMMET_PORTABLE/bin/glimmet-web"
        fi
        echo "Moved the settings from build/ to $new" >&2
    fi
}
