#!/usr/bin/env bash
# Installs what is needed, builds the game alone (not the tests, benchmarks or
# the server: scripts/test.sh builds everything), and starts it. Arguments go
# to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
KRIDDLE_BUILD_TARGETS=kriddle bash scripts/build.sh
exec "${KRIDDLE_BUILD_DIR:-build}/kriddle" "$@"
