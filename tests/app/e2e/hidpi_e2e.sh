#!/usr/bin/env bash
# Scale 2 (GDK_SCALE=2) on a screen that RandR splits into two monitors sharing one output, as an
# ultrawide screen is split with "xrandr --setmonitor": GDK lists only the monitor that holds
# the output. A zone drag on each monitor must cover that monitor and save exactly the physical
# pixels dragged over.
# Then the helper and the notification, without a compositor and with one: both drawn whole
# at scale 2.
#   usage: hidpi_e2e.sh <tilora binary> <png_crop_check binary> <screen_probe binary> <fixtures folder>
set -uo pipefail

tilora=$1
crop_check=$2
probe=$3
fixtures=$4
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

# ---- the helper and the notification at scale 2, on a desktop of one colour ----
toast_window() { xdotool search --onlyvisible --name '^Tilora notification$' 2>/dev/null | head -n1; }
helper_window() { xdotool search --onlyvisible --name '^Tilora helper$' 2>/dev/null | head -n1; }
desktop='#c03030'
xsetroot -solid "$desktop"
kept=${TMPDIR:-/tmp}/hidpi_e2e

# $1 says in which state. The page paints its card a while after the window maps: the check
# waits for the whole card, and reports the last share per quarter when it never comes.
check_helper_whole() {
  local hx hy hw hh
  "$tilora" --helper
  if ! wait_for '[ -n "$(helper_window)" ]' 20; then
    fail "$1: --helper showed no helper"
    return
  fi
  read -r hx hy hw hh <<<"$(geometry_of "$(helper_window)")"
  [ "$hw $hh" = "640 428" ] || fail "$1: the helper is $hw x $hh, not 640 x 428"
  if wait_for 'card_whole $hx $hy $hw $hh 2 $desktop' 30; then
    pass "$1: the helper is drawn whole at scale 2"
  else
    cp "$work/whole.png" "$kept-helper.png"
    fail "$1: the helper's quarters are $(card_quarters $hx $hy $hw $hh 2 $desktop)% card (seen: $kept-helper.png)"
  fi
  xdotool key Escape
  wait_for '[ -z "$(helper_window)" ]' 10 || { xdotool mousemove 100 100 click 1; wait_for '[ -z "$(helper_window)" ]' 10; }
}

check_toast_whole() {
  local tx ty tw th attempt shown=no
  for attempt in 1 2 3; do
    xdotool key ctrl+alt+w
    wait_for '[ -n "$(toast_window)" ]' 20 && { shown=yes; break; }
  done
  if [ $shown = no ]; then
    fail "$1: no notification after Ctrl+Alt+W"
    return
  fi
  read -r tx ty tw th <<<"$(geometry_of "$(toast_window)")"
  # The pointer on the card's title holds its countdown and opens no tooltip.
  xdotool mousemove $((tx + tw * 3 / 4)) $((ty + 40))
  [ "$tw $th" = "720 224" ] || fail "$1: the notification is $tw x $th, not 720 x 224"
  if wait_for 'card_whole $tx $ty $tw $th 2 $desktop' 30; then
    pass "$1: the notification card is drawn whole at scale 2"
  else
    cp "$work/whole.png" "$kept-toast.png"
    fail "$1: the notification's quarters are $(card_quarters $tx $ty $tw $th 2 $desktop)% card (seen: $kept-toast.png)"
  fi
  xdotool mousemove 100 100
  wait_for '[ -z "$(toast_window)" ]' 30 || fail "$1: the notification stayed"
}

xdotool mousemove 1000 1000
check_helper_whole "without a compositor"
check_toast_whole "without a compositor"
if command -v xcompmgr >/dev/null; then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  # Whether the program has seen the compositor yet or not, the card must be whole.
  xdotool mousemove 1000 1000
  check_helper_whole "with a compositor"
  check_toast_whole "with a compositor"
else
  fail "xcompmgr is not installed (scripts/install-deps.sh)"
fi

if [ "$failures" -gt 0 ]; then
  report_program "$app" "$work/tilora.err"
  exit 1
fi
echo "all scale 2 monitor checks passed"
