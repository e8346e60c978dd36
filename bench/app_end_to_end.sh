#!/usr/bin/env bash
# Times the whole program as a user meets it, in a headless session of its own:
#   1. start to tray, shortcuts (and what can be seen of the pages) ready;
#   2. idle memory (PSS of tilora and its WebKit processes) 10 s after start;
#   3. `tilora --capture screen` from a second start to the capture file on disk, and on to its
#      record in the library's index.json, next to scrot and maim grabbing the same screen.
#   usage: bench/app_end_to_end.sh [tilora binary] [runs]
#   BENCH_SECTIONS="start pages memory capture" (the default) picks the parts to run;
#   BENCH_STRESS_CPUS=N keeps N cores busy (stress-ng --cpu N) during the capture part.
# Not part of ctest: it takes about a minute and its figures depend on the machine's load.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
tilora=${1:-$root/build/src/app/tilora}
runs=${2:-10}
# The desktop picture the build draws beside the program (TILORA_FIXTURES names another folder).
fixture=${TILORA_FIXTURES:-$(dirname "$(dirname "$(dirname "$tilora")")")/fixtures}/desktop-3840x2160.png
[ -f "$fixture" ] || { echo "missing: $fixture (built with the tests and benchmarks)" >&2; exit 2; }

# Everything below needs the virtual display and the private bus: start them once.
if [ -z "${APP_BENCH_INSIDE:-}" ]; then
  export APP_BENCH_INSIDE=1
  exec bash "$root/scripts/headless.sh" bash "${BASH_SOURCE[0]}" "$tilora" "$runs"
fi

for tool in "$tilora" feh openbox dbus-monitor scrot maim gcc python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

sections=" ${BENCH_SECTIONS:-start pages memory capture} "
wants() { [[ $sections == *" $1 "* ]]; }
stress_cpus=${BENCH_STRESS_CPUS:-0}
[[ $stress_cpus =~ ^[0-9]+$ ]] || { echo "BENCH_STRESS_CPUS: a number of cores" >&2; exit 2; }
if [ "$stress_cpus" -gt 0 ]; then command -v stress-ng >/dev/null || { echo "missing: stress-ng" >&2; exit 2; }; fi

# Scratch folder, clean-up, fresh users and polling, as the end-to-end tests have them.
source "$root/tests/app/e2e/lib.sh"
WAIT_STEP=0.005

now_ns() { date +%s%N; }
ms_between() { echo $((($2 - $1) / 1000)) | awk '{ printf "%.1f", $1 / 1000 }'; }

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "n/a"; exit }
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.1f–%.1f", lo, hi }'; }

# ---- the session: a window manager and the busy picture on the root ----
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
feh --no-xinerama --bg-center "$fixture" || { echo "feh could not set the background" >&2; exit 1; }

# ---- watchers that see readiness from outside, without touching the program ----
# Key grabs: the X RECORD extension reports every GrabKey request of clients that connect
# after it starts (so not openbox's), with no effect on them — a probe grab would race the
# program's own grab and could make it fail.
cat >"$work/grab_watch.c" <<'EOF'
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <stdio.h>
#include <time.h>

static void on_request(XPointer unused, XRecordInterceptData* data) {
  (void)unused;
  if (data->category == XRecordFromClient && data->data != NULL && data->data[0] == X_GrabKey) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("%ld%09ld\n", (long)now.tv_sec, now.tv_nsec);
    fflush(stdout);
  }
  XRecordFreeData(data);
}

int main(void) {
  Display* control = XOpenDisplay(NULL);
  Display* stream = XOpenDisplay(NULL);
  if (control == NULL || stream == NULL) return 1;
  XRecordRange* range = XRecordAllocRange();
  range->core_requests.first = X_GrabKey;
  range->core_requests.last = X_GrabKey;
  XRecordClientSpec clients = XRecordFutureClients;
  XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
  if (context == 0) return 1;
  XSync(control, False);
  fprintf(stderr, "ready\n");
  return XRecordEnableContext(stream, context, on_request, NULL) ? 0 : 1;
}
EOF
gcc -O2 -o "$work/grab_watch" "$work/grab_watch.c" -lX11 -lXtst || exit 2
"$work/grab_watch" >"$work/grabs.log" 2>"$work/grab_watch.err" &
pids+=($!)
wait_for "grep -q ready '$work/grab_watch.err'" 5 || { echo "X RECORD watcher did not start" >&2; exit 1; }

