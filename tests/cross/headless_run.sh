#!/usr/bin/env bash
# The real program headless on a cross build's target, run by an emulator: the console simulator
# plays a running game on a pseudo-terminal, `korvane --headless` reads it, its /api/time on
# 127.0.0.1 follows the clock and the output file is written; SIGTERM ends the run cleanly.
#   headless_run.sh KORVANE CONSOLE_SIM [EMULATOR [ARGUMENT...]]
# Without an emulator the programs run as they are. Every wait is bounded (generously: an
# emulated start takes seconds), and everything started here is ended here.
set -uo pipefail
korvane="${1:?usage: headless_run.sh KORVANE CONSOLE_SIM [EMULATOR...]}"
sim="${2:?usage: headless_run.sh KORVANE CONSOLE_SIM [EMULATOR...]}"
shift 2
korvane="$(realpath "$korvane")" && sim="$(realpath "$sim")" || exit 1
emulator=("$@")
if [ ${#emulator[@]} -gt 0 ] && ! command -v "${emulator[0]}" >/dev/null; then
    echo "FAIL: the emulator ${emulator[0]} is not installed (scripts/setup-arm64 installs it)"
    exit 1
fi

work="$(mktemp -d)"
sim_pid=""
korvane_pid=""
finish() {
    for pid in $korvane_pid $sim_pid; do
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAIL: $*"
    for log in sim.err korvane.out; do
        [ -s "$work/$log" ] && { echo "--- $log"; tail -n 40 "$work/$log"; }
    done
    exit 1
}
# Waits up to $1 seconds, in steps of a fifth, until the rest of the arguments succeed.
wait_for() {
    local tries=$(($1 * 5))
    shift
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
http_get() {
    timeout 3 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$0" &&
        printf "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" "$1" >&3 &&
        cat <&3' "$port" "$1" 2>/dev/null
}
quarter_time() { http_get /api/time | sed -n 's/.*"quarter_time":"\([^"]*\)".*/\1/p'; }
# A port nobody listens on: bound and let go by the system, as the native tests pick theirs.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

cd "$work" || exit 1
"${emulator[@]}" "$sim" --rate 20 --start 12:00.0 >sim.out 2>sim.err &
sim_pid=$!
named_device() {
    grep -q '^device: ' sim.out && return 0
    kill -0 "$sim_pid" 2>/dev/null || fail "the simulator ended before it named a device"
    return 1
}
wait_for 30 named_device || fail "the simulator named no device within 30 s"
device="$(sed -n 's/^device: //p' sim.out)"
echo "simulator: $device (${emulator[*]:-native} $sim)"

port="$(free_port)" || fail "no free loopback port"
printf '{\n  "port": "%s",\n  "device": "带网口设备",\n  "format": "JSON",\n  "path": "%s",\n  "web_port": %s\n}\n' \
    "$device" "$work/out" "$port" >config.json
cp config.json config.saved
DISPLAY='' WAYLAND_DISPLAY='' QT_QPA_PLATFORM='' \
    "${emulator[@]}" "$korvane" --headless --config "$work/config.json" >korvane.out 2>&1 &
korvane_pid=$!
echo "korvane --headless: pid $korvane_pid, /api/time on 127.0.0.1:$port"

# A program that has ended fails the run at once, not after the whole wait.
alive() {
    kill -0 "$sim_pid" 2>/dev/null || fail "the simulator ended early"
    kill -0 "$korvane_pid" 2>/dev/null || fail "korvane ended early"
}
first=""
running() {
    alive
    first="$(quarter_time)"
    [ -n "$first" ] && [ "$first" != "00:00" ]
}
wait_for 60 running || fail "/api/time showed no running clock within 60 s"
echo "/api/time: $(http_get /api/time | tail -n 1)"
later=""
moved_on() {
    alive
    later="$(quarter_time)"
    [ -n "$later" ] && [ "$later" != "$first" ]
}
wait_for 30 moved_on || fail "/api/time stayed at $first for 30 s"
echo "/api/time: $(http_get /api/time | tail -n 1)"
echo "the clock ran on: quarter_time $first, then $later"
wait_for 30 grep -q quarter_time out/korvane.json || fail "no clock in out/korvane.json within 30 s"
echo "out/korvane.json: $(tr -d '\n' <out/korvane.json)"

kill -TERM "$korvane_pid"
wait_for 10 bash -c "! kill -0 $korvane_pid 2>/dev/null" || fail "still running 10 s after SIGTERM"
wait "$korvane_pid"
status=$?
korvane_pid=""
[ "$status" -eq 0 ] || fail "korvane exited with $status after SIGTERM"
for line in "] 配置加载成功" "] 成功连接到串口 $device" "] Web服务已停止" "HTTP服务器已停止" \
    "] 串口读取线程已结束，共读取 "; do
    grep -qF -- "$line" korvane.out || fail "the log lacks \"$line\""
done
cmp -s config.json config.saved || fail "headless changed its settings file"
echo "--- korvane's log"
cat korvane.out
echo "PASS: the headless program followed the running clock and stopped on SIGTERM"
