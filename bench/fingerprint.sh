#!/usr/bin/env bash
# Naming a track by ear, measured on a labelled set made here: generated tracks
# of several genres rendered by fluidsynth, the library as 3-minute MP3s, and
# 10-second recordings of them under each condition a booth brings (the pitch
# fader, key lock, an MP3 round trip with noise, a transition, also recorded
# for 20 and 30 s), plus
# recordings of tracks that are not in the library.
#
# Prints: fingerprinting speed on 2 cores beside its floors (our decoding
# alone, fpcalc; and ffmpeg as a child, which decoded before), then the
# accuracy table beside a plain index, the false-accept rate, the index's load
# time and memory at 50 000 tracks, and the peak of `tunewright identify`
# against as many.
#
# Usage (from the source folder, after scripts/build.sh):
#   bench/fingerprint.sh [TRACKS] [STRANGERS]      (defaults 60 and 40)
#   TUNEWRIGHT_BENCH_CPUS=4,5 TUNEWRIGHT_BENCH_RUNS=5 bench/fingerprint.sh   (defaults 0,1 and 3)
set -euo pipefail
cd "$(dirname "$0")/.."
tracks=${1:-60}
strangers=${2:-40}
build=${TUNEWRIGHT_BUILD_DIR:-build}
work=$(mktemp -d /tmp/tunewright-fingerprint-XXXXXX)
trap '[ -n "${TUNEWRIGHT_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
jobs=$(nproc)

