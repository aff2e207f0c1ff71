#!/usr/bin/env bash
# How long `korvane --headless` takes to stop on SIGTERM while the MQTT broker's name is being
# looked up by a name server that never answers (the test library makes getaddrinfo() for that
# name take 20 s, tests/shims). Runs it a few times and prints each stop in milliseconds.
#   bench/run_stop_with_hanging_resolver.sh [build folder] [runs]
set -euo pipefail
build="${1:-build}"
runs="${2:-5}"
program="$build/src/app/korvane"
shim="$build/tests/libkorvane_slow_calls_shim.so"
for needed in "$program" "$shim"; do
    [ -e "$needed" ] || { echo "missing $needed: build first (scripts/build $build)" >&2; exit 2; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
web_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/config.json" <<JSON
{
  "port": "",
  "device": "带网口设备",
  "format": "JSON",
  "path": "$work/out",
  "web_port": $web_port,
  "mqtt": {"url": "mqtt://broker.slow-name-server.test:1883", "prefix": "korvane/bench"}
}
JSON
for run in $(seq "$runs"); do
    LD_PRELOAD="$(realpath "$shim")" KORVANE_SLOW_RESOLVER_HOST=broker.slow-name-server.test \
        "$program" --headless --config "$work/config.json" >"$work/run.log" 2>&1 &
    pid=$!
    sleep 1  # the publisher's first attempt is in the lookup by now
    start=$(date +%s%N)
    kill -TERM "$pid" || { cat "$work/run.log" >&2; exit 1; }
    wait "$pid" || true
    end=$(date +%s%N)
    echo "run $run: stopped $(( (end - start) / 1000000 )) ms after SIGTERM"
done
