#!/usr/bin/env bash
# The TARN packet dissector on a real capture: record_sender's status and command records, plain
# and with a key trailer, are captured on loopback and decoded field by field by tshark with
# tools/wireshark/tarn.lua.
#   dissector_test.sh <record_sender> <tarn.lua>
# Skips (exit 77) without tshark, or without the right to capture (not root).
set -u
sender=$1
lua=$2
command -v tshark >/dev/null || { echo "SKIP: tshark is not installed"; exit 77; }
source "$(dirname "$0")/decoded_records.sh"
[ "$(id -u)" = 0 ] || { echo "SKIP: capturing on loopback needs root"; exit 77; }

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# Ports of this run only, so that nothing else on loopback lands in the capture; the dissector
# takes them as its preferences.
status_port=$((40000 + RANDOM % 10000))
command_port=$((status_port + 1))

tshark -i lo -f "udp and (dst port $status_port or dst port $command_port)" -c 5 -a duration:30 \
  -w "$work/records.pcapng" >"$work/capture.log" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q "Capturing on" "$work/capture.log" && break; sleep 0.05; done
sleep 0.3
"$sender" "$status_port" "$command_port" || { echo "record_sender failed"; exit 1; }
wait "$pid"
pid=

decoded=$(tshark -r "$work/records.pcapng" -X lua_script:"$lua" \
  -o "tarn.status_port:$status_port" -o "tarn.command_port:$command_port" \
  -T fields -E separator='|' -E occurrence=a -E aggregator=, "${tarn_fields[@]}" \
  2>"$work/decode.log")
expected=$tarn_decoded_records

if [ "$decoded" != "$expected" ]; then
  echo "decoded:"; echo "$decoded"
  echo "expected:"; echo "$expected"
  exit 1
fi
echo "five records (two with a key trailer) decoded field by field"
