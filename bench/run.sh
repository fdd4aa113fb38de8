#!/usr/bin/env bash
# Builds and runs the benchmarks on a virtual display; the figures go to stdout,
# ending with a table of each figure beside its target (and beside the older
# build's, given its build folder). Installs Debian's chromium for the
# comparison of web windows when it is missing.
#   bench/run.sh [OLD_BUILD_DIR]
# OLD_BUILD_DIR: a build of another version of the program, for example of
# b3745ea (git worktree add ../wt-old b3745ea, then build it there).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
GLIMMET_PACKAGES+=(chromium)
glimmet_install_packages
glimmet_build
cd "$ROOT/build/bench"
export QT_LOGGING_RULES=qt.webenginecontext.info=false QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
OLD=()
if [ -n "${1:-}" ]; then OLD=(--old "$(cd "$1" && pwd)"); fi
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c "
  ./bench_exit
  '$ROOT/bench/bench_hang.py' '$ROOT/build'
  '$ROOT/bench/bench_hidden.py' '$ROOT/build'
  '$ROOT/bench/bench_user.py' '$ROOT/build' ${OLD[*]:-}
"
