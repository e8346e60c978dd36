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

now() { date +%s.%N; }
elapsed() { python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$1" "$2"; }
minus() { python3 -c 'import sys; print("%.3f" % max(0.0, float(sys.argv[1]) - float(sys.argv[2])))' "$1" "$2"; }

# The first press may come before setup has grabbed the shortcut: press until one capture lands.
for _ in $(seq 1 10); do
  xdotool key ctrl+alt+w
  wait_for '[ "$(png_count)" -ge 1 ]' 3 && break
done
[ "$(png_count)" -ge 1 ] || fail "Ctrl+Alt+W took no capture"
wait_for '! toast_shown' 20 || fail "the first notification stayed"

# How long a capture takes from the press to its notification on screen.
started=$(now)
xdotool key ctrl+alt+w
WAIT_STEP=0.02 wait_for toast_shown 15 || fail "no notification after a capture"
to_toast=$(elapsed "$started" "$(now)")
echo "the notification comes $to_toast s after the press"
wait_for '! toast_shown' 20 || fail "the notification stayed"

# Pairs of captures, the second pressed a little before the first one's notification comes:
# that notification then shows while the second capture pauses before its grab.
saw_toast=no
for ahead in 0.05 0.10 0.15 0.20 0.25 0.30; do
  before=$(png_count)
  xdotool key ctrl+alt+w
  sleep "$(minus "$to_toast" "$ahead")"
  xdotool key ctrl+alt+w
  wait_for '[ "$(png_count)" -ge $((before + 2)) ]' 20 || fail "the pair $ahead s ahead saved $(( $(png_count) - before )) captures"
  toast_shown && saw_toast=yes
  wait_for '! toast_shown' 20 || fail "the notification stayed"
done
[ "$saw_toast" = yes ] && pass "notifications came up between the captures" \
  || fail "no notification came up: the test did not race"

# A burst at 250 ms: every press that comes while no capture runs is one more capture.
for _ in $(seq 1 8); do
  xdotool key ctrl+alt+w
  sleep 0.25
done
last=-1
while [ "$(png_count)" -ne "$last" ]; do
  last=$(png_count)
  sleep 3
done

count=$(png_count)
[ "$count" -ge 14 ] && pass "the burst saved $count captures" || fail "the burst saved only $count captures"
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
