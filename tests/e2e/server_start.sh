#!/usr/bin/env bash
# What a host reads when kriddle-server starts and stops: the refusals that
# say what to do (a ping port below 1024 without the right, no home for the
# database), the missing browser client, the firewall's ports once, and the
# last line at the stop.
# Usage: server_start.sh BUILD_DIR
set -euo pipefail
server=$(cd "$1" && pwd)/kriddle-server
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }

# The game and ping ports are any the kernel has free (0), read back from the
# log; the HTTP port (0 there means none) one the kernel had free a moment
# before, tried again should another process take it meanwhile.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# 1. The default ping port (81) as a user without the right to ports below 1024.
as_user=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then as_user=(setpriv --reuid 65534 --regid 65534 --clear-groups); fi
fi
if [ "$(id -u)" = 0 ] && [ ${#as_user[@]} = 0 ]; then
  echo "skip: the ping port as a plain user (root, and no setpriv to become one)"
elif [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -le 81 ]; then
  echo "skip: the ping port as a plain user (this machine lets every user bind port 81)"
else
  rc=0
  "${as_user[@]}" "$server" --port 0 --http-port 0 --db "" 2>"$work/ping.log" || rc=$?
  [ "$rc" != 0 ] || fail "the server started without its ping port"
  grep -q "cannot open the ping port 81: .*use --ping-port or give the binary CAP_NET_BIND_SERVICE" "$work/ping.log" ||
    fail "no hint for the ping port"
  echo "ok: port 81 as a plain user: $(cat "$work/ping.log")"
fi

# 2. No HOME and no XDG_DATA_HOME: the database would land in the current folder.
rc=0
(cd "$work" && env -u HOME -u XDG_DATA_HOME "$server" --port 0 --ping-port 0 --http-port 0) \
  2>"$work/home.log" || rc=$?
[ "$rc" = 2 ] || fail "without a home the server did not refuse (exit $rc)"
grep -q "pass --db" "$work/home.log" || fail "the refusal does not say to pass --db"
[ ! -e "$work/kriddle-server.db" ] || fail "a database was made in the current folder"
echo "ok: no home: $(cat "$work/home.log")"

# 3. A start with --db and no web folder, then SIGTERM.
server_pid=
for _ in $(seq 20); do
  http=$(free_port)
  env -u HOME -u XDG_DATA_HOME "$server" --port 0 --ping-port 0 --http-port "$http" --bots 0 \
    --db "$work/longest.db" 2>"$work/start.log" &
  server_pid=$!
  for _ in $(seq 600); do
    grep -q "firewall" "$work/start.log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "firewall" "$work/start.log" && break
  wait "$server_pid" 2>/dev/null
  server_pid=
  grep -q "cannot open the HTTP port $http" "$work/start.log" || fail "the server ended at start"
done
[ -n "$server_pid" ] || fail "no free HTTP port in 20 tries"
game=$(sed -n 's/.*game port \([0-9]*\) on .*/\1/p' "$work/start.log" | head -1)
ping=$(sed -n 's/.*ping port \([0-9]*\) on .*/\1/p' "$work/start.log" | head -1)
[ -n "$game" ] && [ -n "$ping" ] || fail "no game or ping port in the log"
grep -q "open these TCP ports in the firewall: $game (game), $ping (ping), $http (HTTP)" "$work/start.log" ||
  fail "no firewall line with the three ports"
[ "$(grep -c "firewall" "$work/start.log")" = 1 ] || fail "the firewall line more than once"
grep -q "no browser client here (no web folder): build it with bash scripts/build_web.sh" "$work/start.log" ||
  fail "no word of the missing browser client"
# "/" gives the same hint.
page=$(python3 - "$http" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 5)
s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
data = b""
while True:
    b = s.recv(65536)
    if not b:
        break
    data += b
print(data.decode())
PY
)
echo "$page" | grep -q "scripts/build_web.sh" || fail "/ does not say how to build the browser client: $page"
kill -TERM "$server_pid"
rc=0
wait "$server_pid" || rc=$?
server_pid=
[ "$rc" = 0 ] || fail "exit $rc after SIGTERM"
last=$(tail -n 1 "$work/start.log")
[ "$last" = "kriddle-server: stopped" ] || fail "the last line is not the stop: $last"
echo "ok: start and stop:"
cat "$work/start.log"
