#!/usr/bin/env bash
# The browser client's figures, beside the native ones they are held to:
# page load to a usable login screen, the size of kriddle.wasm + kriddle.js,
# and the offline frame's CPU in the browser against the native build on the
# same busy scene. Writes them into docs/performance.md, in a block of their
# own that scripts/perf_report.sh keeps when it regenerates the rest.
#
#   bash scripts/web_perf.sh
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KRIDDLE_BUILD_DIR:-build}
web=${KRIDDLE_WEB_BUILD_DIR:-build-web-bench}  # the benchmark build: the page with the busy scene
out=${KRIDDLE_PERF_OUT:-docs/performance.md}
bash scripts/build.sh -DKRIDDLE_BENCH=ON -DKRIDDLE_SANITIZE=OFF
KRIDDLE_WEB_BUILD_DIR="$web" KRIDDLE_WEB_BENCH=1 bash scripts/build_web.sh
(cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
mkdir -p "$dir/perf"
node tests/browser/browser_test.js --build "$dir" --web "$web" --out "$dir/perf" --bench 1 >"$dir/perf/browser_test.log"
"$dir/kriddle_bench" --benchmark_filter='^BM_OfflineBusyFrame/150/' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$dir/perf/busy.json" --benchmark_out_format=json >/dev/null
python3 - "$dir/perf/browser_figures.json" "$dir/perf/busy.json" "$out" <<'PY'
import json, os, re, subprocess, sys, time
fig = json.load(open(sys.argv[1]))
bench = json.load(open(sys.argv[2]))
native = next(b for b in bench["benchmarks"] if b.get("aggregate_name") == "median")
native_us = native["real_time"]
browser_us = fig["busy_frame_us"]
size = fig["wasm_bytes"] + fig["js_bytes"]
commit = subprocess.run(["git", "describe", "--always", "--dirty"], capture_output=True, text=True).stdout.strip()
chromium = subprocess.run(["chromium", "--version"], capture_output=True, text=True).stdout.strip().split(" built")[0]
load = os.getloadavg()
begin = "<!-- browser figures: begin (written by scripts/web_perf.sh; kept by scripts/perf_report.sh) -->"
end = "<!-- browser figures: end -->"
loads = ", ".join(f"{v:.0f}" for v in fig["load_ms_all"])
block = f"""{begin}
## The browser client

Measured by `bash scripts/web_perf.sh` in headless {chromium} (software WebGL, SwiftShader) on this machine, page served by `kriddle-server --web-root build-web` on loopback; commit `{commit}`, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, load average {load[0]:.1f} when it ran.

| Figure | Value | Target | Command |
|---|---|---|---|
| Page load to a usable login screen (wasm compiled, every picture drawn, the game built), median of 5 loads | {fig['load_ms_median']:.0f} ms (loads: {loads}) | 1500 ms | `node tests/browser/browser_test.js --build build --web build-web-bench --bench 1` (`load_ms_median` in `browser_figures.json`) |
| kriddle.wasm + kriddle.js, uncompressed | {size / 1e6:.2f} MB ({fig['wasm_bytes']:,} + {fig['js_bytes']:,} bytes) | 4 MB | `ls -l build-web/kriddle.wasm build-web/kriddle.js` |
| Offline busy frame (the player, 14 bots of 150 points, 150 food) through the frame event, in the browser, `performance.now()` around 3000 steady frames | {browser_us:.1f} µs | | `Module._kriddle_busy_frames(150, 3000)` in the page (`busy_frame_us`) |
| The same scene, native (median of 3) | {native_us:.1f} µs | | `build/kriddle_bench --benchmark_filter='^BM_OfflineBusyFrame/150/'` |
| Browser over native | {browser_us / native_us:.2f}× | at most 3× | |
| A real offline game in the page, 5 s: whole animation frames (frame event + WebGL calls) / the frame event alone | {fig['offline_frame_ms'] * 1000:.0f} µs / {fig['offline_oef_ms'] * 1000:.0f} µs over {fig['offline_frames']} frames | | `offline_frame_ms`, `offline_oef_ms` in `browser_figures.json` |

{end}
"""
text = open(sys.argv[3]).read() if os.path.exists(sys.argv[3]) else "# Performance\n"
pat = re.compile(re.escape(begin) + ".*?" + re.escape(end) + "\n?", re.S)
text = pat.sub(lambda _: block, text) if pat.search(text) else text.rstrip("\n") + "\n\n" + block
open(sys.argv[3], "w").write(text)
print(f"web_perf: load {fig['load_ms_median']:.0f} ms, {size / 1e6:.2f} MB, frame {browser_us:.1f} us vs native {native_us:.1f} us")
PY
