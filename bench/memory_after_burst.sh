#!/usr/bin/env bash
# Memory of the whole program (PSS of tilora and its WebKit processes) around a burst of
# screen captures, in a headless session of its own with the busy desktop picture on screen:
#   before  after start and a settling pause;
#   warm    10 s after one capture: what any capture leaves on purpose (the clipboard's copy of
#           the last capture, the grab's shared-memory segment kept for the next grab);
#   burst   right after the last of N more captures (`tilora --capture screen` from second starts,
#           each waiting for the previous file, notification and clipboard copy on as by default);
#   idle    after IDLE seconds without anything happening;
#   again   the program started again on the library the burst left, after the same settling
#           pause as before: what showing those captures costs with no burst behind it.
# The goal: idle within 15 % of before. Each stage also gives the written private memory
# (Private_Dirty): PSS, and even private clean pages, move with the other processes of the
# machine that map the same WebKit libraries, what the program wrote does not.
# MEMORY_BENCH_DETAIL=<folder> also writes where the memory lies at each stage (see detail below).
#   usage: bench/memory_after_burst.sh [tilora binary] [captures] [idle seconds] [gallery|hidden]
#   BENCH_STRESS_CPUS=N keeps N cores busy (stress-ng --cpu N) from before the first stage on.
# Not part of ctest: it takes several minutes and its figures depend on the machine's load.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
tilora=${1:-$root/build/src/app/tilora}
captures_wanted=${2:-200}
idle_seconds=${3:-60}
start_mode=${4:-gallery}
# The desktop picture the build draws beside the program (TILORA_FIXTURES names another folder).
fixture=${TILORA_FIXTURES:-$(dirname "$(dirname "$(dirname "$tilora")")")/fixtures}/desktop-3840x2160.png
[ -f "$fixture" ] || { echo "missing: $fixture (built with the tests and benchmarks)" >&2; exit 2; }

if [ -z "${MEMORY_BENCH_INSIDE:-}" ]; then
  export MEMORY_BENCH_INSIDE=1
  exec bash "$root/scripts/headless.sh" bash "${BASH_SOURCE[0]}" "$tilora" "$captures_wanted" "$idle_seconds" "$start_mode"
fi

for tool in "$tilora" feh openbox python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

source "$root/tests/app/e2e/lib.sh"

