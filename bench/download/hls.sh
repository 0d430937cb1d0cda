#!/usr/bin/env bash
# mediaconv-cli download of an HLS playlist against `ffmpeg -i URL -c copy`:
# SEGMENTS (default 60) one-second segments of H.264 and AAC in MPEG-TS,
# made by ffmpeg and served by one loopback server to both. Whole process
# wall time, median of RUNS (default 5), alternating, and peak memory.
# Goal: at most 1.5 x ffmpeg's time.
# Usage: bench/download/hls.sh <bin folder>
set -euo pipefail
bin=$(cd "${1:?usage: hls.sh <bin folder>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
runs=${RUNS:-5}
segments=${SEGMENTS:-60}
cli="$bin/mediaconv-cli"
server="$bin/bench_folder_server"
for tool in "$cli" "$server"; do
  [[ -x $tool ]] || { echo "hls: $tool is not built" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "hls: ffmpeg is needed" >&2; exit 1; }
command -v ffprobe >/dev/null || { echo "hls: ffprobe is needed" >&2; exit 1; }

work=$(mktemp -d)
mkdir -p "$work/site"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" -f lavfi -i "sine=frequency=440" \
  -t "$segments" -c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls -hls_time 1 -hls_list_size 0 \
  -hls_playlist_type vod -hls_segment_filename "$work/site/stream%03d.ts" "$work/site/stream.m3u8"
exec 3> >("$server" "$work/site" >"$work/port")
trap 'exec 3>&-; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.05; done
port=$(cat "$work/port")
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy
export XDG_CONFIG_HOME="$work/config"

url="http://127.0.0.1:$port/stream.m3u8"
ours="$cli download --quiet --out $work/ours $url"
theirs="ffmpeg -nostdin -v error -y -i $url -c copy $work/ffmpeg.mp4"
prepare="rm -rf $work/ours $work/ffmpeg.mp4"

eval "$prepare"
$ours
$theirs
duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
for file in "$work/ours/stream.mp4" "$work/ffmpeg.mp4"; do
  [[ -s $file ]] || { echo "hls: $file is missing" >&2; exit 1; }
  python3 -c "import sys; sys.exit(abs(float(sys.argv[1]) - $segments) > 0.5)" "$(duration "$file")" ||
    { echo "hls: $file lasts $(duration "$file") s, not $segments" >&2; exit 1; }
done

figures=$(bench_measure "$runs" "$prepare" "$ours" "$theirs")
read -r oursTime oursKb theirsTime theirsKb <<<"$(echo $figures)"
python3 - "$oursTime" "$theirsTime" "$segments" <<'PY'
import sys
ours, theirs, segments = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
print(f"hls {segments} segments: median mediaconv-cli {ours:.3f} s, ffmpeg -c copy {theirs:.3f} s, "
      f"ratio {ours / theirs:.2f} (goal <= 1.5)")
PY
bench_row "hls $segments segments" "$oursTime" "ffmpeg -c copy" "$theirsTime" "$oursKb" "$theirsKb" "time <= 1.5"
