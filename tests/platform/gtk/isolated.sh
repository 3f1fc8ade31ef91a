#!/bin/sh
# Runs one backend test (or the listing) on a virtual display and a session bus of its own, so cases can
# run side by side and one that crashes takes nothing else with it.
set -eu
dir=$(mktemp -d /tmp/corvanta-gtk-case-XXXXXX)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
# -displayfd: the server picks a free display number itself, without racing its neighbours.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$dir/display" ]; do
  i=$((i + 1))
  if [ "$i" -gt 300 ] || ! kill -0 "$xvfb" 2>/dev/null; then cat "$dir/xvfb.log" >&2; exit 1; fi
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
