#!/usr/bin/env bash
# Takes docs/window.png (the window as it opens) and docs/window-scrolled.png (scrolled down to
# the output and web sections) in a virtual X display. Needs xvfb, imagemagick, x11-utils and
# xdotool. Usage: tools/take_screenshot.sh [path-to-korvane]
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/src/app/korvane}")"
docs="$(pwd)/docs"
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
    import -window \"\$id\" '$docs/window.png'
    xdotool mousemove --window \"\$id\" 350 500
    for _ in \$(seq 30); do xdotool click 5; done
    sleep 0.5
    import -window \"\$id\" '$docs/window-scrolled.png'
    kill \$pid
"
echo "wrote $docs/window.png and $docs/window-scrolled.png"
