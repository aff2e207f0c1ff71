#!/usr/bin/env bash
# Builds the Debian package from a build tree into a temporary folder and takes it apart with the
# Debian tools: its files and their modes, the control fields and maintainer scripts, the desktop
# entry and its launcher, the systemd units, the manual pages against the programs' --help, the
# documentation against the README's links, and the packaged program itself.
#   check_package.sh BUILD_DIR VERSION
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"

"$source_dir/scripts/setup" dpkg-dev desktop-file-utils systemd file man-db

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb="$work/out/korvane_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    ls -l "$work/out"
    echo "FAIL: cpack made no $deb"
    exit 1
fi

# Exactly these files, with these modes, all owned by root: a stray install rule (a test, a
# benchmark) or a lost one shows here.
expected="$work/expected"
{
    echo "-rwxr-xr-x ./usr/bin/korvane"
    echo "-rwxr-xr-x ./usr/bin/korvane-console-sim"
    echo "-rw-r--r-- ./usr/share/applications/korvane.desktop"
    echo "-rwxr-xr-x ./usr/libexec/korvane/korvane-desktop"
    echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/korvane.svg"
    for size in 16 32 48 64 128 256; do
        echo "-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/korvane.png"
    done
    echo "-rw-r--r-- ./usr/share/man/man1/korvane.1.gz"
    echo "-rw-r--r-- ./usr/share/man/man1/korvane-console-sim.1.gz"
    echo "-rw-r--r-- ./usr/share/doc/korvane/copyright"
    echo "-rw-r--r-- ./usr/share/doc/korvane/changelog.gz"
    for doc in README.md.gz docs/capture-format.md.gz docs/architecture.md.gz \
               docs/glossary.md.gz docs/sample-capture.kcap docs/window.png \
               docs/window-scrolled.png docs/overlay.png docs/console-running.png \
               docs/console-pulled-port.png docs/console-settings.png tools/README.md.gz; do
        echo "-rw-r--r-- ./usr/share/doc/korvane/$doc"
    done
    for doc in "$source_dir"/docs/en/*.png; do
        doc="docs/en/$(basename "$doc")"
        echo "-rw-r--r-- ./usr/share/doc/korvane/$doc"
    done
    for unit in korvane.service korvane@.service; do
        echo "-rw-r--r-- ./lib/systemd/system/$unit"
        echo "-rw-r--r-- ./lib/systemd/system/$unit.d/korvane-common.conf"
    done
    echo "-rw-r--r-- ./etc/korvane/config.json"
} | sort -k2 >"$expected"
dpkg-deb --contents "$deb" >"$work/contents"
awk '$1 !~ /^d/ {print $1, $6}' "$work/contents" | sort -k2 >"$work/files"
diff -u "$expected" "$work/files" || fail "file list or modes differ (- expected, + packaged)"
if awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' "$work/contents" | grep .; then
    fail "directories not 0755"
fi
if awk '$2 != "root/root"' "$work/contents" | grep .; then
    fail "entries not owned by root"
fi

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = korvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
# Depends comes from dpkg-shlibdeps on the binaries: Qt, the C library and libmosquitto must be named, with
# adduser for the postinst.
depends="$(field Depends)"
for needed in adduser libc6 libstdc++6 libqt6widgets6 libqt6serialport6 libqt6network6 \
              libmosquitto1; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
[ "$(field Recommends)" = "fonts-noto-cjk, qt6-translations-l10n" ] ||
    fail "Recommends: $(field Recommends)"

dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - >"$work/control"
for script in postinst prerm postrm; do
    grep -Eq "^-rwxr-xr-x .* \./$script$" "$work/control" || fail "$script is not 0755"
done
dpkg-deb --control "$deb" "$work/DEBIAN"
conffiles="$(cat "$work/DEBIAN/conffiles" 2>/dev/null || true)"
[ "$conffiles" = /etc/korvane/config.json ] || fail "conffiles: $conffiles"
for script in postinst prerm postrm; do
    sh -n "$work/DEBIAN/$script" || fail "$script does not parse"
done
# Installing never starts or enables the service.
if grep -Eq 'systemctl (.* )?(start|enable)' "$work/DEBIAN/postinst"; then
    fail "postinst starts or enables the service"
fi

root="$work/root"
dpkg-deb --extract "$deb" "$root"

# desktop-file-validate still exits 0 for some errors ("will be fatal in the future"): any
# message counts.
if ! desktop-file-validate "$root/usr/share/applications/korvane.desktop" >"$work/desktop" 2>&1 ||
    [ -s "$work/desktop" ]; then
    cat "$work/desktop"
    fail "desktop entry does not validate"
fi

# systemd-analyze verify checks that ExecStart's program exists on this machine, and --root=
# (systemd 252) then also looks for sysinit.target and friends inside the root, which an
# extracted package lacks. So a copy of the unit folder, drop-ins and all, names the extracted
# program instead; verify reads the drop-ins beside the file it is given and instantiates the
# template. The Documentation= man page is looked up in the extracted tree through MANPATH.
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing: the units go unchecked"
units="$work/units"
cp -r "$root/lib/systemd/system" "$units"
for unit in korvane.service korvane@.service; do
    sed -i "s|^ExecStart=/usr/bin/korvane |ExecStart=$root/usr/bin/korvane |" "$units/$unit"
done
grep -qx "ExecStart=$root/usr/bin/korvane --headless --config /etc/korvane/config.json" \
    "$units/korvane.service" ||
    fail "unexpected ExecStart: $(grep ExecStart "$root/lib/systemd/system/korvane.service")"
grep -qx "ExecStart=$root/usr/bin/korvane --headless --config /etc/korvane/%i.json" \
    "$units/korvane@.service" ||
    fail "unexpected ExecStart: $(grep ExecStart "$root/lib/systemd/system/korvane@.service")"
for unit in korvane.service korvane@court1.service; do
    if ! MANPATH="$root/usr/share/man" systemd-analyze verify "$units/$unit" >"$work/verify" 2>&1 ||
        [ -s "$work/verify" ]; then
        cat "$work/verify"
        fail "systemd-analyze verify rejects $unit"
    fi
done
# Both units are confined alike, and at least as well as when this was written (1.6 of 10 is
# what the shared drop-in gives, 3.6 before the device, system-call and /proc confinement;
# without it a unit scores 9.6). The threshold is in tenths.
for unit in korvane.service korvane@court1.service; do
    systemd-analyze security --offline=yes --threshold=20 --no-pager "$units/$unit" \
        >"$work/security-$unit" 2>&1 ||
        fail "$unit is exposed: $(grep 'Overall exposure' "$work/security-$unit")"
    grep -v 'Overall exposure' "$work/security-$unit" >"$work/security-$unit.items"
done
diff -u "$work/security-korvane.service.items" "$work/security-korvane@court1.service.items" ||
    fail "korvane.service and korvane@.service are confined differently"
# What keeps the score there: devices closed but for the serial classes, system calls limited to
# a service's, /proc showing the service's own processes only.
for line in "SystemCallFilter=@system-service" "MemoryDenyWriteExecute=yes" "DevicePolicy=closed" \
            "DeviceAllow=char-ttyUSB rw" "ProtectProc=invisible" "ProcSubset=pid" "RemoveIPC=yes" \
            "RestrictNamespaces=yes" "LockPersonality=yes"; do
    grep -qx "$line" "$units/korvane.service.d/korvane-common.conf" ||
        fail "the units' confinement lacks $line"
done
# Each court's unit runs from its own settings file and folder.
for line in "WorkingDirectory=/var/lib/korvane/%i" "StateDirectory=korvane/%i" \
            "AssertPathExists=/etc/korvane/%i.json"; do
    grep -qx "$line" "$units/korvane@.service" || fail "korvane@.service lacks $line"
done

for page in korvane korvane-console-sim; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
        "$root/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err" ||
        fail "man $page failed"
    if [ -s "$work/$page.err" ]; then
        fail "man $page warns: $(cat "$work/$page.err")"
    fi
done

# Every option --help prints has an item of its own in the manual page (a tag line ".B --name"
# or ".BI --name ..." after ".TP"), so the page cannot fall behind the program.
check_options() {
    local program="$1" page="$2" option pattern
    "$root/usr/bin/$program" --help >"$work/$program.help" || fail "$program --help failed"
    zcat "$root/usr/share/man/man1/$page.1.gz" | awk 'tag { print } { tag = ($0 == ".TP") }' \
        >"$work/$page.tags"
    local count=0
    while read -r option; do
        count=$((count + 1))
        pattern="$(printf '%s' "$option" | sed 's/-/\\\\-/g')"
        grep -qE "^\.(B|BI|BR) $pattern( |\$)" "$work/$page.tags" ||
            fail "man $page does not describe $option, which $program --help lists"
    done < <(sed -n 's/^  \(--[a-z][a-z-]*\).*/\1/p' "$work/$program.help")
    [ "$count" -gt 0 ] || fail "$program --help lists no options"
}
check_options korvane korvane
check_options korvane-console-sim korvane-console-sim
grep -q 'korvane@\.service' "$work/korvane.txt" || fail "man korvane does not name korvane@.service"

