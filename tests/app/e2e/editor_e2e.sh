#!/usr/bin/env bash
# The annotation editor of the real program, driven with the pointer and the keyboard inside
# the headless session that scripts/headless.sh starts: a capture opened from the gallery,
# drawn over, saved, reopened, moved, saved again and reverted, checked on disk.
#   usage: editor_e2e.sh <tilora binary> <screen_probe binary> <fixtures folder>
set -uo pipefail

tilora=$1
probe=$2
fixtures=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# ---- the layouts (ui/gallery/main.css and ui/gallery/editor/annotation/editor.css) ----
# Gallery: a 190 px side bar, the grid padded 16 px, columns of at least 190 px 12 px apart,
# tiles of a 2 px border around a 16:10 image box; the day heading 8 px above the tiles.
side_w=190 area_pad=16 col_min=190 gap=12 border=2 heading_gap=8
# Editor: a 55 px header, a 48 px footer, the 56 px tool column and the 200 px side panel;
# the image is centred in the stage with 16 px kept free on each side, never magnified past 2.
head_h=55 foot_h=48 tools_w=56 panel_w=200

client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                           /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}
record() { python3 - "$captures/index.json" "$1" "$2" <<'EOF'
import json, sys
records = json.load(open(sys.argv[1]))
r = next(r for r in records if r["id"] == sys.argv[2])
print(eval(sys.argv[3], {"r": r, "json": json}))
EOF
}
record_count() {
  python3 -c 'import json,sys
try: print(len(json.load(open(sys.argv[1]))))
except FileNotFoundError: print(0)' "$captures/index.json"
}
kept=${TMPDIR:-/tmp}/editor_e2e

# Screen position of an image pixel in the editor's view of a W × H image.
to_screen() {
  python3 -c 'import sys
gx, gy, gw, gh, W, H, x, y, head, foot, tools, panel = map(float, sys.argv[1:])
sw, sh = gw - tools - panel, gh - head - foot
s = max(0.05, min((sw - 32) / W, (sh - 32) / H, 2))
left = gx + tools + (sw - W * s) / 2
top = gy + head + (sh - H * s) / 2
print(round(left + x * s), round(top + y * s))' "$gx" "$gy" "$gw" "$gh" "$W" "$H" "$1" "$2" "$head_h" "$foot_h" "$tools_w" "$panel_w"
}
drag_image() {
  local from to
  from=$(to_screen "$1" "$2") to=$(to_screen "$3" "$4")
  read -r fx fy <<<"$from"
  read -r tx ty <<<"$to"
  xdotool mousemove "$fx" "$fy" mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((fx + (tx - fx) * step / 6)) $((fy + (ty - fy) * step / 6))
    sleep 0.03
  done
  xdotool mouseup 1
  sleep 0.1
}
click_image() { xdotool mousemove $(to_screen "$1" "$2") click 1; sleep 0.1; }

# The colour of one screen pixel, as "R G B", from the probe's one-pixel grab: a single pixel
# needs no unfiltering, whatever the row's filter.
pixel() {
  "$probe" grab "$1" "$2" 1 1 "$work/pixel.png" 2>/dev/null || return 1
  python3 -c 'import sys, zlib
d = open(sys.argv[1], "rb").read()
at, idat = 8, b""
while at < len(d):
    n = int.from_bytes(d[at:at + 4], "big")
    if d[at + 4:at + 8] == b"IDAT": idat += d[at + 8:at + 8 + n]
    at += 12 + n
row = zlib.decompress(idat)
print(row[1], row[2], row[3])' "$work/pixel.png"
}
# Whether the editor is open: its current tool's button (the arrow, second in the column)
# has the accent's pink background, read 3 px inside its left edge beside the icon.
editor_open() {
  local r g b
  read -r r g b <<<"$(pixel $((gx + 11)) $((gy + head_h + 10 + 43 + 20)))"
  [ "${r:-0}" -gt 180 ] && [ "${g:-255}" -lt 110 ]
}

# Opens the first tile with a double click and waits for the editor and its image. With one
# capture the tile is the first of the first row, whose top lies 100 px below the window's
# top at the default size.
open_first_tile() {
  local area_w cols col_w img_h x y
  area_w=$((gw - side_w - 2 * area_pad))
  cols=$(((area_w + gap) / (col_min + gap)))
  col_w=$(((area_w - (cols - 1) * gap) / cols))
  img_h=$(((col_w - 2 * border) * 10 / 16))
  x=$((gx + side_w + area_pad + col_w / 2)) y=$((gy + 100 + border + img_h / 2))
  xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
  wait_for editor_open 60 || return 1
  # Reading and decoding the capture takes a moment on a loaded machine.
  sleep "${EDITOR_LOAD_WAIT:-4}"
}

# ---- the desktop, the program, a capture ----
start_desktop "$fixtures/desktop-3840x2160.png"
# A French keyboard: the accented letters of the text are keys of their own, so xdotool types
# them without remapping a spare key for each (which loses letters on a busy machine).
setxkbmap fr || fail "setxkbmap could not set the French layout"
use_user "éditeur"
xdotool mousemove 100 100
"$tilora" --gallery >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 30 || fail "the program never listened"
wait_for '[ -n "$(gallery_window)" ]' 30 || give_up "the gallery window never showed"
gallery=$(gallery_window)
read -r gx gy gw gh <<<"$(client_geometry "$gallery")"
for attempt in 1 2 3; do
  xdotool key ctrl+alt+w
  wait_for '[ "$(record_count)" -gt 0 ]' 15 && break
