#!/usr/bin/env bash
# Builds the browser client into build-web/ (or $KRIDDLE_WEB_BUILD_DIR):
# kriddle.js + kriddle.wasm, compiled with emscripten from the same sources
# as the desktop game, beside our own index.html.
#
# The embedded pictures are drawn at build time by a native tool, so a
# native build folder ($KRIDDLE_BUILD_DIR, default build/) is configured and
# just its generated sources are built first.
#
# KRIDDLE_WEB_BENCH=1 makes the benchmark build instead (the page with the
# busy-scene hook that scripts/web_perf.sh measures), by default into
# build-web-bench/; what ships is always built without it.
set -euo pipefail
cd "$(dirname "$0")/.."
KRIDDLE_WEB=1 bash scripts/setup.sh
host=${KRIDDLE_BUILD_DIR:-build}
bench=OFF
out=${KRIDDLE_WEB_BUILD_DIR:-build-web}
if [ "${KRIDDLE_WEB_BENCH:-0}" = 1 ]; then
  bench=ON
  out=${KRIDDLE_WEB_BUILD_DIR:-build-web-bench}
fi
jobs=${KRIDDLE_JOBS:-$(nproc)}
if [ ! -f "$host/build.ninja" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$host" --parallel "$jobs" --target kriddle_embedded
# Debian's emscripten finds its optimiser's parser (acorn) only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
host_abs=$(cd "$host" && pwd)
emcmake cmake -S web -B "$out/obj" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKRIDDLE_HOST_BUILD="$host_abs" \
  -DKRIDDLE_WEB_BENCH="$bench" >/dev/null
cmake --build "$out/obj" --parallel "$jobs"
cp "$out/obj/kriddle.js" "$out/obj/kriddle.wasm" "$out/"
cp web/index.html "$out/"
ls -l "$out"/index.html "$out"/kriddle.js "$out"/kriddle.wasm | awk '{print "build_web: " $9 " " $5 " bytes"}'
