#!/usr/bin/env bash
# A recording's pcapng files in tshark with tools/wireshark/tarn.lua. recording_writer records the
# five records of DissectorRecords.h as a host does (its status broadcasts and a remote's
# commands, with a restart of the host within the hour), and tshark must read:
#  - the open hour file: every record decoded field by field, at its recorded time to the
#    microsecond, with its addresses and ports, right IPv4 and UDP checksums, nothing malformed;
#  - that file cut short as a crash leaves it, at every block boundary, the bytes around each and
#    positions inside each kind of block: the records of the whole blocks before the cut, no more
#    and no fewer;
#  - the compressed hour, as it is: the same records.
#   recording_test.sh <recording_writer> <tarn.lua>
# Skips (exit 77) without tshark.
set -u
writer=$1
lua=$2
command -v tshark >/dev/null || { echo "SKIP: tshark is not installed"; exit 77; }
source "$(dirname "$0")/decoded_records.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work/Recordings" "$work/open.pcapng" || { echo "FAIL: recording_writer failed"; exit 1; }
plain=$work/open.pcapng
compressed=$work/Recordings/2026-12-15T14.pcapng.gz

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Where each record went on the wire, and the checks tshark makes of its packet: the recorded time,
# addresses and ports, the IPv4 and UDP checksum status (1: good) and no malformed-packet mark.
transport="1797345125.999871000|10.1.2.30|10.1.2.255|40001|35328|1|1|
1797345125.999998000|10.1.2.40|10.1.2.255|40002|35072|1|1|
1797345126.000003000|10.1.2.40|10.1.2.255|40002|35072|1|1|
1797345126.000417000|10.1.2.30|10.1.2.255|40001|35328|1|1|
1797345126.250129000|10.1.2.40|10.1.2.255|40002|35072|1|1|"
expected=$(paste -d '|' <(echo "$transport") <(echo "$tarn_decoded_records"))
# The first n lines of the expected records (none for 0).
expected_first() { [ "$1" -gt 0 ] && echo "$expected" | head -n "$1"; }

# Reads a file with the dissector (the ports of a station as its preferences) and checksum
# validation on. Sets decoded (a line per packet: the fields above, then the severities of its
# expert infos), messages (what tshark said, without its note on running as root) and status.
read_file() {
  decoded=$(tshark -n -r "$1" -X lua_script:"$lua" -o tarn.status_port:35328 -o tarn.command_port:35072 \
    -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE \
    -T fields -E separator='|' -E occurrence=a -E aggregator=, \
    -e frame.time_epoch -e ip.src -e ip.dst -e udp.srcport -e udp.dstport \
    -e ip.checksum.status -e udp.checksum.status -e _ws.malformed "${tarn_fields[@]}" -e _ws.expert.severity \
    2>"$1.messages")
  status=$?
  messages=$(grep -v '^Running as user' "$1.messages")
}

# The decoded lines without the expert severities; fails for a packet with an expert info of
# error severity or above (a malformed field, a bad checksum).
without_severities() {
  local error_severity=8388608
  awk -F'|' -v error="$error_severity" -v what="$2" '{
      n = split($NF, severities, ",")
      for (i = 1; i <= n; ++i) if (severities[i] + 0 >= error) { print what ": an error in packet " NR > "/dev/stderr"; bad = 1 }
      sub(/\|[^|]*$/, ""); print
    } END { exit bad }' <<<"$1"
}

# The whole hour file, and the compressed hour.
for file in "$plain" "$compressed"; do
  name=$(basename "$file")
  read_file "$file"
  [ "$status" = 0 ] && [ -z "$messages" ] || fail "$name: tshark exited $status: $messages"
  records=$(without_severities "$decoded" "$name") || fail "$name: tshark found errors"
  if [ "$records" != "$expected" ]; then
    fail "$name decoded:"; echo "$records"; echo "expected:"; echo "$expected"
  fi
done

