#!/usr/bin/env bash
# Renders the menu icons in hicolor/ from the drawings beside this script:
# glimmet-16.svg at 16 px, glimmet-24.svg at 22 px (its middle 22 units) and
# 24 px, glimmet-32.svg at 32 px, glimmet-48.svg at 48 px and glimmet.svg (the
# scalable icon) at 64, 128 and 256 px. The PNGs are committed; run this after
# changing a drawing (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
command -v rsvg-convert >/dev/null || {
    echo "render.sh needs rsvg-convert (apt-get install librsvg2-bin)" >&2
    exit 1
}

render() {  # SIZE SVG
    local out="hicolor/$1x$1/apps/glimmet.png"
    mkdir -p "$(dirname "$out")"
    rsvg-convert --width "$1" --height "$1" --format png --output "$out" "$2"
}

render 16 glimmet-16.svg
# 22 px: the 24-unit drawing keeps its margins within its middle 22 units.
crop="$(mktemp --suffix=.svg)"
trap 'rm -f "$crop"' EXIT
sed -e 's/width="24" height="24" viewBox="0 0 24 24"/width="22" height="22" viewBox="1 1 22 22"/' \
    glimmet-24.svg >"$crop"
grep -q 'viewBox="1 1 22 22"' "$crop" || {
    echo "render.sh: glimmet-24.svg no longer starts with a 24-unit view box" >&2
    exit 1
}
render 22 "$crop"
render 24 glimmet-24.svg
render 32 glimmet-32.svg
render 48 glimmet-48.svg
for size in 64 128 256; do
    render "$size" glimmet.svg
done
