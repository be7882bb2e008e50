#!/usr/bin/env bash
# Builds TarnHost and starts it on four emulated bitsync cards in a demo folder (demo/).
# The demo sends its status records only to 127.255.255.255 and never powers the PC off.
#   TARN_XVFB=1 bash scripts/run-host.sh   runs it under a virtual display (xvfb-run)
#   bash scripts/run-host.sh --rs232        the four cards on RS-232 (COM1..COM4 = in-process
#                                           emulated cards) in demo-rs232/
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
rs232=0
if [ "${1:-}" = "--rs232" ]; then
  rs232=1
  shift
fi

if [ "${TARN_XVFB:-0}" != "1" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the TarnHost window cannot open.
Run the demo under a virtual display instead:
    TARN_XVFB=1 bash scripts/run-host.sh
(that runs xvfb-run -a build/HostApp/TarnHost --dir demo; the log is demo/ErrorLogs/TarnHostApp.Log.Log)
TEXT
  exit 1
fi

bash scripts/build.sh --target TarnHost

demo="$root/demo"
[ "$rs232" = "1" ] && demo="$root/demo-rs232"
mkdir -p "$demo/Config" "$demo/ErrorLogs" "$demo/Setup" "$demo/DriverTools"
if [ "$rs232" = "1" ] && [ ! -f "$demo/Config/Platform.cfg" ]; then
  printf '%s\r\n' \
    '[Devices]' 'LptPort=emulated' 'COM1=emulated' 'COM2=emulated' 'COM3=emulated' 'COM4=emulated' \
    '[Network]' 'BroadcastAddress=127.255.255.255' \
    '[System]' 'PowerOffCommand=' > "$demo/Config/Platform.cfg"
  printf '%s\r\n' '[Common Area]' 'Num Bitsyncs=4' 'gComVia232=YES' > "$demo/Config/HostConfig.cfg"
fi
# COM1..COM4 are emulated cards too, so "Comm Method" > "RS-232" works in the LPT demo.
if [ ! -f "$demo/Config/Platform.cfg" ]; then
  printf '%s\r\n' \
    '[Devices]' 'LptPort=emulated' 'COM1=emulated' 'COM2=emulated' 'COM3=emulated' 'COM4=emulated' \
    '[Network]' 'BroadcastAddress=127.255.255.255' \
    '[System]' 'PowerOffCommand=' > "$demo/Config/Platform.cfg"
fi
bash scripts/demo-com-ports.sh "$demo/Config/Platform.cfg"
if [ ! -f "$demo/Config/HostConfig.cfg" ]; then
  printf '%s\r\n' '[Common Area]' 'Num Bitsyncs=4' 'gComVia232=NO' > "$demo/Config/HostConfig.cfg"
fi

exe="$root/build/HostApp/TarnHost"
if [ "${TARN_XVFB:-0}" = "1" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "TARN_XVFB=1 needs xvfb-run (Debian package xvfb): apt-get install xvfb xauth" >&2
    exit 1
  fi
  echo "Starting TarnHost on four emulated cards under xvfb-run (log: $demo/ErrorLogs/TarnHostApp.Log.Log)"
  exec xvfb-run -a "$exe" --dir "$demo" "$@"
fi
echo "Starting TarnHost on four emulated cards (log: $demo/ErrorLogs/TarnHostApp.Log.Log)"
exec "$exe" --dir "$demo" "$@"
