#!/usr/bin/env bash
# Regenerates docs/performance.md from the benchmarks: builds the release
# build, runs kriddle_bench with JSON output (the soak alone, so its resident
# set is its own), times the executable's start-up, and formats the figures
# with the command behind each. Takes a few minutes.
#
#   bash scripts/perf_report.sh            # writes docs/performance.md
#   KRIDDLE_BUILD_DIR=build-x bash scripts/perf_report.sh
#   KRIDDLE_PERF_OLD_BENCH=/tmp/old/build/kriddle_bench bash scripts/perf_report.sh
#     (also decodes the recorded stream with that older build's benchmark,
#     alternating with this one's on one core: the ratio of the two)
#   KRIDDLE_PERF_FRAME_OLD_BENCH=/tmp/older/build/kriddle_bench (default: the
#     one above) runs the crowded online frames and the motion pass the same
#     way: speed-ups, and the renderer against the tight loop in both
#   KRIDDLE_PERF_WINDOW_DIR=/tmp/rss (runs of scripts/window_rss.sh made
#     beforehand, named [LABEL-]MODE-DRIVER.csv, e.g. after-online-x11.csv,
#     each set's commit in [LABEL-]commit.txt) adds the real window's
#     resident set
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KRIDDLE_BUILD_DIR:-build}
out=${KRIDDLE_PERF_OUT:-docs/performance.md}
raw="$dir/perf"
bash scripts/setup.sh
bash scripts/build.sh -DKRIDDLE_BENCH=ON -DKRIDDLE_SANITIZE=OFF
mkdir -p "$raw"
bench="$dir/kriddle_bench"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}

echo "perf: benchmarks"
"$bench" --benchmark_filter='-BM_Soak|BM_OfflineTwentyMinutes|BM_ServerLoad|BM_SnakeMotion/100/200|BM_GlFrame' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$raw/bench.json" --benchmark_out_format=json >/dev/null
# Software GL on two cores: whole pictures with the GPU's work waited for,
# then the game itself with --stats (600 frames of the offline game, 3 runs
# at each size).
cores=${KRIDDLE_PERF_CORES:-0,1}
echo "perf: pictures on software GL (cores $cores)"
taskset -c "$cores" "$bench" --benchmark_filter='^BM_GlFrame|^BM_GlFloor' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_out="$raw/gl.json" --benchmark_out_format=json >/dev/null || rm -f "$raw/gl.json"
: > "$raw/stats.txt"
for size in 1280x720 1920x1080; do
  for run in 1 2 3; do
    d=$(mktemp -d)
    line=$(taskset -c "$cores" "$dir/kriddle" --size "$size" --play offline --frames 600 --seed "$run" --data-dir "$d" --stats 2>/dev/null \
           | grep '^kriddle: frames' || true)
    rm -rf "$d"
    echo "$size $(cut -d' ' -f1-3 /proc/loadavg) $line" >> "$raw/stats.txt"
  done
done
# The recorded stream decoded by an older build beside this one, alternating
# on one core (three times each, three repetitions a time).
rm -f "$raw/decode-old.txt"
if [ -n "${KRIDDLE_PERF_OLD_BENCH:-}" ] && [ -x "$KRIDDLE_PERF_OLD_BENCH" ]; then
  echo "perf: decoding beside $KRIDDLE_PERF_OLD_BENCH"
  core=$(echo "${KRIDDLE_PERF_BENCH_CORE:-$cores}" | cut -d, -f1)
  old_commit=$(git -C "$(dirname "$KRIDDLE_PERF_OLD_BENCH")/.." rev-parse --short HEAD 2>/dev/null || echo "?")
  for run in 1 2 3; do
    for b in "$KRIDDLE_PERF_OLD_BENCH" "$bench"; do
      t=$(taskset -c "$core" "$b" --benchmark_filter='^BM_DecodeStream$' --benchmark_repetitions=3 --benchmark_format=json 2>/dev/null |
          python3 -c "import json,sys; print([x['cpu_time'] for x in json.load(sys.stdin)['benchmarks'] if x.get('aggregate_name')=='median'][0])")
      if [ "$b" = "$bench" ]; then echo "new $t"; else echo "old $t $old_commit"; fi >> "$raw/decode-old.txt"
    done
  done
