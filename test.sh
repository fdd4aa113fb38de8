#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the whole test suite
# under a virtual display. Extra arguments go to ctest (for example -R profile).
# A full run (no arguments) also runs the settings fuzz target for a minute
# when clang and its libFuzzer are there (fuzz/run.sh, built into build-fuzz/).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
glimmet_install_packages
glimmet_build
cd "$GLIMMET_BUILD"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    ctest --output-on-failure --timeout 300 -j "$jobs" "$@" || status=$?

if [ $# -eq 0 ] && command -v clang++ >/dev/null &&
    ls "$(clang++ --print-runtime-dir 2>/dev/null)"/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
    log="$GLIMMET_ROOT/build-fuzz/fuzz.log"
    mkdir -p "$(dirname "$log")"
    echo "Fuzzing the settings engine for 60 s (log: $log)"
    if "$GLIMMET_ROOT/fuzz/run.sh" 60 >"$log" 2>&1; then
        grep -E '^(Done|stat::)' "$log" || true
    else
        tail -n 60 "$log"
        echo "The fuzz target failed; the input that broke it is in $GLIMMET_ROOT/build-fuzz/" >&2
        status=1
    fi
fi
exit "$status"
