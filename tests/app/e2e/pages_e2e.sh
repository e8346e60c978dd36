#!/usr/bin/env bash
# The region overlay, the repeat of the last zone and the notification of the real program,
# driven with the pointer and the keyboard inside the headless session that
# scripts/headless.sh starts. The screen shows a known picture pixel for pixel, so each capture
# is compared with the part of that picture it should hold.
#   usage: pages_e2e.sh <tilora binary> <png_crop_check binary> <fixtures folder>
set -uo pipefail

tilora=$1
crop_check=$2
fixtures=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

picture=$fixtures/desktop-3840x2160.png

# The dragged rectangle, corner to corner, in screen pixels (the monitor's scale is 1). It
# spans text and the photo-like area, so a shifted or scaled crop cannot pass. The far corner
# is where the button was released: it is outside the selection, hence 633 x 441.
drag_x1=1301 drag_y1=347 drag_x2=1934 drag_y2=788
zone_size=$((drag_x2 - drag_x1))x$((drag_y2 - drag_y1))

# Where "Copier" sits in the notification, from the window's top-left corner: the card is
# inset 6 px, the thumbnail takes 8 + 112 px and a 12 px gap, so the action row starts 139 px
# in, and the row is the last line of the vertically centred text column (75 to 99 px down).
copy_dx=165 copy_dy=87

# ---- helpers ----

# The windows are told apart by their titles while they are mapped.
overlay_window() { xdotool search --onlyvisible --name '^Tilora s.*lection$' 2>/dev/null | head -n1; }
toast_window() { xdotool search --onlyvisible --name '^Tilora notification$' 2>/dev/null | head -n1; }
overlay_shown() { [ -n "$(overlay_window)" ]; }
toast_shown() { [ -n "$(toast_window)" ]; }

# "x y width height" of a window, in root coordinates.
geometry_of() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# "x y width height" of the work area of the first desktop.
work_area() { xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4; }

# The library's index: the number of records, and "mode widthxheight path" of the last one.
record_count() {
  python3 -c 'import json,sys
try: print(len(json.load(open(sys.argv[1]))))
except FileNotFoundError: print(0)' "$captures/index.json"
}
last_record() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))[-1]; print(r["mode"], "%dx%d" % (r["width"], r["height"]), r["path"])' \
    "$captures/index.json"
}

# Checks the last recorded capture: its mode, its size in the file and in the index, and that
# its pixels are the picture's at the dragged rectangle. $1 names the capture in the messages.
check_last_capture() {
  local what=$1 mode=$2 recorded_mode recorded_size path
  read -r recorded_mode recorded_size path <<<"$(last_record)"
  [ "$recorded_mode" = "$mode" ] && pass "$what is recorded with mode $mode" \
    || fail "$what is recorded with mode $recorded_mode"
  local size
  size=$(png_size "$path")
  [ "$size" = "$zone_size" ] && [ "$recorded_size" = "$zone_size" ] \
    && pass "$what is $zone_size, the dragged rectangle" \
    || fail "$what is $size (index: $recorded_size), the drag spanned $zone_size"
  if "$crop_check" "$path" "$picture" "$drag_x1" "$drag_y1" 2>"$work/crop.err"; then
    pass "$what holds the screen's pixels at $drag_x1,$drag_y1"
  else
    fail "$what differs from the screen: $(cat "$work/crop.err")"
  fi
}

# Presses the zone shortcut and waits for the overlay. The first press may come before the
# shortcut is grabbed (setup grabs it once the tray is up): the key then goes nowhere, and it
# is pressed again; a press during a capture that is already starting is refused by the core.
open_overlay() {
  for _ in 1 2 3; do
    xdotool key ctrl+alt+s
    wait_for overlay_shown 10 && return 0
  done
  return 1
}

# ---- the desktop, with a work area smaller than the screen ----
# Openbox keeps margins free as a panel would, so a notification placed against the screen's
# edge instead of the work area's is caught.
cat >"$work/openbox.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>40</bottom><left>0</left><right>24</right></margins>
</openbox_config>
EOF
start_desktop "$picture" --config-file "$work/openbox.xml"
wait_for '[ "$(work_area)" = "0 0 3816 2120" ]' 15 || fail "openbox did not reserve its margins: $(work_area)"

use_user alice
"$tilora" --hidden >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 30 || fail "the program never listened"
wait_for "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierItem-$app-1 | grep -q true" 30 \
  || fail "the tray never came up"

