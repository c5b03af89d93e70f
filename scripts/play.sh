#!/usr/bin/env bash
# Installs what is needed, builds, and starts the game. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec "${KRIDDLE_BUILD_DIR:-build}/kriddle" "$@"
