#!/usr/bin/env bash
# The run command: installs what is needed, builds the demo configuration, starts the demo workspace
# (HTTPS on loopback, certificate made at start) and starts the program against it: on the current
# display when there is one, otherwise under Xvfb with a private D-Bus session bus, writing a
# screenshot once the workspace page has loaded.
# Arguments are passed on to corvanta-desktop (for example a corvanta:// link).
# CORVANTA_RUN_SECONDS=N stops everything after N seconds (0, the default: run until the program ends).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh

preset=demo
build_dir=build/$preset
run_dir=$build_dir/run
python=/usr/bin/python3

corvanta_install_packages

# 1. Build the program.
cmake --preset "$preset" -DCORVANTA_WERROR="$(corvanta_werror)" >/dev/null
cmake --build --preset "$preset" --target corvanta-desktop -j "$(corvanta_jobs)"

mkdir -p "$run_dir"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# 2. Start the demo workspace; the certificate it makes is the one file the demo build trusts.
cert=$(sed -n 's/^CORVANTA_TRUSTED_CERT_FILE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
report=$run_dir/reports.jsonl
: >"$report"
"$python" demo/workspace/serve.py --cert "$cert" --report "$report" >"$run_dir/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^ready' "$run_dir/server.log" 2>/dev/null && break
  sleep 0.1
done
grep '^ready' "$run_dir/server.log" || { cat "$run_dir/server.log"; echo "the demo workspace did not start" >&2; exit 1; }

program=("$build_dir/bin/corvanta-desktop" "$@")
seconds=${CORVANTA_RUN_SECONDS:-0}

# 3a. A display is there: run on it.
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  if [[ "$seconds" -gt 0 ]]; then
    timeout "$seconds" "${program[@]}" || true
  else
    "${program[@]}"
  fi
  exit 0
fi

# 3b. No display: a virtual one, a private session bus, and a screenshot of the loaded workspace.
display_number=99
while [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1440x900x24 -nolisten tcp >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:$display_number
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display_number ]] && break; sleep 0.1; done

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
pids+=("$(sed -n 2p <<<"$bus")")

"${program[@]}" >"$run_dir/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
echo "corvanta-desktop runs on the virtual display $DISPLAY (pid $program_pid)"

for _ in $(seq 300); do
  grep -q '"tag": "loaded"' "$report" && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q '"tag": "loaded"' "$report"; then
  sleep 1  # let the first paint land
  import -window root "$run_dir/screenshot.png"
  echo "The workspace page loaded; screenshot: $run_dir/screenshot.png"
else
  echo "The workspace page did not load; see $run_dir/program.log" >&2
fi

if [[ "$seconds" -gt 0 ]]; then
  sleep "$seconds"
else
  echo "Press Ctrl-C to stop."
  wait "$program_pid" || true
fi
