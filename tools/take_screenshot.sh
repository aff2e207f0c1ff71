#!/usr/bin/env bash
# Takes docs/window.png: Korvane's window in a virtual X display (needs xvfb and imagemagick).
# Usage: tools/take_screenshot.sh [path-to-korvane]
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/src/app/korvane}")"
out="$(pwd)/docs/window.png"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"   # a fresh working directory: default settings, no config.json
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
    '$program' >/dev/null &
    pid=\$!
    for _ in \$(seq 50); do
        id=\$(xwininfo -root -tree 2>/dev/null | awk '/\"Korvane v/ {print \$1; exit}')
        [ -n \"\$id\" ] && break
        sleep 0.2
    done
    sleep 1
    import -window \"\$id\" '$out'
    kill \$pid
"
echo "wrote $out"
