#!/usr/bin/env bash
# Region selection as a user meets it: from the request (Tilora's zone shortcut, or the
# command another tool binds to a key) to the first screen image showing the dimmed overlay,
# for Tilora, `flameshot gui` and `ksnip -r`, one after the other on the same screen, in a
# headless session per screen size (Xvfb, openbox, the busy desktop picture on the root).
#   usage: bench/overlay_latency.sh [tilora binary] [runs] [WIDTHxHEIGHT ...]
#   defaults: build/src/app/tilora, 10 runs, 1920x1080 and 3840x2160
#   OVERLAY_TOOLS="tilora" times Tilora alone (default: "tilora flameshot ksnip")
#   OVERLAY_PAIRS=1 times Tilora and `flameshot gui` alternately, one request of each per pair,
#                  both programs running throughout, and prints (Tilora − 200 ms) / flameshot
#                  per pair: the goal's ratio, with both tools meeting the same moments of load
# The probe (bench_overlay_latency, built next to the program) watches the root window; see
# bench/overlay_latency_probe.cpp for what counts as "on screen". What is timed:
#   tilora         ctrl+alt+s sent through XTest to a running `tilora --hidden` (fresh user);
#                  includes the 200 ms pause the program takes before its grab, by design
#   flameshot gui  the command started by the probe, its daemon already running and warmed
#                  by two untimed requests (a key binding would run the same command)
#   ksnip -r       the command started by the probe, twice: with a running ksnip (the new
#                  process hands the request over and exits), and with none (a cold start)
# Not part of ctest: it takes a few minutes and its figures depend on the machine's load.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
tilora=$(realpath -m "${1:-$root/build/src/app/tilora}")
runs=${2:-10}
shift $(( $# < 2 ? $# : 2 ))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1920x1080 3840x2160)
probe=${OVERLAY_PROBE:-$(dirname "$(dirname "$(dirname "$tilora")")")/bench/bench_overlay_latency}
# The desktop picture the build draws beside the program (TILORA_FIXTURES names another folder).
fixture=${TILORA_FIXTURES:-$(dirname "$(dirname "$(dirname "$tilora")")")/fixtures}/desktop-3840x2160.png
[ -f "$fixture" ] || { echo "missing: $fixture (built with the tests and benchmarks)" >&2; exit 2; }

# Outside: one headless session per screen size, each running the part below.
if [ -z "${OVERLAY_BENCH_SIZE:-}" ]; then
  for tool in "$tilora" "$probe"; do
    [ -x "$tool" ] || { echo "missing: $tool (build the program and bench_overlay_latency)" >&2; exit 2; }
  done
  status=0
  for size in "${sizes[@]}"; do
    OVERLAY_BENCH_SIZE=$size OVERLAY_PROBE=$probe TILORA_SCREEN=${size}x24 \
      bash "$root/scripts/headless.sh" bash "${BASH_SOURCE[0]}" "$tilora" "$runs" || status=1
  done
  exit $status
fi

tools=" ${OVERLAY_TOOLS:-tilora flameshot ksnip} "
wanted() { [[ $tools == *" $1 "* ]]; }

for tool in feh openbox xdotool $(wanted flameshot && echo flameshot) $(wanted ksnip && echo ksnip); do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

# Scratch folder, clean-up, fresh users and polling, as the end-to-end tests have them.
source "$root/tests/app/e2e/lib.sh"
WAIT_STEP=0.05

stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; sleep 0.5; }

openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
feh --no-xinerama --bg-center "$fixture" || { echo "feh could not set the background" >&2; exit 1; }

echo "== $OVERLAY_BENCH_SIZE: request to dimmed overlay on screen, $runs runs each =="
echo "display $DISPLAY, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/results"
measure() { "$probe" --runs "$runs" "$@" | tee -a "$work/results"; }

# ---- alternated pairs: Tilora, then flameshot gui, `runs` times ----
if [ -n "${OVERLAY_PAIRS:-}" ]; then
  command -v flameshot >/dev/null || { echo "missing: flameshot (scripts/install-deps.sh)" >&2; exit 2; }
  use_user tilora
  "$tilora" --hidden >"$work/tilora.out" 2>"$work/tilora.err" &
  pids+=($!)
  wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 15 || { echo "tilora did not start" >&2; exit 1; }
  use_user flameshot
  flameshot >"$work/flameshot.out" 2>&1 &
  pids+=($!)
  sleep 3  # the pages load after the socket; they give no outside sign, 3 s is ample
  use_user tilora
  "$probe" --runs 1 --warmup 1 --label tilora --keys ctrl+alt+s >/dev/null
  use_user flameshot
  "$probe" --runs 1 --warmup 2 --label flameshot --launch flameshot gui >/dev/null
  : >"$work/pairs"
  for ((i = 1; i <= runs; i++)); do
    use_user tilora
    a=$("$probe" --runs 1 --warmup 0 --label tilora --keys ctrl+alt+s | awk '/^RESULT/ {print $4}')
    use_user flameshot
    b=$("$probe" --runs 1 --warmup 0 --label flameshot --launch flameshot gui | awk '/^RESULT/ {print $4}')
    echo "pair $i: tilora $a ms, flameshot gui $b ms" | tee -a "$work/pairs"
  done
  python3 - "$work/pairs" "$OVERLAY_BENCH_SIZE" <<'PY'
import re, statistics, sys
pairs = []
for line in open(sys.argv[1]):
    m = re.match(r"pair \d+: tilora ([\d.]+) ms, flameshot gui ([\d.]+) ms", line)
    if m:
        pairs.append((float(m.group(1)), float(m.group(2))))
if not pairs:
    sys.exit("no complete pair")
t = [a for a, _ in pairs]
f = [b for _, b in pairs]
r = [(a - 200) / b for a, b in pairs]
med = statistics.median
print(f"summary ({sys.argv[2]}, {len(pairs)} alternated pairs, ms from the request to the dimmed overlay):")
print(f"  Tilora        median {med(t):.0f} ({min(t):.0f}-{max(t):.0f}); minus the 200 ms pause {med(t) - 200:.0f}")
print(f"  flameshot gui median {med(f):.0f} ({min(f):.0f}-{max(f):.0f})")
print(f"  (Tilora - 200) / flameshot per pair: median {med(r):.2f} ({min(r):.2f}-{max(r):.2f}); "
      f"ratio of the medians {(med(t) - 200) / med(f):.2f} (goal <= 0.6)")
PY
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

# ---- Tilora ----
if wanted tilora; then
use_user tilora
"$tilora" --hidden >"$work/tilora.out" 2>"$work/tilora.err" &
tilora_pid=$!
pids+=("$tilora_pid")
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 15 || { echo "tilora did not start" >&2; exit 1; }
sleep 3  # the pages load after the socket; they give no outside sign, 3 s is ample
measure --label tilora --warmup 1 --keys ctrl+alt+s
stop "$tilora_pid"
fi

# ---- flameshot: daemon first, then timed `flameshot gui` requests ----
if wanted flameshot; then
use_user flameshot
flameshot >"$work/flameshot.out" 2>&1 &
flameshot_pid=$!
pids+=("$flameshot_pid")
sleep 2
measure --label "flameshot gui" --warmup 2 --launch flameshot gui
stop "$flameshot_pid"
fi

# ---- ksnip: with a running instance (its main window minimised), then without ----
if wanted ksnip; then
use_user ksnip
ksnip >"$work/ksnip.out" 2>&1 &
ksnip_pid=$!
pids+=("$ksnip_pid")
wait_for "xdotool search --onlyvisible --name '^ksnip' >/dev/null 2>&1" 15
xdotool search --onlyvisible --name '^ksnip' windowminimize 2>/dev/null
sleep 0.5
measure --label "ksnip -r (instance running)" --warmup 1 --launch ksnip -r
stop "$ksnip_pid"
measure --label "ksnip -r (cold start)" --warmup 1 --launch ksnip -r
fi

echo
echo "summary ($OVERLAY_BENCH_SIZE, ms from the request to the dimmed overlay on screen):"
awk '/^RESULT/ { sub(/^RESULT /, ""); printf "  %s\n", $0 }' "$work/results"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
