#!/usr/bin/env bash
# The service unit as `cmake --install` leaves it: in lib/systemd/system with
# the prefix's paths written in, accepted by systemd-analyze verify (where
# that tool exists), stopping later than the drain ends; and the settings
# file installed beside it is one the installed server starts with.
# Usage: service_unit.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
p=$(mktemp -d /tmp/kriddle-unit-XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$p"
}
trap cleanup EXIT
"$cmake" --install "$build" --prefix "$p" >/dev/null
unit=$p/lib/systemd/system/kriddle-server.service
conf=$p/etc/kriddle-server.conf
for f in "$unit" "$conf"; do test -f "$f" || { echo "missing $f"; exit 1; }; done

exec_line=$(grep '^ExecStart=' "$unit")
want="ExecStart=$p/bin/kriddle-server --config $conf"
[ "$exec_line" = "$want" ] || { echo "unit starts: $exec_line, not: $want"; exit 1; }
grep -q '^DynamicUser=yes$' "$unit" || { echo "no user of its own"; exit 1; }
grep -q '^StateDirectory=kriddle-server$' "$unit" || { echo "no state directory"; exit 1; }
grep -q '^AmbientCapabilities=CAP_NET_BIND_SERVICE$' "$unit" || { echo "port 81 would need root"; exit 1; }
grep -q '^Restart=on-failure$' "$unit" || { echo "not restarted on failure"; exit 1; }
stop=$(sed -n 's/^TimeoutStopSec=\([0-9]*\)$/\1/p' "$unit")
drain=$(sed -n 's/^drain-seconds = \([0-9]*\)$/\1/p' "$conf")
[ -n "$stop" ] && [ -n "$drain" ] && [ "$stop" -gt "$drain" ] || {
  echo "stop time-out '$stop' s is not longer than the drain's '$drain' s"; exit 1; }

if command -v systemd-analyze >/dev/null 2>&1; then
  out=$(systemd-analyze verify "$unit" 2>&1) || { echo "systemd-analyze verify failed:"; echo "$out"; exit 1; }
  [ -z "$out" ] || { echo "systemd-analyze verify says:"; echo "$out"; exit 1; }
  echo "ok: systemd-analyze verify"
else
  echo "skip: systemd-analyze verify (no systemd-analyze here)"
fi

# The installed settings, with free loopback ports over them: the server
# starts, drains at once on SIGTERM and exits 0.
log=$p/server.log
"$p/bin/kriddle-server" --config "$conf" --bind 127.0.0.1 --port 0 --ping-port 0 --http-port 0 \
  --db "$p/longest.db" --drain-seconds 0 2>"$log" &
pid=$!
for _ in $(seq 200); do grep -q '"event":"database"' "$log" && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
grep -q '"event":"database"' "$log" || { echo "the server did not start:"; cat "$log"; exit 1; }
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" -eq 0 ] || { echo "exit status $rc:"; cat "$log"; exit 1; }
grep -q '"event":"stopped"' "$log" || { echo "no stop logged:"; cat "$log"; exit 1; }
echo "1 passed, 0 failed"
