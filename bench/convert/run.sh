#!/usr/bin/env bash
# mediaconv-cli convert against the ffmpeg CLI given the same options, on a
# 20-second 1280x720 H.264/AAC source: AVI preset 3 (MPEG-4 1500 kbps with
# MP3 192 kbps, 44.1 kHz) and MP3 preset 2 (256 kbps, 48 kHz). Whole
# process wall time, the two alternating round by round under hyperfine
# (no shell in between), median of RUNS rounds (default 10).
# Usage: bench/convert/run.sh <bin folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
bin=$(cd "${1:?usage: run.sh <bin folder>}" && pwd)
runs=${RUNS:-10}
cli="$bin/mediaconv-cli"
[[ -x $cli ]] || { echo "convert: $cli is not built" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "convert: hyperfine is needed" >&2; exit 1; }

source="$bin/../bench-data/convert/source-720p-20s.mp4"
bench_clip "$source" 20 4000k 128k

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The CLI reads the user's settings for its defaults; give it none.
export XDG_CONFIG_HOME="$work/config"

# name | our format and preset | the ffmpeg CLI's options for the same preset | extension
cases=(
  "avi-preset-3|--format AVI --preset 3|-c:v mpeg4 -vtag XVID -b:v 1500k -c:a libmp3lame -ac 2 -ar 44100 -b:a 192k|avi"
  "mp3-preset-2|--format MP3 --preset 2|-vn -c:a libmp3lame -ac 2 -ar 48000 -b:a 256k|mp3"
)

bench_versus_ffmpeg convert "$source" "$runs" "" "${cases[@]}"
