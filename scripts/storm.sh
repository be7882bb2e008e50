#!/usr/bin/env bash
# Storm and soak: TarnHost (headless, four emulated cards) and TarnRemote (offscreen platform,
# listing that host) run in a network namespace of their own, with loopback as its only
# interface; TarnStorm sends them a storm of datagrams and prints what it did to the host's
# 250 ms cadence, both programs' memory and CPU time and the lines they logged.
#
#   bash scripts/storm.sh [--count N (100000)] [--rate R (2000)] [--keep] [--key] [TarnStorm options ...]
#
# --key gives both programs a site key; the storm's record-sized datagrams then carry forged key
# trailers.
# Nothing leaves the namespace; the host's power-off command is /bin/true. --keep leaves the
# program folders (printed) for a look at their logs. Exit status: TarnStorm's (0 all within the
# limits, 1 a limit passed or a program died, 2 the setup failed), 77 when no network namespace
# can be made here. With TARN_HOST_EXE, TARN_REMOTE_EXE and TARN_STORM_EXE all set (the test
# suite), those programs run and nothing is built.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

if [ "${1:-}" != "--inside" ]; then
  if [ -z "${TARN_HOST_EXE:-}" ] || [ -z "${TARN_REMOTE_EXE:-}" ] || [ -z "${TARN_STORM_EXE:-}" ]; then
    bash scripts/build.sh --target TarnHost TarnRemote TarnStorm
  fi
  if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "storm: needs unshare and ip (util-linux, iproute2)" >&2
    exit 77
  fi
  # Root may make a bare network namespace; anyone else a user namespace with one inside.
  if unshare -n true 2>/dev/null; then
    exec unshare -n bash "$0" --inside "$@"
  elif unshare -rn true 2>/dev/null; then
    exec unshare -rn bash "$0" --inside "$@"
  fi
  echo "storm: cannot make a network namespace here (no rights); skipped" >&2
  exit 77
fi
shift

count=100000
rate=2000
keep=0
key=0
extra=()
while (($#)); do
  case "$1" in
    --count) count="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --key) key=1; shift ;;
    *) extra+=("$1"); shift ;;
  esac
done

host_exe="${TARN_HOST_EXE:-$root/build/HostApp/TarnHost}"
remote_exe="${TARN_REMOTE_EXE:-$root/build/RemoteApp/TarnRemote}"
storm_exe="${TARN_STORM_EXE:-$root/build/tools/storm/TarnStorm}"

ip link set lo up
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnstorm.XXXXXX")"
keyline=()
if [ "$key" = "1" ]; then
  (umask 077; head -c 32 /dev/urandom > "$work/site.key")
  keyline=("KeyFile=$work/site.key")
  extra+=(--keyed 1)
fi
for program in host remote; do
  mkdir -p "$work/$program/Config" "$work/$program/ErrorLogs" "$work/$program/Setup" "$work/$program/DriverTools"
  printf '%s\r\n' '[Devices]' 'LptPort=emulated' \
    '[Network]' 'BroadcastAddress=127.255.255.255' 'HostAddress=127.0.0.1' "${keyline[@]}" \
    '[System]' 'PowerOffCommand=/bin/true' "LockDir=$work" 'Beep=NO' > "$work/$program/Config/Platform.cfg"
done
printf '%s\r\n' '[Common Area]' 'Num Bitsyncs=4' 'gComVia232=NO' > "$work/host/Config/HostConfig.cfg"
printf '%s\r\n' '[CLIENT IP ADDRESSES]' 'Client 0=127.0.0.1' > "$work/remote/Config/RemHostList.host"

pids=()
finish() {
  local status=$?
  # Only the two programs this script started, by their ids; SIGTERM closes them normally.
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [ "$keep" = "1" ]; then echo "program folders kept in $work"; else rm -rf "$work"; fi
  exit "$status"
}
trap finish EXIT

"$host_exe" --headless --dir "$work/host" >"$work/host.out" 2>&1 &
pids+=("$!")
host_pid=$!
QT_QPA_PLATFORM=offscreen "$remote_exe" --dir "$work/remote" >"$work/remote.out" 2>&1 &
pids+=("$!")
remote_pid=$!

set +e
"$storm_exe" --count "$count" --rate "$rate" --host-pid "$host_pid" --host-dir "$work/host" \
  --remote-pid "$remote_pid" --remote-dir "$work/remote" --host-id 1 "${extra[@]}"
status=$?
set -e
exit "$status"
