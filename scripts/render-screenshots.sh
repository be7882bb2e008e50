#!/usr/bin/env bash
# Renders the TarnHost window on four emulated bitsync cards and each operator panel, then the
# TarnRemote window watching three hosts of the host fleet (a host selected, its extended
# functions, the host manager dialog), to PNG files on the offscreen platform (no display
# needed), so a person can look at them.
#   bash scripts/render-screenshots.sh [--out DIR] [--seconds N]
# DIR defaults to screenshots/ in the repository; the programs run in throw-away folders in /tmp,
# send their records only to 127.0.0.1 and never power the PC off.
set -euo pipefail
caller="$(pwd)"
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/build.sh --target render_screens

echo "Rendering the host window and its panels, then the remote window (about a minute); files written:"
cd "$caller"
QT_QPA_PLATFORM=offscreen "$root/build/tools/render_screens" --out "$root/screenshots" "$@"
