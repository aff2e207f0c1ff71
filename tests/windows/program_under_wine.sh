#!/usr/bin/env bash
# The packaged Windows program under Wine, for scripts/test-windows:
#   install      the installer (/S) into a fresh prefix: files, Start-menu entry and its start
#                folder, Add/Remove Programs entry; korvane.exe --version from a console, and
#                from the portable folder unpacked elsewhere; the silent uninstaller keeps the
#                user's data
#   window       the window on Wine's windows platform under Xvfb, closed by a WM_CLOSE
#                (taskkill): exit 0 and its settings saved in the data folder
#   headless     COM5 mapped to a pseudo-terminal played by the Linux console simulator:
#                /api/time and the output file follow the running clock; the pseudo-terminal
#                closed under the reader (the read failure is logged), a new one on COM5, and
#                the reader connects again and follows the new game
#   window-com   the window with auto_start on COM5: /api/time from the window follows the
#                clock, and a screenshot of it (build-windows/window-under-wine.png); the same
#                on Qt's offscreen platform
#   console-sim  the Windows console simulator (korvane-console-sim.exe): --help; refused
#                without a COM port; a game on COM6, mapped to a pseudo-terminal that a reader
#                records, arrives whole and decodes (korvane.exe --decode) to a clock going down
# Usage: program_under_wine.sh BUILD_DIR (with korvane-<version>-setup.exe and the zip) SIM
# (the Linux korvane-console-sim). Every wait is bounded; any failed check ends the run with
# exit 1 and says which.
set -euo pipefail
out="$(realpath "$1")"
sim="$(realpath "$2")"
version="$(sed -n 's/^project(Korvane VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
setup="$out/korvane-$version-setup.exe"
zip="$out/korvane-$version-windows-x64.zip"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap finish EXIT

