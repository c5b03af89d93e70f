#!/usr/bin/env bash
# Page loads against a real server: starts kriddle-server on ephemeral ports
# with a web folder, runs tools/page_load.cpp against it (a player's round
# trip idle and while 1,000 downloads from 100 addresses run, 256 at once;
# then a slow download under a churn of never-reading ones) and gives the
# server's memory.
#
#   bash tools/page_load.sh [BUILD_DIR] [WEB_DIR]
#
# KRIDDLE_SERVER names another server binary (an older one, to compare);
# KRIDDLE_ROUNDS repeats the 1,000 downloads for more round trips measured.
# WEB_DIR defaults to build-web/ when it holds the browser client, else a
# scratch folder with a wasm of the browser client's size (1.8 MB of random
# bytes). KRIDDLE_SERVER_CPU and KRIDDLE_LOAD_CPU pin the server and the
# load (default: not pinned).
set -euo pipefail
cd "$(dirname "$0")/.."
# In a network namespace of its own (loopback only) the server's ports are
# fixed without clashing with anything else on the machine.
if [ -z "${KRIDDLE_PAGE_LOAD_NS:-}" ]; then
  if unshare -n true 2>/dev/null; then
    exec env KRIDDLE_PAGE_LOAD_NS=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
  echo "page_load: cannot make a network namespace (needs root or user namespaces); using ports 18090, 18081, 18080"
fi
build=${1:-build}
web=${2:-build-web}
tmp=$(mktemp -d /tmp/kriddle-page-load-XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
if [ ! -f "$web/kriddle.wasm" ]; then
  web=$tmp/web
  mkdir -p "$web"
  echo '<!doctype html><title>page</title>' >"$web/index.html"
  echo 'var Module;' >"$web/kriddle.js"
  head -c 1800000 /dev/urandom >"$web/kriddle.wasm"
fi
pin_server=() pin_load=()
if [ -n "${KRIDDLE_SERVER_CPU:-}" ]; then pin_server=(taskset -c "$KRIDDLE_SERVER_CPU"); fi
if [ -n "${KRIDDLE_LOAD_CPU:-}" ]; then pin_load=(taskset -c "$KRIDDLE_LOAD_CPU"); fi

game_port=18090
http_port=18080
start_server() {
  : >"$tmp/server.log"
  "${pin_server[@]}" "${KRIDDLE_SERVER:-$build/kriddle-server}" --port "$game_port" --ping-port 18081 --http-port "$http_port" \
    --db "$tmp/db.sqlite" --bots 0 --web-root "$web" >/dev/null 2>"$tmp/server.log" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "HTTP port" "$tmp/server.log" && return 0
    sleep 0.1
  done
  cat "$tmp/server.log"
  exit 1
}
stop_server() {
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=
}
memory() { awk '/VmHWM|VmRSS/ {printf "%s %.0f MB  ", $1, $2 / 1024} END {print ""}' "/proc/$server_pid/status"; }

echo "== the player's round trip, and 1,000 downloads of $(stat -c %s "$web/kriddle.wasm") bytes"
start_server
echo "server at start: $(memory)"
"${pin_load[@]}" "$build/kriddle_page_load" crowd 127.0.0.1 "$game_port" "$http_port" 1000 256 100 "${KRIDDLE_ROUNDS:-1}"
echo "server after:    $(memory)"
stop_server

echo "== a slow download (100 kB/s through 16 KiB) under 100 never-reading downloads a second"
start_server
"${pin_load[@]}" "$build/kriddle_page_load" churn 127.0.0.1 "$http_port" 100 100000 16384
echo "server after:    $(memory)"
stop_server
