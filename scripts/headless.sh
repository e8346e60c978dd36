#!/usr/bin/env bash
# Runs a command inside a headless desktop session: a fresh virtual X display (3840x2160)
# and a private D-Bus session bus, both gone when the command ends. The bus activates only the
# services put in $TILORA_DBUS_SERVICES (none by default).
# TILORA_SCREEN=WIDTHxHEIGHTxDEPTH picks another screen (e.g. 1920x1080x24).
set -euo pipefail

if [ $# -eq 0 ]; then echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; fi

screen=${TILORA_SCREEN:-3840x2160x24}
if ! [[ $screen =~ ^[0-9]+x[0-9]+x[0-9]+$ ]]; then echo "[headless] TILORA_SCREEN : $screen (attendu LxHxP)" >&2; exit 2; fi

session=$(mktemp -d)
fd_file=$session/display
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset +extension RANDR 3>"$fd_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$session"' EXIT
for _ in $(seq 1 100); do
  [ -s "$fd_file" ] && break
  sleep 0.05
done
if [ ! -s "$fd_file" ]; then echo "[headless] Xvfb n'a pas démarré" >&2; exit 1; fi
export DISPLAY=":$(head -n1 "$fd_file")"
export GDK_BACKEND=x11
# Keep GTK from spawning the accessibility bus, which outlives the session.
export NO_AT_BRIDGE=1
# The session bus starts only the services of its own folder (empty unless a command puts one
# there), never the desktop's: a file manager or settings daemon that the machine happens to
# have installed would otherwise answer in place of a test's stand-in and open its windows on
# the display the screen-grab tests read.
mkdir -p "$session/dbus-services"
export TILORA_DBUS_SERVICES=$session/dbus-services
cat >"$session/session.conf" <<EOF_CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$session/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
EOF_CONF
dbus-run-session --config-file="$session/session.conf" -- "$@"