# The tray: its StatusNotifierItem name appearing on the session bus (time stamped by the bus
# monitor when the NameOwnerChanged signal passes).
dbus-monitor --session "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged'" \
  >"$work/bus.log" 2>/dev/null &
pids+=($!)
sleep 0.3

# Time (ns) at which $1 was given an owner, from the monitor's log.
name_owned_at() {
  awk -v name="$1" '
    /^signal time=/ { split($2, t, "="); stamp = t[2]; n = 0; next }
    /^ *string / { n++; if (n == 1) seen = ($0 ~ "\"" name "\""); if (n == 3 && seen && $0 !~ /""/) { print stamp; exit } }
  ' "$work/bus.log" | awk '{ split($1, p, "."); printf "%s%s\n", p[1], substr(p[2] "000000000", 1, 9) }'
}

# The last GrabKey at or after $1 (ns) and before $2: the end of the shortcut registration.
last_grab_between() { awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { last = $1 } END { print last }' "$work/grabs.log"; }
grab_count_between() { awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { n++ } END { print n + 0 }' "$work/grabs.log"; }

echo "tilora: $tilora"
echo "display $DISPLAY, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# ---- 1. start to ready ----
if wants start; then
echo "== start to ready ($runs cold starts, fresh HOME each, --hidden) =="
: >"$work/socket.ms"; : >"$work/tray.ms"; : >"$work/keys.ms"; : >"$work/web.ms"; : >"$work/all.ms"
for i in $(seq 1 "$runs"); do
  use_user "start$i"
  t0=$(now_ns)
  "$tilora" --hidden >"$work/start$i.out" 2>"$work/start$i.err" &
  pid=$!
  socket_at="" web_at=""
  deadline=$((SECONDS + 15))
  while [ $SECONDS -lt $deadline ]; do
    [ -z "$socket_at" ] && [ -S "$XDG_RUNTIME_DIR/ch.tilora.app.sock" ] && socket_at=$(now_ns)
    if [ -z "$web_at" ]; then
      for child in $(descendants "$pid"); do
        case $(cat /proc/"$child"/comm 2>/dev/null) in WebKitWebProces*) web_at=$(now_ns) ;; esac
      done
    fi
    [ -n "$socket_at" ] && [ -n "$web_at" ] && [ -n "$(name_owned_at "org.kde.StatusNotifierItem-$pid-1")" ] && break
    sleep 0.002
  done
  sleep 1.5  # let the registration finish before reading the logs
  tray_at=$(name_owned_at "org.kde.StatusNotifierItem-$pid-1")
  end=$(now_ns)
  keys_at=$(last_grab_between "$t0" "$end")
  grabs=$(grab_count_between "$t0" "$end")
  if [ -z "$tray_at" ] || [ -z "$keys_at" ] || grep -q 'raccourci non activé' "$work/start$i.err"; then
    echo "run $i: not ready (tray '$tray_at', $grabs grabs): $(cat "$work/start$i.err")" >&2
  else
    ms_between "$t0" "$socket_at" >>"$work/socket.ms"; echo >>"$work/socket.ms"
    ms_between "$t0" "$tray_at" >>"$work/tray.ms"; echo >>"$work/tray.ms"
    ms_between "$t0" "$keys_at" >>"$work/keys.ms"; echo >>"$work/keys.ms"
    [ -n "$web_at" ] && { ms_between "$t0" "$web_at" >>"$work/web.ms"; echo >>"$work/web.ms"; }
    ready=$tray_at; [ "$keys_at" -gt "$ready" ] && ready=$keys_at
    ms_between "$t0" "$ready" >>"$work/all.ms"; echo >>"$work/all.ms"
    printf 'run %2d: socket %6s ms  web process %6s ms  tray %6s ms  shortcuts %6s ms (%d grabs)\n' "$i" \
      "$(ms_between "$t0" "$socket_at")" "$( [ -n "$web_at" ] && ms_between "$t0" "$web_at" || echo n/a)" \
      "$(ms_between "$t0" "$tray_at")" "$(ms_between "$t0" "$keys_at")" "$grabs"
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  sleep 0.3
done
echo "median (range), ms:"
for what in socket web tray keys all; do
  label=$(case $what in socket) echo "single-instance socket bound";; web) echo "WebKit web process spawned";;
    tray) echo "tray name on the bus";; keys) echo "last shortcut grab";; all) echo "tray and shortcuts ready";; esac)
  printf '  %-30s %s (%s)\n' "$label" "$(median <"$work/$what.ms")" "$(range <"$work/$what.ms")"
