#!/usr/bin/env bash
# One running copy per library, whatever the environment a start comes with: the real program
# started from the desktop session (with a runtime folder), then as a cron job or an ssh shell
# starts it (without one), and a start that cannot reach the running copy.
#   usage: instance_e2e.sh <tilora binary> <fixtures folder>
set -uo pipefail

tilora=$1
fixtures=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(readlink -f "$(dirname "$tilora")/program/tilora")
records() {
  python3 -c 'import json,sys
try: print(len(json.load(open(sys.argv[1]))))
except FileNotFoundError: print(0)' "$captures/index.json"
}
# The copies of the program that run on this user's library.
copies() {
  local dir n=0
  for dir in /proc/[0-9]*; do
    [ "$(readlink "$dir/exe" 2>/dev/null)" = "$program" ] || continue
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "XDG_DATA_HOME=$XDG_DATA_HOME" && n=$((n + 1))
  done
  echo "$n"
}
library_state() { (cd "$captures" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

start_desktop "$fixtures/desktop-3840x2160.png"
use_user first
"$tilora" --hidden >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=("$first")
wait_for "[ -S $XDG_RUNTIME_DIR/ch.tilora.app.sock ]" 30 || { report_program "$first" "$work/first.err"; exit 1; }

# ---- a start without a runtime folder, then one with it: both hand over ----
n=0
for how in "without a runtime folder" "with the runtime folder"; do
  n=$((n + 1))
  if [ "$how" = "without a runtime folder" ]; then
    env -u XDG_RUNTIME_DIR timeout 20 "$tilora" --capture screen 2>"$work/start$n.err"
  else
    timeout 20 "$tilora" --capture screen 2>"$work/start$n.err"
  fi
  code=$?
  [ "$code" -eq 0 ] && pass "a start $how hands over and exits 0" \
    || fail "a start $how exited $code: $(cat "$work/start$n.err")"
  wait_for "[ \$(records) -ge $n ]" 15 || fail "the capture of the start $how was not recorded"
done
[ "$(copies)" -eq 1 ] && pass "one copy runs on the library" || fail "$(copies) copies run on the library"
[ "$(png_count)" -eq 2 ] && [ "$(records)" -eq 2 ] && pass "two captures, two records" \
  || fail "$(png_count) captures on disk, $(records) records"

# ---- a running copy that does not answer: the start says so and leaves the library alone ----
kill -STOP "$first"
before=$(library_state)
env -u XDG_RUNTIME_DIR timeout 30 "$tilora" --capture screen 2>"$work/refused.err"
code=$?
[ "$code" -eq 101 ] && pass "a start that cannot reach the running copy exits 101" \
  || fail "a start that cannot reach the running copy exited $code"
expected="[tilora] erreur au démarrage de Tilora: une copie de Tilora déjà lancée utilise la bibliothèque $captures mais ne répond pas"
[ "$(cat "$work/refused.err")" = "$expected" ] && pass "it says so in French" \
  || fail "it wrote: $(cat "$work/refused.err")"
[ "$(library_state)" = "$before" ] && pass "the library is left as it was" || fail "the refused start changed the library"
[ "$(copies)" -eq 1 ] && pass "the refused start did not stay" || fail "$(copies) copies run on the library"
kill -CONT "$first"

# ---- once it answers again, it serves the next start, not the refused one ----
env -u XDG_RUNTIME_DIR timeout 20 "$tilora" --capture screen
code=$?
[ "$code" -eq 0 ] || fail "the start after the copy came back exited $code"
wait_for '[ $(records) -ge 3 ]' 15 || fail "the capture after the copy came back was not recorded"
timeout 20 "$tilora" --capture quit
expect_quit "$first" 15
[ "$(png_count)" -eq 3 ] && [ "$(records)" -eq 3 ] && pass "three captures, three records" \
  || fail "$(png_count) captures on disk, $(records) records"

if [ "$failures" -gt 0 ]; then
  echo "the running copy's standard error:" >&2; cat "$work/first.err" >&2
  exit 1
fi
echo "all single-instance checks passed"