# "<total PSS kB> <total Private_Dirty kB> <per process: comm=PSS/Private_Dirty ...>" for the
# program and its children.
pss_of() {
  local total=0 dirty=0 detail="" p pss pd
  for p in "$1" $(descendants "$1"); do
    read -r pss pd < <(awk '/^Pss:/ { p = $2 } /^Private_Dirty:/ { d = $2 } END { print p, d }' /proc/"$p"/smaps_rollup 2>/dev/null)
    [ -z "$pss" ] && continue
    total=$((total + pss))
    dirty=$((dirty + ${pd:-0}))
    detail+=" $(cat /proc/"$p"/comm)=$((pss / 1024))/$((${pd:-0} / 1024))MB"
  done
  echo "$total $dirty$detail"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# With MEMORY_BENCH_DETAIL set to a folder: where each process's PSS lies at each stage, by
# mapping (libraries by name, anonymous memory by size class), in <folder>/<stage>.txt, and each
# process's whole smaps in <folder>/<stage>-<process>.smaps (the flags of anonymous mappings tell
# whose allocator made them).
detail() {
  [ -n "${MEMORY_BENCH_DETAIL:-}" ] || return 0
  mkdir -p "$MEMORY_BENCH_DETAIL"
  local p
  for p in "$app" $(descendants "$app"); do
    echo "== $(cat /proc/"$p"/comm 2>/dev/null) $p"
    cp /proc/"$p"/smaps "$MEMORY_BENCH_DETAIL/$1-$(cat /proc/"$p"/comm 2>/dev/null).smaps" 2>/dev/null
    python3 - "$p" <<'PY'
import collections, re, sys
groups, mapping = collections.Counter(), None
for line in open(f"/proc/{sys.argv[1]}/smaps"):
    if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
        fields = line.split(None, 5)
        low, high = (int(x, 16) for x in fields[0].split("-"))
        name = fields[5].strip() if len(fields) > 5 else ""
        if not name:
            size = high - low
            name = "[anon >= 32 MB]" if size >= 32 << 20 else "[anon 1-32 MB]" if size >= 1 << 20 else "[anon < 1 MB]"
        mapping = name
    elif line.startswith("Pss:"):
        groups[mapping] += int(line.split()[1])
for name, kb in groups.most_common(10):
    print(f"{kb / 1024:8.1f} MB  {name}")
PY
  done >"$MEMORY_BENCH_DETAIL/$1.txt"
}

openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
feh --no-xinerama --bg-center "$fixture" || { echo "feh could not set the background" >&2; exit 1; }

use_user burst
mkdir -p "$XDG_CONFIG_HOME/ch.tilora.app"
args=()
[ "$start_mode" = hidden ] && args=(--hidden)
"$tilora" "${args[@]}" >"$work/app.out" 2>"$work/app.err" &
app=$!
pids+=("$app")
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 20 || { echo "the program did not start" >&2; cat "$work/app.err" >&2; exit 1; }
if [ "${BENCH_STRESS_CPUS:-0}" -gt 0 ]; then
  stress-ng --cpu "$BENCH_STRESS_CPUS" --quiet >/dev/null 2>&1 &
  pids+=($!)
fi
sleep 15
echo "$(nproc) cores, ${BENCH_STRESS_CPUS:-0} kept busy, load average $(cut -d' ' -f1-3 /proc/loadavg)"
read -r before before_pd before_detail < <(pss_of "$app")
detail before
echo "before:  PSS $(mb "$before") MB, Private_Dirty $(mb "$before_pd") MB  (PSS/Private_Dirty:$before_detail )"

folder=$HOME/Pictures/Tilora
count() { find "$folder" "$captures" -maxdepth 2 -name 'tilora-*.png' -not -path '*/thumbs/*' 2>/dev/null | wc -l; }
"$tilora" --capture screen >/dev/null 2>&1
wait_for "[ \$(count) -ge 1 ]" 20 || echo "the first capture did not arrive" >&2
sleep 10
read -r warm warm_pd warm_detail < <(pss_of "$app")
detail warm
echo "warm:    PSS $(mb "$warm") MB, Private_Dirty $(mb "$warm_pd") MB  ($warm_detail )"
peak=0
start=$SECONDS
for i in $(seq 2 $((captures_wanted + 1))); do
  "$tilora" --capture screen >/dev/null 2>&1
  wait_for "[ \$(count) -ge $i ]" 20 || { echo "capture $i did not arrive" >&2; break; }
  if ((i % 20 == 0)); then
    read -r now _ _ < <(pss_of "$app")
    ((now > peak)) && peak=$now
  fi
done
read -r burst burst_pd burst_detail < <(pss_of "$app")
((burst > peak)) && peak=$burst
detail burst
echo "burst:   PSS $(mb "$burst") MB, Private_Dirty $(mb "$burst_pd") MB  ($burst_detail )  PSS peak $(mb "$peak") MB, $(($(count) - 1)) more captures in $((SECONDS - start)) s"
sleep "$idle_seconds"
read -r idle idle_pd idle_detail < <(pss_of "$app")
detail idle
echo "idle:    PSS $(mb "$idle") MB, Private_Dirty $(mb "$idle_pd") MB  ($idle_detail )  after ${idle_seconds} s"
awk -v b="$before" -v w="$warm" -v i="$idle" 'BEGIN { printf "PSS idle / before: %.3f (goal <= 1.15), idle / warm: %.3f\n", i / b, i / w }'
awk -v b="$before_pd" -v w="$warm_pd" -v i="$idle_pd" 'BEGIN { printf "Private_Dirty idle / before: %.3f (goal <= 1.15), idle / warm: %.3f\n", i / b, i / w }'
kill -0 "$app" 2>/dev/null || { echo "the program is gone" >&2; cat "$work/app.err" >&2; }

# What showing this library costs without any burst behind it: the program started again on
# the same library, measured as *before* was (15 s after start).
kill "$app" 2>/dev/null
wait_for "! kill -0 $app 2>/dev/null" 20 || kill -9 "$app" 2>/dev/null
wait_for "[ ! -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 10
"$tilora" "${args[@]}" >"$work/app2.out" 2>"$work/app2.err" &
app=$!
pids+=("$app")
wait_for "[ -S '$XDG_RUNTIME_DIR/ch.tilora.app.sock' ]" 20 || { echo "the program did not start again" >&2; cat "$work/app2.err" >&2; exit 1; }
sleep 15
read -r again again_pd again_detail < <(pss_of "$app")
detail again
echo "again:   PSS $(mb "$again") MB, Private_Dirty $(mb "$again_pd") MB  ($again_detail )  started again on the $(count) captures"
awk -v a="$again" -v i="$idle" -v ad="$again_pd" -v id="$idle_pd" \
  'BEGIN { printf "idle / started again on the same library: PSS %.3f, Private_Dirty %.3f\n", i / a, id / ad }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
