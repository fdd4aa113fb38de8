#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the whole test suite
# under a virtual display. Extra arguments go to ctest (for example -R profile).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
glimmet_install_packages
glimmet_build
cd "$GLIMMET_BUILD"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --output-on-failure --timeout 300 -j "$jobs" "$@"
