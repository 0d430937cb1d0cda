#!/usr/bin/env bash
# Many small files: 2,000 one-second WAV tones to MP3 preset 2 with --jobs 2
# against xargs -P2 running the ffmpeg CLI with the same options, where each
# file's own cost is small and the run's hand-offs between files show. Runs
# alternate; medians of RUNS (default 5); FILES changes the count.
# Usage: bench/many/run.sh <bin folder>
set -euo pipefail
bin=$(cd "${1:?usage: run.sh <bin folder>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
runs=${RUNS:-5}
files=${FILES:-2000}
cli="$bin/mediaconv-cli"
[[ -x $cli ]] || { echo "many: $cli is not built" >&2; exit 1; }

# One tone, linked under every name: the files differ only in name.
data="$bin/../bench-data/many"
mkdir -p "$data/wav"
tone="$data/tone.wav"
[[ -s $tone ]] || { ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
  -ac 2 "$tone.part.wav" && mv "$tone.part.wav" "$tone"; }
for i in $(seq -w 1 "$files"); do
  [[ -e $data/wav/tone$i.wav ]] || ln "$tone" "$data/wav/tone$i.wav" 2>/dev/null || cp "$tone" "$data/wav/tone$i.wav"
done
list=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$work" "$list"' EXIT
find "$data/wav" -name 'tone*.wav' | sort | head -n "$files" >"$list"
export XDG_CONFIG_HOME="$work/config"
prepare="rm -rf $work/out && mkdir -p $work/out"

# One command line: xargs would split it into several runs.
ours="$cli convert --quiet --jobs 2 --format MP3 --preset 2 --out $work/out \$(cat $list)"
peer="xargs -a $list -P2 -n1 sh -c 'ffmpeg -nostdin -v error -y -i \"\$0\" -vn -c:a libmp3lame -ac 2 -ar 48000 -b:a 256k $work/out/\$(basename \"\$0\" .wav).mp3'"
# Both must convert every file before their times mean anything.
eval "$prepare" && eval "$ours" >/dev/null
[[ $(find "$work/out" -name '*.mp3' | wc -l) -eq $files ]] || { echo "many: mediaconv-cli left files out" >&2; exit 1; }
read -r t m tx mx <<<"$(bench_measure "$runs" "$prepare" "$ours" "$peer" | tr '\n' ' ')"
awk -v a="$t" -v b="$tx" -v n="$files" -v m="$m" -v p="$mx" 'BEGIN {
  printf "many mp3 x%d: --jobs 2 %.2f s, xargs -P2 ffmpeg %.2f s, ratio %.3f (goal <= 1.1); peak %d kB vs %d kB per ffmpeg\n",
    n, a, b, a / b, m, p }'
bench_row "many mp3 x$files --jobs 2" "$t" "xargs -P2 ffmpeg" "$tx" "$m" "$mx" "time <= 1.1"
