#!/usr/bin/env bash
# Gives a demo folder's Config/Platform.cfg emulated cards on COM1..COM4 when it names no COM
# port yet (demo folders made before the demos had them): "Comm Method" > "RS-232" then finds
# cards in the demo instead of the PC's serial ports. A file that names any COM port is kept.
#   bash scripts/demo-com-ports.sh DEMO/Config/Platform.cfg
set -euo pipefail
cfg="$1"
[ -f "$cfg" ] || exit 0
if grep -qi '^[[:space:]]*COM[0-9]' "$cfg"; then
  exit 0
fi
if grep -qi '^\[Devices\]' "$cfg"; then
  sed -i '0,/^\[[Dd][Ee][Vv][Ii][Cc][Ee][Ss]\]/s//&\r\nCOM1=emulated\r\nCOM2=emulated\r\nCOM3=emulated\r\nCOM4=emulated/' "$cfg"
else
  printf '%s\r\n' '[Devices]' 'COM1=emulated' 'COM2=emulated' 'COM3=emulated' 'COM4=emulated' >> "$cfg"
fi
