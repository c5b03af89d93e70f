#!/usr/bin/env bash
# The real client against the real server on loopback: the client fetches the
# server list over HTTP, pings, logs in, is set up, receives the world, and
# its snake (which nobody steers) dies in a small, crowded arena.
# Usage: online_game.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Three free loopback ports, picked by the kernel.
read -r game ping http < <(python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])
for s in socks:
    s.close()
PY
)

"$build/kriddle-server" --port "$game" --ping-port "$ping" --http-port "$http" \
  --arena 1000 --bots 6 --db "$work/longest.db" --log 2>"$work/server.log" &
server_pid=$!

# Wait (at most 5 s) for the server's HTTP port.
for _ in $(seq 50); do
  if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $http), 0.2)" 2>/dev/null; then break; fi
  sleep 0.1
done

# About 25 s of play at most; the client quits after its frames.
timeout 60 "$build/kriddle" --headless --data-dir "$work/client" --play online --nick e2etester \
  --content-host "127.0.0.1:$http" --ping-port "$ping" --frames 1500 --log 2>"$work/client.log" || {
  echo "client failed"; tail -20 "$work/client.log"; exit 1; }

fail=0
if grep -q "players join with: 127.0.0.1:$http" "$work/server.log"; then echo "ok: join address printed"; else
  echo "MISSING: join address"; fail=1; fi
check() {  # check DESCRIPTION PATTERN
  if grep -q -E "$2" "$work/client.log"; then echo "ok: $1"; else echo "MISSING: $1"; fail=1; fi
}
check "set-up message" '^message a '
check "snakes added" '^message s '
check "food by sector" '^message F '
check "prey" '^message y '
check "leaderboard" '^message l '
check "pong" '^message p '
check "end of game" '^message v '
if grep -q 'short' "$work/client.log"; then echo "a message was short:"; grep short "$work/client.log" | head; fail=1; fi
if [ "$fail" -ne 0 ]; then
  echo "--- client log (tail)"; grep -v '^message' "$work/client.log" | tail -20
  echo "--- server log (tail)"; tail -20 "$work/server.log"
  exit 1
fi
echo "1 passed, 0 failed"
