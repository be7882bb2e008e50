#!/usr/bin/env bash
# Builds and runs every benchmark in bench/ (speed and memory figures; not part of the tests),
# then prints one table of every figure against its target.
#   bash scripts/bench.sh [NAME...]   only the named benchmarks (e.g. bench_net)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh || exit 1
export QT_QPA_PLATFORM=offscreen

figures="$(mktemp)"
trap 'rm -f "$figures"' EXIT
failed=()
for exe in build/bench/bench_*; do
  # Only the programs: the build folder also holds CMake's helper folders (bench_*_autogen).
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  if (($#)) && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name"
  if ! "$exe" | tee -a "$figures"; then
    failed+=("$name")
  fi
done

echo
echo "== Figures against their targets"
awk -F'\t' '$1 == "FIGURE" { printf "%-16s %-44s %-22s %-22s %s\n", $2, $3, $4, $5, $6 }' "$figures"
if ((${#failed[@]})); then
  echo "Benchmarks that did not finish: ${failed[*]}" >&2
  exit 1
fi
