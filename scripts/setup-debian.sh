#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need (only those missing).
# With --sanitizers also clang and its runtime libraries (libFuzzer, the sanitizers), which only
# scripts/fuzz.sh and scripts/sanitize.sh use.
set -euo pipefail
# The package test also checks the service: systemd (systemd-analyze, systemd-sysusers), polkitd
# and dbus-daemon (the power-off rule asked of a polkitd of its own), nodejs (the rule's answers).
# The metrics endpoint is served by Qt's HTTP server module, whose CMake package also asks for
# the WebSockets one (Debian 12's qt6-httpserver-dev does not pull it in).
# The recorder compresses closed hour files with zlib.
packages=(build-essential cmake ninja-build lld qt6-base-dev qt6-multimedia-dev qt6-charts-dev libgl-dev googletest libgtest-dev libgmock-dev
          qt6-httpserver-dev qt6-websockets-dev zlib1g-dev
          libbenchmark-dev xvfb xauth iproute2 tshark dpkg-dev lintian desktop-file-utils
          pulseaudio pulseaudio-utils sox systemd polkitd dbus-daemon nodejs)
if [ "${1:-}" = "--sanitizers" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Prometheus (and its promtool) for the metrics tests, which check the exposition and the alert
# rules with promtool and start a server of their own on loopback. It is installed without its
# recommended node exporter, and the system-wide server the package enables (listening on every
# address) is stopped and disabled again.
prometheus_missing=0
dpkg-query -W -f='${Status}' prometheus 2>/dev/null | grep -q 'install ok installed' || prometheus_missing=1
if ((${#missing[@]})) || ((prometheus_missing)); then
  if [ "$(id -u)" -ne 0 ]; then
    ((prometheus_missing)) && missing+=(prometheus)
    echo "Missing packages: ${missing[*]} (run as root, or install them with sudo apt-get install)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if ((${#missing[@]})); then
    apt-get install -y -qq "${missing[@]}"
  fi
  if ((prometheus_missing)); then
    apt-get install -y -qq --no-install-recommends prometheus
    if [ -d /run/systemd/system ]; then
      systemctl disable --now prometheus.service >/dev/null 2>&1 || true
    fi
  fi
fi
