#!/usr/bin/env bash
# Where the time of `tilora --capture screen` from a second start goes, phase by phase, from
# the system calls of the running copy (strace time stamps and durations). strace stops every
# new thread of the running copy to follow it: the conversion and the encoder start theirs
# in each capture, so their phases read a few ms longer than untraced; the totals are
# bench/app_end_to_end.sh's.
#   usage: bench/capture_breakdown.sh [tilora binary] [runs]
#   BENCH_STRESS_CPUS=N keeps N cores busy (stress-ng --cpu N) while the captures run.
# Not part of ctest. Needs strace, openbox, feh, python3 (and stress-ng for the loaded runs).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
tilora=$(realpath "${1:-$root/build/src/app/tilora}")
runs=${2:-5}
# The desktop picture the build draws beside the program (TILORA_FIXTURES names another folder).
fixture=${TILORA_FIXTURES:-$(dirname "$(dirname "$(dirname "$tilora")")")/fixtures}/desktop-3840x2160.png
[ -f "$fixture" ] || { echo "missing: $fixture (built with the tests and benchmarks)" >&2; exit 2; }
stress_cpus=${BENCH_STRESS_CPUS:-0}

if [ -z "${BREAKDOWN_INSIDE:-}" ]; then
  export BREAKDOWN_INSIDE=1
  exec bash "$root/scripts/headless.sh" bash "${BASH_SOURCE[0]}" "$tilora" "$runs"
fi
for tool in strace openbox feh python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

source "$root/tests/app/e2e/lib.sh"
start_desktop "$fixture"
use_user breakdown
"$tilora" --hidden >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=("$first")
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 20 || { echo "the program did not start" >&2; exit 1; }
sleep 4  # the pages load
if [ "$stress_cpus" -gt 0 ]; then
  stress-ng --cpu "$stress_cpus" --quiet >/dev/null 2>&1 &
  pids+=($!)
fi
strace -f --seccomp-bpf -ttt -T -e trace=accept4,sendto,clock_nanosleep,openat,close,fsync,rename -o "$work/trace.log" -p "$first" 2>"$work/strace.err" &
tracer=$!
sleep 1
echo "display $DISPLAY, $(nproc) cores, $stress_cpus kept busy, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$tilora" "$runs" "$work" "$captures" <<'PY'
import os, statistics, subprocess, sys, time
tilora, runs, work, captures = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(os.path.join(work, "starts"), "w") as out:
    for _ in range(runs):
        t0 = time.time()
        subprocess.run([tilora, "--capture", "screen"], stdout=subprocess.DEVNULL)
        out.write(f"{t0} {time.time()}\n")
        time.sleep(2.5)  # the save, the thumbnail and the index end well before the next one
PY
kill "$tracer"; wait "$tracer" 2>/dev/null
cp "$work/trace.log" /tmp/capture_breakdown_trace.log 2>/dev/null
python3 - "$work" <<'PY'
import re, statistics, sys
work = sys.argv[1]
starts = [tuple(map(float, l.split())) for l in open(f"{work}/starts")]
events = []  # (time, tid, text)
for line in open(f"{work}/trace.log"):
    m = re.match(r"(\d+) (\d+\.\d+) (.*)", line)
    if m:
        events.append((float(m.group(2)), int(m.group(1)), m.group(3)))
events.sort()
phases = {k: [] for k in ["second start to accept", "second start's own run", "hand-over to the pause",
          "pause (200 ms by design)", "cursor and server copy of the screen", "conversion to RGBA",
          "PNG encoding", "file write", "thumbnail and index (after the file)", "  of which index fsync"]}
def first(after, pred, tid=None):
    for t, i, text in events:
        if t >= after and (tid is None or i == tid) and pred(text):
            return t, i, text
    return None
def duration(event):
    """A system call's own duration (s), also when another thread's call split its line."""
    t, tid, text = event
    if "<unfinished" in text:
        name = text.split("(", 1)[0]
        resumed = first(t, lambda s: s.startswith(f"<... {name} resumed>"), tid)
        if not resumed:
            return None
        text = resumed[2]
    found = re.search(r"<(\d+\.\d+)>$", text)
    return float(found.group(1)) if found else None
for t0, t1 in starts:
    acc = first(t0, lambda s: s.startswith("accept4(") and not "EAGAIN" in s and "= " in s)
    sleep = acc and first(acc[0], lambda s: "tv_nsec=200000000" in s)
    if not sleep:
        continue
    worker = sleep[1]
    slept = duration(sleep)
    if slept is None:
        continue
    after_sleep = (sleep[0] + slept,)
    online1 = first(sleep[0], lambda s: "cpu/online" in s, worker)
    online2 = online1 and first(online1[0] + 0.0001, lambda s: "cpu/online" in s, worker)
    opened = online2 and first(online2[0], lambda s: "O_EXCL" in s and ".png" in s, worker)
    closed = opened and first(opened[0] + 0.0001, lambda s: s.startswith("close("), worker)
    renamed = closed and first(closed[0], lambda s: s.startswith("rename(") and "index.json" in s, worker)
    synced = closed and first(closed[0], lambda s: s.startswith("fsync("), worker)
    if not (online2 and opened and closed and renamed):
        continue
    ms = lambda a, b: (b - a) * 1000
    phases["second start to accept"].append(ms(t0, acc[0]))
    phases["second start's own run"].append(ms(t0, t1))
    phases["hand-over to the pause"].append(ms(acc[0], sleep[0]))
    phases["pause (200 ms by design)"].append(ms(sleep[0], after_sleep[0]))
    phases["cursor and server copy of the screen"].append(ms(after_sleep[0], online1[0]))
    phases["conversion to RGBA"].append(ms(online1[0], online2[0]))
    phases["PNG encoding"].append(ms(online2[0], opened[0]))
    phases["file write"].append(ms(opened[0], closed[0]))
    phases["thumbnail and index (after the file)"].append(ms(closed[0], renamed[0]))
    if synced and synced[0] < renamed[0]:
        took = duration(synced)
        if took is not None:
            phases["  of which index fsync"].append(took * 1000)
n = len(phases["PNG encoding"])
print(f"{n} captures traced; median (min–max), ms:")
for name, values in phases.items():
    if values:
        print(f"  {name:40s} {statistics.median(values):7.1f}  ({min(values):.1f}–{max(values):.1f})")
PY