fi
# The crowded online frames and the motion pass by an older build beside
# this one, alternating on one core (three times each): speed-ups, and the
# renderer against the tight quad loop in each build's own run.
rm -f "$raw/frames-old.txt"
frame_old=${KRIDDLE_PERF_FRAME_OLD_BENCH:-${KRIDDLE_PERF_OLD_BENCH:-}}
if [ -n "$frame_old" ] && [ -x "$frame_old" ]; then
  echo "perf: crowded frames beside $frame_old"
  core=$(echo "${KRIDDLE_PERF_BENCH_CORE:-$cores}" | cut -d, -f1)
  frame_commit=$(git -C "$(dirname "$frame_old")/.." rev-parse --short HEAD 2>/dev/null || echo "?")
  for run in 1 2 3; do
    for b in "$frame_old" "$bench"; do
      tag=new; [ "$b" = "$bench" ] || tag=old
      taskset -c "$core" "$b" --benchmark_filter='^BM_OnlineFrame/[01]/|^BM_SnakeMotion/60/300' --benchmark_format=json 2>/dev/null |
        python3 -c "
import json, sys
for x in json.load(sys.stdin)['benchmarks']:
    print('$tag', x['name'].split('/iterations')[0], x['cpu_time'], x.get('draw_us', 0), x.get('draw_x_ref', 0), '$frame_commit', '$(cut -d' ' -f1 /proc/loadavg)')
" >> "$raw/frames-old.txt"
    done
  done
fi
echo "perf: soaks (an hour of game time each, offline and against a scripted server)"
KRIDDLE_SOAK_CSV="$raw/soak.csv" "$bench" --benchmark_filter='^BM_SoakOffline' \
  --benchmark_out="$raw/soak.json" --benchmark_out_format=json >/dev/null
KRIDDLE_SOAK_CSV="$raw/soak-online.csv" "$bench" --benchmark_filter='^BM_SoakOnlineScripted' \
  --benchmark_out="$raw/soak-online.json" --benchmark_out_format=json >/dev/null
# Against the game server the game time is real time: 5 minutes unless asked.
server_minutes=${KRIDDLE_PERF_SERVER_SOAK_MINUTES:-5}
echo "perf: soak against the game server ($server_minutes minutes of real time)"
KRIDDLE_SOAK_SERVER_MINUTES=$server_minutes KRIDDLE_SOAK_CSV="$raw/soak-server.csv" "$bench" \
  --benchmark_filter='^BM_SoakOnlineServer' --benchmark_out="$raw/soak-server.json" --benchmark_out_format=json >/dev/null
# A load benchmark of the game server, when the build has one.
server_bench=""
for b in "$dir/kriddle_server_bench" "$dir/kriddle-server-bench"; do
  if [ -x "$b" ]; then server_bench=$b; fi
done
if [ -n "$server_bench" ]; then
  echo "perf: game server under load"
  "$server_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$raw/server.json" --benchmark_out_format=json >/dev/null
elif "$bench" --benchmark_list_tests | grep -q ServerLoad; then
  echo "perf: game server under load"
  "$bench" --benchmark_filter='ServerLoad' \
    --benchmark_out="$raw/server.json" --benchmark_out_format=json >/dev/null
else
  rm -f "$raw/server.json"
fi

