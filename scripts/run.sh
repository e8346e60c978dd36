#!/usr/bin/env bash
# Installs what is missing, builds Tilora and starts it in the tray.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
if [ -x build/src/app/tilora ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "Tilora a besoin d'un écran X11 (la variable DISPLAY est vide) : rien à démarrer ici." >&2
    exit 1
  fi
  exec build/src/app/tilora "$@"
fi
echo "Tilora est construit ; le programme lui-même n'est pas encore assemblé."
