#!/usr/bin/env bash
# The licence as a distribution reads it: the Debian copyright file the build
# installs (machine-readable, GPL-3.0-or-later, the text in common-licenses),
# the software-centre metadata's licences and the repository's LICENSE.
# Usage: licence_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
fail() { echo "licence_test: $*" >&2; exit 1; }
licence=GPL-3.0-or-later

copyright=$build/share/doc/copyright
[[ -f $copyright ]] || fail "no $copyright"
[[ $(head -1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not machine-readable: $(head -1 "$copyright")"
! grep -n '@[A-Z_]*@' "$copyright" >&2 || fail "unfilled fields in the copyright file"
# Paragraphs as single lines: the one for every file, and the licence's own.
paragraphs=$(awk 'BEGIN {RS = ""} {gsub(/\n/, "\x1f"); print}' "$copyright")
grep -Eq "^Files: \*"$'\x1f'".*License: $licence"$'(\x1f|$)' <<<"$paragraphs" ||
  fail "the Files: * paragraph does not name License: $licence"
grep -Eq "^License: $licence"$'\x1f'".*/usr/share/common-licenses/GPL-3\"" <<<"$paragraphs" ||
  fail "no License: $licence paragraph pointing at /usr/share/common-licenses/GPL-3"
[[ $(grep -c '^License: ' "$copyright") == $(grep -c "^License: $licence\$" "$copyright") ]] ||
  fail "a licence other than $licence: $(grep '^License: ' "$copyright")"

metainfo=$(find "$build/share/metainfo" -name '*.metainfo.xml')
[[ $(wc -w <<<"$metainfo") -eq 1 ]] || fail "not one metainfo file: $metainfo"
grep -q "<project_license>$licence</project_license>" "$metainfo" || fail "the metainfo's project_license is not $licence"
grep -Eq '<metadata_license>(CC0-1.0|FSFAP)</metadata_license>' "$metainfo" ||
  fail "the metainfo's metadata_license is not one AppStream accepts for metadata"

# The full text, word for word.
if [[ -f /usr/share/common-licenses/GPL-3 ]]; then
  cmp -s "$source/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the text of the GPL version 3"
else
  grep -q 'GNU GENERAL PUBLIC LICENSE' "$source/LICENSE" && grep -q 'Version 3, 29 June 2007' "$source/LICENSE" ||
    fail "LICENSE is not the GPL version 3"
fi
echo "licence_test: ok"
