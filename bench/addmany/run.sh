#!/usr/bin/env bash
# A folder of 1,000 camera clips given to the window on its command line:
# 1,000 hard links to one 10 s 1080p H.264 clip made here. Goals: the longest
# gap of the window's event loop while the rows are listed < 100 ms; every
# row listed within 1.5 x the time `mediaconv-cli probe` takes for the same
# files; peak resident size < 400 MB; resident size after Clear within 50 MB
# of before the add.
# Usage: bench/addmany/run.sh <bin folder>   (COUNT=n for another number of files)
set -euo pipefail
bin=$(cd "${1:?usage: run.sh <bin folder>}" && pwd)
count=${COUNT:-1000}
[[ -x $bin/bench_addmany && -x $bin/mediaconv-cli ]] || { echo "addmany: not built" >&2; exit 1; }
data="$bin/../bench-data/addmany"
mkdir -p "$data"
clip="$data/camera1080.mp4"
if [[ ! -s $clip ]]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=10" \
    -f lavfi -i "sine=duration=10" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$data/part.mp4"
  mv "$data/part.mp4" "$clip"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
for ((i = 0; i < count; i++)); do
  printf -v name '%s/clip%04d.mp4' "$work" "$i"
  ln "$clip" "$name"
  files+=("$name")
done

# The probe command over the same files, best of three (the page cache warm).
probe=1000000
for round in 1 2 3; do
  start=$(date +%s%N)
  "$bin/mediaconv-cli" probe "${files[@]}" >/dev/null
  end=$(date +%s%N)
  probe=$(((end - start) / 1000000 < probe ? (end - start) / 1000000 : probe))
done

line=$("$bin/bench_addmany" "${files[@]}" 2>/dev/null | grep '^add')
echo "addmany: $line"
echo "addmany: mediaconv-cli probe of the same files: $probe ms"
python3 - "$line" "$probe" <<'PY'
import re, sys
line, probe = sys.argv[1], int(sys.argv[2])
listed = float(re.search(r"in ([0-9.]+) s, thumbnails", line).group(1)) * 1000
gap = int(re.search(r"longest gap (\d+) ms while listing", line).group(1))
before, peak, after = (float(x) for x in re.search(r"resident (\d+) MB before, peak (\d+) MB, (\d+) MB after", line).groups())
checks = [
    ("longest gap while listing %d ms < 100" % gap, gap < 100),
    ("rows listed %.0f ms <= 1.5 x probe %d ms (ratio %.2f)" % (listed, probe, listed / probe), listed <= 1.5 * probe),
    ("peak %.0f MB < 400" % peak, peak < 400),
    ("after Clear %.0f MB within 50 MB of %.0f MB before" % (after, before), abs(after - before) <= 50),
]
for text, ok in checks:
    print("addmany: %s: %s" % (text, "ok" if ok else "MISSED"))
sys.exit(0 if all(ok for _, ok in checks) else 1)
PY
