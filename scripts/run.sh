#!/usr/bin/env bash
# Installs what building and running needs, builds the program alone (no tests, no
# benchmarks) and starts it in the tray.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# A build folder of its own: the test command's folder keeps its tests and benchmarks.
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILORA_TESTS=OFF -DTILORA_BENCH=OFF
cmake --build build-run --target tilora
if [ -z "${DISPLAY:-}" ]; then
  echo "Tilora a besoin d'un écran X11 (la variable DISPLAY est vide) : rien à démarrer ici." >&2
  exit 1
fi
exec build-run/src/app/tilora "$@"
