#!/usr/bin/env bash
# Builds the fuzz target with clang into build-fuzz/ and runs it for the number
# of seconds given (default 60) over the seed corpus in fuzz/corpus. Inputs it
# finds go to build-fuzz/corpus; a failing input is written to build-fuzz/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-fuzz"
RUN_SECONDS="${1:-60}"

generator=()
if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$ROOT/fuzz" -B "$BUILD" "${generator[@]}" -DGLIMMET_FUZZ=ON \
    -DCMAKE_CXX_COMPILER="$(command -v clang++)" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
mkdir -p "$BUILD/corpus"
cd "$BUILD"
exec ./fuzz_settings -max_total_time="$RUN_SECONDS" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -dict="$ROOT/fuzz/settings.dict" "$BUILD/corpus" "$ROOT/fuzz/corpus"
