#!/bin/sh
# Two hours of movie, made by joining copies of a 20 s numbered 720p clip (about 1.35 GB), as a Matroska and
# as the MP4 a copy makes of it: the time to the first picture of each (the MP4 keeps the Matroska's
# millisecond steps and must not be read whole before it shows), and the time Quit takes when it comes
# while the Matroska's frame times are being read (it must not wait for that read). The fixtures are removed
# afterwards. Run from anywhere: bench/frame-reads.sh (BUILD=build by default; fixtures made in $FIXTURES or
# /tmp).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
FIXTURES=${FIXTURES:-${TMPDIR:-/tmp}/halvorin-bench}
mkdir -p "$FIXTURES"
[ -f "$BUILD/build.ninja" ] || make BUILD="$BUILD" build >/dev/null
cmake --build "$BUILD" --target bench-frames >/dev/null
program="$BUILD/bench/bench-frames"

scratch="$(mktemp -d "$FIXTURES/frame-reads.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"

echo "making two hours of movie in $scratch …"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
    -vf "drawtext=text='%{frame_num}':fontsize=96:fontcolor=white:x=40:y=40" \
    -c:v libx264 -preset ultrafast -b:v 1500k -g 60 -pix_fmt yuv420p "$scratch/clip.mkv"
for _ in $(seq 360); do echo "file 'clip.mkv'"; done >"$scratch/list.txt"
ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$scratch/list.txt" -c copy "$scratch/two-hours.mkv"
ffmpeg -nostdin -v error -y -i "$scratch/two-hours.mkv" -c copy "$scratch/two-hours.mp4"
# The same with its Cues in front: the filmstrip's seeks find them at once, so Quit waits for nothing else.
ffmpeg -nostdin -v error -y -i "$scratch/two-hours.mkv" -c copy -reserve_index_space 1000000 \
    "$scratch/cues-in-front.mkv"
rm -f "$scratch/clip.mkv" "$scratch/list.txt"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); $(du -h "$scratch/two-hours.mkv" | cut -f1) each"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
runs() { # five runs of one benchmark, each in a fresh process; the median
    for _ in 1 2 3 4 5; do "$program" "$@" | cut -d' ' -f1; done | median
}
echo "first picture, 2 h Matroska:        $(runs first "$scratch/two-hours.mkv") s"
echo "first picture, 2 h MP4 copied from it: $(runs first "$scratch/two-hours.mp4") s"
for movie in two-hours cues-in-front; do
    for _ in 1 2 3; do
        echo "quit with $movie.mkv open: $("$program" quit "$scratch/$movie.mkv" 2>/dev/null |
            awk '{ print $1 " s (frames " $2 ")" }')"
    done
done