echo "perf: start-up of the executable"
python3 - "$dir" "$raw/startup.json" <<'PY'
import json, os, subprocess, sys, tempfile, time
build, dest = sys.argv[1], sys.argv[2]
exe = os.path.abspath(os.path.join(build, "kriddle"))
runs = {}
for name, args, env in [
    ("headless", [exe, "--headless", "--frames", "1", "--seed", "1"], {}),
    ("window", [exe, "--frames", "1", "--seed", "1"], {"SDL_VIDEODRIVER": os.environ.get("SDL_VIDEODRIVER", "offscreen")}),
]:
    times = []
    for _ in range(7):
        with tempfile.TemporaryDirectory() as d:
            e = dict(os.environ, XDG_DATA_HOME=d, **env)
            t = time.perf_counter()
            r = subprocess.run(args + ["--data-dir", d], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append((time.perf_counter() - t) * 1000)
            if r.returncode != 0:
                times = None
                break
    runs[name] = None if times is None else sorted(times)[len(times) // 2]
json.dump(runs, open(dest, "w"))
PY

echo "perf: writing $out"
python3 - "$raw" "$out" "$dir" "${KRIDDLE_PERF_WINDOW_DIR:-}" <<'PY'
import csv, json, os, platform, re, subprocess, sys, datetime
raw, out, build, window_dir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
FRAME_MS = 1000.0 / 60

def load(name):
    p = os.path.join(raw, name)
    return json.load(open(p)) if os.path.exists(p) else None

bench = load("bench.json")
soak = load("soak.json")
soak_on = load("soak-online.json")
soak_sv = load("soak-server.json")
server = load("server.json")
startup = load("startup.json")
gl = load("gl.json")

def base(name):
    """A run's name without its fixed iterations and timing suffixes."""
    return "/".join(part for part in name.split("/") if not part.startswith("iterations:") and part != "real_time")

def median(doc, name):
    """The median aggregate of a benchmark (or its single run)."""
    if not doc:
        return None
    best = None
    for b in doc["benchmarks"]:
        if base(b.get("run_name", b["name"])) != base(name):
            continue
        if b.get("aggregate_name") == "median":
            return b
        if b.get("run_type") == "iteration" and best is None:
            best = b
    return best

UNIT = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}
def ms(b, key="cpu_time"):
    return b[key] * UNIT[b["time_unit"]]

def fmt(v, digits=2):
    if v is None:
        return "n/a"
    if abs(v) >= 100:
        return f"{v:,.0f}"
    return f"{v:.{digits}f}"

B = "build/kriddle_bench" if build == "build" else os.path.join(build, "kriddle_bench")
CORES = os.environ.get("KRIDDLE_PERF_CORES", "0,1")  # where the software GL rows ran
def cmd(filt, extra=""):
    return f"`{B} --benchmark_filter='{filt}'{extra}`"

rows = []   # (section, figure, value, command)
def row(section, figure, value, command):
    rows.append((section, figure, value, command))

# Start-up to the first frame.
b = median(bench, "BM_RootCreated")
if b:
    row("Start-up", "Game built to its first frame on FakePlatform (every picture, the glyphs, packing, layout)",
        f"{fmt(ms(b, 'real_time'))} ms", cmd("^BM_RootCreated$"))
b = median(bench, "BM_ArtGlyphsAndPacking")
if b:
    row("Start-up", "of which pictures, glyphs and atlas packing", f"{fmt(ms(b, 'real_time'))} ms",
        cmd("^BM_ArtGlyphsAndPacking$"))
if startup:
    exe = "build/kriddle" if build == "build" else os.path.join(build, "kriddle")
    if startup.get("headless") is not None:
        row("Start-up", "Process start to exit after the first frame, headless (median of 7)",
            f"{fmt(startup['headless'])} ms", f"`time {exe} --headless --frames 1`")
    if startup.get("window") is not None:
        row("Start-up", "Process start to exit after the first drawn frame, GL ES 2 on Mesa llvmpipe, 1280x720 (median of 7)",
            f"{fmt(startup['window'])} ms", f"`time SDL_VIDEODRIVER=offscreen {exe} --frames 1`")

# Frame CPU as a share of a 60 Hz frame.
def share(b):
    return f"{fmt(ms(b) * 1000, 1)} µs = {fmt(100 * ms(b) / FRAME_MS, 1)} % of 16.67 ms"
for name, what in [
    ("BM_OfflineBusyFrame/300/iterations:3000", "Offline, busy: the player, 14 bots of 300 points, 150 food; whole frames through Main::frame"),
    ("BM_OfflineBusyFrame/150/iterations:3000", "Offline: the player, 14 bots of 150 points, 150 food; whole frames through Main::frame"),
]:
    b = median(bench, name)
    if b:
        row("Frame CPU", what, share(b), cmd("^" + name.split("/iterations")[0].replace("/", "/") + "/"))
dec = median(bench, "BM_DecodeStream")
for arg, what in [("0", "100 snakes of 1000 points crossing the view"),
                  ("1", "100 snakes of 1000 points all coiled in view"),
                  ("2", "60 snakes of 300 points on a grid around the player")]:
    b = median(bench, "BM_OnlineFrame/" + arg)
    if b:
        row("Frame CPU", f"Online, whole frames measured as one (a recorded stream decoded, then Main::frame: motion, food, "
            f"prey, the world drawn): {what}",
            f"{share(b)}; of which the renderer {fmt(b['draw_us'], 1)} µs for {fmt(b['snake_quads'], 0)} snake quads, "
            f"{fmt(b['draw_x_ref'], 1)} x a tight loop writing as many quads ({fmt(b['ref_us'], 1)} µs); "
            f"the whole frame {fmt(b['cpu_time'] * UNIT[b['time_unit']] * 1000 / b['ref_us'], 1)} x that loop",
            cmd("^BM_OnlineFrame/" + arg + "/"))
b = median(bench, "BM_OnlineFramePlainWalk/0")
if b:
    row("Frame CPU", "Online, the crossing scene above with every segment of a walked body placed (no run of the body "
        "skipped for lying outside the view)", f"{share(b)}; of which the renderer {fmt(b['draw_us'], 1)} µs",
        cmd("^BM_OnlineFramePlainWalk/0/"))
for args, what in [("60/300/0", "60 snakes of 300 points, one to a row 3000 apart"),
                   ("60/300/1", "60 snakes of 300 points, crowded: parallel bodies 80 apart"),
                   ("15/1000/1", "15 snakes of 1000 points, crowded"),
                   ("60/1000/1", "60 snakes of 1000 points, crowded")]:
    b = median(bench, "BM_OfflineCollisions/" + args)
    if b:
        row("Frame CPU", f"Offline collision test alone, every head against every body: {what}", share(b),
            cmd("^BM_OfflineCollisions/" + args + "$"))
for name, what in [("BM_WorldFrame/1", "World drawn alone, every snake coiled in view (worst case)"),
                   ("BM_WorldFrame/0", "World drawn alone, snakes crossing the view"),
                   ("BM_SnakeMotion/60/300/iterations:300", "Motion pass with the offline collision test, 60 snakes of 300 points"),
                   ("BM_IdleFrame", "Idle frame (the game built, nothing playing)"),
                   ("BM_SteeringFrame", "Steering frame: a dragged arrow and a held boost")]:
    b = median(bench, name)
    if b:
        row("Frame CPU", what, share(b), cmd("^" + name.split("/iterations")[0] + ("$" if "iterations" not in name else "")))

# Software GL.
def stats_rows():
    p = os.path.join(raw, "stats.txt")
    if not os.path.exists(p):
        return
    by = {}
    for line in open(p):
        parts = line.split()
        if len(parts) < 5 or "frames" not in line:
            continue
        size, load = parts[0], parts[1]
        t = re.search(r"frame ms mean ([0-9.]+) p95 ([0-9.]+) p99 ([0-9.]+)", line)
        if not t:
            continue
        nums = {"mean": t.group(1), "p95": t.group(2), "p99": t.group(3)}
        draws = re.search(r"draw calls last \d+ mean ([0-9.]+)", line)
        up = re.search(r"vertex upload ([0-9.]+) bytes/frame", line)
        by.setdefault(size, []).append((float(nums["p95"]), float(nums["mean"]), float(nums["p99"]), float(load),
                                        float(draws.group(1)) if draws else 0, float(up.group(1)) if up else 0))
    exe = "build/kriddle" if build == "build" else os.path.join(build, "kriddle")
    for size, runs in by.items():
        runs.sort()
        p95, mean, p99, load, draws, up = runs[len(runs) // 2]
        row("Software GL", f"The offline game at {size} on Mesa llvmpipe, 2 cores, 600 frames with --stats "
            f"(median of {len(runs)} runs by p95; load average {load:.1f} when it ran)",
            f"p95 {fmt(p95)} ms, mean {fmt(mean)} ms ({fmt(1000 / mean, 1)} fps), p99 {fmt(p99)} ms; "
            f"{fmt(draws, 1)} draw calls, {fmt(up / 1000, 1)} kB of vertices sent per frame; all runs' p95: "
            + ", ".join(fmt(r[0]) for r in runs),
            f"`SDL_VIDEODRIVER=offscreen taskset -c {CORES} {exe} --size {size} --play offline --frames 600 --stats`")
stats_rows()
for name, what in [("BM_GlFrame/0/1280/720/0", "Busy offline game (14 bots of 300 points around the player), 1280x720"),
                   ("BM_GlFrame/0/1920/1080/0", "Busy offline game, 1920x1080"),
                   ("BM_GlFrame/2/1280/720/0", "Busy offline game under the tutorial prompt (as a first game shows it), 1280x720"),
                   ("BM_GlFrame/1/1280/720/0", "Crowded world (60 snakes coiled in view, 3000 food), 1280x720"),
                   ("BM_GlFrame/0/1280/720/4", "Busy offline game, 1280x720, with 4x multisampling"),
                   ("BM_GlFrame/1/1280/720/4", "Crowded world, 1280x720, with 4x multisampling")]:
    b = median(gl, name)
    if b:
        row("Software GL", f"{what}: a whole picture drawn and waited for (glFinish), 2 cores",
            f"{fmt(ms(b, 'real_time'))} ms; {fmt(b['draws'], 1)} draw calls, {fmt(b['quads'], 0)} quads, "
            f"{fmt(b['upload_B_per_frame'] / 1000, 1)} kB of vertices sent",
            f"`taskset -c {CORES} {B} --benchmark_filter='^{name}/'`")

# The floor: one full-screen textured quad, in the same run as the pictures.
for size, frame in [("1280/720", "BM_GlFrame/0/1280/720/0"), ("1920/1080", "BM_GlFrame/0/1920/1080/0")]:
    fl = median(gl, "BM_GlFloor/" + size)
    if fl:
        g = median(gl, frame)
        x = f"; the busy offline game's picture at this size is {fmt(ms(g, 'real_time') / ms(fl, 'real_time'), 1)} x the floor" if g else ""
        row("Software GL", f"The floor: one textured quad over the whole picture, blended, {size.replace('/', 'x')}, "
            "drawn and waited for (glFinish), 2 cores, the same run as the pictures",
            f"{fmt(ms(fl, 'real_time'))} ms{x}", f"`taskset -c {CORES} {B} --benchmark_filter='^BM_GlFloor/{size}/'`")

# Allocations per steady frame.
for name, what, key in [
    ("BM_IdleFrame", "Idle frame", "allocs_per_frame"),
    ("BM_SteeringFrame", "Steering frame", "allocs_per_frame"),
    ("BM_WorldFrame/1", "World drawn, coiled", "allocs_per_frame"),
    ("BM_WorldFrame/0", "World drawn, crossing", "allocs_per_frame"),
    ("BM_SnakeMotion/60/300/iterations:300", "Motion pass, 60 x 300", "allocs_per_frame"),
    ("BM_OfflineBusyFrame/300/iterations:3000", "Offline busy frame (births, deaths and eating included)", "allocs_per_frame"),
    ("BM_DecodeSteadyMessages/1", "Online steady messages (headings, head points, fullness, prey, pongs), per message", "allocs_per_msg"),
    ("BM_DecodeStream", "Online whole stream (snakes and food appearing too), per message", "allocs_per_msg"),
]:
    b = median(bench, name)
    if b and key in b:
        row("Allocations", what, fmt(b[key], 3), cmd("^" + name.split("/iterations")[0]))
sb = median(soak, "BM_SoakOffline/7/iterations:1")
if sb:
    row("Allocations", "Offline soak after its warm-up, per frame (an hour of play: births, deaths, restarts)",
        fmt(sb["allocs_per_frame_after_warm"], 2), cmd("^BM_SoakOffline"))

# Draw calls.
for name, what in [("BM_WorldFrame/1", "coiled"), ("BM_WorldFrame/0", "crossing")]:
    b = median(bench, name)
    if b:
        row("Draw calls", f"Per frame, busy world {what} (whole display list / world only; world quads)",
            f"{fmt(b['draws'], 0)} / {fmt(b['draws_world'], 0)}; {fmt(b['quads_world'], 0)} quads",
            cmd("^" + name + "$"))

# Stream decoding against memcpy.
mc = median(bench, "BM_MemcpyStream")
if dec and mc:
    mb = dec.get("stream_MB", 0)
    row("Decoding", f"A busy server's 30 s stream ({fmt(mb, 2)} MB): decoded into the world / copied with memcpy",
        f"{fmt(ms(dec))} ms / {fmt(ms(mc), 3)} ms ({fmt(ms(dec) / ms(mc), 0)} x); "
        f"{fmt(dec['bytes_per_second'] / 1e6, 1)} MB/s against {fmt(mc['bytes_per_second'] / 1e9, 1)} GB/s",
        cmd("^BM_DecodeStream$|^BM_MemcpyStream$"))
    # Against a real stream: what our game server sends one player per second
    # under load (the busiest of its load runs).
    best = None
    for b in (server or {}).get("benchmarks", []):
        v = b.get("client_B_per_player_s")
        if v and (best is None or v > best[0]):
            best = (v, b.get("players", 0), base(b.get("run_name", b["name"])))
    if best:
        row("Decoding", f"Decoding speed as times real time: the game server's stream to one player in its busiest "
            f"load run ({best[2]}, {fmt(best[1], 0)} players: {fmt(best[0], 0)} bytes a second)",
            f"{fmt(dec['bytes_per_second'] / best[0], 0)} x real time (memcpy: {fmt(mc['bytes_per_second'] / best[0], 0)} x)",
            cmd("^BM_DecodeStream$|^BM_MemcpyStream$") + " and `" + B + " --benchmark_filter='ServerLoad'`")
p = os.path.join(raw, "decode-old.txt")
if os.path.exists(p):
    olds, news, oc = [], [], "?"
    for line in open(p):
        f = line.split()
        if f[0] == "old":
            olds.append(float(f[1]))
            oc = f[2] if len(f) > 2 else oc
        elif f[0] == "new":
            news.append(float(f[1]))
    if olds and news:
        o, n = sorted(olds)[len(olds) // 2], sorted(news)[len(news) // 2]
        row("Decoding", f"The same stream decoded by this build and by commit {oc}, alternating on one core "
            f"({len(news)} runs each, median of their medians)",
            f"{fmt(n)} / {fmt(o)} ms CPU: this build takes {fmt(n / o)} x the time of {oc}",
            f"`KRIDDLE_PERF_OLD_BENCH=OLD/build/kriddle_bench bash scripts/perf_report.sh`")
p = os.path.join(raw, "frames-old.txt")
if os.path.exists(p):
    runs = {}
    for line in open(p):
        f = line.split()
        if len(f) < 7:
            continue
        runs.setdefault((f[0], f[1]), []).append((float(f[2]), float(f[3]), float(f[4]), f[5], f[6]))
    def mid(v, k):
        return sorted(x[k] for x in v)[len(v) // 2]
    for name, what in [("BM_OnlineFrame/0", "Online frame, 100 snakes of 1000 points crossing the view"),
                       ("BM_OnlineFrame/1", "Online frame, 100 snakes of 1000 points coiled in the view"),
                       ("BM_SnakeMotion/60/300", "Motion pass with the offline collision test, 60 x 300")]:
        o, n = runs.get(("old", name)), runs.get(("new", name))
        if not o or not n:
            continue
        oc, loads = o[0][3], sorted(x[4] for x in o + n)
        text = f"{fmt(mid(n, 0), 1)} / {fmt(mid(o, 0), 1)} µs CPU: {fmt(mid(o, 0) / mid(n, 0))} x faster than {oc}"
        if mid(n, 2) > 0:
            text += f"; the renderer {fmt(mid(n, 2), 1)} x the tight quad loop ({fmt(mid(o, 2), 1)} x at {oc})"
        row("Frame CPU", f"{what}, this build beside commit {oc} alternating on one core "
            f"({len(n)} runs each, medians; load average {loads[0]}..{loads[-1]})", text,
            "`KRIDDLE_PERF_FRAME_OLD_BENCH=OLD/build/kriddle_bench bash scripts/perf_report.sh`")
for name, what in [("BM_DecodeSteadyMessages/1", "steady messages with head points"),
                   ("BM_DecodeSteadyMessages/0", "steady messages without head points")]:
    b = median(bench, name)
    if b:
        row("Decoding", f"Throughput, {what}",
            f"{fmt(b['items_per_second'] / 1e6, 2)} M messages/s, {fmt(b['bytes_per_second'] / 1e6, 1)} MB/s",
            cmd("^" + name + "$"))

# Peak memory from the soaks.
son = median(soak_on, "BM_SoakOnlineScripted/7/iterations:1")
ssv = median(soak_sv, "BM_SoakOnlineServer/7/iterations:1/real_time")
if ssv:
    per = ms(ssv) / (ssv["game_minutes"] * 3600)
    row("Frame CPU", f"Online against the game server (30 bots), whole client frames with the socket polled, "
        f"averaged over {fmt(ssv['game_minutes'], 0)} minutes", f"{fmt(per * 1000, 1)} µs = {fmt(100 * per / FRAME_MS, 1)} % of 16.67 ms",
        "`KRIDDLE_SOAK_SERVER_MINUTES=" + fmt(ssv['game_minutes'], 0) + " " + B + " --benchmark_filter='^BM_SoakOnlineServer'`")
if son:
    row("Allocations", "Online soak against the scripted server after its warm-up, per frame (food appearing, "
        "snakes born and dying, points laid)", fmt(son["allocs_per_frame_after_warm"], 2), cmd("^BM_SoakOnlineScripted"))
for doc, what, filt in [(sb, "Offline soak", "^BM_SoakOffline"), (son, "Online soak against the scripted server", "^BM_SoakOnlineScripted"),
                        (ssv, "Online soak against the game server (its memory included)", "^BM_SoakOnlineServer")]:
    if not doc:
        continue
    games = f", {fmt(doc['games'], 0)} games" if doc["games"] > 1 else ""
    row("Memory", f"{what}, {fmt(doc['game_minutes'], 0)} game minutes{games}: "
        "peak resident set after the 5-minute warm-up / at the end",
        f"{fmt(doc['rss_peak_kb_warm'] / 1024, 1)} MB / {fmt(doc['rss_peak_kb_end'] / 1024, 1)} MB "
        f"(growth {fmt(doc['rss_peak_growth_kb'], 0)} kB)", cmd(filt))
    row("Memory", f"{what}: body room in points, segment records, food cell batches (warm-up / end)",
        f"{fmt(doc['body_room_warm'], 0)} / {fmt(doc['body_room_end'], 0)}; {fmt(doc['segs_warm'], 0)} / "
        f"{fmt(doc['segs_end'], 0)}; {fmt(doc['cells_warm'], 0)} / {fmt(doc['cells_end'], 0)}", cmd(filt))
    row("Memory", f"{what}: drawing batches' capacity, quads (warm-up / end)",
        f"{fmt(doc['batch_quads_cap_warm'], 0)} / {fmt(doc['batch_quads_cap_end'], 0)} "
        f"({fmt((doc['batch_quads_cap_end'] - doc['batch_quads_cap_warm']) * 4 * 20 / 1024, 0)} kB more)", cmd(filt))
    row("Memory", f"{what}: most live at a sample: snakes, points, foods, prey",
        f"{fmt(doc['snakes_max'], 0)}, {fmt(doc['points_max'], 0)}, {fmt(doc['foods_max'], 0)}, {fmt(doc['preys_max'], 0)}",
        cmd(filt))

# The game server.
if server:
    for b in server["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" and b.get("run_type") == "aggregate":
            continue
        extra = ", ".join(f"{k} {fmt(v)}" for k, v in b.items()
                          if isinstance(v, (int, float)) and k not in ("real_time", "cpu_time", "iterations",
                          "repetitions", "repetition_index", "threads", "family_index", "per_family_instance_index"))
        name = b.get("run_name", b["name"])
        row("Game server", name.split("/iterations")[0], f"{fmt(ms(b) * 1000, 1)} µs CPU" + (f"; {extra}" if extra else ""),
            "`" + B + " --benchmark_filter='^" + name.split("/iterations")[0] + "/'`")

def sh(c):
    try:
        return subprocess.run(c, shell=True, capture_output=True, text=True).stdout.strip()
    except Exception:
        return ""
cpu = ""
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break
ctx = (bench or soak or {}).get("context", {})

lines = []
lines.append("# Performance")
lines.append("")
lines.append("Generated by `bash scripts/perf_report.sh` from the benchmarks in `bench/` "
             "(Google Benchmark, JSON output in `" + raw + "/`); do not edit by hand.")
lines.append("")
lines.append(f"- Commit: `{sh('git describe --always --dirty')}`, {datetime.datetime.utcnow().strftime('%Y-%m-%d %H:%M')} UTC")
lines.append(f"- Machine: {cpu}, {ctx.get('num_cpus', os.cpu_count())} CPUs, {platform.system()} {platform.release()}; "
             "build type RelWithDebInfo (-O2 -g)" +
             (f"; load average {', '.join(f'{x:.1f}' for x in ctx['load_avg'])} when the benchmarks ran"
              if ctx.get("load_avg") else ""))
lines.append("- Times are CPU time per frame (median of 3 repetitions) on the fake platform: the game's own work, "
             "without the GPU, unless a row says software GL (wall time on 2 pinned cores). A 60 Hz frame is 16.67 ms. "
             "The machine is shared: other builds ran beside the benchmarks, as the load averages show.")
lines.append("")
order = []
for r in rows:
    if r[0] not in order:
        order.append(r[0])
section = None
for sec, fig, val, c in sorted(rows, key=lambda r: order.index(r[0])):
    if sec != section:
        lines.append("")
        lines.append(f"## {sec}")
        lines.append("")
        lines.append("| Figure | Value | Command |")
        lines.append("|---|---|---|")
        section = sec
    lines.append(f"| {fig} | {val} | {c} |")
if not server:
    lines.append("")
    lines.append("## Game server")
    lines.append("")
    lines.append("Not measured: this build has no load benchmark of the game server.")

for csvname, what, filt in [("soak.csv", "The offline soak", "^BM_SoakOffline"),
                             ("soak-online.csv", "The online soak against the scripted server", "^BM_SoakOnlineScripted"),
                             ("soak-server.csv", "The online soak against the game server", "^BM_SoakOnlineServer")]:
    csvp = os.path.join(raw, csvname)
    if not os.path.exists(csvp):
        continue
    data = list(csv.DictReader(open(csvp)))
    every = 10 if len(data) > 20 else 1
    lines.append("")
    lines.append(f"## Soak samples: {what[4:]}")
    lines.append("")
    lines.append(f"{what} (`{B} --benchmark_filter='{filt}'`, samples written with "
                 f"`KRIDDLE_SOAK_CSV=FILE`), every {every} game minute{'s' if every > 1 else ''}:")
    lines.append("")
    lines.append("| Minute | RSS MB | Peak MB | Snakes | Points | Foods | Body room | Segments | Cells | Batch quads | Allocs/min | Games |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in data:
        if float(r["minute"]) % every != 0:
            continue
        lines.append("| " + " | ".join([r["minute"], f"{float(r['rss_kb']) / 1024:.1f}", f"{float(r['peak_kb']) / 1024:.1f}",
                     r["snakes"], r["points"], r["foods"], r["body_room"], r["segs"], r["cells"],
                     r["batch_quads_cap"], r["allocs"], r["games"]]) + " |")

# The real client in a real window, sampled once a minute by window_rss.sh:
# files [LABEL-]MODE-DRIVER.csv, each set's commit in [LABEL-]commit.txt.
window_runs = []
if window_dir and os.path.isdir(window_dir):
    for name in sorted(os.listdir(window_dir)):
        m = re.fullmatch(r"(?:(\w+)-)?(offline|online)-(x11|offscreen)\.csv", name)
        if not m:
            continue
        data = [r for r in csv.DictReader(open(os.path.join(window_dir, name))) if r.get("vmrss_kb")]
        label = m.group(1) or ""
        cp = os.path.join(window_dir, (label + "-" if label else "") + "commit.txt")
        commit = open(cp).read().strip() if os.path.exists(cp) else "?"
        if data:
            window_runs.append((label, m.group(2), m.group(3), commit, data))
if window_runs:
    lines.append("")
    lines.append("## Real window: resident set")
    lines.append("")
    lines.append("The release client under a real window, its resident set read from `/proc` once a minute "
                 "(`bash scripts/window_rss.sh build MODE MINUTES OUT.csv DRIVER`): x11 is an Xvfb window with GLX on "
                 "llvmpipe, the mouse circling and the play button clicked every 10 s (offline the snake dies within "
                 "seconds, so a new game starts every 10 s); offscreen is SDL's offscreen driver (EGL, surfaceless), "
                 "where no input reaches the game. Online plays against `kriddle-server` on loopback with 30 bots. "
                 "Runs made beside the other measurements, at the commit each row names.")
    lines.append("")
    lines.append("| Run | Commit | Minutes | RSS at 1 / 5 / end, MB | Minute 5 to 60 | Minute 5 to end | Anonymous at 5 / end, MB | File-backed at end, MB | Peak, MB |")
    lines.append("|---|---|---|---|---|---|---|---|---|")
    for label, mode, driver, commit, data in window_runs:
        by = {int(r["minute"]): r for r in data}
        end = data[-1]
        def mb(r, k):
            return f"{int(r[k]) / 1024:.1f}" if r and r.get(k) else "n/a"
        five = by.get(5)
        def grew(r):
            return f"{(int(r['vmrss_kb']) - int(five['vmrss_kb'])):+,} kB" if five and r else "n/a"
        growth = grew(end)
        sixty = grew(by.get(60))
        lines.append(f"| {mode}, {driver}{' (' + label + ')' if label else ''} | {commit} | {end['minute']} | "
                     f"{mb(by.get(1), 'vmrss_kb')} / {mb(five, 'vmrss_kb')} / {mb(end, 'vmrss_kb')} | {sixty} | {growth} | "
                     f"{mb(five, 'rss_anon_kb')} / {mb(end, 'rss_anon_kb')} | {mb(end, 'rss_file_kb')} | {mb(end, 'vmhwm_kb')} |")
lines.append("")
os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
# The browser client's block (scripts/web_perf.sh) is carried over as it stands.
if os.path.exists(out):
    import re
    kept = re.search(r"<!-- browser figures: begin.*?<!-- browser figures: end -->\n?", open(out).read(), re.S)
    if kept:
        lines.append(kept.group(0))
open(out, "w").write("\n".join(lines))
print(f"perf: {len(rows)} figures")
PY
