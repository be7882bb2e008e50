#!/usr/bin/env bash
# Builds and runs the test suite under sanitizers (clang):
#
#   bash scripts/sanitize.sh            the whole suite under AddressSanitizer with
#                                       UndefinedBehaviorSanitizer (build-asan/); the first report
#                                       fails its test; leaks from this project's code are reported
#   bash scripts/sanitize.sh --thread   the threaded parts under ThreadSanitizer (build-tsan/):
#                                       the error log's lock, the UDP receiver, the serial port's
#                                       I/O thread, the control channel and the card object
#
# Third-party leaks that LeakSanitizer may report are listed in scripts/lsan-suppressions.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:---address}"
bash scripts/setup-debian.sh --sanitizers
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"

# ThreadSanitizer needs the fixed memory layout that address randomisation can break.
norandom=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi

case "$mode" in
--address)
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_init_order=1"
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=address \
    -DTARN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "${TARN_JOBS:-2}"
  ctest --test-dir build-asan --output-on-failure -j 2 --timeout 1800
  ;;
--thread)
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=thread \
    -DTARN_BUILD_BENCH=OFF >/dev/null
  # The error log's lock and its clock, the UDP receiver of the links, the serial port's I/O
  # thread, the control channel and the RS-232 card object. (The network namespace tests stay
  # out: ThreadSanitizer stops on the way Qt starts the tools they run.)
  cmake --build build-tsan -j "${TARN_JOBS:-2}" --target vexlibs_tests net_tests rs232_tests
  threaded='^(ErrorLogTest|TimeClass|TimerClass|NetLinkTest|SerialPort|TerminalPort|ControlChannel|CardDriver)$'
  "${norandom[@]}" ctest --test-dir build-tsan --output-on-failure -j 2 --timeout 600 -R "$threaded"
  ;;
*)
  echo "usage: $0 [--address | --thread]" >&2
  exit 2
  ;;
esac
