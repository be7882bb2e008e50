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
  -T fields -E separator='|' -E occurrence=a -E aggregator=, \
  -e tarn.kind -e tarn.status.host_id -e tarn.status.bitsync_count -e tarn.status.sequence \
  -e tarn.status.time -e tarn.status.state -e tarn.bs.clockcount -e tarn.bs.errorcount -e tarn.bs.esno \
  -e tarn.bs.offsetfrequency -e tarn.bs.fspcount -e tarn.setup.bitrate -e tarn.setup.model \
  -e tarn.setup.usingfsp -e tarn.setup.fspmsw -e tarn.command.target_host -e tarn.command.apply \
  -e tarn.command.link_analysis -e tarn.command.guard1 -e tarn.command.guard2 -e tarn.command.meaning \
  -e tarn.keyed -e tarn.trailer.counter \
  2>"$work/decode.log")

expected="status|1|3|4242|86400.5|2,1,6,5|0,123456,0,0|0,77,0,0|0,11.25,0,0|0,-125.5,0,0|0,-3,0,0|0,0,2500000,0|0,0,2,0|0,0,1,0|0x00000000,0x00000000,0xfe6b2840,0x00000000|||||||0|
command|||||||||||0,1000000,0,0|0,0,0,0|0,0,0,0|0x00000000,0x00000000,0x00000000,0x00000000|7|0,1,0,0|0,0,0,1|0x00000000|0x00000000|setup of bitsync 2 on host 7|0|
command|||||||||||0,0,0,0|0,0,0,0|0,0,0,0|0x00000000,0x00000000,0x00000000,0x00000000|9|0,0,0,0|0,0,0,0|0x54a2d0e5|0xc10ff00d|shutdown of host 9|0|
status|1|3|4242|86400.5|2,1,6,5|0,123456,0,0|0,77,0,0|0,11.25,0,0|0,-125.5,0,0|0,-3,0,0|0,0,2500000,0|0,0,2,0|0,0,1,0|0x00000000,0x00000000,0xfe6b2840,0x00000000|||||||1|1700000000123456
command|||||||||||0,1000000,0,0|0,0,0,0|0,0,0,0|0x00000000,0x00000000,0x00000000,0x00000000|7|0,1,0,0|0,0,0,1|0x00000000|0x00000000|setup of bitsync 2 on host 7|1|1700000000123457"

if [ "$decoded" != "$expected" ]; then
  echo "decoded:"; echo "$decoded"
  echo "expected:"; echo "$expected"
  exit 1
fi
echo "five records (two with a key trailer) decoded field by field"
