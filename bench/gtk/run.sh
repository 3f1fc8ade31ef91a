#!/usr/bin/env bash
# Runs the GTK benchmarks: builds the demo program and the benchmark, then runs them on a virtual
# display with a private session bus. Needs Debian's chromium (apt-get install chromium).
# Extra arguments go to the benchmark (for example --benchmark_filter=round_trip).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source scripts/setup.sh
corvanta_install_packages
cmake --preset demo >/dev/null
cmake --build --preset demo --target corvanta-desktop -j "$(corvanta_jobs)"
cmake --preset gtk >/dev/null
cmake --build --preset gtk --target corvanta_gtk_bench -j "$(corvanta_jobs)"
exec xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- \
  build/gtk/bench/gtk/corvanta_gtk_bench --corvanta="$PWD/build/demo/src/corvanta-desktop" \
  --cert="$PWD/build/demo/demo-cert/cert.pem" "$@"
