#!/usr/bin/env bash
# For hosts: installs what is needed, builds the game server (kriddle-server)
# and the browser client, and says how to start them. Nothing is started.
#
#   KRIDDLE_BUILD_DIR=D       the server's build folder (default build)
#   KRIDDLE_WEB_BUILD_DIR=D   the browser client's folder (default build-web)
#   KRIDDLE_JOBS=N            compile jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${KRIDDLE_BUILD_DIR:-build}
web=${KRIDDLE_WEB_BUILD_DIR:-build-web}
jobs=${KRIDDLE_JOBS:-$(nproc)}
KRIDDLE_WEB=1 bash scripts/setup.sh
# cmake --install takes the browser client from here.
web_abs=$(mkdir -p "$web" && cd "$web" && pwd)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRIDDLE_WEB_BUILD_DIR="$web_abs" >/dev/null
cmake --build "$dir" --parallel "$jobs" --target kriddle-server
KRIDDLE_BUILD_DIR=$dir KRIDDLE_WEB_BUILD_DIR=$web KRIDDLE_JOBS=$jobs bash scripts/build_web.sh
here=$(pwd)
cat <<EOF

host: built $dir/kriddle-server and the browser client in $web_abs.

Start a server for friends on your network (port 81, the ping port the
game uses, needs root or: sudo setcap cap_net_bind_service=+ep $dir/kriddle-server):

    $here/$dir/kriddle-server --bind 0.0.0.0 --web-root $web_abs

It prints the ports to open in the firewall and the address players use:
in the game's Settings, Server = THIS_MACHINE:8080; in a browser,
http://THIS_MACHINE:8080/. Ctrl+C stops it (players in the arena may finish
first, up to --drain-seconds).

Or install it (the installed server serves the browser client by itself):

    cmake --install $dir --component server --prefix ~/.local
    ~/.local/bin/kriddle-server --bind 0.0.0.0

Every option: $dir/kriddle-server --help
EOF
