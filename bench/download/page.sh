#!/usr/bin/env bash
# mediaconv-cli download of a video page that keeps what the page gives
# (the thumbnail as cover, English subtitles, the page's tags: one more copy
# of the file) against curl -o of the same video: SIZE bytes (default about
# 256 MiB) of H.264 and AAC in MP4, made by ffmpeg and served with the page
# by one loopback server. The page is read by a stand-in for yt-dlp that
# answers at once, so the figure is the run's own cost. Whole process wall
# time, median of RUNS (default 5), alternating, and peak memory.
# Goal: at most 1.4 x curl's time.
# Usage: bench/download/page.sh <bin folder>
set -euo pipefail
bin=$(cd "${1:?usage: page.sh <bin folder>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
runs=${RUNS:-5}
seconds=${SECONDS_OF_VIDEO:-60}
cli="$bin/mediaconv-cli"
server="$bin/bench_folder_server"
for tool in "$cli" "$server"; do
  [[ -x $tool ]] || { echo "page: $tool is not built" >&2; exit 1; }
done
for tool in ffmpeg ffprobe curl; do
  command -v $tool >/dev/null || { echo "page: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
mkdir -p "$work/site" "$work/bin"
# A constant 36 Mbit/s: about 256 MiB a minute.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x360:rate=25" -f lavfi -i "sine=frequency=440" \
  -t "$seconds" -c:v libx264 -preset ultrafast -b:v 36M -minrate 36M -maxrate 36M -bufsize 4M \
  -x264-params nal-hrd=cbr -c:a aac "$work/site/video.mp4"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720" -frames:v 1 "$work/site/thumb.jpg"
printf 'WEBVTT\n\n00:00.000 --> 00:05.000\nHello\n' >"$work/site/en.vtt"
echo '<html><head><title>Big</title></head><body>no address</body></html>' >"$work/site/page.html"
exec 3> >("$server" "$work/site" >"$work/port")
trap 'exec 3>&-; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.05; done
port=$(cat "$work/port")
base="http://127.0.0.1:$port"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy
export XDG_CONFIG_HOME="$work/config"
cat >"$work/answer.json" <<JSON
{"title": "Big", "description": "A big video", "webpage_url": "$base/page.html",
 "thumbnail": "$base/thumb.jpg", "subtitles": {"en": [{"ext": "vtt", "url": "$base/en.vtt"}]},
 "formats": [{"format_id": "hd", "url": "$base/video.mp4", "ext": "mp4", "height": 360,
              "vcodec": "avc1.64001e", "acodec": "mp4a.40.2"}]}
JSON
printf '#!/bin/sh\ncat "%s"\n' "$work/answer.json" >"$work/bin/yt-dlp"
chmod +x "$work/bin/yt-dlp"
export PATH="$work/bin:$PATH"

ours="$cli download --no-prefer --quiet --out $work/ours $base/page.html"
theirs="curl -s -f -o $work/curl.mp4 $base/video.mp4"
prepare="rm -rf $work/ours $work/curl.mp4"

eval "$prepare"
$ours
$theirs
stored="$work/ours/Big.mp4"
[[ -s $stored ]] || { echo "page: $stored is missing" >&2; exit 1; }
probe() { ffprobe -v error "$@" -of csv=p=0 "$stored"; }
[[ $(probe -show_entries format_tags=title) == Big ]] || { echo "page: the title was not kept" >&2; exit 1; }
[[ $(probe -select_streams s -show_entries stream=codec_name) == mov_text ]] ||
  { echo "page: the subtitles were not kept" >&2; exit 1; }
[[ $(probe -select_streams v -show_entries stream_disposition=attached_pic | tail -1) == 1 ]] ||
  { echo "page: the cover was not kept" >&2; exit 1; }
size=$(stat -c %s "$work/curl.mp4")

figures=$(bench_measure "$runs" "$prepare" "$ours" "$theirs")
read -r oursTime oursKb theirsTime theirsKb <<<"$(echo $figures)"
python3 - "$oursTime" "$theirsTime" "$size" "$oursKb" <<'PY'
import sys
ours, theirs, size, kb = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print(f"page {size / 1048576:.0f} MiB with cover and subtitles: median mediaconv-cli {ours:.3f} s, "
      f"curl {theirs:.3f} s, ratio {ours / theirs:.2f} (goal <= 1.4); peak memory {kb / 1024:.1f} MiB")
PY
bench_row "page $((size / 1048576)) MiB kept" "$oursTime" "curl" "$theirsTime" "$oursKb" "$theirsKb" "time <= 1.4"
