#!/usr/bin/env bash
# Every track kept: a 60-second 1280x720 film with two sound tracks (English,
# German) and two SRT subtitles (English, French forced) into MKV preset 0 and
# MP4 preset 21 through mediaconv-cli convert, against the ffmpeg CLI given
# the same maps and codec options. The two alternate round by round; median
# wall time of RUNS rounds (default 3) and peak memory.
# Goal: wall-time ratio at most 1.05 each.
# Usage: bench/tracks/run.sh <bin folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
bin=$(cd "${1:?usage: run.sh <bin folder>}" && pwd)
runs=${RUNS:-3}
cli="$bin/mediaconv-cli"
[[ -x $cli ]] || { echo "tracks: $cli is not built" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "tracks: hyperfine is needed" >&2; exit 1; }

data="$bin/../bench-data/tracks"
clip="$data/clip-720p-60s.mp4"
source="$data/film-2a2s-60s.mkv"
bench_clip "$clip" 60 2000k 192k
if [[ ! -s $source ]]; then
  printf '1\n00:00:01,000 --> 00:00:50,000\nHello\n' >"$data/eng.srt"
  printf '1\n00:00:02,000 --> 00:00:55,000\nBonjour\n' >"$data/fre.srt"
  # The second sound: the first one's tone an octave up, 5.1 as films have it.
  ffmpeg -nostdin -v error -y -i "$clip" \
    -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=60" -i "$data/eng.srt" -i "$data/fre.srt" \
    -map 0:v -map 0:a -map 1:a -map 2 -map 3 -c:v copy -c:a:0 copy -c:a:1 aac -ac:a:1 6 -b:a:1 384k -c:s copy \
    -metadata:s:a:0 language=eng -metadata:s:a:0 title=English \
    -metadata:s:a:1 language=deu -metadata:s:a:1 title=Deutsch \
    -metadata:s:s:0 language=eng -metadata:s:s:1 language=fre -disposition:s:1 forced \
    "$source.part.mkv"
  mv "$source.part.mkv" "$source"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" HOME="$work/config"

# Our run keeps every track; the check below holds it to that before timing.
for entry in "MKV 0 mkv" "MP4 21 mp4"; do
  read -r format preset ext <<<"$entry"
  rm -rf "$work/check"
  "$cli" convert --quiet --copy never --format "$format" --preset "$preset" --out "$work/check" "$source"
  kinds=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/check/film-2a2s-60s.$ext" | sort | uniq -c | tr -s ' ' | tr '\n' ';')
  [[ $kinds == *"2 audio"*"2 subtitle"*"1 video"* ]] || { echo "tracks: $format $preset kept $kinds" >&2; exit 1; }
done

# name | our format and preset | the ffmpeg CLI's options for the same preset and maps | extension
cases=(
  "mkv-0|--format MKV --preset 0|-map 0 -c:v libx264 -crf 20 -pix_fmt yuv420p -c:a aac -ac 2 -ar 48000 -b:a 192k -c:s copy|mkv"
  "mp4-21|--format MP4 --preset 21|-map 0 -c:v libx264 -crf 20 -profile:v high -movflags +faststart -pix_fmt yuv420p -c:a aac -ac 2 -ar 48000 -b:a 192k -c:s mov_text|mp4"
)

bench_versus_ffmpeg tracks "$source" "$runs" "--copy never" "${cases[@]}"
