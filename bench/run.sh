#!/usr/bin/env bash
# Builds and runs the benchmarks on a virtual display; the figures go to stdout.
# Installs Debian's chromium for the comparison of web windows when it is missing.
#   bench/run.sh [BASELINE_BUILD_DIR]
# With a build folder of another version of the program (its benchmarks built
# too), the first web window's time is measured against it in the same runs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
GLIMMET_PACKAGES+=(chromium)
glimmet_install_packages
glimmet_build
cd "$ROOT/build/bench"
export QT_LOGGING_RULES=qt.webenginecontext.info=false QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c "
  ./bench_ini
  ./bench_exit
  ./bench_startup
  '$ROOT/bench/bench_pages.py' '$ROOT/build'
  '$ROOT/bench/bench_hang.py' '$ROOT/build'
  '$ROOT/bench/bench_firstwindow.py' '$ROOT/build' ${1:-}
"
