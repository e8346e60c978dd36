#!/usr/bin/env bash
# Scale 2 (GDK_SCALE=2) on a screen that RandR splits into two monitors sharing one output, as an
# ultrawide screen is split with "xrandr --setmonitor": GDK lists only the monitor that holds
# the output. A zone drag on each monitor must cover that monitor and save exactly the physical
# pixels dragged over.
#   usage: hidpi_e2e.sh <tilora binary> <png_crop_check binary> <fixtures folder>
set -uo pipefail

tilora=$1
crop_check=$2
fixtures=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

picture=$fixtures/desktop-3840x2160.png

overlay_window() { xdotool search --onlyvisible --name '^Tilora s.*lection$' 2>/dev/null | head -n1; }
overlay_shown() { [ -n "$(overlay_window)" ]; }
geometry_of() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
record_count() {
  python3 -c 'import json,sys
try: print(len(json.load(open(sys.argv[1]))))
except FileNotFoundError: print(0)' "$captures/index.json"
}
last_record() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))[-1]; print(r["mode"], "%dx%d" % (r["width"], r["height"]), r["path"])' \
    "$captures/index.json"
}

xrandr --setmonitor LEFT 1920/508x2160/571+0+0 screen >/dev/null || fail "xrandr could not add LEFT"
xrandr --setmonitor RIGHT 1920/508x2160/571+1920+0 none >/dev/null || fail "xrandr could not add RIGHT"
start_desktop "$picture"

use_user dora
GDK_SCALE=2 "$tilora" --hidden >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 30 || fail "the program never listened"

# Physical pixels, even so that each lands on a logical pixel at scale 2. The far corner is
# where the button was released, outside the selection.
for monitor in LEFT RIGHT; do
  if [ $monitor = LEFT ]; then origin=0; else origin=1920; fi
  x1=$((origin + 302)) y1=404 x2=$((origin + 1250)) y2=1106
  want=$((x2 - x1))x$((y2 - y1))
  xdotool mousemove $((origin + 960)) 1080
  before=$(record_count)
  opened=no
  for _ in 1 2 3; do
    xdotool key ctrl+alt+s
    wait_for overlay_shown 10 && { opened=yes; break; }
  done
  if [ $opened = no ]; then
    fail "Ctrl+Alt+S showed no overlay on $monitor"
    continue
  fi
  read -r ox oy ow oh <<<"$(geometry_of "$(overlay_window)")"
  [ "$ox $oy $ow $oh" = "$origin 0 1920 2160" ] && pass "the overlay covers $monitor exactly" \
    || fail "the overlay on $monitor is at $ox,$oy, $ow x $oh"
  sleep 0.5  # the page paints the frozen screen before it takes a drag
  xdotool mousemove "$x1" "$y1" mousedown 1 mousemove $((x1 + 200)) $((y1 + 150)) \
    mousemove "$x2" "$y2" mouseup 1
  if ! wait_for '[ "$(record_count)" -gt $before ]' 20; then
    fail "the drag on $monitor saved no capture"
    continue
  fi
  read -r mode size path <<<"$(last_record)"
  [ "$mode $size" = "zone $want" ] && pass "the zone on $monitor is $want, the dragged rectangle" \
    || fail "the zone on $monitor is recorded as $mode $size, the drag spanned $want"
  if "$crop_check" "$path" "$picture" "$x1" "$y1" 2>"$work/crop.err"; then
    pass "the zone on $monitor holds the screen's pixels at $x1,$y1"
  else
    fail "the zone on $monitor differs from the screen: $(cat "$work/crop.err")"
  fi
  wait_for '! overlay_shown' 10 || fail "the overlay stayed on $monitor"
done

if [ "$failures" -gt 0 ]; then
  report_program "$app" "$work/tilora.err"
  exit 1
fi
echo "all scale 2 monitor checks passed"
