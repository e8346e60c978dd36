# Helpers shared by the end-to-end scripts, sourced by them: a scratch folder removed at exit,
# one pass/fail line per check, fresh users, polling, and the library's files.
# Needs bash, run inside the headless session that scripts/headless.sh starts.

work=$(mktemp -d)
pids=()
# The program built with the tests answers questions about its pages on this socket.
export TILORA_TEST_BRIDGE=$work/test-bridge.sock
failures=0

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# A fresh user: its own folders and its own single-instance socket.
use_user() {
  local home=$work/$1
  mkdir -p "$home/run" && chmod 700 "$home/run"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
  export XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
  captures=$XDG_DATA_HOME/ch.tilora.app/captures
}

# Waits up to $2 seconds for the command $1 to succeed, trying every WAIT_STEP seconds
# (benchmarks poll faster than the tests need to).
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep "${WAIT_STEP:-0.1}"
  done
}

# Waits up to $2 seconds for the running copy (pid $1, a child of this shell) to end, and
# checks that it exited with 0.
expect_quit() {
  if wait_for "! kill -0 $1 2>/dev/null" "$2"; then
    wait "$1"
    local code=$?
    [ "$code" -eq 0 ] && pass "the running copy quit with 0" || fail "the running copy exited $code"
  else
    fail "the running copy did not quit"
  fi
}

# The value of the JavaScript expression $2 in the page of window $1 ("main", "helper"...), as
# JSON, read from the page itself through the program's test bridge; fails with the reason on
# stderr when the bridge or the page cannot answer.
page_value() {
  python3 - "$TILORA_TEST_BRIDGE" "$1" "$2" <<'EOF_PY'
import socket, sys
path, label, expression = sys.argv[1:]
try:
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(20)
        s.connect(path)
        s.sendall((label + " " + expression.replace("\n", " ") + "\n").encode())
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
except OSError as error:
    print("the test bridge: %s" % error, file=sys.stderr)
    sys.exit(1)
reply = reply.decode().rstrip("\n")
if reply.startswith("error: "):
    print(reply, file=sys.stderr)
    sys.exit(1)
print(reply)
EOF_PY
}

# The gallery window: the largest visible window titled "Tilora" that is at least the gallery's
# smallest size (640 × 420). Smaller windows may carry the same title (a tooltip, a popup), and
# the first one xdotool lists is not always the gallery.
gallery_window() {
  local id size best='' best_area=0 w h
  for id in $(xdotool search --onlyvisible --name '^Tilora$' 2>/dev/null); do
    size=$(xwininfo -id "$id" 2>/dev/null | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w + 0, h + 0}')
    read -r w h <<<"$size"
    [ "${w:-0}" -ge 640 ] && [ "${h:-0}" -ge 420 ] && [ $((w * h)) -gt "$best_area" ] || continue
    best=$id best_area=$((w * h))
  done
  [ -n "$best" ] && echo "$best"
}

# Whether the page of window $1 gives the JSON value $3 for the expression $2.
page_is() { [ "$(page_value "$1" "$2" 2>/dev/null)" = "$3" ]; }

# The box of the element that matches the selector $1 in the gallery's page (the $2-th, 0
# first, when given; among those whose text holds $3, when given), as "left top width height"
# in root coordinates, from the window's inside at gx gy (the page fills it, at scale 1);
# fails when there is none or it has no size.
box_on_screen() {
  local box l t w h
  box=$(page_value main "(() => { const e = [...document.querySelectorAll('$1')].filter((e) => e.textContent.includes('${3:-}'))[${2:-0}]; if (!e) return null;
    const r = e.getBoundingClientRect(); return r.width && r.height ? [r.left, r.top, r.width, r.height].map(Math.round).join(' ') : null })()" 2>/dev/null) || return 1
  [ "$box" != null ] || return 1
  read -r l t w h <<<"${box//\"/}"
  echo "$((gx + l)) $((gy + t)) $w $h"
}
# The centre of that box.
centre_on_screen() {
  local l t w h
  read -r l t w h <<<"$(box_on_screen "$@")" || return 1
  [ -n "$h" ] && echo "$((l + w / 2)) $((t + h / 2))"
}

# Clicks the centre of that box.
click_on_page() {
  local x y
  read -r x y < <(centre_on_screen "$@") || return 1
  [ -n "$y" ] || return 1
  xdotool mousemove "$x" "$y" click 1
}

# The window manager, then the desktop picture on the root window, pixel for pixel at (0, 0)
# when it has the screen's size. Arguments after the picture go to openbox.
start_desktop() {
  local picture=$1
  shift
  openbox "$@" >/dev/null 2>&1 &
  pids+=($!)
  feh --no-xinerama --bg-center "$picture" || fail "feh could not set the background"
}

png_count() { find "$captures" -maxdepth 1 -name '*.png' 2>/dev/null | wc -l; }

# Width and height of a PNG from its header.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"; }

# Every process below $1 (WebKit's web and network processes are children of the UI process).
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# After a failure: whether the program under test still runs, and what it wrote on stderr
# (a program killed from outside writes nothing, and its checks fail all at once).
report_program() {
  local pid=$1 errors=$2
  if kill -0 "$pid" 2>/dev/null; then echo "the program (pid $pid) still runs" >&2
  else echo "the program (pid $pid) is gone" >&2; fi
  echo "the program's standard error:" >&2; cat "$errors" >&2
}

# A failure about what a window shows. A script that sets `kept` (a path prefix outside the
# scratch folder) and the window's area (`gx gy gw gh`) also gets a grab of that area, taken
# with its `$probe`, for the reader.
fail_and_show() {
  fail "$1"
  [ -n "${kept:-}" ] && [ -n "${gw:-}" ] || return 0
  "$probe" grab "$gx" "$gy" "$gw" "$gh" "$kept-seen.png" 2>/dev/null && echo "  (the window as it was: $kept-seen.png)" >&2
}

# A failure after which the checks cannot go on: what the program wrote, then the end.
give_up() {
  fail_and_show "$1"
  report_program "${app:-0}" "$work/tilora.err"
  exit 1
}

# Whether a popup's card is drawn whole over a desktop of one solid colour ($6, e.g. "#c03030"):
# the window x y w h at scale $5 holds a card inset 6 logical px, and each quarter of that card
# must show a good part of something else than the desktop's colour (a shape cut from a part of
# the page leaves whole quarters of bare desktop; a card's own picture of the desktop may take
# most of a quarter). Grabs with $probe into $work/whole.png; prints the
# share of card pixels in each quarter, in per cent.
card_quarters() {
  local x=$1 y=$2 w=$3 h=$4 s=$5 colour=$6 inset qw qh qx qy
  "$probe" grab "$x" "$y" "$w" "$h" "$work/whole.png" || return 1
  inset=$((12 * s))
  qw=$(((w - 2 * inset) / 2)) qh=$(((h - 2 * inset) / 2))
  for qy in $inset $((inset + qh)); do
    for qx in $inset $((inset + qw)); do
      convert "$work/whole.png" -crop "${qw}x${qh}+$qx+$qy" +repage -fuzz 4% -fill black -opaque "$colour" \
        -fill white +opaque black -format '%[fx:int(100*mean)] ' info:
    done
  done
  echo
}
card_whole() {
  local share
  for share in $(card_quarters "$@"); do [ "$share" -ge 15 ] || return 1; done
}
