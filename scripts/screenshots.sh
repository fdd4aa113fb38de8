#!/usr/bin/env bash
# Makes the screenshots of the README again: the main window with two web
# windows, the entry editor (folded and unfolded), the preferences, a web
# window zoomed with its menu open, the tray icon's menu, and a window
# showing one part of a page, a window fitted to its part
# with the notification it sent when that part changed, and its 変更履歴, on a
# virtual display with a window manager, from the fixture settings and local
# pages in docs/screenshots/. The pictures go to docs/screenshots/*.png.
#
#   scripts/screenshots.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
GLIMMET_PACKAGES+=(x11-apps imagemagick dunst dbus-daemon trayer)
glimmet_install_packages
glimmet_build

work="$(mktemp -d "${TMPDIR:-/tmp}/glimmet-shots.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cmake --install "$GLIMMET_BUILD" --prefix "$work/glimmet" >/dev/null
export GLIMMET_SHOTS_WORK="$work" GLIMMET_SHOTS_OUT="$ROOT/docs/screenshots"
export GLIMMET_SHOTS_SITE="$ROOT/docs/screenshots/site"
# A session bus of its own, on which dunst shows the notifications.
exec "$ROOT/tests/common/with-wm.sh" dbus-run-session -- bash "$ROOT/scripts/screenshots-inner.sh"
