#!/usr/bin/env bash
# Builds the RS-232 tests with ThreadSanitizer into build-tsan/ and runs them (the port's I/O
# thread, the control channel, the card object, the emulated card server).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j "${TARN_JOBS:-2}" --target rs232_tests
TSAN_OPTIONS="suppressions=$(pwd)/scripts/tsan.supp halt_on_error=1" build-tsan/tests/rs232/rs232_tests
