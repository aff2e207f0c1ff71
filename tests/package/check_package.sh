#!/usr/bin/env bash
# Builds the Debian package from a build tree into a temporary folder and takes it apart with the
# Debian tools: its files and their modes, the control fields and maintainer scripts, the desktop
# entry, the systemd unit, the manual pages, and the packaged program itself.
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
    echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/korvane.svg"
    for size in 16 32 48 64 128 256; do
        echo "-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/korvane.png"
    done
    echo "-rw-r--r-- ./usr/share/man/man1/korvane.1.gz"
    echo "-rw-r--r-- ./usr/share/man/man1/korvane-console-sim.1.gz"
    echo "-rw-r--r-- ./usr/share/doc/korvane/copyright"
    echo "-rw-r--r-- ./usr/share/doc/korvane/changelog.gz"
    echo "-rw-r--r-- ./lib/systemd/system/korvane.service"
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
# extracted package lacks. So a copy of the unit names the extracted program instead; the
# Documentation= man page is looked up in the extracted tree through MANPATH.
unit="$work/korvane.service"
sed "s|^ExecStart=/usr/bin/korvane |ExecStart=$root/usr/bin/korvane |" \
    "$root/lib/systemd/system/korvane.service" >"$unit"
grep -q "^ExecStart=$root/usr/bin/korvane --headless --config /etc/korvane/config.json$" "$unit" ||
    fail "unexpected ExecStart: $(grep ExecStart "$root/lib/systemd/system/korvane.service")"
if ! MANPATH="$root/usr/share/man" systemd-analyze verify "$unit" >"$work/verify" 2>&1 ||
    [ -s "$work/verify" ]; then
    cat "$work/verify"
    fail "systemd-analyze verify rejects the unit"
fi

for page in korvane korvane-console-sim; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
        "$root/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err" ||
        fail "man $page failed"
    if [ -s "$work/$page.err" ]; then
        fail "man $page warns: $(cat "$work/$page.err")"
    fi
done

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
