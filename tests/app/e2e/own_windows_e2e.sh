#!/usr/bin/env bash
# The program's own windows never end up in its captures: a burst of screen captures, each
# started while the one before is still saving and about to show its notification. The screen
# shows a known picture pixel for pixel, so every saved capture must be exactly that picture.
#   usage: own_windows_e2e.sh <tilora binary> <png_crop_check binary> <fixtures folder>
set -uo pipefail

tilora=$1
crop_check=$2
fixtures=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

picture=$fixtures/desktop-3840x2160.png
toast_shown() { [ -n "$(xdotool search --onlyvisible --name '^Tilora notification$' 2>/dev/null)" ]; }

start_desktop "$picture"
use_user carol
"$tilora" --hidden >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 30 || fail "the program never listened"

# The first press may come before setup has grabbed the shortcut: press until one capture lands.
for _ in $(seq 1 10); do
  xdotool key ctrl+alt+w
  wait_for '[ "$(png_count)" -ge 1 ]' 3 && break
done
[ "$(png_count)" -ge 1 ] || fail "Ctrl+Alt+W took no capture"
wait_for toast_shown 15 || fail "no notification after the first capture"
wait_for '! toast_shown' 20 || fail "the first notification stayed"

# The burst: a press every 250 ms, some while the notification of the one before comes up.
# Presses that come during a grab are dropped by the busy guard; the others are captures.
saw_toast=no
for round in 1 2 3; do
  for _ in $(seq 1 8); do
    xdotool key ctrl+alt+w
    sleep 0.25
    toast_shown && saw_toast=yes
  done
  # Everything started has been saved once no new file came for 3 s.
  last=-1
  while [ "$(png_count)" -ne "$last" ]; do
    last=$(png_count)
    sleep 3
  done
done
[ "$saw_toast" = yes ] && pass "notifications came up during the burst" \
  || fail "no notification came up during the burst: the test did not race"

count=$(png_count)
[ "$count" -ge 8 ] && pass "the burst saved $count captures" || fail "the burst saved only $count captures"
clean=0
while IFS= read -r png; do
  if "$crop_check" "$png" "$picture" 0 0 2>"$work/crop.err"; then
    clean=$((clean + 1))
  else
    fail "$(basename "$png") is not the bare screen: $(cat "$work/crop.err")"
  fi
done < <(find "$captures" -maxdepth 1 -name '*.png' | sort)
[ "$clean" -eq "$count" ] && pass "none of the $count captures shows a window of the program"

if [ "$failures" -gt 0 ]; then
  report_program "$app" "$work/tilora.err"
  exit 1
fi
echo "all own-window checks passed"
