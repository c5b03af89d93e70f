#!/usr/bin/env bash
# The real client against the real server on loopback: the client fetches the
# server list over HTTP, pings, logs in, is set up, receives the world, and
# its snake (which nobody steers) dies in a small, crowded arena.
#
# Every wait here ends on what it waits for (a line in a log, a process
# gone); the times are only bounds that a failing run reaches, so a busy
# machine makes the test slower, never failed.
# Usage: online_game.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
server_pid=
client_pid=
stop() {  # stop PID: ends a process of ours and reaps it
  if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}
cleanup() {
  stop "$client_pid"
  stop "$server_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# Polls until `$1` (a command) succeeds, at most $2 seconds; false on the bound.
wait_for() {
  local until=$((SECONDS + $2))
  until eval "$1"; do
    if [ "$SECONDS" -ge "$until" ]; then return 1; fi
    sleep 0.05
  done
}

# The server: its game and ping ports are any the kernel has free; its HTTP
# port (0 there means none) one the kernel had free a moment before. Another
# process may take that one in between: the server then says it cannot open
# it and exits, and it is started again on another.
for attempt in $(seq 20); do
  http=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$build/kriddle-server" --port 0 --ping-port 0 --http-port "$http" \
    --arena 1000 --bots 6 --db "$work/longest.db" --log 2>"$work/server.log" &
  server_pid=$!
  # Its ports are open once it prints the address players join with.
  wait_for "grep -q 'players join with:' '$work/server.log' || ! kill -0 $server_pid 2>/dev/null" 120 || {
    echo "the server did not start"; tail -20 "$work/server.log"; exit 1; }
  if grep -q 'players join with:' "$work/server.log"; then break; fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  if ! grep -q "cannot open the HTTP port $http" "$work/server.log"; then
    echo "the server failed"; tail -20 "$work/server.log"; exit 1
  fi
done
if [ -z "$server_pid" ]; then echo "no free HTTP port in 20 tries"; exit 1; fi
ping=$(sed -n 's/.*ping port \([0-9]*\) on .*/\1/p' "$work/server.log" | head -1)

# The client plays until it has seen each kind of message the game sends,
# its own end of game among them; then it is stopped. (Its snake dies within
# a few seconds of play; the bound is for a run that fails.)
"$build/kriddle" --headless --data-dir "$work/client" --play online --nick e2etester \
  --content-host "127.0.0.1:$http" --ping-port "$ping" --log 2>"$work/client.log" &
client_pid=$!
kinds=(a s F y l p v)  # set-up, snakes, food by sector, prey, leaderboard, pong, end of game
seen_all() {
  local k
  for k in "${kinds[@]}"; do grep -q "^message $k " "$work/client.log" || return 1; done
}
wait_for "seen_all || ! kill -0 $client_pid 2>/dev/null" 300 || true
if ! kill -0 "$client_pid" 2>/dev/null; then
  rc=0; wait "$client_pid" || rc=$?
  client_pid=
  echo "client ended by itself (exit $rc) before the game was over"; tail -20 "$work/client.log"; exit 1
fi
stop "$client_pid"
client_pid=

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
