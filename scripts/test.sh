#!/usr/bin/env bash
# The test command. On a fresh Debian 12 machine it installs what it needs, then configures, builds and
# tests two configurations: the sanitizer build (simulated backend) and the main build (GTK backend, with
# the benchmarks built but not run); between them the end-to-end tests run on the demo build. The last
# lines are ctest's summary of the main build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh

corvanta_install_packages

jobs=$(corvanta_jobs)
# Each end-to-end case runs the whole program with its engine processes, display and servers (each in
# namespaces of its own): half as many at once as there are jobs.
e2e_jobs=$(((jobs + 1) / 2))
werror=$(corvanta_werror)

# configure, build and test one preset; stops at the first failing step
build_and_test() {
  local preset=$1
  cmake --preset "$preset" -DCORVANTA_WERROR="$werror" &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" --output-on-failure -j "$jobs"
}

status=0
echo "=== format check ==="
if ! bash scripts/check-format.sh; then
  status=1
  echo "=== the format check FAILED (see above); going on with the builds ==="
fi

echo "=== sanitizer build (preset asan) ==="
if ! build_and_test asan; then
  status=1
  echo "=== the sanitizer build FAILED (see above); going on with the main build ==="
fi

echo "=== end-to-end tests: the real program under Xvfb against the demo workspace (preset demo) ==="
if ! { cmake --preset demo -DCORVANTA_WERROR="$werror" &&
  cmake --build --preset demo --target corvanta-desktop corvanta_hicolor_icons -j "$jobs" &&
  ctest --preset demo --output-on-failure -j "$e2e_jobs"; }; then
  status=1
  echo "=== the end-to-end tests FAILED (see above); going on with the main build ==="
fi

echo "=== main build (preset gtk) ==="
build_and_test gtk || status=1
exit "$status"
