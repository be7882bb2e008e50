#!/usr/bin/env bash
# Builds and runs every benchmark in bench/ (speed and memory figures; not part of the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
for exe in build/bench/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe"
done
