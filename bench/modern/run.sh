#!/usr/bin/env bash
# Today's codecs: one HEVC (MP4 preset 19), one VP9 (WebM preset 0) and one
# AV1 (MKV preset 2) preset through mediaconv-cli convert, against the ffmpeg
# CLI given the same options, on one 10-second 1280x720 H.264/AAC clip.
# The two alternate round by round (each round one hyperfine run of both);
# median wall time of RUNS rounds (default 5) and peak memory.
# Goal: wall-time ratio at most 1.05 each.
# Usage: bench/modern/run.sh <bin folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
bin=$(cd "${1:?usage: run.sh <bin folder>}" && pwd)
runs=${RUNS:-5}
cli="$bin/mediaconv-cli"
[[ -x $cli ]] || { echo "modern: $cli is not built" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "modern: hyperfine is needed" >&2; exit 1; }

source="$bin/../bench-data/modern/source-720p-10s.mp4"
bench_clip "$source" 10 4000k 128k

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The CLI reads the user's settings for its defaults; give it none. SVT-AV1
# logs its settings unless told not to (the CLI sets this when unset): the
# same for both.
export XDG_CONFIG_HOME="$work/config" HOME="$work/config" SVT_LOG=2

# name | our format and preset | the ffmpeg CLI's options for the same preset | extension
cases=(
  "hevc-mp4-19|--format MP4 --preset 19|-c:v libx265 -crf 24 -x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1 -c:a aac -ac 2 -ar 48000 -b:a 160k|mp4"
  "vp9-webm-0|--format WebM --preset 0|-c:v libvpx-vp9 -crf 32 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 -pix_fmt yuv420p -c:a libopus -ac 2 -ar 48000 -b:a 128k|webm"
  "av1-mkv-2|--format MKV --preset 2|-c:v libsvtav1 -crf 32 -preset 8 -pix_fmt yuv420p -c:a libopus -ac 2 -ar 48000 -b:a 128k|mkv"
)

bench_versus_ffmpeg modern "$source" "$runs" "--copy never" "${cases[@]}"
