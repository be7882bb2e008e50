#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each for a while; prints per target the executions run and the crashes
# found, and the totals of every run so far (build-fuzz/fuzz-history.tsv).
#
#   bash scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Each target starts from its committed corpus (fuzz/corpus/<target>/) plus what earlier runs
# added (build-fuzz/corpus/<target>/). A crashing input is saved as build-fuzz/crashes/<target>/
# crash-*; copy it to tests/fuzz-regressions/<target>/ once the fault is fixed, so the test suite
# keeps running it. Exits non-zero when a run found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
bash scripts/setup-debian.sh --sanitizers

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_FUZZ=ON \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_all -j "${TARN_JOBS:-2}"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in build-fuzz/fuzz/fuzz_*; do
    if [ -f "$exe" ] && [ -x "$exe" ]; then targets+=("${exe##*/fuzz_}"); fi
  done
fi

# The file-reading targets write their inputs to files: a memory file system keeps that fast.
if [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
history=build-fuzz/fuzz-history.tsv
failed=0
printf '%-18s %8s %14s %8s\n' target seconds executions crashes > build-fuzz/fuzz-last.txt
# Absolute paths: the targets that read files change the current directory to their program folder.
for target in "${targets[@]}"; do
  work="$PWD/build-fuzz/corpus/$target"
  crashes="$PWD/build-fuzz/crashes/$target"
  mkdir -p "$work" "$crashes"
  before=$(find "$crashes" -type f | wc -l)
  log="build-fuzz/fuzz-$target.log"
  set +e
  "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "$PWD/fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(($(find "$crashes" -type f | wc -l) - before))
  if ((status != 0 && found == 0)); then found=1; fi  # a failure that saved no input
  if ((found > 0)); then
    failed=1
    echo "fuzz_$target: crash, see $log and $crashes/" >&2
  fi
  printf '%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$target" "$seconds" "${runs:-0}" "$found" >>"$history"
  printf '%-18s %8s %14s %8s\n' "$target" "$seconds" "${runs:-0}" "$found" >> build-fuzz/fuzz-last.txt
done

echo "== this run"
cat build-fuzz/fuzz-last.txt
echo "== all runs recorded in $history"
awk -F'\t' '{ s[$2] += $3; n[$2] += $4; c[$2] += $5 }
  END { printf "%-18s %8s %14s %8s\n", "target", "seconds", "executions", "crashes";
        for (t in n) printf "%-18s %8d %14d %8d\n", t, s[t], n[t], c[t] }' "$history" | sort
exit "$failed"