# ---- Escape and a right click end the selection without a file ----
xdotool mousemove 600 600
for way in Escape right-click; do
  before=$(png_count)
  if ! open_overlay; then
    fail "Ctrl+Alt+S showed no overlay (before $way)"
    continue
  fi
  overlay=$(overlay_window)
  if [ "$way" = Escape ]; then
    # The key goes to the focused window: wait until the overlay has taken the focus.
    wait_for '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$overlay" ]' 10 \
      || fail "the overlay did not take the focus"
    xdotool key Escape
  else
    xdotool click 3
  fi
  wait_for '! overlay_shown' 10 && pass "$way closes the overlay" || fail "$way left the overlay on screen"
  sleep 1  # a commit would have written its file by now
  [ "$(png_count)" -eq "$before" ] && [ "$(record_count)" -eq "$before" ] \
    && pass "$way leaves no capture" || fail "$way left a capture"
done

# ---- a drag over the overlay saves the dragged rectangle ----
before=$(record_count)
if open_overlay; then
  read -r ox oy ow oh <<<"$(geometry_of "$(overlay_window)")"
  [ "$ox $oy $ow $oh" = "0 0 3840 2160" ] && pass "the overlay covers the monitor" \
    || fail "the overlay is at $ox,$oy, $ow x $oh"
  xdotool mousemove "$drag_x1" "$drag_y1" mousedown 1 \
    mousemove 1500 500 mousemove 1800 700 mousemove "$drag_x2" "$drag_y2" mouseup 1
  # The notification shows for 4 s once the capture is recorded: its place is read first,
  # since checking the file's pixels may take longer than that on a busy machine.
  if wait_for toast_shown 20; then
    read -r wx wy ww wh <<<"$(work_area)"
    read -r tx ty tw th <<<"$(geometry_of "$(toast_window)")"
    toast_seen=yes
  else
    toast_seen=no
  fi
  if wait_for '[ "$(record_count)" -gt $before ]' 20; then
    check_last_capture "the zone capture" zone
  else
    fail "the drag saved no capture"
  fi
  wait_for '! overlay_shown' 10 && pass "the overlay closes after the drag" || fail "the overlay stayed after the drag"
else
  fail "Ctrl+Alt+S showed no overlay"
  toast_seen=no
fi

# ---- the notification: bottom-right of the work area, and it leaves by itself ----
if [ "$toast_seen" = yes ]; then
  want="$((wx + ww - 360 - 12)) $((wy + wh - 112 - 12)) 360 112"
  [ "$tx $ty $tw $th" = "$want" ] && pass "the notification sits 12 px inside the work area's corner" \
    || fail "the notification is at '$tx $ty $tw $th', expected '$want'"
  wait_for '! toast_shown' 20 && pass "the notification hides itself" || fail "the notification stayed"
else
  fail "no notification after the zone capture"
fi

# ---- Ctrl+Alt+R saves the same rectangle again without the overlay ----
# The pointer waits where "Copier" will be; resting on the card also holds its countdown.
read -r wx wy ww wh <<<"$(work_area)"
xdotool mousemove $((wx + ww - 360 - 12 + copy_dx)) $((wy + wh - 112 - 12 + copy_dy))
if xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1; then
  fail "the clipboard is not empty before the copy"
fi
before=$(record_count)
xdotool key ctrl+alt+r
saw_overlay=no
deadline=$((SECONDS + 20))
until [ "$(record_count)" -gt "$before" ] || [ $SECONDS -ge $deadline ]; do
  overlay_shown && saw_overlay=yes
  sleep 0.05
done
if [ "$(record_count)" -gt "$before" ]; then
  [ "$saw_overlay" = no ] && pass "Ctrl+Alt+R captures without the overlay" || fail "Ctrl+Alt+R showed the overlay"
  check_last_capture "the repeated capture" repeat
else
  fail "Ctrl+Alt+R saved no capture"
fi

# ---- "Copier" on the notification puts the capture's PNG on the clipboard ----
if wait_for toast_shown 15; then
  # A card that appears under a still pointer hears of it at the next move.
  xdotool mousemove_relative 1 0
  sleep 1  # the card slides in for 0.35 s; a click lands where it ends
  xdotool mousemove_relative -- -1 0 click 1
  read -r _ _ path <<<"$(last_record)"
  if wait_for "xclip -selection clipboard -o -t image/png >'$work/clip.png' 2>/dev/null" 10; then
    cmp -s "$work/clip.png" "$path" && pass "Copier puts the capture's PNG on the clipboard" \
      || fail "the clipboard's PNG differs from $path"
  else
    fail "no PNG on the clipboard after Copier"
  fi
  toast_shown && pass "the notification stays after Copier" || fail "Copier closed the notification"
else
  fail "no notification after the repeated capture"
fi

if [ "$failures" -gt 0 ]; then
  report_program "${app:-0}" "$work/tilora.err"
  exit 1
fi
echo "all overlay and notification checks passed"
