#!/usr/bin/env bash
# The gallery window of the real program, driven with the pointer and the keyboard inside the
# headless session that scripts/headless.sh starts, and checked from outside: what the screen
# shows (pixels), what its page holds (read from its DOM through the program's test bridge), the
# clipboard, the library's files, and what a GTK window receives when a tile is dropped onto it.
#   usage: gallery_e2e.sh <tilora binary> <drop target binary> <screen_probe binary> <fixtures folder>
set -uo pipefail

tilora=$1
drop_target=$2
probe=$3
fixtures=$4
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# ---- helpers ----


# "x y width height" of a window's inside, in root coordinates (the frame left out).
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                           /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}

# What the page shows, read from its DOM: the header's totals and the footer's text.
header_text() { page_value main 'document.querySelector(".brand .sum")?.textContent ?? null'; }
# Whether the header's totals read "$1 capture(s) · <size>".
header_counts() {
  local noun=capture
  [ "$1" -gt 1 ] && noun=captures
  [[ $(header_text 2>/dev/null) =~ ^\"$1\ $noun\ ·\ [0-9]+(,[0-9])?\ (ko|Mo)\"$ ]]
}
footer_text() { page_value main 'document.querySelector("footer.act")?.textContent ?? null'; }
# The box (left top right bottom) of the pixels of a rectangle that differ from its top-left
# pixel, from one grab.
box_of() { "$probe" watch "$@" 1 | head -n1 | cut -d' ' -f2-5; }

record_ids() {
  python3 -c 'import json,sys
try: print(" ".join(r["id"] for r in json.load(open(sys.argv[1]))))
except FileNotFoundError: pass' "$captures/index.json"
}
record_count() { set -- $(record_ids); echo $#; }
path_of() {
  python3 -c 'import json,sys; print(next(r["path"] for r in json.load(open(sys.argv[1])) if r["id"] == sys.argv[2]))' \
    "$captures/index.json" "$1"
}

# Takes a capture of the screen with the default shortcut and waits for its record. Until
# setup has grabbed the shortcut a press goes nowhere, so it is pressed again.
capture_by_shortcut() {
  local before attempt
  before=$(record_count)
  for attempt in 1 2 3; do
    xdotool key ctrl+alt+w
    wait_for '[ "$(record_count)" -gt $before ]' 15 && return 0
  done
  return 1
}

# The tile at place $1 (0 first) of the first row, from the page: its box, and the centre of
# its image box, in root coordinates.
tile_box() { box_on_screen ".group .tile" "$1"; }
tile_centre() { centre_on_screen ".group .tile .im" "$1"; }

# Clicks a tile and waits until the window has the focus that the keys pressed next need:
# the window manager gives it on the click, after the click.
click_tile() {
  xdotool mousemove $(tile_centre "$1") click 1
  wait_for '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$gallery" ]' 10 || fail "the click left the gallery without the focus"
}
# Whether the footer shows a word.
footer_shows() { [[ $(footer_text 2>/dev/null) == *"$1"* ]]; }

# The URI a file manager would send for a file: file:// and the percent-encoded path.
file_uri() { python3 -c 'import sys, urllib.parse; print("file://" + urllib.parse.quote(sys.argv[1]))' "$1"; }

# A failure about what the gallery shows keeps a picture of it (and of the tile's grabs) for
# the reader, outside the scratch folder.
kept=${TMPDIR:-/tmp}/gallery_e2e

# ---- the desktop and the program with its gallery shown ----
start_desktop "$fixtures/desktop-3840x2160.png"
# The folder's name has a space and an accent, so the dropped address must be percent-encoded.
use_user "zoé b"
xdotool mousemove 100 100  # off the gallery: a hovered tile draws another border
"$tilora" --gallery >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 30 || fail "the program never listened"
wait_for '[ -n "$(gallery_window)" ]' 30 || give_up "the gallery window never showed"
gallery=$(gallery_window)
read -r gx gy gw gh <<<"$(client_geometry "$gallery")"

wait_for '[ "$(header_text 2>/dev/null)" = "\"0 capture · 0 ko\"" ]' 60 \
  && pass "the gallery opens on an empty library: « 0 capture · 0 ko »" \
  || fail_and_show "the header does not read '0 capture · 0 ko': $(header_text)"

# ---- a first capture by shortcut becomes the first tile, with its thumbnail ----
capture_by_shortcut || give_up "Ctrl+Alt+W took no capture"
first_id=$(record_ids)
wait_for 'header_counts 1' 20 \
  && pass "the header counts the capture taken by Ctrl+Alt+W" \
  || fail_and_show "the header does not count one capture: $(header_text)"
# The day heading above the tiles, and the tile under it.
heading_text() { page_value main 'document.querySelector(".group .day")?.textContent ?? null'; }
wait_for '[ "$(heading_text 2>/dev/null)" = "\"Aujourd'"'"'hui\"" ]' 20 \
  && pass "the tile stands under the heading « Aujourd'hui »" \
  || fail_and_show "the day heading reads $(heading_text)"
wait_for 'tile_box 0 >/dev/null' 20 || give_up "the page shows no first tile"
read -r _ _ col_w tile_h <<<"$(tile_box 0)"
read -r _ _ _ img_h <<<"$(box_on_screen ".group .tile .im")"
# The thumbnail of a busy screen fills the image box with detail; an image that did not load
# leaves it one colour.
read -r ix iy <<<"$(tile_centre 0)"
wait_for '[ "$(box_of $((ix - col_w / 3)) $((iy - img_h / 3)) $((col_w * 2 / 3)) $((img_h * 2 / 3)))" != "0 0 0 0" ]' 30 \
  && pass "the first tile shows the capture's thumbnail" \
  || fail_and_show "the first tile's image box stays empty"

# ---- a second capture pops in as the new first tile ----
# Another picture on the screen, so that the two captures differ.
xsetroot -solid '#2f6f8f'
# The first tile's box and a margin of 6 px, grabbed again and again from before the press:
# while the tile pops (a 0.6 s scale from 0.85) its outline lies inside the outline it ends
# with; the outline it starts with is the previous capture's tile, at the same place.
read -r tile_x tile_y _ _ <<<"$(tile_box 0)"
wx=$((tile_x - 6)) wy=$((tile_y - 6)) ww=$((col_w + 12)) wh=$((tile_h + 12))
# The watch ends once the page holds two tiles, the new one has popped in, and the grabs have
# stayed the same for 1.5 s since the screen changed.
"$probe" watch "$wx" "$wy" "$ww" "$wh" 240000 >"$work/watch.txt" &
watcher=$!
pids+=("$watcher")
wait_for "[ -s '$work/watch.txt' ]" 20
still_for() { awk 'NR == 1 { first = $6 } { t[NR] = $1; hash[NR] = $6 } END {
  changed = 0; for (i = 1; i <= NR; i++) if (hash[i] != first) changed = 1
  s = 0; for (i = NR; i > 0 && hash[i] == hash[NR]; i--) s = t[NR] - t[i]
  print changed ? s : 0 }' "$work/watch.txt"; }
capture_by_shortcut || give_up "the second Ctrl+Alt+W took no capture"
# The page: two tiles, the new one's pop over.
# Whether the page gave the new tile its pop is noted on the way: on a loaded machine the
# animation's frames may never reach the screen.
popped_in() {
  page_is main '(() => { const t = document.querySelector(".group .tile");
    return !!t && t.matches(".fresh") && getComputedStyle(t).animationName === "tile-pop" })()' true \
    && touch "$work/fresh"
  page_is main '(() => { const t = document.querySelectorAll(".group .tile");
    return t.length === 2 && t[0].getAnimations({ subtree: true }).length === 0 })()' true
}
wait_for 'popped_in && [ "$(still_for)" -ge 1500 ]' 120 \
  || fail "the first tile's place never settled after the second capture"
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
second_id=$(record_ids | tr ' ' '\n' | grep -vx "$first_id")
wait_for 'header_counts 2' 20 \
  && pass "the header counts both captures" \
  || fail_and_show "the header does not count two captures: $(header_text)"
