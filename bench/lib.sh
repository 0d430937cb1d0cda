# Shared by the benchmarks: alternating measurement of our command and its
# peer, and the rows of bench/report.sh's table.

# bench_measure RUNS PREPARE COMMAND...: runs the shell command lines in turn,
# RUNS rounds, PREPARE before each; prints per command "median_s median_kb"
# (wall time and peak resident size of the largest process).
bench_measure() {
  local runs=$1 prepare=$2
  shift 2
  local out
  out=$(mktemp)
  local round i
  for ((round = 0; round < runs; round++)); do
    for ((i = 1; i <= $#; i++)); do
      eval "$prepare"
      local start end
      start=$(date +%s%N)
      /usr/bin/time -f '%M' -o "$out.kb" sh -c "${!i}" >/dev/null 2>&1 || { echo "bench: failed: ${!i}" >&2; rm -f "$out"*; return 1; }
      end=$(date +%s%N)
      echo "$i $(((end - start) / 1000)) $(tail -n 1 "$out.kb")" >>"$out"
    done
  done
  for ((i = 1; i <= $#; i++)); do
    local time kb
    time=$(awk -v i="$i" '$1 == i { print $2 }' "$out" | sort -n | awk '{ v[NR] = $1 } END { printf "%.4f", v[int((NR + 1) / 2)] / 1e6 }')
    kb=$(awk -v i="$i" '$1 == i { print $3 }' "$out" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$time $kb"
  done
  rm -f "$out" "$out.kb"
}

# bench_row NAME OURS_S PEER_NAME PEER_S OURS_KB PEER_KB GOAL: one row of the
# report's table (to BENCH_TABLE when set); "-" for a figure not measured.
bench_row() {
  [[ -n ${BENCH_TABLE:-} ]] || return 0
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$BENCH_TABLE"
}

# bench_clip PATH SECONDS VIDEO_RATE AUDIO_RATE: a 1280x720 H.264/AAC clip
# (testsrc2, a 440 Hz stereo tone at 48 kHz) of SECONDS, made once under a
# temporary name and kept for later runs.
bench_clip() {
  local path=$1 seconds=$2 video=$3 audio=$4
  [[ -s $path ]] && return 0
  mkdir -p "$(dirname "$path")"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libx264 -preset veryfast -b:v "$video" -pix_fmt yuv420p -c:a aac -b:a "$audio" "$path.part.mp4"
  mv "$path.part.mp4" "$path"
}

# bench_versus_ffmpeg BENCH SOURCE RUNS CLI_OPTIONS CASE...: for each case
# "name|our format and preset|the ffmpeg CLI's options|extension", converts
# SOURCE with `mediaconv-cli convert` ($cli) and with the ffmpeg CLI, the two
# alternating round by round (one hyperfine run of each per round, RUNS
# rounds); prints the median wall times, their ratio against the 1.05 goal and
# each side's peak memory, and adds a report row. 1 when a case fails.
bench_versus_ffmpeg() {
  local bench=$1 source=$2 runs=$3 cliOptions=$4
  shift 4
  local work status=0 entry
  work=$(mktemp -d)
  for entry in "$@"; do
    local name ourOptions peerOptions ext
    IFS='|' read -r name ourOptions peerOptions ext <<<"$entry"
    local ours="$cli convert --quiet $cliOptions $ourOptions --out $work/ours $source"
    local theirs="ffmpeg -nostdin -v error -y -i $source $peerOptions $work/peer.$ext"
    local prepare="rm -rf $work/ours $work/peer.$ext"
    # Both must convert before their times mean anything.
    if ! (eval "$prepare" && eval "$ours" && eval "$theirs"); then
      echo "$bench: $name failed" >&2
      status=1
      continue
    fi
    local round
    for ((round = 0; round < runs; round++)); do
      hyperfine -N --style none --runs 1 --prepare "$prepare" --export-json "$work/$name-$round.json" \
        -n mediaconv-cli "$ours" -n ffmpeg "$theirs" >/dev/null
    done
    eval "$prepare"
    local ourPeak peerPeak
    ourPeak=$(/usr/bin/time -f %M $ours 2>&1 >/dev/null | tail -1)
    peerPeak=$(/usr/bin/time -f %M $theirs 2>&1 >/dev/null | tail -1)
    python3 - "$work" "$bench" "$name" "$runs" "$ourPeak" "$peerPeak" <<'PY'
import json, os, statistics, sys
work, bench, name, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
rounds = [json.load(open(f"{work}/{name}-{r}.json"))["results"] for r in range(runs)]
ours = statistics.median(r[0]["times"][0] for r in rounds)
peer = statistics.median(r[1]["times"][0] for r in rounds)
print(f"{bench} {name}: median mediaconv-cli {ours:.3f} s, ffmpeg {peer:.3f} s, ratio {ours / peer:.3f} (goal <= 1.05); "
      f"peak {sys.argv[5]} kB vs {sys.argv[6]} kB")
if os.environ.get("BENCH_TABLE"):
    with open(os.environ["BENCH_TABLE"], "a") as table:
        table.write(f"{bench} {name}\t{ours}\tffmpeg\t{peer}\t{sys.argv[5]}\t{sys.argv[6]}\ttime <= 1.05\n")
PY
  done
  rm -rf "$work"
  return $status
}
