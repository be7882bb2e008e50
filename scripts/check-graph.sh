#!/usr/bin/env bash
# Checks the link graph that `cmake --graphviz` reports for a configured build folder against the
# layers: the layers below the panels link no Qt Widgets, the box does not link the panels, and
# the tools, fuzz targets and benchmarks that open no window link neither Qt Widgets nor Qt
# Multimedia (the speaker's sound outputs reach only the programs that beep). The alarms link no
# Qt Widgets, and their windows reach the program only through the desk it gives them (neither the
# box nor the window core).
#
#   bash scripts/check-graph.sh [build folder, default build]
#
# Prints a line per rule: "ok", or "FAILED" with the chain of links that breaks it; a target the
# build folder does not have (benchmarks or tests switched off) is "skipped". Exits 1 when a rule
# failed. A rule marked "pending" is reported the same way but does not fail the check.
set -euo pipefail
build="${1:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "check-graph: $build is not a configured build folder" >&2
  exit 2
fi
dots=$(mktemp -d)
trap 'rm -rf "$dots"' EXIT
cmake --graphviz="$dots/graph.dot" "$build" >"$dots/cmake.log" 2>&1 || {
  cat "$dots/cmake.log" >&2
  exit 2
}

# Rules, one a line: mode, the target, the target or library it must not reach (an extended
# regular expression over the graph's node names).
rules='
must tarn_box             ^Qt6?::Widgets$
must tarn_box             ^tarn_panels$
must tarn_net             ^Qt6?::Widgets$
must tarn_lpt             ^Qt6?::Widgets$
must tarn_rs232           ^Qt6?::Widgets$
must tarn_trends          ^Qt6?::Widgets$
must tarn_recording       ^Qt6?::Widgets$
must tarn_app             ^Qt6?::(Widgets|Multimedia)$
must TarnHostFleet        ^Qt6?::(Widgets|Multimedia)$
must TarnCardSim          ^Qt6?::(Widgets|Multimedia)$
must TarnStorm            ^Qt6?::(Widgets|Multimedia)$
must tarn_fuzz_targets    ^Qt6?::(Widgets|Multimedia)$
must bench_log            ^Qt6?::(Widgets|Multimedia)$
must bench_lpt_setup      ^Qt6?::(Widgets|Multimedia)$
must bench_rs232          ^Qt6?::(Widgets|Multimedia)$
must tarn_lpt             ^tarn_rs232$
must tarn_alarms          ^Qt6?::Widgets$
must tarn_alarms_ui       ^tarn_(box|app|app_ui|panels)$
'

# The targets and libraries, and the edges ("from to" per line, from the comments graphviz writes
# beside them).
sed -n 's|.*\[ label = "\([^"]*\)".*|\1|p' "$dots/graph.dot" >"$dots/nodes"
sed -n 's|.*// \(.*\) -> \(.*\)$|\1 \2|p' "$dots/graph.dot" >"$dots/edges"

failed=0
while read -r mode from banned; do
  [ -n "${mode:-}" ] || continue
  # Breadth-first from the target; prints the first chain that reaches a banned node, "missing"
  # when the target is not in the graph, nothing when no chain exists.
  chain=$(awk -v start="$from" -v banned="$banned" '
    FNR == NR { seen_node[$1] = 1; next }
    { out[$1] = out[$1] " " $2 }
    END {
      if (!(start in seen_node)) { print "missing"; exit }
      queue[0] = start; head = 0; tail = 1; visited[start] = 1
      while (head < tail) {
        node = queue[head++]
        if (node != start && node ~ banned) {
          path = node
          while (node in parent) { node = parent[node]; path = node " -> " path }
          print path
          exit
        }
        n = split(out[node], next_nodes, " ")
        for (i = 1; i <= n; i++) {
          to = next_nodes[i]
          if (!(to in visited)) { visited[to] = 1; parent[to] = node; queue[tail++] = to }
        }
      }
    }' "$dots/nodes" "$dots/edges")
  label="$from must not reach $banned"
  if [ "$chain" = "missing" ]; then
    echo "skipped  $label (no such target in $build)"
  elif [ -z "$chain" ]; then
    echo "ok       $label"
  elif [ "$mode" = "pending" ]; then
    echo "pending  $label: $chain"
  else
    echo "FAILED   $label: $chain"
    failed=1
  fi
done <<<"$rules"
exit "$failed"