done
echo "  four pages loaded: no outside signal (the pages' ready call stays inside the program)"
echo
fi

# ---- 1b. the pages, seen through a debugger ----
# The only trace of a loaded page is the bridge's ready call inside the process, so a
# breakpoint that stamps the time and continues stands in for a signal. The debugger slows
# the start (it stops on every new thread), so the tray is timed in the same runs to show how
# much: read these figures as an upper bound, and against the tray line above.
if wants pages && command -v gdb >/dev/null; then
  page_runs=$(( runs < 5 ? runs : 5 ))
  # The debugger runs the program itself, not the launcher that would execute it: main() is
  # then the program's.
  program=$tilora
  [ -x "$(dirname "$tilora")/program/tilora" ] && program=$(dirname "$tilora")/program/tilora
  echo "== four pages loaded, under gdb ($page_runs starts; times from main()) =="
  cat >"$work/stamps.py" <<'EOF'
import gdb, time
class Stamp(gdb.Breakpoint):
    def stop(self):
        print("STAMP %s %d" % (self.location, time.time_ns()), flush=True)
        return False
Stamp("main")
Stamp("tilora::WebKitBridge::mark_ready")
EOF
  : >"$work/pages.ms"; : >"$work/gdbtray.ms"
  for i in $(seq 1 "$page_runs"); do
    use_user "pages$i"
    gdb -q -nx -batch -ex 'set pagination off' -ex 'set auto-solib-add off' -ex 'set print thread-events off' \
      -ex 'set breakpoint pending on' -ex "source $work/stamps.py" -ex run \
      --args "$program" --hidden >"$work/pages$i.log" 2>&1 &
    debugger=$!
    wait_for "[ \$(grep -c 'STAMP tilora' '$work/pages$i.log') -ge 4 ]" 20
    sleep 0.5
    main_at=$(awk '/^STAMP main/ { print $3; exit }' "$work/pages$i.log")
    ready_at=$(awk '/^STAMP tilora/ { n++; if (n == 4) { print $3; exit } }' "$work/pages$i.log")
    traced=$(pgrep -P "$debugger" -x tilora | head -n1)
    tray_at=$([ -n "$traced" ] && name_owned_at "org.kde.StatusNotifierItem-$traced-1")
    if [ -n "$main_at" ] && [ -n "$ready_at" ] && [ -n "$tray_at" ]; then
      ms_between "$main_at" "$ready_at" >>"$work/pages.ms"; echo >>"$work/pages.ms"
      ms_between "$main_at" "$tray_at" >>"$work/gdbtray.ms"; echo >>"$work/gdbtray.ms"
      printf 'run %d: tray %6s ms  fourth page ready %6s ms\n' "$i" "$(ms_between "$main_at" "$tray_at")" \
        "$(ms_between "$main_at" "$ready_at")"
    else
      echo "run $i: incomplete under gdb" >&2
    fi
    [ -n "$traced" ] && kill "$traced" 2>/dev/null
    wait "$debugger" 2>/dev/null
  done
  printf '  %-30s %s (%s)\n' "tray name on the bus" "$(median <"$work/gdbtray.ms")" "$(range <"$work/gdbtray.ms")"
  printf '  %-30s %s (%s)\n' "four pages ready" "$(median <"$work/pages.ms")" "$(range <"$work/pages.ms")"
  echo
