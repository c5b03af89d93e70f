#!/usr/bin/env bash
# What a one-line change to a header costs: for each header given (default:
# every subsystem's class header and the game controller's), touch it in an
# up-to-date build and rebuild with -j3; print the objects rebuilt, which of
# them, the wall time and the compilers' CPU time (user + system). Median
# (by wall time) of KRIDDLE_REBUILD_RUNS runs (default 3).
#   bash scripts/rebuild_cost.sh [header ...]
# KRIDDLE_BUILD_DIR picks the build folder (default build); it is configured
# and built first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KRIDDLE_BUILD_DIR:-build}
runs=${KRIDDLE_REBUILD_RUNS:-3}
jobs=${KRIDDLE_REBUILD_JOBS:-3}
if [ $# -eq 0 ]; then
  set -- $(ls src/audio/audio.hpp src/audio/audio_state.hpp src/input/input.hpp src/input/input_state.hpp \
                src/net/net.hpp src/net/net_state.hpp src/render/render.hpp src/render/render_state.hpp \
                src/screens/screens.hpp src/screens/screen_state.hpp src/core/main.hpp 2>/dev/null)
fi
[ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$dir" -j"$jobs" >/dev/null
total=$(ninja -C "$dir" -t targets all | grep -c '\.o:' || true)
echo "rebuild cost, ninja -j$jobs, median of $runs; $total objects in the build"
for h in "$@"; do
  times=()
  objs=""
  for run in $(seq 1 "$runs"); do
    touch "$h"
    TIMEFORMAT='%R %U %S'
    { time ninja -C "$dir" -j"$jobs" > "$dir/rebuild.log"; } 2> "$dir/rebuild.time"
    log=$(cat "$dir/rebuild.log")
    times+=("$(awk '{ printf "%.1f %.1f", $1, $2 + $3 }' "$dir/rebuild.time")")
    [ "$run" -eq 1 ] && objs=$(printf '%s\n' "$log" | grep -oE 'Building CXX object [^ ]+\.o' | awk '{print $4}' | sort -u)
  done
  n=$(printf '%s\n' "$objs" | grep -c . || true)
  med=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  printf '%-32s %4d objects  %7.1f s wall  %7.1f s CPU\n' "$h" "$n" $med
  printf '%s\n' "$objs" | sed -E 's#CMakeFiles/([^/]+)\.dir/#\1: #' > "$dir/rebuild_$(basename "$h").txt"
done
echo "(the objects each header rebuilds: $dir/rebuild_<header>.txt)"