# The blocks of the hour file, from their own lengths: starts, ends and types.
size=$(stat -c %s "$plain")
starts=() ends=() types=()
at=0
while [ "$at" -lt "$size" ]; do
  type=$(od -An -t u4 -j "$at" -N 4 "$plain" | tr -d ' ')
  length=$(od -An -t u4 -j $((at + 4)) -N 4 "$plain" | tr -d ' ')
  if [ -z "$length" ] || [ "$length" -lt 12 ] || [ $((at + length)) -gt "$size" ]; then
    fail "the block at byte $at has a length of '$length' in a file of $size bytes"
    exit 1
  fi
  starts+=("$at") ends+=($((at + length))) types+=("$type")
  at=$((at + length))
done
echo "the hour file: $size bytes, blocks of types ${types[*]} (168627466: section header)"

# Cut positions: every block boundary and the bytes on each side of it; inside the first block of
# each kind in each section, the point after its type and length, the point before its trailing
# length, and for a packet block its middle.
positions=()
kinds_seen=" "
for i in "${!starts[@]}"; do
  start=${starts[$i]} end=${ends[$i]} type=${types[$i]}
  [ "$type" = 168627466 ] && kinds_seen=" "
  positions+=("$start" $((start + 1)) $((end - 1)))
  if [[ "$kinds_seen" != *" $type "* ]]; then
    kinds_seen+="$type "
    positions+=($((start + 8)) $((end - 4)))
    [ "$type" = 6 ] && positions+=($(((start + end) / 2)))
  fi
done
first_section_header_end=${ends[0]}

mapfile -t positions < <(printf '%s\n' "${positions[@]}" | sort -nu)

# Reads the hour file cut at n bytes; says what is wrong, nothing when all is right.
check_cut() {
  local n=$1 cut=$work/cut.$1.pcapng
  head -c "$n" "$plain" >"$cut"
  read_file "$cut"
  if [ "$status" -ge 128 ]; then
    echo "cut at $n: tshark ended on signal $((status - 128))"
    return
  fi
  if [ "$n" -lt "$first_section_header_end" ] && [ "$n" -gt 0 ]; then
    # Before the first section header is whole the file is no pcapng yet: tshark refuses it or
    # takes the bytes for another file format (one frame of the file's bytes), but it shows no
    # packet of the recording.
    [ "$status" = 0 ] || [ "$status" = 2 ] || echo "cut at $n: tshark exited $status: $messages"
    if awk -F'|' '$2 != "" || $9 != ""' <<<"$decoded" | grep -q .; then
      echo "cut at $n: tshark shows a packet of a file cut inside its section header: $decoded"
    fi
    return
  fi
  local whole_packets=0 on_boundary=0 i
  for i in "${!starts[@]}"; do
    [ "${ends[$i]}" -le "$n" ] && [ "${types[$i]}" = 6 ] && whole_packets=$((whole_packets + 1))
    [ "${starts[$i]}" = "$n" ] && on_boundary=1
  done
  if [ "$on_boundary" = 1 ]; then
    # A file that ends on a block is a whole capture.
    [ "$status" = 0 ] && [ -z "$messages" ] || echo "cut at $n (a block boundary): tshark exited $status: $messages"
  elif [ "$status" != 2 ] || [[ "$messages" != *"cut short in the middle of a packet"* ]]; then
    echo "cut at $n (inside a block): tshark exited $status without saying the file was cut short: $messages"
  fi
  local records
  records=$(without_severities "$decoded" "cut at $n") || echo "cut at $n: tshark found errors"
  if [ "$records" != "$(expected_first "$whole_packets")" ]; then
    echo "cut at $n: tshark read"
    echo "$records"
    echo "expected the $whole_packets record(s) of the whole blocks before the cut"
  fi
}

# One tshark per core at a time.
jobs_at_once=$(nproc)
running=0
for n in "${positions[@]}"; do
  if [ "$running" -ge "$jobs_at_once" ]; then
    wait -n
    running=$((running - 1))
  fi
  check_cut "$n" >"$work/result.$n" 2>&1 &
  running=$((running + 1))
done
wait
for n in "${positions[@]}"; do
  if [ -s "$work/result.$n" ]; then
    echo "FAIL: $(cat "$work/result.$n")"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "the hour file, cut at ${#positions[@]} positions and compressed, reads in tshark up to its last whole block"
