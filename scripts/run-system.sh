#!/usr/bin/env bash
# Builds and starts the whole system on this PC: TarnHost on four emulated bitsync cards and a
# TarnRemote whose host list holds that host, each in its own program folder under demo/system/.
# The remote shows the host's panels; a change made on a remote panel reaches the host's card.
#   bash scripts/run-system.sh [--fleet N]     N more hosts from TarnHostFleet (127.0.0.2 ...)
#   TARN_XVFB=1 bash scripts/run-system.sh     under a virtual display (xvfb-run)
# Everything stays on loopback: the records go to 127.255.255.255, the loopback network's
# broadcast address, so that the host, the fleet and the remote all hear them; nothing ever
# powers the PC off. Closing the remote window ends the host and the fleet too.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

fleet=0
args=()
while (($#)); do
  case "$1" in
    --fleet)
      fleet="${2:-}"
      if ! [[ "$fleet" =~ ^[0-9]+$ ]] || ((fleet > 31)); then
        echo "--fleet needs a number of hosts from 0 to 31" >&2
        exit 2
      fi
      shift 2 ;;
    --inner) shift ;;  # started again under xvfb-run
    *) args+=("$1"); shift ;;
  esac
done

if [ "${TARN_XVFB:-0}" = "1" ] && [ -z "${TARN_XVFB_INNER:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "TARN_XVFB=1 needs xvfb-run (Debian package xvfb): apt-get install xvfb xauth" >&2
    exit 1
  fi
  bash scripts/build.sh --target TarnHost TarnRemote TarnHostFleet
  echo "Starting the system under xvfb-run"
  TARN_XVFB_INNER=1 exec xvfb-run -a bash "$0" --inner --fleet "$fleet" "${args[@]}"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the windows cannot open.
Run the system under a virtual display instead:
    TARN_XVFB=1 bash scripts/run-system.sh
TEXT
  exit 1
fi
[ -n "${TARN_XVFB_INNER:-}" ] || bash scripts/build.sh --target TarnHost TarnRemote TarnHostFleet

demo="$root/demo/system"
for program in host remote; do
  mkdir -p "$demo/$program/Config" "$demo/$program/ErrorLogs" "$demo/$program/Setup" "$demo/$program/DriverTools"
done
# COM1..COM4 are emulated cards too, so "Comm Method" > "RS-232" works in the demo.
if [ ! -f "$demo/host/Config/Platform.cfg" ]; then
  printf '%s\r\n' '[Devices]' 'LptPort=emulated' 'COM1=emulated' 'COM2=emulated' 'COM3=emulated' \
    'COM4=emulated' '[Network]' 'BroadcastAddress=127.255.255.255' \
    '[System]' 'PowerOffCommand=' > "$demo/host/Config/Platform.cfg"
fi
bash scripts/demo-com-ports.sh "$demo/host/Config/Platform.cfg"
if [ ! -f "$demo/host/Config/HostConfig.cfg" ]; then
  printf '%s\r\n' '[Common Area]' 'Num Bitsyncs=4' 'gComVia232=NO' > "$demo/host/Config/HostConfig.cfg"
fi
if [ ! -f "$demo/remote/Config/Platform.cfg" ]; then
  printf '%s\r\n' '[Network]' 'BroadcastAddress=127.255.255.255' > "$demo/remote/Config/Platform.cfg"
fi
# The host takes the address of the loopback interface, 127.0.0.1; the fleet's hosts follow it.
{
  printf '%s\r\n' '[CLIENT IP ADDRESSES]' 'Client 0=127.0.0.1'
  for ((n = 1; n <= fleet; n++)); do printf 'Client %d=127.0.0.%d\r\n' "$n" "$((n + 1))"; done
} > "$demo/remote/Config/RemHostList.host"

pids=()
stop_others() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_others EXIT

"$root/build/HostApp/TarnHost" --dir "$demo/host" &
pids+=($!)
if ((fleet > 0)); then
  "$root/build/tools/fleet/TarnHostFleet" --hosts "$fleet" --to 127.255.255.255 &
  pids+=($!)
fi
echo "TarnHost runs on four emulated cards (log: demo/system/host/ErrorLogs/TarnHostApp.Log.Log)"
echo "TarnRemote shows it as host 0 (\"Select Host\" menu; log: demo/system/remote/ErrorLogs/TarnRemoteApp.Log.Log)"
"$root/build/RemoteApp/TarnRemote" --dir "$demo/remote" "${args[@]}"
