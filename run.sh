#!/usr/bin/env bash
# Builds Тропинец (Release, into build/) when needed and starts it. When the
# working directory's "server.ini" names no other game server, the bundled
# demo game is started in the background first and stopped when the program
# closes. Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

scripts/install-deps

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# Ninja rebuilds only what changed.
cmake --build build --target tropinets tropinets-demo-game -j "$(nproc)"

# The program works in its data folder (main.cpp makes it the working directory).
data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/tropinets
mkdir -p "$data_dir"

default_server=http://127.0.0.1:8790
# The address the program will use; none when its server.ini cannot be read
# (the program then says why and logs in nowhere, so no demo game either).
server_ok=yes
server=$(scripts/server-address "$data_dir") || server_ok=""

demo_pid=""
log=""
stop_demo() {
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  if [ -n "$log" ]; then rm -f "$log"; fi
}
trap stop_demo EXIT

if [ -z "$server_ok" ]; then
  echo "run.sh: $data_dir/server.ini cannot be read; no demo game started"
  server=""
fi

case "$server" in
  "")
    ;;
  "$default_server" | http://localhost:8790)
    log=$(mktemp -t tropinets-demo.XXXXXX)
    build/bin/tropinets-demo-game --port 8790 --labyrinths "$root/demo/labyrinths" \
      --static "$root/demo/static" >"$log" 2>&1 &
    demo_pid=$!
    for _ in $(seq 50); do
      grep -q '^listening on' "$log" && break
      if ! kill -0 "$demo_pid" 2>/dev/null; then
        echo "run.sh: the demo game did not start:" >&2
        cat "$log" >&2
        demo_pid=""
        break
      fi
      sleep 0.1
    done
    if [ -n "$demo_pid" ]; then echo "run.sh: demo game on $default_server"; fi
    ;;
  *)
    echo "run.sh: using the game server $server from $data_dir/server.ini"
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
status=0
build/bin/tropinets "$@" || status=$?
exit "$status"
