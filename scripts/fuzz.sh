#!/usr/bin/env bash
# Builds the fuzz targets with clang (address and undefined-behaviour sanitizers) in build-fuzz/
# and runs each for SECONDS on its seed corpus (default 10). The seeds are read, never written:
# what a run finds goes to a temporary folder, and a crash leaves its input in build-fuzz/crashes/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
build=${TILORA_FUZZ_BUILD:-build-fuzz}
jobs=${TILORA_FUZZ_JOBS:-3}

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # Debian's clang-14 package names its compilers with the version.
  cc=clang-14 cxx=clang++-14
  command -v "$cxx" >/dev/null || { cc=clang; cxx=clang++; }
  CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILORA_FUZZ=ON \
    "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz/targets.txt"
fi

mkdir -p "$build/crashes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/$target
  mkdir -p "$work/$target"
  echo "[fuzz] $target : ${seconds} s sur $seeds"
  # Leaks are not what these runs look for: the program keeps some memory for its whole life.
  if ! ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -malloc_limit_mb=1100 \
      -artifact_prefix="$build/crashes/$target-" -print_final_stats=0 \
      "$work/$target" "$seeds" > "$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "[fuzz] échec : ${failed[*]} (entrées dans $build/crashes/)"
  exit 1
fi
echo "[fuzz] ${#targets[@]} cibles sans défaut"
