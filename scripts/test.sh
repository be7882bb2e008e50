#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, gui on the offscreen platform, integration).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Each test suite is one CTest test (its tests in one process); the bound is for a whole suite.
ctest --test-dir build --output-on-failure -j 2 --timeout 900
