#!/usr/bin/env bash
# Takes docs/overlay.png: the overlay page (/overlay) of a running Korvane, fed by the console
# simulator, framed over a checkerboard so that its transparent parts show. Needs chromium
# (scripts/setup installs it). Everything stays on 127.0.0.1.
# Usage: tools/overlay_screenshot.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"
docs="$(pwd)/docs"
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

"$build/tools/korvane-console-sim" --start 09:59.0 --rate 10 > sim.out &
pids+=($!)
for _ in $(seq 50); do grep -q '^device: ' sim.out 2>/dev/null && break; sleep 0.1; done
device="$(sed -n 's/^device: //p' sim.out)"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
printf '{"port": "%s", "device": "带网口设备", "format": "JSON", "path": "%s", "web_port": %s}\n' \
    "$device" "$work/output" "$port" > config.json
"$build/src/app/korvane" --headless --config config.json > korvane.log 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/api/time', timeout=1)" \
        2>/dev/null && break
    sleep 0.1
done

cat > frame.html <<HTML
<!DOCTYPE html>
<html><head><style>
  html, body { margin: 0; }
  body { background: repeating-conic-gradient(#b8b8b8 0 25%, #ffffff 0 50%) 0 0 / 24px 24px; }
  iframe { border: 0; width: 640px; height: 180px; margin: 20px; background: transparent; }
</style></head>
<body><iframe src="http://127.0.0.1:$port/overlay" allowtransparency="true"></iframe></body></html>
HTML
# Driven through chromedriver, so the page runs in real time for a while before the picture (a
# virtual time budget would let its 3-s freshness check run ahead of the clock's events). The
# window is the 680 x 220 viewport plus 144 pixels of browser frame.
driver_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
chromedriver --port="$driver_port" > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$driver_port/status" > /dev/null && break; sleep 0.1; done
args='["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--proxy-server=http://127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
       "--hide-scrollbars", "--window-size=680,364", "--user-data-dir='"$work"'/profile"]'
session="$(curl -sf -X POST "http://127.0.0.1:$driver_port/session" -H 'Content-Type: application/json' \
    -d '{"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions":
         {"binary": "/usr/bin/chromium", "args": '"$args"'}}}}' |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["value"]["sessionId"])')"
end_session() { curl -sf -X DELETE "http://127.0.0.1:$driver_port/session/$session" > /dev/null || true; }
trap 'end_session; cleanup' EXIT
curl -sf -X POST "http://127.0.0.1:$driver_port/session/$session/url" -H 'Content-Type: application/json' \
    -d '{"url": "file://'"$work"'/frame.html"}' > /dev/null
sleep 1.5
curl -sf "http://127.0.0.1:$driver_port/session/$session/screenshot" |
    python3 -c 'import base64, json, sys; sys.stdout.buffer.write(base64.b64decode(json.load(sys.stdin)["value"]))' \
    > "$docs/overlay.png"
echo "wrote $docs/overlay.png"
