#!/usr/bin/env bash
# The real client in a real window for a while, its resident set sampled
# every minute: under Xvfb (an X11 window, GLX on Mesa's llvmpipe) or under
# SDL's offscreen driver (EGL surfaceless), offline or online against a
# kriddle-server with bots on loopback. The mouse circles the window's centre
# so the snake turns instead of running into the edge, and the play button
# is clicked every few seconds, which starts the next game after a death.
#
# Usage: window_rss.sh BUILD_DIR offline|online MINUTES OUT.csv [x11|offscreen]
# OUT.csv gets one row a minute: minute, VmRSS, RssAnon, RssFile, VmHWM (kB).
# Needs Xvfb and xdotool for x11 (xdotool also steers under offscreen only
# when a display is there: without one the snake just runs and dies, and the
# play button is never clicked, so use x11 for a playing hour).
set -euo pipefail
build=$(cd "$1" && pwd)
mode=$2
minutes=$3
out=$4
driver=${5:-x11}
for tool in xdotool Xvfb; do
  if ! command -v "$tool" >/dev/null; then echo "skip: $tool is not installed"; exit 0; fi
done

work=$(mktemp -d /tmp/window-rss.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The X server, on a display number it picks itself.
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1280x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$dfd" dnum
export DISPLAY=":$dnum"

args=(--size 1280x720 --data-dir "$work/client" --nick rsswatch --play "$mode")
if [ "$mode" = online ]; then
  read -r game ping http < <(python3 "$(dirname "$0")/free_ports.py" 3)
  "$build/kriddle-server" --port "$game" --ping-port "$ping" --http-port "$http" \
    --arena 4000 --bots 30 --db "$work/longest.db" 2>"$work/server.log" &
  pids+=($!)
  for _ in $(seq 100); do
    if python3 -c "import socket; socket.create_connection(('127.0.0.1', $http), 0.2)" 2>/dev/null; then break; fi
    sleep 0.1
  done
  args+=(--content-host "127.0.0.1:$http" --ping-port "$ping")
fi

if [ "$driver" = offscreen ]; then
  SDL_VIDEODRIVER=offscreen "$build/kriddle" "${args[@]}" 2>"$work/client.log" &
else
  SDL_VIDEODRIVER=x11 "$build/kriddle" "${args[@]}" 2>"$work/client.log" &
fi
client=$!
pids+=($client)

# The login screen's buttons at 1280x720: the tutorial's "Okay", then the
# mode's play button; and the circle the mouse runs.
px=509
if [ "$mode" = online ]; then px=771; fi
steer() {
  local t=0
  while kill -0 "$client" 2>/dev/null; do
    if [ $((t % 20)) -eq 0 ]; then
      xdotool mousemove 640 468 click 1 2>/dev/null || true
      xdotool mousemove "$px" 565 click 1 2>/dev/null || true
    fi
    python3 -c "import math; a=$t*0.35; print(int(640+200*math.cos(a)), int(360+200*math.sin(a)))" |
      { read -r x y; xdotool mousemove "$x" "$y" 2>/dev/null || true; }
    sleep 0.5
    t=$((t + 1))
  done
}
steer &
pids+=($!)

field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$client/status"; }
echo "minute,vmrss_kb,rss_anon_kb,rss_file_kb,vmhwm_kb" >"$out"
start=$(date +%s)
for m in $(seq 0 "$minutes"); do
  # Minute m is sampled m minutes after the start, however long a sample took.
  while [ $(( $(date +%s) - start )) -lt $((m * 60)) ]; do sleep 1; done
  if ! kill -0 "$client" 2>/dev/null; then echo "client ended early"; tail -20 "$work/client.log"; exit 1; fi
  echo "$m,$(field VmRSS),$(field RssAnon),$(field RssFile),$(field VmHWM)" >>"$out"
done
echo "done: $out"
