#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages that are
# missing, then configures and builds into build/.
set -euo pipefail

GLIMMET_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
GLIMMET_BUILD="$GLIMMET_ROOT/build"
GLIMMET_PORTABLE="$GLIMMET_ROOT/portable"

GLIMMET_PACKAGES=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-webengine-dev libcurl4-openssl-dev libx11-dev libxfixes-dev ca-certificates
    dpkg-dev lintian appstream desktop-file-utils
    xvfb xauth xdotool x11-utils x11-xserver-utils openbox dbus-daemon at-spi2-core
    fonts-noto-cjk fonts-horai-umefont qt6-translations-l10n locales python3 openssl
    libjemalloc2
)

# Commands as root: through sudo when not root.
glimmet_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "Needs root (and there is no sudo) for: $*" >&2
        exit 1
    fi
}

glimmet_install_packages() {
    local missing=()
    local pkg
    for pkg in "${GLIMMET_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing missing packages: ${missing[*]}" >&2
        glimmet_as_root apt-get update -q
        glimmet_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    glimmet_install_locale
}

# The tests run Glimmet in a Japanese locale as well as in C.UTF-8.
glimmet_install_locale() {
    locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' && return 0
    echo "Generating the locale ja_JP.UTF-8" >&2
    if [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null; then
        # Listed in locale.gen, it survives the next locale-gen.
        if ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
            glimmet_as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
            grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
                echo 'ja_JP.UTF-8 UTF-8' | glimmet_as_root tee -a /etc/locale.gen >/dev/null
        fi
        glimmet_as_root locale-gen >/dev/null
    else
        glimmet_as_root localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
    fi
}

# Configures and builds the targets given (with none: everything, tests and
# benchmarks included).
glimmet_build() {
    local generator=()
    if [ ! -f "$GLIMMET_BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$GLIMMET_ROOT" -B "$GLIMMET_BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --build "$GLIMMET_BUILD" -j "$(nproc)" "${targets[@]}"
}

# What the program needs to run, and what cmake --install puts in place.
GLIMMET_RUN_TARGETS=(glimmet glimmet-ini glimmet_pages)

# Whether a Glimmet started from the portable folder runs (its process shows
# the installed program as its executable, also once that file was replaced).
glimmet_portable_runs() {
    local exe="$GLIMMET_PORTABLE/bin/glimmet" link proc
    for proc in /proc/[0-9]*; do
        link=$(readlink "$proc/exe" 2>/dev/null) || continue
        if [ "$link" = "$exe" ] || [ "$link" = "$exe (deleted)" ]; then
            return 0
        fi
    done
    return 1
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
