#!/usr/bin/env bash
# The gallery's page in the real program, as a user meets it: the settings panel and the editor
# asked for at the very first start, and tooltips that must not outlive their view nor follow a
# lasso. Checked from outside through the toolkit's tooltip windows (whether one is mapped, and
# its size), never by reading the screen.
#   usage: tooltips_e2e.sh <tilora binary> <fixtures folder>
set -uo pipefail

tilora=$1
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# ---- helpers ----


# The tooltip windows the program has mapped, one "WIDTHxHEIGHT+X+Y" each.
tooltips() {
  local w
  for w in $(xdotool search --onlyvisible --class '^tilora' 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP \
      && xwininfo -id "$w" | awk '/-geometry/ {print $2}'
  done
}
no_tooltip() { [ -z "$(tooltips)" ]; }

read_gallery() {
  gallery=$(gallery_window)
  read -r gx gy < <(xwininfo -id "$gallery" | awk '/Absolute upper-left X/ {x = $4}
                                                   /Absolute upper-left Y/ {y = $4} END {print x, y}')
}

# The pointer comes to rest at $1 $2 (window coordinates): the toolkit asks for a tooltip
# after a move and a rest.
rest_at() {
  xdotool mousemove $((gx + $1 - 1)) $((gy + $2))
  sleep 0.1
  xdotool mousemove $((gx + $1)) $((gy + $2))
}
# Rests at $1 $2 until a tooltip shows (moving by a pixel now and then, since the page may
# not be drawn yet), for up to $3 seconds.
tooltip_at() {
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    rest_at "$1" "$2"
    wait_for '[ -n "$(tooltips)" ]' 2 && return 0
  done
  return 1
}
# For $1 tenths of a second, no tooltip ever shows (checked at each).
never_tooltip_for() {
  local n
  for ((n = 0; n < $1; n++)); do
    no_tooltip || return 1
    sleep 0.1
  done
}

record_count() {
  python3 -c 'import json,sys
try: print(len(json.load(open(sys.argv[1]))))
except FileNotFoundError: print(0)' "$captures/index.json"
}

# The back button of the settings panel and of the editor ("Retour à la galerie (Échap)") lies
# at the window's top left, where the gallery shows its untitled name: a tooltip there tells
# that the panel or the editor is open.
back_x=32 back_y=27
# The first tile's picture, and empty grid space to the right of the first row (two tiles).
tile_x=300 tile_y=160
empty_x=900 empty_y=180

# ---- the settings panel asked for at the very first start ----
use_user ana
openbox >/dev/null 2>&1 &
pids+=($!)
"$tilora" --settings >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for '[ -n "$(gallery_window)" ]' 60 || give_up "tilora --settings as the first start showed no window"
read_gallery
if tooltip_at $back_x $back_y 30; then
  pass "tilora --settings as the first start opens the settings panel"
else
  fail "tilora --settings as the first start shows the gallery without the panel"
fi

# Going back with Escape: the back button's tooltip goes with the panel, also after a move.
xdotool key Escape
xdotool mousemove $((gx + back_x + 2)) $((gy + back_y + 2))
if wait_for no_tooltip 5 && never_tooltip_for 15; then
  pass "no tooltip outlives the settings panel"
else
  fail "a tooltip stays after leaving the settings panel: $(tooltips)"
fi

# ---- two captures for the tiles ----
for n in 1 2; do
  "$tilora" --capture screen
  wait_for '[ "$(record_count)" -ge '"$n"' ]' 30 || give_up "capture $n was not saved"
done
"$tilora" --gallery
wait_for '[ -n "$(gallery_window)" ]' 20 || give_up "the gallery did not show again"
read_gallery
tooltip_at $tile_x $tile_y 30 || give_up "the first tile shows no tooltip"

# ---- a lasso sweeping over the tiles shows no tooltip ----
xdotool mousemove $((gx + 1000)) $((gy + 600))
wait_for no_tooltip 5
xdotool mousemove $((gx + empty_x)) $((gy + empty_y)) mousedown 1
for step in $(seq 1 12); do
  xdotool mousemove $((gx + empty_x - step * (empty_x - tile_x) / 12)) $((gy + empty_y - step * (empty_y - tile_y) / 12))
  sleep 0.05
done
rest_at $tile_x $tile_y
if never_tooltip_for 25; then
  pass "a lasso over the tiles shows no tooltip"
else
  fail "a tooltip shows during a lasso: $(tooltips)"
fi
xdotool mouseup 1
xdotool key Escape

# ---- the tile's tooltip, then the editor asked for from the command line ----
tooltip_at $tile_x $tile_y 30 || give_up "the first tile shows no tooltip"
"$tilora" --annotate last
if wait_for no_tooltip 10; then
  pass "the tile's tooltip does not stay over the editor"
else
  fail "the tile's tooltip stays over the editor: $(tooltips)"
fi
if tooltip_at $back_x $back_y 20; then
  pass "tilora --annotate last opens the editor"
else
  fail "tilora --annotate last shows no editor"
fi
xdotool key Escape
xdotool mousemove $((gx + back_x + 2)) $((gy + back_y + 2))
if wait_for no_tooltip 5 && never_tooltip_for 15; then
  pass "no tooltip outlives the editor"
else
  fail "a tooltip stays after leaving the editor: $(tooltips)"
fi

# ---- the tile's context menu: no tooltip stays over it ----
# (Right after the press the toolkit may flash the title it was last given, until the web
# process has looked under the moved pointer: on a busy machine that takes a moment.)
tooltip_at $tile_x $tile_y 30 || give_up "the first tile shows no tooltip"
xdotool click 3
xdotool mousemove $((gx + tile_x + 2)) $((gy + tile_y + 2))
if wait_for no_tooltip 5 && never_tooltip_for 20; then
  pass "no tooltip over the tile's context menu"
else
  fail "a tooltip covers the tile's context menu: $(tooltips)"
fi
xdotool key Escape

# ---- the editor asked for at the very first start ----
kill "$app"
wait "$app" 2>/dev/null
"$tilora" --annotate last >>"$work/tilora.out" 2>>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for '[ -n "$(gallery_window)" ]' 60 || give_up "tilora --annotate last as the first start showed no window"
read_gallery
if tooltip_at $back_x $back_y 30; then
  pass "tilora --annotate last as the first start opens the editor"
else
  fail "tilora --annotate last as the first start shows the gallery without the editor"
fi

if [ "$failures" -gt 0 ]; then
  report_program "${app:-0}" "$work/tilora.err"
  exit 1
fi
echo "all tooltip and first-start checks passed"
