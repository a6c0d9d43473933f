#!/usr/bin/env bash
# Installs the build dependencies, builds with the given preset (default: "default") and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if [ "${VANTORELLE_SKIP_DEPS:-0}" != "1" ]; then ./scripts/install-deps.sh; fi
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
