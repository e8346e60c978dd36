#!/usr/bin/env bash
# Text recognition of a 1920x1080 screen of French text: the program's own path
# (build/bench/bench_ocr_job, one engine per recognition on its caller's thread) against the
# `tesseract` command line on the same PNG with the same languages, layout mode and resolution
# (its OpenMP threads left at their default), in alternated pairs.
#   usage: bench/ocr_vs_cli.sh BUILD_DIR [PAIRS] [quiet|stress|two]
#     quiet   nothing else started (say how busy the machine was)
#     stress  stress-ng --cpu 8 runs meanwhile
#     two     two recognitions at once on each side; the slower one counts
# CLI_THREADS=N sets OMP_THREAD_LIMIT for the command line only (the engine's own threads).
# A run of the command line longer than CLI_LIMIT seconds (default 300) is stopped and
# reported as ">limit".
set -uo pipefail

build=${1:?usage: $0 BUILD_DIR [PAIRS] [quiet|stress|two]}
pairs=${2:-5}
mode=${3:-quiet}
limit=${CLI_LIMIT:-300}
bench=$build/bench/bench_ocr_job
work=$(mktemp -d)
stress=
trap '[ -n "$stress" ] && kill "$stress" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# The program picks its languages from the locale's name alone: no need for it to be installed.
export LC_ALL=fr_FR.UTF-8 2>/dev/null

"$bench" sample "$work/screen.png" || exit 1
at_once=1
[ "$mode" = two ] && at_once=2
if [ "$mode" = stress ]; then
  stress-ng --cpu 8 --quiet >/dev/null 2>&1 &
  stress=$!
fi

now_ms() { date +%s%3N; }

cli() {
  local started i runs=() failed=no
  started=$(now_ms)
  for ((i = 0; i < at_once; i++)); do
    ${CLI_THREADS:+env OMP_THREAD_LIMIT=$CLI_THREADS} timeout "$limit" tesseract "$work/screen.png" "$work/cli$i" -l fra+eng --dpi 70 >/dev/null 2>"$work/cli$i.err" &
    runs+=($!)
  done
  for i in "${runs[@]}"; do wait "$i" || failed=yes; done
  if [ $failed = yes ]; then echo ">$((limit * 1000))"; return; fi
  echo $(($(now_ms) - started))
}

ours() {
  local started
  started=$(now_ms)
  "$bench" run "$work/screen.png" "$at_once" >"$work/ours.txt" || { echo failed; return; }
  echo $(($(now_ms) - started))
}

echo "mode $mode, command line's threads ${CLI_THREADS:-default}, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "pair cli_ms ours_ms ratio"
for ((pair = 1; pair <= pairs; pair++)); do
  if ((pair % 2)); then c=$(cli); o=$(ours); else o=$(ours); c=$(cli); fi
  ratio=$(awk -v o="$o" -v c="${c#>}" 'BEGIN { printf "%.2f", o / c }')
  echo "$pair $c $o $ratio"
done
echo "lines read: the program $(head -n1 "$work/ours.txt" | cut -d' ' -f2), the command line $(grep -c . "$work/cli0.txt"); load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
