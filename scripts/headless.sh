#!/usr/bin/env bash
# Runs a command inside a headless desktop session: a fresh virtual X display (3840x2160)
# and a private D-Bus session bus, both gone when the command ends.
# TILORA_SCREEN=WIDTHxHEIGHTxDEPTH picks another screen (e.g. 1920x1080x24).
set -euo pipefail

if [ $# -eq 0 ]; then echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; fi

screen=${TILORA_SCREEN:-3840x2160x24}
if ! [[ $screen =~ ^[0-9]+x[0-9]+x[0-9]+$ ]]; then echo "[headless] TILORA_SCREEN : $screen (attendu LxHxP)" >&2; exit 2; fi

fd_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset +extension RANDR 3>"$fd_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$fd_file"' EXIT
for _ in $(seq 1 100); do
  [ -s "$fd_file" ] && break
  sleep 0.05
done
if [ ! -s "$fd_file" ]; then echo "[headless] Xvfb n'a pas démarré" >&2; exit 1; fi
export DISPLAY=":$(head -n1 "$fd_file")"
export GDK_BACKEND=x11
# Keep GTK from spawning the accessibility bus, which outlives the session.
export NO_AT_BRIDGE=1
dbus-run-session -- "$@"
