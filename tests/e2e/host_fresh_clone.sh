#!/usr/bin/env bash
# The host's one command on a fresh clone of this repository: scripts/host.sh
# builds kriddle-server and the browser client; installed into a scratch
# prefix, the server serves the browser client with no --web-root, and its
# page is the one that was built.
# Usage: host_fresh_clone.sh [REPO]   (default: this checkout's committed HEAD)
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d /tmp/kriddle-host-XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "host: FAIL: $*"; [ -f "$work/server.log" ] && cat "$work/server.log"; exit 1; }

git clone -q "$repo" "$work/kriddle"
t0=$(date +%s)
KRIDDLE_JOBS=${KRIDDLE_JOBS:-6} bash "$work/kriddle/scripts/host.sh" >"$work/host.log" 2>&1 || {
  tail -n 40 "$work/host.log"
  fail "scripts/host.sh failed"
}
echo "host: scripts/host.sh on a fresh clone took $(( $(date +%s) - t0 )) s"
grep -q -- "kriddle-server --bind 0.0.0.0 --web-root" "$work/host.log" || fail "no start command printed"
for f in build/kriddle-server build-web/index.html build-web/kriddle.js build-web/kriddle.wasm; do
  [ -s "$work/kriddle/$f" ] || fail "missing $f"
done

cmake --install "$work/kriddle/build" --component server --prefix "$work/prefix" >/dev/null
for f in index.html kriddle.js kriddle.wasm; do
  cmp -s "$work/kriddle/build-web/$f" "$work/prefix/share/kriddle/web/$f" || fail "share/kriddle/web/$f is not the built one"
done

# The installed server, from another folder, with no --web-root.
read -r game ping http < <(python3 "$repo/scripts/free_ports.py" 3)
(cd "$work" && exec "$work/prefix/bin/kriddle-server" --port "$game" --ping-port "$ping" --http-port "$http" \
  --bots 0 --db "$work/longest.db" 2>"$work/server.log") &
server_pid=$!
for _ in $(seq 100); do
  grep -q "firewall" "$work/server.log" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || fail "the installed server ended at start"
  sleep 0.1
done
grep -q "in a browser: http://127.0.0.1:$http/ (from $work/prefix/share/kriddle/web)" "$work/server.log" ||
  fail "the installed server does not serve its browser client"
python3 - "$http" "$work/kriddle/build-web/kriddle.wasm" <<'PY' || fail "the installed server's page or wasm is wrong"
import socket, sys
def get(path):
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 10)
    s.sendall(b"GET " + path + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    data = b""
    while True:
        b = s.recv(1 << 16)
        if not b:
            break
        data += b
    head, _, body = data.partition(b"\r\n\r\n")
    return head, body
head, body = get(b"/")
assert head.startswith(b"HTTP/1.1 200"), head
assert b"kriddle-ping-port" in body, body[:200]
head, body = get(b"/kriddle.wasm")
assert body == open(sys.argv[2], "rb").read(), "the wasm differs from the built one"
PY
echo "host: the installed server serves the browser client it was installed with"