echo "making $tracks tracks and $strangers strangers (fluidsynth)..." >&2
python3 tests/Fingerprint/make_tracks.py "$work/mid" "$tracks" 180 0
python3 tests/Fingerprint/make_tracks.py "$work/other-mid" "$strangers" 60 1000
mkdir -p "$work/wav" "$work/music" "$work/other" "$work/q"
render() { fluidsynth -ni -g 0.6 -r 44100 -F "$2" "$font" "$1" >/dev/null 2>&1; }
export -f render
export font
ls "$work"/mid/*.mid | xargs -P "$jobs" -I{} bash -c 'render {} '"$work"'/wav/$(basename {} .mid).wav'
ls "$work"/other-mid/*.mid | xargs -P "$jobs" -I{} bash -c 'render {} '"$work"'/other/$(basename {} .mid).wav'
# The library: 3-minute MP3s with tags from the label list.
while IFS=$'\t' read -r name artist title _genre _bpm; do
  base=${name%.mid}
  echo "ffmpeg -nostdin -v error -y -i '$work/wav/$base.wav' -t 180 -metadata artist='$artist' -metadata title='$title' -b:a 192k '$work/music/$base.mp3'"
done <"$work/mid/tracks.tsv" | xargs -d '\n' -n 1 -P "$jobs" bash -c

# Each figure over several runs on the same two CPUs (TUNEWRIGHT_BENCH_CPUS, for
# a shared machine's quieter ones), at the priority fingerprinting takes
# itself, with the CPU seconds a file: on a busy machine those hold when the
# files a second do not.
cpus=${TUNEWRIGHT_BENCH_CPUS:-0,1}
runs=${TUNEWRIGHT_BENCH_RUNS:-3}
export XDG_DATA_HOME="$work/data"
# "WALL CPU": seconds of a command, its CPU with its children's.
measure() {
  python3 -c 'import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f" % (time.monotonic() - start, used.ru_utime + used.ru_stime))' taskset -c "$cpus" nice -n 10 "$@"
}
# "LABEL: R1 R2 R3 files/s, C CPU-s a file": a command over the library, $runs times.
rates() {
  local label=$1 run figures=""
  shift
  for run in $(seq "$runs"); do
    [ "$label" != "ours" ] || rm -rf "$work/data"
    figures+="$(measure "$@")"$'\n'
  done
  printf '%s' "$figures" | awk -v label="$label" -v files="$tracks" '
    { rate[NR] = files / $1; cpu += $2 }
    END { printf "%s:", label; for (i = 1; i <= NR; i++) printf " %.1f", rate[i]
          printf " files/s, %.3f CPU-s a file\n", cpu / NR / files }'
}
echo "fingerprinting on CPUs $cpus, $runs runs..." >&2
mp3s=("$work"/music/*.mp3)
fingerprint_report=$(
  rates "ours" "$build/src/tunewright" fingerprint "$work/music"
  rates "floor: our decoding alone" "$build/bench/bench_fingerprint" --decode "$work/music"
  # fpcalc reports a file's last frame as an error: its status says nothing here.
  rates "floor: fpcalc" bash -c 'printf "%s\0" "$@" | xargs -0 -P 2 -n 1 fpcalc -length 0 -raw' - "${mp3s[@]}"
  rates "before: ffmpeg as a child, decoding alone" bash -c \
    'printf "%s\0" "$@" | xargs -0 -P 2 -I{} ffmpeg -nostdin -v error -i {} -ac 1 -ar 11025 -f null -' - "${mp3s[@]}"
)
echo "fingerprinting $tracks 3-minute MP3s (192 kbit/s) on CPUs $cpus (goal: at least 10 files/s):"
printf '%s\n' "$fingerprint_report" | sed 's/^/  /'

echo "making the recordings..." >&2
queries="$work/queries.tsv"
: >"$queries"
conditions=(
  "unchanged|anull"
  "speed +2 %|asetrate=44100*1.02,aresample=44100" "speed -2 %|asetrate=44100*0.98,aresample=44100"
  "speed +4 %|asetrate=44100*1.04,aresample=44100" "speed -4 %|asetrate=44100*0.96,aresample=44100"
  "speed +6 %|asetrate=44100*1.06,aresample=44100" "speed -6 %|asetrate=44100*0.94,aresample=44100"
  "key lock +3 %|atempo=1.03" "key lock -3 %|atempo=0.97" "key lock +6 %|atempo=1.06" "key lock -6 %|atempo=0.94"
)
commands="$work/commands"
: >"$commands"
n=0
for wav in "$work"/wav/*.wav; do
  base=$(basename "$wav" .wav)
  n=$((n + 1))
  at=$(( 10 + (n * 37) % 150 ))
  for condition in "${conditions[@]}"; do
    label=${condition%%|*}
    filter=${condition#*|}
    out="$work/q/$base-${label//[ %+]/_}.wav"
    echo "ffmpeg -nostdin -v error -y -ss $at -t 12 -i '$wav' -af '$filter' -t 10 '$out'" >>"$commands"
    printf '%s\t%s\t%s\n' "$label" "$out" "$work/music/$base.mp3" >>"$queries"
  done
  # An MP3 round trip with pink noise 25 dB down.
  out="$work/q/$base-mp3-noise.mp3"
  echo "ffmpeg -nostdin -v error -y -ss $at -t 10 -i '$wav' -f lavfi -i 'anoisesrc=color=pink:amplitude=0.056:duration=10' -filter_complex '[0][1]amix=inputs=2:normalize=0' -b:a 128k '$out'" >>"$commands"
  printf '%s\t%s\t%s\n' "MP3 + noise" "$out" "$work/music/$base.mp3" >>"$queries"
done
# A transition: each track with the next one 6 dB down; the louder one is the
# answer. Recorded for 10 s, and for 20 and 30 s, which a longer recording
# (identify reads 30 s; the ear holds the track on air over its last 30 s) brings.
wavs=("$work"/wav/*.wav)
for i in "${!wavs[@]}"; do
  a=${wavs[$i]}
  b=${wavs[$(( (i + 1) % ${#wavs[@]} ))]}
  for length in 10 20 30; do
    label="transition (-6 dB)"
    [ "$length" = 10 ] || label="$label, $length s"
    out="$work/q/$(basename "$a" .wav)-transition-$length.wav"
    echo "ffmpeg -nostdin -v error -y -ss 60 -t $length -i '$a' -ss 90 -t $length -i '$b' -filter_complex '[1]volume=-6dB[b];[0][b]amix=inputs=2:normalize=0' '$out'" >>"$commands"
    printf '%s\t%s\t%s\n' "$label" "$out" "$work/music/$(basename "$a" .wav).mp3" >>"$queries"
  done
done
# Tracks not in the index, for as long: each stranger is a minute long.
for wav in "$work"/other/*.wav; do
  base=$(basename "$wav" .wav)
  for length in 10 20 30; do
    label="not in the index"
    [ "$length" = 10 ] || label="$label, $length s"
    for at in 0 10 20 30 40; do
      [ $((at + length)) -le 60 ] || continue
      out="$work/q/$base-$length-$at.wav"
      echo "ffmpeg -nostdin -v error -y -ss $at -t $length -i '$wav' '$out'" >>"$commands"
      printf '%s\t%s\t\n' "$label" "$out" >>"$queries"
    done
  done
done
xargs -d '\n' -n 1 -P "$jobs" bash -c <"$commands"

"$build/bench/bench_fingerprint" --report "$queries" "$work/data/Tunewright/fingerprints.bin"
"$build/bench/bench_fingerprint"

# The whole of `tunewright identify` with the library grown to 50 000 tracks:
# the index loaded, one recording decoded and named; the process's peak.
mkdir -p "$work/big/Tunewright"
cp "$work/data/Tunewright/fingerprints.bin" "$work/big/Tunewright/"
"$build/bench/bench_fingerprint" --grow "$work/big/Tunewright/fingerprints.bin" $((50000 - tracks))
recording=$(awk -F'\t' '$1 == "unchanged" { print $2; exit }' "$queries")
for run in $(seq "$runs"); do
  XDG_DATA_HOME=$work/big python3 -c 'import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print("tunewright identify against 50 000 tracks: %.2f s, %.2f CPU-s, peak %.0f MB resident (goal: the index held in under 150 MB)"
      % (time.monotonic() - start, used.ru_utime + used.ru_stime, used.ru_maxrss / 1024))' \
    "$build/src/tunewright" identify "$recording"
done