# The documentation is the README and what it links, as in the source; a link the README gains
# is either shipped or named here as staying with the source.
doc="$root/usr/share/doc/korvane"
for source in README.md docs/capture-format.md docs/architecture.md docs/glossary.md \
              tools/README.md; do
    zcat "$doc/$source.gz" | cmp -s - "$source_dir/$source" || fail "$doc/$source.gz is not $source"
done
for source in docs/sample-capture.kcap docs/window.png docs/window-scrolled.png docs/overlay.png \
              docs/console-running.png docs/console-pulled-port.png docs/console-settings.png \
              $(cd "$source_dir" && ls docs/en/*.png); do
    cmp -s "$doc/$source" "$source_dir/$source" || fail "$doc/$source is not $source"
done
not_shipped=" bench/README.md tests/fuzz/README.md docs/windows.md "
while read -r link; do
    [ -e "$doc/$link" ] || [ -e "$doc/$link.gz" ] || [[ "$not_shipped" == *" $link "* ]] ||
        fail "the README links $link, which the package lacks"
done < <(grep -oE '(docs|tools|bench|tests)/[A-Za-z0-9_./-]+\.(md|png|kcap)' \
    "$source_dir/README.md" | sort -u)

# The desktop entry starts the launcher, which runs the window in the user's data folder, made
# when missing: XDG_DATA_HOME when it is an absolute path, else ~/.local/share. A config.json
# there with a value headless refuses, named by a path relative to the working directory as the
# window's own is, proves where the program ran: it exits 1 naming the value (elsewhere it exits
# 1 finding no file; it never goes on to run).
entry="$root/usr/share/applications/korvane.desktop"
grep -qx "Exec=/usr/libexec/korvane/korvane-desktop" "$entry" ||
    fail "desktop entry: $(grep '^Exec=' "$entry")"
# The launcher from /, as a menu might start it, with the caller's environment array.
run_launcher() {
    (cd / && timeout 20 env -u XDG_DATA_HOME "${environment[@]}" \
        "$root/usr/libexec/korvane/korvane-desktop" "$@") >"$work/launch.out" 2>&1
}
launch() {
    local name="$1" home="$2" data_home="$3" expected="$4"
    local environment=(HOME="$home")
    [ -z "$data_home" ] || environment+=(XDG_DATA_HOME="$data_home")
    run_launcher --version || fail "launcher ($name) failed: $(cat "$work/launch.out")"
    [ "$(cat "$work/launch.out")" = "Korvane $version" ] ||
        fail "launcher ($name) printed: $(cat "$work/launch.out")"
    [ -d "$expected" ] || fail "launcher ($name) made no $expected"
    printf '{"device": "%s"}\n' "$name" >"$expected/config.json"
    if run_launcher --headless --config config.json; then
        fail "launcher ($name): headless ran on a refused settings file"
    fi
    grep -q "加载配置时出错: 未知的设备类型: $name\$" "$work/launch.out" ||
        fail "launcher ($name) did not run in $expected: $(cat "$work/launch.out")"
}
launch home-default "$work/home1" "" "$work/home1/.local/share/korvane"
launch xdg-data-home "$work/home2" "$work/data/nested" "$work/data/nested/korvane"
launch relative-xdg "$work/home3" "relative/data" "$work/home3/.local/share/korvane"
[ ! -e "/relative" ] || fail "launcher used a relative XDG_DATA_HOME"

for size in 16 32 48 64 128 256; do
    file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/korvane.png" |
        grep -q "^PNG image data, $size x $size," || fail "icon ${size}x$size is not that size"
done
cmp "$source_dir/packaging/config.json" "$root/etc/korvane/config.json" ||
    fail "config.json differs from packaging/config.json"

for program in korvane korvane-console-sim; do
    file -b "$root/usr/bin/$program" | grep -q ", stripped" || fail "$program is not stripped"
done
# The packaged program runs with the libraries Depends names, from the system paths.
printed="$("$root/usr/bin/korvane" --version)" || fail "korvane --version failed"
[ "$printed" = "Korvane $version" ] || fail "korvane --version printed: $printed"
"$root/usr/bin/korvane-console-sim" --help >/dev/null || fail "korvane-console-sim --help failed"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package $(basename "$deb") checked"
