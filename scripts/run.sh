#!/usr/bin/env bash
# The run command: installs what is needed, builds the demo configuration and starts the program.
# Arguments are passed on to corvanta-desktop (for example a corvanta:// link).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh

preset=demo
build_dir=build/$preset

corvanta_install_packages

# 1. Build the program.
cmake --preset "$preset" -DCORVANTA_WERROR="$(corvanta_werror)"
cmake --build --preset "$preset" --target corvanta-desktop -j "$(corvanta_jobs)"

# 2. Start the program.
exec "$build_dir/src/corvanta-desktop" "$@"
