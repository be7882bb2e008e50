#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (Ninja, two jobs: the machine has two cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${TARN_JOBS:-2}" "$@"
