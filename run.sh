#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests and benchmarks)
# into build/, installs it into the portable folder portable/ of this checkout
# and starts it from there with the arguments given (DELAYOFF, MIN, AUTOOFF).
# The settings live in portable/bin/GLIMMET.INI, which no build or rebuild
# touches. While a Glimmet started from there still runs, the new build is not
# installed over it: that one comes to the front instead.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
glimmet_install_packages
glimmet_build "${GLIMMET_RUN_TARGETS[@]}"
if glimmet_portable_runs; then
    status=0
    "$GLIMMET_PORTABLE/bin/glimmet" "$@" || status=$?
    echo "The Glimmet that runs is the earlier build: Exit it and start ./run.sh again to run this one." >&2
    exit "$status"
fi
glimmet_install_portable
exec "$GLIMMET_PORTABLE/bin/glimmet" "$@"
