#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need (only those missing).
# With --sanitizers also clang and its runtime libraries (libFuzzer, the sanitizers), which only
# scripts/fuzz.sh and scripts/sanitize.sh use.
set -euo pipefail
# The package test also checks the service: systemd (systemd-analyze, systemd-sysusers), polkitd
# and dbus-daemon (the power-off rule asked of a polkitd of its own), nodejs (the rule's answers).
packages=(build-essential cmake ninja-build lld qt6-base-dev qt6-multimedia-dev qt6-charts-dev libgl-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev xvfb xauth iproute2 tshark dpkg-dev lintian desktop-file-utils
          pulseaudio pulseaudio-utils sox systemd polkitd dbus-daemon nodejs)
if [ "${1:-}" = "--sanitizers" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root, or install them with sudo apt-get install)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
