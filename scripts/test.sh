#!/usr/bin/env bash
# Installs what is missing (tests included), builds everything and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILORA_TESTS=ON -DTILORA_BENCH=ON
cmake --build build
bash scripts/headless.sh ctest --test-dir build --output-on-failure -j "$(nproc)"
# The fuzz targets, built with clang and run briefly on their seeds: a regression fails here.
bash scripts/fuzz.sh "${TILORA_FUZZ_SECONDS:-10}"