stage() { echo; echo "=== Windows program under Wine: $* ==="; }
fail() { echo "FAILED: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds="$1"
    shift
    local end=$((SECONDS + seconds))
    until "$@" 2>/dev/null; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.25
    done
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# The quarter_time of /api/time on port $1, or nothing.
api_clock() {
    python3 - "$1" <<'EOF'
import json, sys, urllib.request
try:
    with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/api/time", timeout=2) as r:
        print(json.load(r)["data"][0]["quarter_time"])
except Exception:
    pass
EOF
}
# The main window is mapped on the X display (its title is the program's name and version).
window_shown() { xwininfo -root -tree 2>/dev/null | grep '"Korvane' >/dev/null; }
seconds_of() { local t="$1"; echo $((10#${t%%:*} * 60 + 10#${t##*:})); }
# Plays a game from $1 on a new pseudo-terminal and maps COM5 to it; its pid goes in sim_pid.
play_on_com5() {
    "$sim" --start "$1" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    pids+=("$sim_pid")
    wait_for 10 grep -q '^device: ' "$work/sim.out" || fail "the console simulator gave no device"
    ln -sfn "$(sed -n 's/^device: //p' "$work/sim.out")" "$WINEPREFIX/dosdevices/com5"
}
# Waits until /api/time on port $1 shows a clock whose minutes are $2, then until it shows
# another, and checks that the clock went down.
expect_running_clock() {
    local port="$1" minutes="$2" first="" second="" end=$((SECONDS + 30))
    until [[ "$first" == "$minutes":* ]]; do
        [ $SECONDS -lt $end ] || fail "/api/time on $port did not show the clock at $minutes:xx (last: '$first')"
        sleep 0.25
        first="$(api_clock "$port")"
    done
    second="$first"
    end=$((SECONDS + 10))
    until [ "$second" != "$first" ]; do
        [ $SECONDS -lt $end ] || fail "/api/time stayed at $first while the console was running"
        sleep 0.25
        second="$(api_clock "$port")"
    done
    [ "$(seconds_of "$second")" -lt "$(seconds_of "$first")" ] ||
        fail "/api/time went from $first to $second, not down"
    pass "/api/time follows the running clock ($first, then $second)"
}
xml_clock() { sed -n 's|.*<quarter_time>\([^<]*\)</quarter_time>.*|\1|p' "$1" 2>/dev/null; }

# One X display for the whole run: the Wine server's desktop takes the display it starts with.
display=""
for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "/tmp/.X11-unix/X${display#:}" || fail "Xvfb did not start"
export DISPLAY="$display"

stage "install"
timeout 300 wineboot --init >/dev/null 2>&1 || true
timeout 300 wineserver -w || true
[ -f "$WINEPREFIX/system.reg" ] || fail "wineboot made no Wine prefix"
# The server opens the pseudo-terminals for the COM port; when one closes it gets a hang-up and
# writes a dump of its objects, kept out of the test output.
wineserver -p 60 2>"$work/wineserver.log"
timeout 120 wine "$setup" /S || fail "the installer exited with $?"
program="$WINEPREFIX/drive_c/Program Files/Korvane"
for file in korvane.exe korvane-console-sim.exe uninstall.exe qt.conf Qt6Core.dll platforms/qwindows.dll \
    platforms/qoffscreen.dll tls/qschannelbackend.dll translations/qtbase_zh_CN.qm; do
    [ -f "$program/$file" ] || fail "the installer left out $file"
done
link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvane.lnk"
[ -f "$link" ] || fail "no Start-menu entry for all users"
strings -el "$link" | grep -qx '%LOCALAPPDATA%\\Korvane' ||
    fail "the Start-menu entry does not start in %LOCALAPPDATA%\\Korvane"
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Korvane"
[ -d "$data" ] || data="$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -type d -path '*/AppData/Local/Korvane' | head -n1)"
[ -d "$data" ] || fail "the installer made no data folder in %LOCALAPPDATA%"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane'
timeout 60 wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' |
    grep -q "DisplayVersion.*$version" || fail "no Add/Remove Programs entry with version $version"
pass "installed silently: program, Start-menu entry, data folder, Add/Remove Programs entry"
printed="$(timeout 60 wine 'C:\Program Files\Korvane\korvane.exe' --version | tr -d '\r')"
[ "$printed" = "Korvane $version" ] || fail "korvane.exe --version printed '$printed'"
pass "korvane.exe --version: $printed"
mkdir -p "$work/portable/any folder"
python3 -m zipfile -e "$zip" "$work/portable/any folder"
portable="$(winepath -w "$work/portable/any folder/korvane-$version-windows-x64/korvane.exe")"
printed="$(timeout 60 wine "$portable" --version | tr -d '\r')"
[ "$printed" = "Korvane $version" ] || fail "the portable korvane.exe --version printed '$printed'"
pass "the portable folder runs from anywhere: $printed"
[ -f "$work/portable/any folder/korvane-$version-windows-x64/korvane-console-sim.exe" ] ||
    fail "the zip left out korvane-console-sim.exe"

stage "window"
(cd "$data" && timeout 120 wine 'C:\Program Files\Korvane\korvane.exe' >"$work/window.out" 2>&1; echo "exit $?" >>"$work/window.out") &
window_job=$!
wait_for 60 window_shown || fail "the window did not show: $(cat "$work/window.out")"
timeout 30 wine taskkill /im korvane.exe >/dev/null || fail "taskkill found no window of korvane.exe"
wait_for 30 grep -q '^exit ' "$work/window.out" || fail "the window did not close within 30 s: $(cat "$work/window.out")"
wait "$window_job" || true
grep -q '^exit 0$' "$work/window.out" || fail "the window exited with $(sed -n 's/^exit //p' "$work/window.out")"
grep -q '配置保存成功' "$work/window.out" || fail "the window did not save its settings at close"
[ -f "$data/config.json" ] || fail "no config.json in the data folder after the close"
pass "the window started, closed on WM_CLOSE with exit 0 and saved config.json in the data folder"

stage "headless on COM5"
web_port="$(free_port)"
mkdir -p "$work/headless"
printf '{\n  "port": "COM5",\n  "device": "带网口设备",\n  "format": "XML",\n  "path": "./output",\n  "web_port": %s\n}\n' \
    "$web_port" >"$work/headless/config.json"
play_on_com5 09:30.0
(cd "$work/headless" && exec timeout 300 wine 'C:\Program Files\Korvane\korvane.exe' --headless --config config.json >"$work/headless.out" 2>&1) &
pids+=($!)
expect_running_clock "$web_port" 09
xml="$work/headless/output/korvane.xml"
wait_for 10 test -f "$xml" || fail "no output file $xml"
first="$(xml_clock "$xml")"
second="$first"
end=$((SECONDS + 10))
until [ "$second" != "$first" ]; do
    [ $SECONDS -lt $end ] || fail "the output file stayed at $first"
    sleep 0.25
    second="$(xml_clock "$xml")"
done
pass "the output file follows the clock ($first, then $second)"
kill "$sim_pid"
wait_for 20 grep -q '读取串口数据时出错' "$work/headless.out" ||
    fail "no read failure logged when the pseudo-terminal closed"
pass "read failure logged: $(grep -m1 '读取串口数据时出错' "$work/headless.out" | tr -d '\r')"
play_on_com5 05:00.0
wait_for 30 grep -q '串口已重新连接: COM5' "$work/headless.out" || fail "COM5 was not connected again"
expect_running_clock "$web_port" 04
pass "connected again on COM5 and following the new game"
kill "$sim_pid"
timeout 30 wine taskkill /f /im korvane.exe >/dev/null 2>&1 || true

stage "window on COM5"
play_on_com5 09:30.0
web_port="$(free_port)"
printf '{\n  "port": "COM5",\n  "device": "带网口设备",\n  "format": "XML",\n  "path": "./output",\n  "web_port": %s,\n  "auto_start": true\n}\n' \
    "$web_port" >"$data/config.json"
(cd "$data" && timeout 120 wine 'C:\Program Files\Korvane\korvane.exe' >"$work/window2.out" 2>&1; echo "exit $?" >>"$work/window2.out") &
window_job=$!
expect_running_clock "$web_port" 09
wait_for 30 window_shown || fail "the window on COM5 did not show"
import -window root "$out/window-under-wine.png" 2>/dev/null && pass "screenshot: $out/window-under-wine.png" ||
    echo "note: no screenshot (ImageMagick's import is missing)"
timeout 30 wine taskkill /im korvane.exe >/dev/null || fail "taskkill found no window of korvane.exe"
wait_for 30 grep -q '^exit ' "$work/window2.out" || fail "the window on COM5 did not close within 30 s"
grep -q '^exit 0$' "$work/window2.out" || fail "the window on COM5 exited with $(sed -n 's/^exit //p' "$work/window2.out")"
pass "the window read COM5, served /api/time and closed with exit 0"
kill "$sim_pid"

stage "window offscreen on COM5"
# Qt's offscreen platform (shipped for machines without a desktop session): the window runs
# without a display and serves the clock. It has no window to close, so it is ended.
play_on_com5 09:30.0
web_port="$(free_port)"
printf '{\n  "port": "COM5",\n  "device": "带网口设备",\n  "format": "XML",\n  "path": "./output",\n  "web_port": %s,\n  "auto_start": true\n}\n' \
    "$web_port" >"$data/config.json"
(cd "$data" && QT_QPA_PLATFORM=offscreen DISPLAY= timeout 120 wine 'C:\Program Files\Korvane\korvane.exe' >"$work/window3.out" 2>&1) &
pids+=($!)
expect_running_clock "$web_port" 09
if window_shown; then fail "the offscreen window showed on the X display"; fi
timeout 30 wine taskkill /f /im korvane.exe >/dev/null 2>&1 || true
kill "$sim_pid"
pass "the window on the offscreen platform read COM5 and served /api/time"

stage "console simulator on COM6"
# The simulator's own COM port, read by a recorder on a pseudo-terminal: every chunk that
# arrives, with its time, as a capture file (docs/capture-format.md) for korvane.exe --decode.
sim_exe='C:\Program Files\Korvane\korvane-console-sim.exe'
printed="$(timeout 60 wine "$sim_exe" --help | tr -d '\r')" || fail "korvane-console-sim.exe --help exited with $?"
grep -q '^Usage: korvane-console-sim' <<<"$printed" || fail "korvane-console-sim.exe --help printed '$printed'"
grep -q -- '--device PATH' <<<"$printed" || fail "korvane-console-sim.exe --help names no --device"
pass "korvane-console-sim.exe --help"
status=0
timeout 60 wine "$sim_exe" --count 1 >"$work/sim-nodevice.out" 2>"$work/sim-nodevice.err" || status=$?
[ "$status" = 1 ] || fail "korvane-console-sim.exe without --device exited with $status, not 1"
grep -q 'give a COM port with --device' "$work/sim-nodevice.err" ||
    fail "korvane-console-sim.exe without --device said: $(cat "$work/sim-nodevice.err")"
pass "without --device: $(tr -d '\r' <"$work/sim-nodevice.err")"
# Not "com6.kcap": Windows opens a file named after a device (COM6, NUL) as the device.
capture="$work/sim-recording.kcap"
python3 - "$work/com6.name" "$capture" <<'EOF' &
import os, pty, select, signal, sys, time, tty
master, slave = pty.openpty()
tty.setraw(slave)
# Our copy of the slave end stays open, so the terminal lives on between Wine's opens.
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(os.ttyname(slave))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
start = time.monotonic()
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write('KORVANE-CAPTURE 1 {"port":"COM6","device":"带网口设备","start":"2026-01-01T00:00:00.000+00:00"}\n')
    out.flush()
    # Bounded: the stage is over long before.
    while time.monotonic() - start < 240:
        ready, _, _ = select.select([master], [], [], 0.5)
        if not ready:
            continue
        data = os.read(master, 4096)
        at = (time.monotonic() - start) * 1000
        out.write("%.3f %s\n" % (at, " ".join("%02X" % b for b in data)))
        out.flush()
EOF
recorder_pid=$!
pids+=("$recorder_pid")
wait_for 10 test -s "$work/com6.name" || fail "the recorder made no pseudo-terminal"
ln -sfn "$(cat "$work/com6.name")" "$WINEPREFIX/dosdevices/com6"
frames=40
status=0
timeout 60 wine "$sim_exe" --device COM6 --start 09:30.0 --count "$frames" >"$work/sim-com6.out" 2>"$work/sim-com6.err" ||
    status=$?
[ "$status" = 0 ] || fail "korvane-console-sim.exe on COM6 exited with $status: $(cat "$work/sim-com6.err")"
grep -q '^device: COM6' "$work/sim-com6.out" || fail "korvane-console-sim.exe printed '$(cat "$work/sim-com6.out")', not device: COM6"
expected=$((frames * 7))
received() { sed 1d "$capture" | cut -d' ' -f2- | wc -w; }
wait_for 10 test "$(received)" -ge "$expected" ||
    fail "COM6 carried $(received) bytes, not the $expected of $frames frames"
kill "$recorder_pid"
[ "$(received)" = "$expected" ] || fail "COM6 carried $(received) bytes, not the $expected of $frames frames"
pass "COM6 carried the $expected bytes of $frames frames"
timeout 60 wine 'C:\Program Files\Korvane\korvane.exe' --decode "$(winepath -w "$capture")" >"$work/sim-recording.csv" 2>"$work/sim-recording.err" ||
    fail "korvane.exe --decode of the COM6 recording exited with $?: $(cat "$work/sim-recording.err")"
# Every row is whole seven-byte frames with the console's status and interval (the frames held
# back while the console was being found come as one row), none fails to decode; the ones on air
# show the game clock at 09:xx, never going up, and going down over the run.
python3 - "$work/sim-recording.csv" "$frames" <<'EOF' || fail "the frames on COM6 do not decode to a running clock (above)"
import csv, sys
rows = [r for r in csv.reader(open(sys.argv[1], encoding="utf-8", newline=""))][1:]
rows = [r for r in rows if r]
frames = int(sys.argv[2])
def whole_frames(hex_text):
    b = hex_text.split()
    return len(b) % 7 == 0 and all(b[i:i + 2] == ["21", "00"] for i in range(0, len(b), 7))
bad = [r for r in rows if not r[1] or not whole_frames(r[1])]
counted = sum(len(r[1].split()) // 7 for r in rows)
if counted != frames or bad:
    sys.exit(f"{counted} frames in {len(rows)} rows for {frames} sent; not whole frames: {bad}")
on_air = [r[2] for r in rows if r[2] and not r[9]]
errors = [r for r in rows if r[8]]
if errors or len(on_air) < frames // 2:
    sys.exit(f"{len(on_air)} of {frames} frames on air; decode failures: {errors}")
tenths = [int(t[:2]) * 600 + int(t[3:5]) * 10 + int(t[6]) for t in on_air]
if (not all(t.startswith("09:") for t in on_air)
        or any(b > a for a, b in zip(tenths, tenths[1:])) or tenths[-1] >= tenths[0]):
    sys.exit(f"the clocks on air do not run down from 09:xx: {on_air}")
print(f"ok: {len(on_air)} of {frames} frames on air, the clock going {on_air[0]} to {on_air[-1]}")
EOF

stage "uninstall"
timeout 120 wine 'C:\Program Files\Korvane\uninstall.exe' /S || fail "the uninstaller exited with $?"
# The uninstaller copies itself to a temporary folder and goes on from there.
wait_for 30 test ! -e "$program/korvane.exe" || fail "the uninstaller left korvane.exe"
[ ! -e "$program/korvane-console-sim.exe" ] || fail "the uninstaller left korvane-console-sim.exe"
wait_for 30 test ! -e "$link" || fail "the uninstaller left the Start-menu entry"
[ -f "$data/config.json" ] || fail "the uninstaller removed the user's config.json"
if timeout 60 wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the Add/Remove Programs entry stayed"; fi
pass "uninstalled silently; the user's data folder stays"

echo
echo "Windows program under Wine: all stages passed"
