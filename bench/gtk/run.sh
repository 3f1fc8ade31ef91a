#!/usr/bin/env bash
# Runs the GTK benchmarks: builds the demo program, the benchmark's driver and its bare-engine helper, then
# runs the driver on a virtual display with a private session bus. Needs Debian's chromium (in
# scripts/debian-packages.txt). Where it can, it runs in a network namespace of its own, so that other
# users of the demo workspace's fixed ports (8443, 8444) on the same machine neither collide with it nor
# answer its programs. Extra arguments go to the driver (see the head of bench/gtk/gtk_bench.cpp), for
# example --rounds=9 or --also=NAME=PATH to compare another build of the shell in the same rounds;
# --idle-minutes=N (10) for the idle table, --day-scale=F (1) for the day of use, --no-starts,
# --no-round-trips, --no-idle, --no-day to leave tables out. The idle table alone takes 40 minutes at
# its default.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source scripts/setup.sh
corvanta_install_packages
cmake --preset demo >/dev/null
cmake --build --preset demo --target corvanta-desktop -j "$(corvanta_jobs)"
cmake --preset gtk >/dev/null
cmake --build --preset gtk --target corvanta_gtk_bench corvanta_bench_bare_view -j "$(corvanta_jobs)"
# The desktop services the bus starts on demand (the portal the engine's sandbox asks) run without GL: a
# service that maps the software GL driver shares its pages with the WebKit programs and lowers the PSS
# they report, and it lives for the whole run.
services_without_gl=(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus
                     --method org.freedesktop.DBus.UpdateActivationEnvironment "{'GDK_GL': 'disable'}")
run=(xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session --
     bash -c "${services_without_gl[*]@Q} >/dev/null && exec \"\$@\"" bench
     build/gtk/bench/gtk/corvanta_gtk_bench --source="$PWD" --corvanta="$PWD/build/demo/bin/corvanta-desktop"
     --cert="$PWD/build/demo/demo-cert/cert.pem" "$@")
namespace=(unshare --net)
[[ $(id -u) -eq 0 ]] || namespace+=(--map-root-user)
if "${namespace[@]}" true 2>/dev/null; then
  exec "${namespace[@]}" -- bash -c 'ip link set lo up && exec "$@"' run "${run[@]}"
fi
echo "no private network namespace here: the demo workspace's ports are shared with the machine" >&2
exec "${run[@]}"
