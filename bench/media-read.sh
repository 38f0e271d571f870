#!/bin/sh
# Media reading against the ffmpeg command, side by side: rendering a 3-piece edit turned a quarter,
# 32 thumbnails, and the whole sound of a 60 s 1280 × 720 H.264 movie. Run from anywhere:
#   bench/media-read.sh            (BUILD=build by default; the fixture is kept in $FIXTURES or /tmp)
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
FIXTURES=${FIXTURES:-${TMPDIR:-/tmp}/halvorin-bench}
mkdir -p "$FIXTURES"
movie="$FIXTURES/bench-720p-60s.mp4"

[ -f "$BUILD/build.ninja" ] || make BUILD="$BUILD" build >/dev/null
cmake --build "$BUILD" --target bench-media-read >/dev/null
program="$BUILD/bench/bench-media-read"

if [ ! -s "$movie" ]; then
    echo "making $movie …"
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
        -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 "$movie.part.mp4"
    mv "$movie.part.mp4" "$movie"
fi

now() { date +%s.%N; }
# seconds for one command, its output thrown away
timed() {
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }'
}
row() { # name ours theirs target
    awk -v name="$1" -v ours="$2" -v theirs="$3" -v target="$4" 'BEGIN {
        ratio = ours / theirs
        printf "%-12s %8.3f s %8.3f s %7.2f× (target ≤ %s×) %s\n", name, ours, theirs, ratio, target,
            ratio <= target ? "ok" : "SLOW" }'
}

pieces="5,10 25,10 45,10"
ours_render=$(timed "$program" render "$movie" $pieces)
theirs_render=$(timed ffmpeg -nostdin -v error -ss 5 -t 10 -i "$movie" -ss 25 -t 10 -i "$movie" -ss 45 -t 10 -i "$movie" \
    -filter_complex "[0:v][1:v][2:v]concat=n=3:v=1:a=0,transpose=1" -f null -)

ours_thumbs=$(timed "$program" thumbs "$movie" 32)
thumbs_ffmpeg() {
    i=0
    while [ $i -lt 32 ]; do
        at=$(awk -v i="$i" 'BEGIN { print i * 60 / 32 }')
        ffmpeg -nostdin -v error -ss "$at" -i "$movie" -frames:v 1 -vf scale=240:136,format=rgb0 -f null - || return 1
        i=$((i + 1))
    done
}
theirs_thumbs=$(timed thumbs_ffmpeg)

ours_sound=$(timed "$program" sound "$movie")
theirs_sound=$(timed ffmpeg -nostdin -v error -i "$movie" -map 0:a -f null -)

printf '%-12s %10s %10s %8s\n' "" "Halvorin" "ffmpeg" "ratio"
row render "$ours_render" "$theirs_render" 1.1
row thumbnails "$ours_thumbs" "$theirs_thumbs" 0.5
row sound "$ours_sound" "$theirs_sound" 1.0
