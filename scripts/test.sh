#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test, then all of them again
# under AddressSanitizer and UndefinedBehaviorSanitizer; then builds the
# fuzzers with clang and runs each one briefly on a copy of its seed corpus.
#
#   KRIDDLE_SKIP_SANITIZE=1    skip the second run of the suite under ASan and UBSan
#   KRIDDLE_SKIP_FUZZ=1        skip the fuzzing step (quick local runs)
#   KRIDDLE_FUZZ_SECONDS=N     seconds per fuzz target (default 30; they run side by side)
#   KRIDDLE_FUZZ_BUILD_DIR=D   build folder of the fuzzers (default build-fuzz)
#   KRIDDLE_SKIP_WEB=1         skip building the browser client and its tests in headless Chromium
#   KRIDDLE_SKIP_HOST=1        skip the host command (scripts/host.sh) on a fresh clone
#   KRIDDLE_SKIP_HOSTING=1     do not install the proxy and metrics tests' packages (those tests then skip;
#                              the proxy test in headless Chromium is not run)
#   KRIDDLE_SKIP_FLEET=1       do not install the fleet tests' servers (those tests then skip)
set -euo pipefail
cd "$(dirname "$0")/.."
lists=""
if [ "${KRIDDLE_SKIP_HOSTING:-0}" != "1" ]; then lists+=" hosting"; fi
if [ "${KRIDDLE_SKIP_FLEET:-0}" != "1" ]; then lists+=" fleet"; fi
KRIDDLE_LISTS="$lists" bash scripts/setup.sh
bash scripts/build.sh
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
ctest --test-dir "${KRIDDLE_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"

# The browser client: built with emscripten, installed beside the game into a
# scratch prefix, then played in headless Chromium against the real server
# (tests/browser/). KRIDDLE_SKIP_WEB=1 skips it for a quick local run.
if [ "${KRIDDLE_SKIP_WEB:-0}" != "1" ]; then
  echo "test: the browser client in headless Chromium"
  bash scripts/build_web.sh
  (cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  web_prefix=$(mktemp -d /tmp/kriddle-web-install-XXXXXX)
  cmake --install "${KRIDDLE_BUILD_DIR:-build}" --prefix "$web_prefix" >/dev/null
  web_rc=0
  node tests/browser/browser_test.js --build "${KRIDDLE_BUILD_DIR:-build}" \
    --web "${KRIDDLE_WEB_BUILD_DIR:-build-web}" --installed "$web_prefix" || web_rc=$?
  rm -rf "$web_prefix"
  [ "$web_rc" -eq 0 ] || exit "$web_rc"
  # The server behind HAProxy (deploy/haproxy/kriddle.cfg): the https page
  # over wss, players counted by their own address behind the proxy.
  if [ "${KRIDDLE_SKIP_HOSTING:-0}" != "1" ]; then
    echo "test: the server behind HAProxy, the browser over https and wss"
    node tests/browser/proxy_test.js --build "${KRIDDLE_BUILD_DIR:-build}" --web "${KRIDDLE_WEB_BUILD_DIR:-build-web}"
  else
    echo "test: the proxy test skipped (KRIDDLE_SKIP_HOSTING=1)"
  fi
else
  echo "test: browser client skipped (KRIDDLE_SKIP_WEB=1)"
fi

# The host's one command on a fresh clone of what is committed: it builds the
# server and the browser client, and the installed server serves the page.
if [ "${KRIDDLE_SKIP_WEB:-0}" != "1" ] && [ "${KRIDDLE_SKIP_HOST:-0}" != "1" ]; then
  echo "test: scripts/host.sh on a fresh clone"
  timeout 1200 bash tests/e2e/host_fresh_clone.sh
else
  echo "test: host command skipped (KRIDDLE_SKIP_WEB=1 or KRIDDLE_SKIP_HOST=1)"
fi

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

if [ "${KRIDDLE_SKIP_FUZZ:-0}" = "1" ]; then
  echo "fuzz: skipped (KRIDDLE_SKIP_FUZZ=1)"
  exit 0
fi

fuzz_dir=${KRIDDLE_FUZZ_BUILD_DIR:-build-fuzz}
secs=${KRIDDLE_FUZZ_SECONDS:-30}
cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKRIDDLE_FUZZ=ON -DKRIDDLE_TESTS=OFF -DKRIDDLE_BENCH=OFF >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$fuzz_dir" --parallel --target "${targets[@]}"

# Each target works on a copy of its committed corpus, so what it finds new
# never lands in the source tree. A crash, a time-out or a leak fails the
# run; its input is kept under $fuzz_dir/findings/.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$work/$name/corpus" "$work/$name/out"
  seeds="fuzz/corpus/${name%_fuzz}"
  if [ -d "$seeds" ]; then cp -R "$seeds"/. "$work/$name/corpus/"; fi
  ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
    "$fuzz_dir/$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$name/out/" "$work/$name/corpus" >"$work/$name/log" 2>&1 &
  pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log" | tail -1)
    echo "fuzz: $name ok, ${runs:-?} runs in ${secs} s"
  else
    failed=1
    echo "fuzz: $name FAILED; its log ends:"
    tail -n 60 "$work/$name/log"
    mkdir -p "$fuzz_dir/findings/$name"
    cp -R "$work/$name/out/." "$fuzz_dir/findings/$name/" 2>/dev/null || true
    echo "fuzz: inputs kept in $fuzz_dir/findings/$name/"
  fi
done
exit "$failed"
