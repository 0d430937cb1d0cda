#!/usr/bin/env bash
# Stream copy of what already fits: a 60-second 1280x720 H.264 + AAC file that
# fits MOV preset 0 (H.264 at the original size, 1200 kbps; AAC 48 kHz stereo
# 320 kbps), converted with --copy auto, with --copy never, and by
# `ffmpeg -c copy`. Median of RUNS (default 3) wall times and peak memory.
# Goals: auto at least 20x faster than never, at most 1.5x ffmpeg's copy.
# Usage: bench/copy/run.sh <bin folder>
set -euo pipefail
bin=$(cd "${1:?usage: run.sh <bin folder>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
runs=${RUNS:-3}
cli="$bin/mediaconv-cli"
[[ -x $cli ]] || { echo "copy: $cli is not built" >&2; exit 1; }

input="$bin/../bench-data/copy/source-720p-60s.mp4"
bench_clip "$input" 60 1000k 192k

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The CLI reads the user's settings for its defaults; give it none.
export XDG_CONFIG_HOME="$work/config" HOME="$work/config"

auto="$cli convert --quiet --format MOV --preset 0 --copy auto --out $work/auto $input"
never="$cli convert --quiet --format MOV --preset 0 --copy never --out $work/never $input"
peer="ffmpeg -nostdin -v error -y -i $input -c copy $work/peer.mov"
prepare="rm -rf $work/auto $work/never $work/peer.mov"

# The copy must really be one before its time means anything.
eval "$prepare"
$cli convert --json --format MOV --preset 0 --copy auto --out "$work/auto" --log "$work/copy.log" "$input" \
  2>/dev/null | grep -q '"copied":\["video","audio"\]' || {
  echo "copy: the fitting file was not copied" >&2
  cat "$work/copy.log" >&2
  exit 1
}

results=$(bench_measure "$runs" "$prepare" "$auto" "$never" "$peer")
read -r autoS autoKb neverS neverKb peerS peerKb <<<"$(echo $results)"
python3 - "$autoS" "$neverS" "$peerS" "$autoKb" "$neverKb" "$peerKb" <<'PY'
import sys
auto, never, peer = map(float, sys.argv[1:4])
print(f"copy: median --copy auto {auto:.3f} s, --copy never {never:.3f} s, ffmpeg -c copy {peer:.3f} s; "
      f"never/auto {never / auto:.1f}x (goal >= 20), auto/ffmpeg {auto / peer:.2f}x (goal <= 1.5); "
      f"peak {sys.argv[4]} / {sys.argv[5]} / {sys.argv[6]} kB")
PY
bench_row "copy 720p auto vs never" "$autoS" "--copy never" "$neverS" "$autoKb" "$neverKb" "time <= 0.05"
bench_row "copy 720p auto vs ffmpeg" "$autoS" "ffmpeg -c copy" "$peerS" "$autoKb" "$peerKb" "time <= 1.5"
