#!/usr/bin/env bash
# Builds the Debian packages tarn and tarn-tools into packages/ (configures and builds build/
# first when needed; two jobs, the machine has two cores).
#   bash scripts/package.sh
# Install them with: apt install ./packages/tarn_*.deb ./packages/tarn-tools_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
rm -rf packages
cpack -G DEB --config build/CPackConfig.cmake -B packages >/dev/null
rm -rf packages/_CPack_Packages
ls -1 packages/*.deb
