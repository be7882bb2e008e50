#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, gui on the offscreen platform, integration).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j 2 --timeout 300
