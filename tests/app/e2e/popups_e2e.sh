#!/usr/bin/env bash
# The notification and the helper of the real program as they stand on a desktop, with and
# without a compositing manager (and one that starts and stops while the program runs), and
# the tooltips of the notification and of the gallery's context menu. Checked from outside by
# comparing the screen's pixels with the desktop picture and with earlier grabs.
#   usage: popups_e2e.sh <tilora binary> <screen_probe binary> <fixtures folder>
set -uo pipefail

tilora=$1
probe=$2
fixtures=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

picture=$fixtures/desktop-3840x2160.png
kept=${TMPDIR:-/tmp}/popups_e2e

# ---- helpers ----

toast_window() { xdotool search --onlyvisible --name '^Tilora notification$' 2>/dev/null | head -n1; }
helper_window() { xdotool search --onlyvisible --name '^Tilora helper$' 2>/dev/null | head -n1; }
toast_shown() { [ -n "$(toast_window)" ]; }
helper_shown() { [ -n "$(helper_window)" ]; }

geometry_of() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

grab() { "$probe" grab "$@"; }

# Pixels that differ (beyond a small tolerance) between two pictures of the same size.
differing() { compare -metric AE -fuzz 4% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# How many pixels of the rectangles (WxH+X+Y, relative to the box x y w h) of the grab
# $work/seen.png of that box differ from the desktop picture: what shows through around a
# popup's card must be the desktop itself.
not_desktop() {
  local x=$1 y=$2 w=$3 h=$4 rect total=0 n
  shift 4
  convert "$picture" -crop "${w}x${h}+$x+$y" +repage "$work/want.png"
  for rect in "$@"; do
    convert "$work/seen.png" -crop "$rect" +repage "$work/a.png"
    convert "$work/want.png" -crop "$rect" +repage "$work/b.png"
    n=$(differing "$work/a.png" "$work/b.png")
    total=$((total + ${n%.*}))
  done
  echo "$total"
}

# The 5 px margin around a card inset 6 px in a w x h window, and the corners its rounding
# leaves out.
margin_rects() {
  local w=$1 h=$2
  echo "${w}x5+0+0 ${w}x5+0+$((h - 5)) 5x${h}+0+0 5x${h}+$((w - 5))+0" \
       "3x3+6+6 3x3+$((w - 9))+6 3x3+6+$((h - 9)) 3x3+$((w - 9))+$((h - 9))"
}

# Takes a screen capture with its shortcut (pressed again until setup has grabbed it) and waits
# for the notification, then for its slide-in to end.
capture_and_wait_toast() {
  local attempt
  for attempt in 1 2 3; do
    xdotool key ctrl+alt+w
    if wait_for toast_shown 10; then
      # The card slides in, then the pointer rests on « Copier »: that holds the countdown.
      sleep 0.5
      read -r tx ty tw th <<<"$(geometry_of "$(toast_window)")"
      xdotool mousemove $((tx + 165)) $((ty + 87))
      sleep 0.5
      return 0
    fi
  done
  return 1
}

# Checks the notification's margin and corners against the desktop; $1 says in which state.
check_toast_frame() {
  local tx ty tw th n inside
  read -r tx ty tw th <<<"$(geometry_of "$(toast_window)")"
  grab "$tx" "$ty" "$tw" "$th" "$work/seen.png"
  # shellcheck disable=SC2046
  n=$(not_desktop "$tx" "$ty" "$tw" "$th" $(margin_rects "$tw" "$th"))
  inside=$(not_desktop "$tx" "$ty" "$tw" "$th" "200x60+120+26")
  if [ "$n" -eq 0 ] && [ "$inside" -gt 1000 ]; then
    pass "$1: around the notification card the desktop shows through, no frame, no edge left behind"
  else
    cp "$work/seen.png" "$kept-toast.png"
    fail "$1: $n pixels around the notification card are not the desktop (card: $inside differing pixels; seen: $kept-toast.png)"
  fi
}

check_helper_frame() {
  local hx hy hw hh n rects
  read -r hx hy hw hh <<<"$(geometry_of "$(helper_window)")"
  grab "$hx" "$hy" "$hw" "$hh" "$work/seen.png"
  if [ "$hw" -eq "$hh" ]; then
    # The wheel: a ring in a square window; its corners lie outside the ring.
    rects="30x30+0+0 30x30+$((hw - 30))+0 30x30+0+$((hh - 30)) 30x30+$((hw - 30))+$((hh - 30))"
  else
    rects=$(margin_rects "$hw" "$hh")
  fi
  # shellcheck disable=SC2086
  n=$(not_desktop "$hx" "$hy" "$hw" "$hh" $rects)
  if [ "$n" -eq 0 ]; then
    pass "$1: around the helper ($hw x $hh) the desktop shows through"
  else
    cp "$work/seen.png" "$kept-helper.png"
    fail "$1: $n pixels around the helper ($hw x $hh) are not the desktop (seen: $kept-helper.png)"
  fi
}

open_helper() {
  "$tilora" --helper
  wait_for helper_shown 10 && sleep 0.8
}

# The helper hides on Escape once it has the focus, or when it loses the focus.
close_helper() {
  wait_for '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$(helper_window)" ]' 5
  xdotool key Escape
  wait_for '! helper_shown' 5 || xdotool mousemove 400 400 click 1
  wait_for '! helper_shown' 5
}

start_compositor() {
  xcompmgr >/dev/null 2>&1 &
  compositor=$!
  pids+=("$compositor")
  wait_for 'xprop -root _NET_WM_CM_S0 >/dev/null 2>&1 || xdpyinfo -ext Composite >/dev/null 2>&1' 5
  sleep 1
}

stop_compositor() {
  kill "$compositor" 2>/dev/null
  wait "$compositor" 2>/dev/null
  sleep 1
}

# ---- the desktop and the program, first without a compositor ----
start_desktop "$picture"
use_user ana
xdotool mousemove 400 400
"$tilora" --hidden >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 30 || fail "the program never listened"

if capture_and_wait_toast; then
  check_toast_frame "without a compositor"

  # ---- no tooltip on « Copier »: the card's own title is not the button's ----
  read -r tx ty tw th <<<"$(geometry_of "$(toast_window)")"
  ax=$((tx + tw - 700)) ay=$((ty + th - 400))
  # Pixels around the card that change while the pointer rests at $1 $2 after 0.3 s. The
  # page learns what is under the pointer after the toolkit asked: a second move asks again.
  tooltip_after_rest() {
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousemove $(($1 + 1)) "$2"
    sleep 0.3
    grab "$ax" "$ay" 700 400 "$work/early.png"
    sleep 1.5
    grab "$ax" "$ay" 700 400 "$work/late.png"
    differing "$work/early.png" "$work/late.png"
  }
  n=$(tooltip_after_rest $((tx + 165)) $((ty + 87)))
  if [ "${n%.*}" -eq 0 ]; then
    pass "resting on « Copier » shows no tooltip over the buttons"
  else
    cp "$work/late.png" "$kept-copy-tooltip.png"
    fail "resting on « Copier » changed $n pixels: a tooltip ($kept-copy-tooltip.png)"
  fi
  xdotool mousemove 400 400
  wait_for '! toast_shown' 15 || fail "the notification stayed"
else
  fail "no notification after Ctrl+Alt+W"
fi

open_helper && check_helper_frame "without a compositor" || fail "--helper showed no helper"
close_helper

# ---- a compositor starts while the program runs, then stops ----
if command -v xcompmgr >/dev/null; then
  start_compositor
  if capture_and_wait_toast; then
    check_toast_frame "with a compositor started after the program"
    xdotool mousemove 400 400
    wait_for '! toast_shown' 15
  else
    fail "no notification with the compositor"
  fi
  open_helper && check_helper_frame "with a compositor" || fail "--helper showed no helper"
  close_helper
  stop_compositor
  if capture_and_wait_toast; then
    check_toast_frame "after the compositor stopped"
    xdotool mousemove 400 400
    wait_for '! toast_shown' 15
  else
    fail "no notification after the compositor stopped"
  fi
else
  fail "xcompmgr is not installed (scripts/install-deps.sh)"
fi

# ---- no tooltip over the gallery's context menu ----
"$tilora" --gallery
if wait_for '[ -n "$(gallery_window)" ]' 20; then
  sleep 1.5
  gallery=$(gallery_window)
  read -r gx gy gw gh < <(xwininfo -id "$gallery" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                           /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}')
  # Resting on the first tile's picture (which shows its title), then a right-click without
  # moving: the menu opens under a pointer that rests on the tile's edge.
  px=$((gx + 300)) py=$((gy + 160))
  xdotool mousemove "$px" "$py"
  sleep 0.1
  xdotool mousemove $((px + 1)) "$py"
  sleep 0.3
  sleep 1.5
  xdotool click 3
  sleep 0.3
  grab "$gx" "$gy" "$gw" "$gh" "$work/menu-early.png"
  sleep 1.5
  grab "$gx" "$gy" "$gw" "$gh" "$work/menu-late.png"
  n=$(differing "$work/menu-early.png" "$work/menu-late.png")
  if [ "${n%.*}" -eq 0 ]; then
    pass "resting after a right-click on a tile shows no tooltip over the menu"
  else
    cp "$work/menu-late.png" "$kept-menu.png"
    fail "$n pixels changed while resting on the open menu: a tooltip ($kept-menu.png)"
  fi
  xdotool key Escape
else
  fail "the gallery did not show"
fi

# ---- the wheel, without a compositor: another user whose settings ask for it ----
kill "$app"
wait "$app" 2>/dev/null
use_user bea
mkdir -p "$XDG_CONFIG_HOME/ch.tilora.app"
echo '{"helperStyle": "wheel"}' >"$XDG_CONFIG_HOME/ch.tilora.app/settings.json"
"$tilora" --hidden >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 30 || fail "the program never listened"
if open_helper; then
  read -r _ _ hw hh <<<"$(geometry_of "$(helper_window)")"
  [ "$hw" -eq "$hh" ] || fail "the helper is not the wheel: $hw x $hh"
  check_helper_frame "the wheel without a compositor"
else
  fail "--helper showed no wheel"
fi
close_helper

if [ "$failures" -gt 0 ]; then
  report_program "${app:-0}" "$work/tilora.err"
  exit 1
fi
echo "all popup checks passed"
