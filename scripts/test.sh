#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
ctest --test-dir "${KRIDDLE_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# in its own build folder, without the benchmarks. KRIDDLE_SKIP_SANITIZE=1 skips
# it for a quick local run. Mesa leaks a little at exit from every GL context,
# so leak checking is off; any undefined behaviour stops the test with a trace.
if [ "${KRIDDLE_SKIP_SANITIZE:-0}" != "1" ]; then
  echo "test: the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  asan_dir=${KRIDDLE_ASAN_BUILD_DIR:-build-asan}
  KRIDDLE_BUILD_DIR="$asan_dir" bash scripts/build.sh -DKRIDDLE_SANITIZE=ON -DKRIDDLE_BENCH=OFF
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
    ctest --test-dir "$asan_dir" --output-on-failure --parallel "$(nproc)"
fi
