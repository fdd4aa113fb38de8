#!/usr/bin/env bash
# Builds the Debian package of Glimmet from this checkout:
#
#     scripts/package.sh [--no-build] [--output DIR] [BUILD_DIR]
#
# makes DIR/glimmet_VERSION_ARCH.deb (DIR: the build folder, build/ unless
# BUILD_DIR is given). It first installs what is missing and builds the
# program into the build folder, as ./run.sh does (--no-build: the build
# folder is built already), then installs the build with the prefix /usr into
# a staging folder, strips the programs and libraries, compresses the manual
# pages, adds the copyright and the changelog, and has dpkg-shlibdeps work out
# the packages the programs and libraries need. The version is the project's
# (project() in CMakeLists.txt). GLIMMET_MAINTAINER sets the Maintainer field.
set -euo pipefail
umask 022

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=""
output=""
do_build=1
while [ $# -gt 0 ]; do
    case "$1" in
    --no-build) do_build=0 ;;
    --output)
        [ $# -ge 2 ] || { echo "package.sh: --output needs a folder" >&2; exit 2; }
        output="$2"
        shift
        ;;
    -h | --help)
        sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
        exit 0
        ;;
    -*) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    *)
        [ -z "$build" ] || { echo "package.sh: one build folder only" >&2; exit 2; }
        build="$1"
        ;;
    esac
    shift
done
build="$(realpath -m "${build:-$root/build}")"
output="$(realpath -m "${output:-$build}")"

if [ "$do_build" -eq 1 ]; then
    . "$root/scripts/setup.sh"
    GLIMMET_BUILD="$build"
    glimmet_install_packages
    glimmet_build "${GLIMMET_RUN_TARGETS[@]}"
fi

for tool in dpkg-deb dpkg-shlibdeps strip gzip; do
    command -v "$tool" >/dev/null || {
        echo "package.sh needs $tool (Debian packages dpkg-dev and binutils)" >&2
        exit 1
    }
done
[ -f "$build/CMakeCache.txt" ] || { echo "package.sh: $build is no build folder" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch="$(dpkg --print-architecture)"
maintainer="${GLIMMET_MAINTAINER:-The Glimmet developers <glimmet@example.org>}"
deb="$output/glimmet_${version}_${arch}.deb"

# dpkg-shlibdeps reads debian/control of the folder it runs in, and takes the
# libraries under debian/glimmet for the package's own.
work="$output/glimmet-package"
stage="$work/debian/glimmet"
rm -rf "$work"
mkdir -p "$stage" "$output"

env -u GLIMMET_DESKTOP_FILE DESTDIR="$stage" \
    cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }

# What the package ships as files of its own, in Debian's modes.
libdir="$stage/usr/lib/glimmet"
elves=("$stage"/usr/bin/glimmet "$stage"/usr/bin/glimmet-ini "$libdir"/*.so)
for elf in "${elves[@]}"; do
    [ -f "$elf" ] || { echo "package.sh: the installation lacks $elf" >&2; exit 1; }
done
strip --remove-section=.comment --remove-section=.note "$stage"/usr/bin/glimmet "$stage"/usr/bin/glimmet-ini
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$libdir"/*.so
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*
gzip -9n "$stage"/usr/share/man/man1/*.1

# The release's date: that of the metainfo, the day of the commit built.
date="$(sed -n 's/.*<release version="[^"]*" date="\([0-9-]*\)".*/\1/p' \
    "$stage"/usr/share/metainfo/*.metainfo.xml)"
[ -n "$date" ] || { echo "package.sh: the metainfo has no release date" >&2; exit 1; }
doc="$stage/usr/share/doc/glimmet"
mkdir -p "$doc"
cp "$root/packaging/copyright" "$doc/copyright"
chmod 0644 "$doc/copyright"
{
    printf 'glimmet (%s) unstable; urgency=medium\n\n' "$version"
    printf '  * Glimmet %s, packaged from its sources.\n\n' "$version"
    printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "$date 00:00:00")"
} | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The packages the programs and the libraries (the web windows' one too, which
# the program loads at run time) need, from the libraries they link.
mkdir -p "$work/debian" "$stage/DEBIAN"
cat >"$work/debian/control" <<EOF
Source: glimmet
Maintainer: $maintainer

Package: glimmet
Architecture: any
EOF
depends="$(cd "$work" && dpkg-shlibdeps -O "${elves[@]#"$work/"}" 2>"$work/shlibdeps.log" |
    sed -n 's/^shlibs:Depends=//p')" || { cat "$work/shlibdeps.log" >&2; exit 1; }
[ -n "$depends" ] || { cat "$work/shlibdeps.log" >&2; echo "package.sh: dpkg-shlibdeps found no dependency" >&2; exit 1; }

size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
    -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" \
    "$root/packaging/control.in" >"$stage/DEBIAN/control"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
