#!/usr/bin/env bash
# The real program, end to end, inside the headless session that scripts/headless.sh starts:
# a window manager, a busy picture on the screen, and HOME/XDG_* in a temporary folder.
#   usage: tilora_e2e.sh <tilora binary> <build folder> <fixtures folder>
set -uo pipefail

tilora=$1
build=$2
fixtures=$3
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

start_desktop "$fixtures/desktop-3840x2160.png"

# ---- a running copy in the tray ----
use_user first
"$tilora" --hidden >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=("$first")
wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 15 || fail "the first copy never listened"
sleep 1  # setup ends after the socket is bound: shortcuts and tray come then

# ---- the command the user runs is what start at login will run ----
# The program ($1 is the `tilora` command) learns where that command lies; the entry is
# written from it (the start-at-login tests check that part).
launcher_seen() { tr '\0' '\n' <"/proc/$1/environ" | sed -n 's/^TILORA_LAUNCHER=//p'; }
check_launcher() {
  local pid=$1 command=$2 program=$3 seen
  seen=$(launcher_seen "$pid")
  [ "$seen" = "$(readlink -f "$command")" ] && pass "$4: the program knows the command $command" \
    || fail "$4: the program names the command '$seen', not $(readlink -f "$command")"
  [ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$program")" ] \
    && pass "$4: the running program is $program" || fail "$4: the running program is $(readlink "/proc/$pid/exe")"
}
check_launcher "$first" "$tilora" "$(dirname "$tilora")/program/tilora" "build tree"

# ---- a second start hands over and ends with 0; the capture lands in the library ----
"$tilora" --capture screen
code=$?
[ "$code" -eq 0 ] && pass "second start exits 0" || fail "second start exited $code"
if wait_for '[ "$(png_count)" -ge 1 ]' 15; then
  png=$(find "$captures" -maxdepth 1 -name '*.png' | head -n1)
  size=$(png_size "$png")
  [ "$size" = "3840x2160" ] && pass "screen capture is 3840x2160" || fail "screen capture is $size"
  thumb="$captures/thumbs/$(basename "$png")"
  wait_for "[ -s '$captures/index.json' ]" 5
  [ -n "$(find "$captures/thumbs" -name '*.png' 2>/dev/null)" ] && pass "thumbnail written" || fail "no thumbnail in $captures/thumbs"
  grep -q '"mode": "screen"' "$captures/index.json" && pass "index records the screen capture" || fail "index.json has no screen record"
else
  fail "no capture after --capture screen"
fi

# ---- the default shortcut Ctrl+Alt+W takes a screen capture ----
sleep 0.5
xdotool key ctrl+alt+w
wait_for '[ "$(png_count)" -ge 2 ]' 15 && pass "Ctrl+Alt+W captured" || fail "Ctrl+Alt+W took no capture"

# ---- a tray entry picked over D-Bus: entry 6 is "Tous les écrans" ----
sleep 0.5
bus=org.kde.StatusNotifierItem-$first-1
if gdbus call --session --dest "$bus" --object-path /StatusNotifierItem/Menu \
     --method com.canonical.dbusmenu.Event -- 6 clicked '<int32 0>' 0 >/dev/null; then
  wait_for '[ "$(png_count)" -ge 3 ]' 15 && wait_for "grep -q '\"mode\": \"all\"' '$captures/index.json'" 5 \
    && pass "tray entry captured all screens" || fail "tray entry took no all-screens capture"
else
  fail "the tray menu is not on the bus as $bus"
fi

# ---- a shortcut another client holds is reported "taken" ----
use_user other
"$tilora" --hidden >"$work/other.out" 2>"$work/other.err" &
other=$!
pids+=("$other")
wait_for "grep -q 'Ctrl+Alt+W (screen)' '$work/other.err'" 15
grep -q '^\[tilora\] raccourci non activé : Ctrl+Alt+W (screen) : ' "$work/other.err" \
  && pass "held shortcut reported on standard error" || fail "no 'taken' line: $(cat "$work/other.err")"
kill "$other" 2>/dev/null; wait "$other" 2>/dev/null

# ---- --capture quit ends the running copy with 0 ----
use_user first
"$tilora" --capture quit
code=$?
[ "$code" -eq 0 ] || fail "the quitting start exited $code"
expect_quit "$first" 10

# ---- an installed copy: bin/tilora hands over to lib/tilora/tilora ----
use_user installed
prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1; then
  TILORA_LAUNCHER=/somewhere/else "$prefix/bin/tilora" --hidden >"$work/installed.out" 2>"$work/installed.err" &
  installed=$!
  pids+=("$installed")
  if wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 30; then
    check_launcher "$installed" "$prefix/bin/tilora" "$prefix/lib/tilora/tilora" "installed"
  else
    fail "the installed copy never listened: $(cat "$work/installed.err")"
  fi
  "$prefix/bin/tilora" --capture quit
  wait_for "! kill -0 $installed 2>/dev/null" 10 || fail "the installed copy did not quit"
else
  fail "cmake --install failed: $(cat "$work/install.out")"
fi

# ---- a library folder that cannot be created: exit 101 ----
use_user broken
mkdir -p "$XDG_DATA_HOME"
echo "not a folder" >"$XDG_DATA_HOME/ch.tilora.app"
timeout 30 "$tilora" --hidden >"$work/broken.out" 2>"$work/broken.err"
code=$?
[ "$code" -eq 101 ] && pass "broken library exits 101" || fail "broken library exited $code: $(cat "$work/broken.err")"
grep -q '^\[tilora\] Failed to setup app: error encountered during setup hook: ' "$work/broken.err" \
  && pass "failed setup names the setup hook" || fail "failed setup wrote: $(cat "$work/broken.err")"

# ---- every line of ours on standard error carries the program's tag ----
untagged=$(cat "$work"/*.err | grep -E '^tilora[: ]' || true)
[ -z "$untagged" ] && pass "diagnostic lines start with [tilora]" || fail "untagged lines: $untagged"

if [ "$failures" -gt 0 ]; then
  echo "first copy's standard error:" >&2; cat "$work/first.err" >&2
  exit 1
fi
echo "all end-to-end checks passed"
