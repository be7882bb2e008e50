#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, gui on the offscreen platform, integration).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Each test suite is one CTest test (its tests in one process); the bound is for a whole suite.
# Three at a time on two cores: the suites mostly wait on their programs' timers and the network
# (the whole phase keeps about half of one core busy), so a third job shortens it by a third.
ctest --test-dir build --output-on-failure -j "${TARN_TEST_JOBS:-3}" --timeout 900