# Per grab: its time, its box, its pixels' hash. A box that touches the edges is the desktop
# showing through while the gallery is hidden for the capture.
read -r before final popped inset settled < <(awk -v W="$ww" -v H="$wh" '
  NR == 1 { before = $2 "," $3 "," $4 "," $5 }
  { t[NR] = $1; l[NR] = $2; u[NR] = $3; r[NR] = $4; b[NR] = $5; hash[NR] = $6 }
  END {
    final = l[NR] "," u[NR] "," r[NR] "," b[NR]
    popped = 0; inset = 0
    for (i = 1; i <= NR; i++) {
      if (r[i] == 0 || l[i] == 0 || u[i] == 0 || r[i] == W || b[i] == H) continue
      d = l[i] - l[NR]
      if (u[i] - u[NR] < d) d = u[i] - u[NR]
      if (r[NR] - r[i] < d) d = r[NR] - r[i]
      if (b[NR] - b[i] < d) d = b[NR] - b[i]
      if (d >= 2) popped++
      if (d > inset) inset = d
    }
    settled = 0
    for (i = NR; i > 0 && hash[i] == hash[NR]; i--) settled = t[NR] - t[i]
    print before, final, popped, inset, settled
  }' "$work/watch.txt")
if [ "$final" = "$before" ] && [[ $final != 0,* ]]; then
  if [ "$popped" -ge 1 ]; then
    pass "the new tile pops in: $popped grabs show it scaled down (up to $inset px inside its outline)"
  elif [ -e "$work/fresh" ]; then
    pass "the new tile pops in: the page runs its pop (no grab caught a frame of it on this busy machine)"
  else
    cp "$work/watch.txt" "$kept-grabs.txt"
    fail "the new tile did not pop: the page gave it no pop and no grab shows it smaller than its outline $final (grabs: $kept-grabs.txt)"
  fi
  [ "$settled" -ge 800 ] && pass "the tile then stays still (unchanged for the last $settled ms)" \
    || fail "the tile was still changing at the end of the watch (still for $settled ms)"
else
  fail_and_show "the first tile's outline moved from $before to $final: the layout is not the expected one"
fi

# ---- Ctrl+C on the second tile puts the first capture's PNG on the clipboard ----
first_png=$(path_of "$first_id")
second_png=$(path_of "$second_id")
if xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1; then
  fail "the clipboard is not empty before the copy"
fi
click_tile 1
wait_for 'footer_shows Copier' 10 || fail_and_show "a click on a tile shows no action bar"
xdotool key ctrl+c
if wait_for "xclip -selection clipboard -o -t image/png >'$work/clip.png' 2>/dev/null" 30; then
  if cmp -s "$work/clip.png" "$first_png"; then
    pass "Ctrl+C puts the selected capture's PNG on the clipboard, byte for byte"
  elif "$probe" same "$work/clip.png" "$first_png" 2>"$work/same.err"; then
    pass "Ctrl+C puts the selected capture's pixels on the clipboard"
  else
    fail "the clipboard's PNG is not the selected capture: $(cat "$work/same.err")"
  fi
else
  fail_and_show "no PNG on the clipboard after Ctrl+C on a selected tile"
fi

# ---- Delete, then "Oui, supprimer", removes the first tile's files ----
second_thumb=$captures/thumbs/$second_id.png
[ -f "$second_png" ] && [ -f "$second_thumb" ] || fail "the second capture's files are not where the index says"
click_tile 0
xdotool key Delete
if wait_for 'page_is main "document.querySelector(\"footer.act b\")?.textContent" "\"Supprimer 1 capture ? Les fichiers seront effacés.\""' 20; then
  pass "Delete asks « Supprimer 1 capture ? Les fichiers seront effacés. »"
  if read -r yx yy < <(centre_on_screen "footer.act button.danger"); then
    xdotool mousemove "$yx" "$yy" click 1
    wait_for "[ ! -e '$second_png' ] && [ ! -e '$second_thumb' ]" 10 \
      && pass "« Oui, supprimer » removes the capture and its thumbnail from disk" \
      || fail "the deleted capture's files are still on disk"
    wait_for '[ "$(record_ids)" = "$first_id" ]' 10 \
      && pass "the index lists only the other capture" || fail "the index lists: $(record_ids)"
    [ -f "$first_png" ] && pass "the other capture is kept" || fail "the other capture's file is gone"
    wait_for 'header_counts 1' 20 \
      && pass "the gallery counts one capture again" || fail_and_show "the header reads $(header_text)"
  else
    fail_and_show "no « Oui, supprimer » in the footer"
  fi
else
  fail_and_show "Delete asked nothing: the footer reads $(footer_text)"
fi

# ---- a tile dragged onto another application's window gives it the file's address ----
"$drop_target" 200 200 400 300 30000 >"$work/drop.out" 2>"$work/drop.err" &
dropper=$!
pids+=("$dropper")
if wait_for "grep -q '^ready ' '$work/drop.err'" 15; then
  read -r _ dx dy dw dh <"$work/drop.err"
  read -r sx sy <<<"$(tile_centre 0)"
  # The web view starts a drag only after the pointer has moved a little with the button held.
  xdotool mousemove "$sx" "$sy" mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((sx - 4 * step)) $((sy - 4 * step))
    sleep 0.05
  done
  tx=$((dx + dw / 2)) ty=$((dy + dh / 2))
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((sx - 24 + (tx - sx + 24) * step / 8)) $((sy - 24 + (ty - sy + 24) * step / 8))
    sleep 0.05
  done
  xdotool mousemove $((tx + 2)) $((ty + 2))
  sleep 0.2
  xdotool mouseup 1
  if wait_for "! kill -0 $dropper 2>/dev/null" 15; then
    wait "$dropper"
    code=$?
    want=$(file_uri "$first_png")
    got=$(cat "$work/drop.out")
    [ "$code" -eq 0 ] && [ "$got" = "$want" ] \
      && pass "the drop target received $got" \
      || fail "the drop target exited $code with '$got', expected '$want'"
  else
    fail_and_show "nothing was dropped on the drop target"
  fi
else
  fail "the drop target did not come up: $(cat "$work/drop.err")"
fi

# ---- a library of 10,000 captures: the header holds one row at the default size ----
"$tilora" --capture quit
wait_for "! kill -0 $app 2>/dev/null" 20 || give_up "the program did not quit"
use_user "bibliothèque"
# 3381,6 Mo in all, and four-digit counts on every chip: 1250 hidden, 1251 pinned, 1250 locked.
# Every file is a link to one picture of the desktop.
"$probe" grab 0 0 400 225 "$work/picture.png" || give_up "no picture for the library"
python3 - "$captures" "$HOME/Pictures/Tilora" "$work/picture.png" <<'EOF_PY'
import datetime, json, os, sys
root, folder, png = sys.argv[1:]
os.makedirs(os.path.join(root, "thumbs"))
os.makedirs(folder)
now = datetime.datetime.now().astimezone()
records = []
for i in range(10000):
    t = now - datetime.timedelta(hours=i, minutes=10)
    name = t.strftime("tilora-%Y-%m-%d_%H-%M-%S.png")
    path, thumb = os.path.join(folder, name), os.path.join(root, "thumbs", name)
    os.link(png, path)
    os.link(png, thumb)
    hidden = i % 8 == 5
    records.append({"id": "%05d" % i, "path": path, "thumb": thumb, "created": t.isoformat(timespec="seconds"),
                    "width": 1920, "height": 1080, "mode": "zone", "pinned": not hidden and i % 7 == 3,
                    "locked": not hidden and i % 6 == 1, "hidden": hidden, "bytes": 338160, "rev": 0})
json.dump(records, open(os.path.join(root, "index.json"), "w"), indent=2)
EOF_PY
"$tilora" --gallery >"$work/tilora.out" 2>"$work/tilora.err" &
app=$!
pids+=("$app")
wait_for '[ -n "$(gallery_window)" ]' 30 || give_up "the gallery window never showed"
gallery=$(gallery_window)
wait_for '[ "$(header_text 2>/dev/null)" = "\"10000 captures · 3381,6 Mo\"" ]' 60 \
  || give_up "the header does not read '10000 captures · 3381,6 Mo': $(header_text)"
# The header's five parts, from the page: "free" is what the row leaves once they and their
# gaps are placed, "rows" 1 when they all stand beside the name, "out" those that leave the
# header's inside.
header_fit='(() => { const h = document.querySelector(".tools"); const s = getComputedStyle(h); const o = h.getBoundingClientRect();
  const inside = { left: o.left + parseFloat(s.paddingLeft), right: o.right - parseFloat(s.paddingRight) };
  const parts = [".brand", ".chips", ".kind", ".ghost", ".primary"].map((c) => h.querySelector(c).getBoundingClientRect());
  const gaps = 3 * parseFloat(s.columnGap) + (parts[4].left - parts[3].right);
  const free = inside.right - inside.left - gaps - parts.reduce((sum, p) => sum + p.width, 0);
  const rows = parts.every((p) => p.top < parts[0].bottom && parts[0].top < p.bottom) ? 1 : 2;
  return { width: innerWidth, rows, free: Math.floor(free),
           out: parts.filter((p) => p.left < inside.left - 0.5 || p.right > inside.right + 0.5).length }; })()'
read -r gx gy gw gh <<<"$(client_geometry "$gallery")"
fit=$(page_value main "$header_fit")
[[ $fit =~ \"width\":1100,\"rows\":1,\"free\":([0-9]+),\"out\":0 ]] && [ "${BASH_REMATCH[1]}" -ge 24 ] \
  && pass "at 1100 px the header holds one row with ${BASH_REMATCH[1]} px to spare" \
  || fail_and_show "the header at the default size: $fit"
xdotool windowsize "$gallery" 640 420
wait_for 'page_is main innerWidth 640' 20 || fail "the window did not shrink to 640 px"
read -r gx gy gw gh <<<"$(client_geometry "$gallery")"
fit=$(page_value main "$header_fit")
[[ $fit == *'"out":0}' ]] && pass "at 640 × 420 every part of the header lies inside it" \
  || fail_and_show "the header at the minimum size: $fit"

if [ "$failures" -gt 0 ]; then
  report_program "${app:-0}" "$work/tilora.err"
  exit 1
fi
echo "all gallery checks passed"
