#!/usr/bin/env bash
# Installs what is missing, builds into build/, installs the program into the
# portable folder portable/ of this checkout and starts it from there with the
# arguments given (DELAYOFF, MIN, AUTOOFF). The settings live in
# portable/bin/GLIMMET.INI, which no build or rebuild touches.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
glimmet_install_packages
glimmet_build
glimmet_install_portable
exec "$GLIMMET_PORTABLE/bin/glimmet" "$@"