fi

# ---- 2. idle memory ----
sleep 1  # the earlier copies' WebKit processes end after them
use_user idle
"$tilora" --hidden >"$work/idle.out" 2>"$work/idle.err" &
idle=$!
pids+=("$idle")
if wants memory; then
echo "== idle memory, 10 s after start (--hidden, four hidden pages) =="
sleep 10
# PSS splits each shared page among every process that maps it, machine-wide, so the same
# program reads lower while other WebKit programs run; RSS and private memory are shown too.
others=$(( $(pgrep -c -f 'WebKitWebProcess' 2>/dev/null || echo 0) - 1 ))
total=0 total_rss=0 total_private=0
printf '  %-16s %-11s %9s %9s %9s\n' process pid PSS RSS private
for p in "$idle" $(descendants "$idle"); do
  read -r pss rss private < <(awk '/^Pss:/ { pss = $2 } /^Rss:/ { rss = $2 } /^Private_(Clean|Dirty):/ { pr += $2 }
    END { print pss, rss, pr }' /proc/"$p"/smaps_rollup 2>/dev/null)
  [ -z "$pss" ] && continue
  printf '  %-16s pid %-7s %6.1f MB %6.1f MB %6.1f MB\n' "$(cat /proc/"$p"/comm)" "$p" \
    "$(awk -v k="$pss" 'BEGIN { print k / 1024 }')" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$private" 'BEGIN { print k / 1024 }')"
  total=$((total + pss)) total_rss=$((total_rss + rss)) total_private=$((total_private + private))
done
printf '  %-16s %-11s %6.1f MB %6.1f MB %6.1f MB   (goal: PSS < 250 MB)\n' total "" \
  "$(awk -v k="$total" 'BEGIN { print k / 1024 }')" "$(awk -v k="$total_rss" 'BEGIN { print k / 1024 }')" \
  "$(awk -v k="$total_private" 'BEGIN { print k / 1024 }')"
echo "  other WebKit web processes on the machine at that moment: $others"
echo
else
  sleep 4  # the pages load before the captures are timed
fi
wants capture || exit 0

# ---- 3. a screen capture from a second start, next to scrot and maim ----
echo "== screen capture to a file on disk ($runs runs each, $stress_cpus cores kept busy) =="
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 10
if [ "$stress_cpus" -gt 0 ]; then
  stress-ng --cpu "$stress_cpus" --quiet >/dev/null 2>&1 &
  pids+=($!)
fi
sleep 1
# The timing runs in Python: a 1 ms poll of the folder, with no shell forks in the timed part.
# A capture counts once its PNG is complete on disk (it ends with the IEND chunk): the
# program writes the file in place, so its name shows before its last byte.
python3 - "$tilora" "$captures" "$runs" "$work" <<'EOF'
import os, statistics, subprocess, sys, time

tilora, captures, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
PAUSE_MS = 200  # the program waits this long before grabbing, by design

def pngs():
    try:
        return {n for n in os.listdir(captures) if n.endswith(".png")}
    except FileNotFoundError:
        return set()

def complete(path):
    try:
        with open(path, "rb") as f:
            f.seek(-12, os.SEEK_END)
            return f.read(12)[4:8] == b"IEND"
    except OSError:
        return False

index = os.path.join(captures, "index.json")  # the library root is the default captures folder

def indexed(capture_id):
    try:
        with open(index, encoding="utf-8") as f:
            return f'"id":"{capture_id}"' in f.read().replace(" ", "")
    except OSError:
        return False

def tilora_run():
    before = pngs()
    t0 = time.perf_counter()
    handed = subprocess.run([tilora, "--capture", "screen"], stdout=subprocess.DEVNULL)
    t_exit = time.perf_counter()
    deadline = t0 + 15
    seen = done = None
    while time.perf_counter() < deadline:
        new = pngs() - before
        if new:
            name = sorted(new)[0]
            path = os.path.join(captures, name)
            if seen is None:
                seen = time.perf_counter()
            if done is None and complete(path):
                done = time.perf_counter()
            if done is not None and indexed(name[:-4]):
                return ((done - t0) * 1000, (seen - t0) * 1000, (t_exit - t0) * 1000, handed.returncode,
                        (time.perf_counter() - t0) * 1000)
        time.sleep(0.001)
    raise SystemExit("no capture in the index after --capture screen")

def tool_run(argv, out):
    if os.path.exists(out):
        os.remove(out)
    t0 = time.perf_counter()
    done = subprocess.run(argv + [out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = (time.perf_counter() - t0) * 1000
    if done.returncode != 0 or not complete(out):
        raise SystemExit(f"{argv[0]} failed ({done.returncode})")
    return took

rows = {"tilora": [], "first seen": [], "handover": [], "indexed": [], "scrot": [], "maim": []}
for i in range(runs):
    total, seen, handover, code, in_index = tilora_run()
    rows["tilora"].append(total); rows["first seen"].append(seen); rows["handover"].append(handover)
    rows["indexed"].append(in_index)
    time.sleep(0.7)  # the thumbnail and the index are written after the file: let them finish
    rows["scrot"].append(tool_run(["scrot", "--overwrite"], os.path.join(work, "scrot.png")))
    rows["maim"].append(tool_run(["maim"], os.path.join(work, "maim.png")))
    time.sleep(0.2)

def fmt(v):
    return f"median {statistics.median(v):7.1f} ms  (min {min(v):.1f}, max {max(v):.1f})"

print(f"  tilora --capture screen, start to complete file   {fmt(rows['tilora'])}")
print(f"    the same minus the 200 ms pause by design       {fmt([v - PAUSE_MS for v in rows['tilora']])}")
print(f"    start to the file's name showing                {fmt(rows['first seen'])}")
print(f"    second start's own run (hand-over, exit)        {fmt(rows['handover'])}")
print(f"  tilora, start to its record in index.json         {fmt(rows['indexed'])}")
print(f"    the same minus the 200 ms pause by design       {fmt([v - PAUSE_MS for v in rows['indexed']])}")
print(f"  scrot (start to exit, PNG written)                {fmt(rows['scrot'])}")
print(f"  maim (start to exit, PNG written)                 {fmt(rows['maim'])}")
# The goal: the program's own time (minus the pause) at most half of scrot's, run by run.
ratios = [(t - PAUSE_MS) / s for t, s in zip(rows["tilora"], rows["scrot"])]
print(f"  (tilora - pause) / scrot, alternated runs         median {statistics.median(ratios):.2f}  "
      f"(min {min(ratios):.2f}, max {max(ratios):.2f}); medians {(statistics.median(rows['tilora']) - PAUSE_MS) / statistics.median(rows['scrot']):.2f}")
ratios = [(t - PAUSE_MS) / s for t, s in zip(rows["indexed"], rows["scrot"])]
print(f"  (tilora to index.json - pause) / scrot, per pair  median {statistics.median(ratios):.2f}  "
      f"(min {min(ratios):.2f}, max {max(ratios):.2f}); medians {(statistics.median(rows['indexed']) - PAUSE_MS) / statistics.median(rows['scrot']):.2f}  (goal <= 0.5)")
sizes = {name: os.path.getsize(os.path.join(work, name + ".png")) for name in ("scrot", "maim")}
last = max(pngs(), key=lambda n: os.path.getmtime(os.path.join(captures, n)))
sizes["tilora"] = os.path.getsize(os.path.join(captures, last))
print("  file sizes: " + ", ".join(f"{k} {v:,} B" for k, v in sizes.items()))
EOF
status=$?
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