done
[ "$(record_count)" -gt 0 ] || give_up "Ctrl+Alt+W took no capture"
id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["id"])' "$captures/index.json")
file=$(record "$id" 'r["path"]')
thumb=$(record "$id" 'r["thumb"]')
W=$(record "$id" 'r["width"]') H=$(record "$id" 'r["height"]')
cp "$file" "$work/before.png"
thumb_before=$(md5sum <"$thumb")

# ---- draw: an arrow, a rectangle, a text with accents, three markers, a blur, a crop ----
open_first_tile && pass "a double click on the tile opens the editor on the ${W}×${H} capture" \
  || give_up "the double click opened no editor"
xdotool key a && drag_image 400 400 1200 800
xdotool key r && drag_image 1400 300 2200 900
xdotool key t && click_image 400 1200
sleep 0.3
xdotool type --delay 60 "Café noté à l'été"
xdotool key Return
xdotool key n
for x in 2600 2800 3000; do click_image "$x" 400; done
xdotool key b && drag_image 400 1500 1400 1900
xdotool key c && drag_image 200 200 3400 2000
xdotool key ctrl+s
wait_for '[ "$(record "$id" "r.get(\"rev\", 0)")" = 1 ]' 20 || give_up "Ctrl+S saved nothing"

kinds=$(record "$id" '" ".join(s["t"] for s in r["annotations"]["shapes"])')
[ "$kinds" = "arrow rect text num num num blur" ] \
  && pass "the record holds the document: $kinds" || fail "the record's shapes: $kinds"
text=$(record "$id" 'next(s["text"] for s in r["annotations"]["shapes"] if s["t"] == "text")')
[ "$text" = "Café noté à l'été" ] && pass "the text typed with accents is kept: $text" || fail "the text is « $text »"
numbers=$(record "$id" '" ".join(str(s["n"]) for s in r["annotations"]["shapes"] if s["t"] == "num")')
[ "$numbers" = "1 2 3" ] && pass "the markers are numbered 1 2 3" || fail "the markers are $numbers"
crop_size=$(record "$id" '"%dx%d" % (round(r["annotations"]["crop"]["w"]), round(r["annotations"]["crop"]["h"]))')
[ "$(png_size "$file")" = "$crop_size" ] && [ "$(record "$id" '"%dx%d" % (r["width"], r["height"])')" = "$crop_size" ] \
  && pass "the capture file and the record have the crop's size, $crop_size" \
  || fail "the capture file is $(png_size "$file"), the crop $crop_size"
original=$captures/originals/$id.png
cmp -s "$original" "$work/before.png" \
  && pass "originals/$id.png is the file as it was before the edit, byte for byte" || fail "the kept original differs from the capture"
[ "$(md5sum <"$thumb")" != "$thumb_before" ] && pass "the thumbnail was made again" || fail "the thumbnail did not change"

# ---- reopen, move the rectangle, save again ----
xdotool key Escape
wait_for '! editor_open' 30 || fail_and_show "Escape after the save did not close the editor"
rect_x=$(record "$id" 'next(s["x"] for s in r["annotations"]["shapes"] if s["t"] == "rect")')
open_first_tile && pass "the capture opens again" || give_up "the second double click opened no editor"
xdotool key v
drag_image 1400 600 1600 800
xdotool key ctrl+s
wait_for '[ "$(record "$id" "r[\"rev\"]")" = 2 ]' 20 || give_up "the second Ctrl+S saved nothing"
moved=$(record "$id" 'round(next(s["x"] for s in r["annotations"]["shapes"] if s["t"] == "rect") - '"$rect_x"')')
[ "$moved" -ge 150 ] && [ "$moved" -le 250 ] \
  && pass "the reopened rectangle was moved by $moved px and saved" || fail "the rectangle moved by $moved px"
[ "$(record "$id" 'len(r["annotations"]["shapes"])')" = 7 ] && pass "the reopened document kept its seven shapes" \
  || fail "the document has $(record "$id" 'len(r["annotations"]["shapes"])') shapes"
cmp -s "$original" "$work/before.png" && pass "the kept original is still the first one" || fail "the second save changed the original"

# ---- revert: the side panel's button at its bottom, then « Oui » in its place ----
xdotool mousemove $((gx + gw - panel_w / 2)) $((gy + gh - foot_h - 32)) click 1
sleep 0.5
xdotool mousemove $((gx + gw - panel_w + 56)) $((gy + gh - foot_h - 32)) click 1
if wait_for '[ "$(record "$id" "r[\"rev\"]")" = 3 ]' 20; then
  "$probe" same "$file" "$work/before.png" && pass "after the revert the capture's pixels are the original's" \
    || fail "the reverted capture differs from the original"
  [ "$(record "$id" '"annotations" in r or "original" in r')" = False ] \
    && pass "the record has no annotations and no original any more" || fail "the record still holds annotations"
  [ ! -e "$original" ] && pass "the kept original is gone from originals/" || fail "originals/$id.png is still there"
else
  fail_and_show "« Revenir à l'original » then « Oui » reverted nothing"
fi

if [ "$failures" -gt 0 ]; then
  report_program "${app:-0}" "$work/tilora.err"
  exit 1
fi
echo "all editor checks passed"
