#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Glimmet with the
# arguments given (DELAYOFF, MIN, AUTOOFF).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
glimmet_install_packages
glimmet_build
exec "$GLIMMET_BUILD/glimmet" "$@"
