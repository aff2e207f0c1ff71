#!/usr/bin/env bash
# Takes the pictures of the window, its right-click menu and its dialogs in English into docs/en/
# (or in the language and folder given), offscreen: no display needed.
# Usage: tools/take_language_screenshots.sh [language] [folder] [path-to-korvane-screenshots]
set -euo pipefail
cd "$(dirname "$0")/.."
language="${1:-en}"
folder="$(realpath -m "${2:-docs/$language}")"
program="$(realpath "${3:-build/tools/korvane-screenshots}")"
QT_QPA_PLATFORM=offscreen "$program" "$language" "$folder" 2>/dev/null | grep -v '^\['
