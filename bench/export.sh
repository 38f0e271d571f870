#!/bin/sh
# Exports against the ffmpeg command, side by side:
#   encode  an H.264 export of a 3-piece edit turned a quarter (60 s 1280 × 720 movie), against ffmpeg with the
#           same libx264 settings and an equivalent filter graph; target ≤ 1.0×
#   document the same 3-piece export as a document writes it (reel, build, partial file, place, source check),
#           against the engine's own export (target ≤ 1.02×) and against ffmpeg (target ≤ 1.0×)
#   copy    a frame-exact copy of one 40 s range of a 60 s 1920 × 1080 movie, against `ffmpeg -ss … -t …
#           -c copy` (not frame-exact; target ≤ 1.2×) and against `cp` of the whole file (the disk's limit)
# Run from anywhere: bench/export.sh (BUILD=build by default; fixtures kept in $FIXTURES or /tmp).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
FIXTURES=${FIXTURES:-${TMPDIR:-/tmp}/halvorin-bench}
OUT=$(mktemp -d "${TMPDIR:-/tmp}/halvorin-export-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$FIXTURES"
hd="$FIXTURES/bench-720p-60s.mp4"
fullhd="$FIXTURES/bench-1080p-60s.mp4"

[ -f "$BUILD/build.ninja" ] || make BUILD="$BUILD" build >/dev/null
cmake --build "$BUILD" --target bench-export >/dev/null
program="$BUILD/bench/bench-export"

make_fixture() { # path size
    if [ ! -s "$1" ]; then
        echo "making $1 …"
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$2:rate=30:duration=60" \
            -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
            -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 "$1.part.mp4"
        mv "$1.part.mp4" "$1"
    fi
}
make_fixture "$hd" 1280x720
make_fixture "$fullhd" 1920x1080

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
        if (target == "-")
            printf "%-16s %8.3f s %8.3f s %7.2f×\n", name, ours, theirs, ratio
        else
            printf "%-16s %8.3f s %8.3f s %7.2f× (target ≤ %s×) %s\n", name, ours, theirs, ratio, target,
                ratio <= target ? "ok" : "SLOW" }'
}

# The page cache is warmed once so both sides read from memory.
cat "$hd" "$fullhd" >/dev/null

ours_encode=$(timed "$program" encode "$hd" "$OUT/ours.mp4" 5,10 25,10 45,10)
theirs_encode=$(timed ffmpeg -nostdin -v error -y \
    -ss 5 -t 10 -i "$hd" -ss 25 -t 10 -i "$hd" -ss 45 -t 10 -i "$hd" \
    -filter_complex "[0:v][0:a][1:v][1:a][2:v][2:a]concat=n=3:v=1:a=1[v][a];[v]transpose=1,format=yuv420p[t]" \
    -map "[t]" -map "[a]" -c:v libx264 -preset medium -crf 18 -profile:v high -g 60 \
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 \
    -c:a aac -b:a 192k -ar 48000 -ac 2 "$OUT/theirs.mp4")

ours_document=$(timed "$program" document "$hd" "$OUT/document.mp4" 5,10 25,10 45,10)

ours_copy=$(timed "$program" copy "$fullhd" "$OUT/ours.mov" 10,40)
theirs_copy=$(timed ffmpeg -nostdin -v error -y -ss 10 -t 40 -i "$fullhd" -c copy "$OUT/theirs.mov")
cp_copy=$(timed cp "$fullhd" "$OUT/whole.mp4")

printf '%-16s %10s %10s %8s\n' "" "Halvorin" "other" "ratio"
row "encode 3 pieces" "$ours_encode" "$theirs_encode" 1.0
row "document vs engine" "$ours_document" "$ours_encode" 1.02
row "document vs ffmpeg" "$ours_document" "$theirs_encode" 1.0
row "copy vs ffmpeg" "$ours_copy" "$theirs_copy" 1.2
row "copy vs cp" "$ours_copy" "$cp_copy" "-"
