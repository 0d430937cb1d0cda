#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it the way a user's
# system sees it: its fields and dependencies, its layout against make
# install's, lintian, the metadata and desktop entry validators, and the
# programs run from the unpacked package.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }
arch=$(dpkg --print-architecture)

# Into a folder of its own, so that make package's file in build/ is left alone.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/out/mediaconv_${version}_${arch}.deb
[[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == mediaconv ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
grep -qx 'yt-dlp' <<<"$(field Recommends | tr ',' '\n' | sed 's/^ *//; s/ .*//')" ||
  fail "Recommends without yt-dlp: $(field Recommends)"
# Names only: "libc6 (>= 2.34), a | b" gives libc6, a and b.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | sort -u)

dpkg-deb -x "$deb" "$work/root"
root=$work/root
lib=$root/usr/lib/mediaconv

# Every library the programs need must come with a package in Depends: the
# ones they link (their direct NEEDED entries, resolved by the loader) and
# the media libraries the CLI reports having loaded at run time (dlopen,
# which no scan of the executables sees).
needed_paths() {
  local program=$1
  local -A wanted=()
  for name in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do wanted[$name]=1; done
  ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}' | while read -r name path; do
    if [[ -n ${wanted[$name]:-} ]]; then echo "$path"; fi
  done
}
home=$work/home
mkdir -p "$home"
run() { (cd / && HOME=$home XDG_CONFIG_HOME=$home/.config "$@"); }
cli_version=$(run "$root/usr/bin/mediaconv-cli" --version) || fail "mediaconv-cli --version failed: $cli_version"
media_paths=$(awk 'NR > 2 && $NF ~ /^\// {print $NF}' <<<"$cli_version")
[[ $(wc -l <<<"$media_paths") -ge 6 ]] || fail "mediaconv-cli --version lists no media libraries: $cli_version"
# dpkg knows a file under the name its package gave it: /lib or /usr/lib.
owner_of() {
  local real
  real=$(readlink -f "$1")
  for candidate in "$1" "$real" "${real#/usr}" "/usr${1}"; do
    dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}
checked=()
for path in $(needed_paths "$lib/mediaconv") $(needed_paths "$lib/mediaconv-cli") $media_paths; do
  owner=$(owner_of "$path") || fail "no package owns $path"
  grep -qx "$owner" <<<"$depends" || fail "Depends lacks $owner (for $path): $(field Depends)"
  checked+=("$owner")
done
for expected in libavcodec libavformat libavutil libavfilter libswscale libswresample libqt6core libqt6widgets libcurl; do
  # A here-string, not a pipe: grep -q leaving early would break printf's pipe under pipefail.
  grep -q "^$expected[0-9]" <<<"$(printf '%s\n' "${checked[@]}")" || fail "no $expected package among those checked: ${checked[*]}"
done

# The layout is make install's under /usr: the same files and links.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/stage" && find . ! -type d | sort) >"$work/installed"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged" >&2 || fail "package contents differ from make install under /usr"
dpkg-deb --contents "$deb" | awk '$2 != "root/root" {bad = 1; print} END {exit bad}' >&2 ||
  fail "files not owned by root"
for path in usr/lib/mediaconv/mediaconv usr/lib/mediaconv/mediaconv-cli usr/lib/mediaconv/lame.dll \
  usr/lib/mediaconv/sounds/done.wav usr/lib/mediaconv/sounds/res/main.bmp usr/lib/mediaconv/sounds/res2/main.bmp \
  usr/lib/mediaconv/icons/PelmoraIcon.png usr/share/applications/mediaconv.desktop \
  usr/share/icons/hicolor/48x48/apps/mediaconv.png usr/share/man/man1/mediaconv.1.gz \
  usr/share/man/man1/mediaconv-cli.1.gz usr/share/bash-completion/completions/mediaconv-cli \
  usr/share/doc/mediaconv/copyright usr/share/doc/mediaconv/changelog.gz; do
  [[ -e $root/$path ]] || fail "$path not in the package"
done
[[ $(readlink "$root/usr/bin/mediaconv") == ../lib/mediaconv/mediaconv ]] || fail "usr/bin/mediaconv is not the relative link"
metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml')
[[ $(wc -w <<<"$metainfo") -eq 1 ]] || fail "not one metainfo file: $metainfo"

lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian found errors"; }
cat "$work/lintian.log"
# Tags that are ours to fix, info ones included: the programs' hardening
# (relro, bindnow, pie, fortify, stack protector) and the copyright file.
! grep -E ' (hardening-[a-z-]+|[a-z0-9-]*(copyright|dep5|license)[a-z0-9-]*)( |$)' "$work/lintian.log" >&2 ||
  fail "lintian's hardening or copyright tags"
grep -qx 'License: GPL-3.0-or-later' "$root/usr/share/doc/mediaconv/copyright" ||
  fail "the package's copyright file names no License: GPL-3.0-or-later"

appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli validate failed"
desktop-file-validate "$root/usr/share/applications/mediaconv.desktop" >&2 || fail "desktop-file-validate failed"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done
# A software centre offers the program for the types its menu entry opens.
diff <(grep '^MimeType=' "$root/usr/share/applications/mediaconv.desktop" | cut -d= -f2 | tr ';' '\n' | sed '/^$/d' | sort) \
  <(grep -o '<mediatype>[^<]*</mediatype>' "$metainfo" | sed 's/<[^>]*>//g' | sort) >&2 ||
  fail "the metainfo's media types are not the desktop entry's"
# The screenshots are the repository's files under its raw address.
images=$(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g')
[[ -n $images ]] || fail "no screenshots in the metainfo"
for url in $images; do
  [[ $url == */raw/main/* && -f $source/${url#*/raw/main/} ]] || fail "screenshot $url is no file of the repository"
done

# One version: the package's, both programs', the default edition's, the
# metadata's newest release and the changelog's.
[[ $(head -1 <<<"$cli_version") == "mediaconv-cli $version" ]] || fail "mediaconv-cli --version: $(head -1 <<<"$cli_version")"
# Without a display, as from a terminal over ssh.
wizard_version=$(run env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/mediaconv" --version) ||
  fail "mediaconv --version failed: $wizard_version"
[[ $(head -1 <<<"$wizard_version") == "mediaconv $version" ]] || fail "mediaconv --version: $wizard_version"
grep -qx "Version=$version" "$lib/lame.dll" || fail "the edition file's Version is not $version"
[[ $(grep -o '<release version="[^"]*"' "$metainfo" | sed -n 1p) == "<release version=\"$version\"" ]] ||
  fail "the metainfo's newest release is not $version"
zcat "$root/usr/share/doc/mediaconv/changelog.gz" | sed -n 1p | grep -q "^mediaconv ($version) " ||
  fail "the changelog's entry is not $version"

# The stripped program still converts, with the libraries it finds.
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 "$work/tone.wav"
mkdir "$work/converted"
run "$root/usr/bin/mediaconv-cli" convert --quiet --format MP3 --out "$work/converted" "$work/tone.wav" >&2 ||
  fail "mediaconv-cli convert from the package failed"
[[ -s $work/converted/tone.mp3 ]] || fail "no tone.mp3 from the package's mediaconv-cli"
echo "package_test: ok ($(basename "$deb"), $(stat -c %s "$deb") bytes)"
