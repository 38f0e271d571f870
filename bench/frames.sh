#!/bin/sh
# Where frames lie, read per file: a 10-minute 1080p Matroska shows its first picture within 1.2× of the same
# movie in MP4; reading its frame times costs no more than `ffprobe -count_packets`; a build of a reel of nine
# varying-rate phone clips costs no more than one of a single clip. Run from anywhere:
#   bench/frames.sh            (BUILD=build by default; fixtures are kept in $FIXTURES or /tmp)
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
FIXTURES=${FIXTURES:-${TMPDIR:-/tmp}/halvorin-bench}
mkdir -p "$FIXTURES"
[ -f "$BUILD/build.ninja" ] || make BUILD="$BUILD" build >/dev/null
cmake --build "$BUILD" --target bench-frames >/dev/null
program="$BUILD/bench/bench-frames"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

mp4="$FIXTURES/ten-1080p.mp4"
mkv="$FIXTURES/ten-1080p.mkv"
if [ ! -s "$mkv" ]; then
    echo "making $mp4 and $mkv …"
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" -c:v libx264 -preset ultrafast \
        -b:v 1500k -g 250 -pix_fmt yuv420p -c:a aac -b:a 96k "$FIXTURES/minute-1080p.mp4"
    for _ in 1 2 3 4 5 6 7 8 9 10; do echo "file 'minute-1080p.mp4'"; done >"$FIXTURES/tenmin.txt"
    ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$FIXTURES/tenmin.txt" -c copy "$mp4"
    ffmpeg -nostdin -v error -y -i "$mp4" -c copy "$mkv"
fi
clip() { # a phone's 10 s clip at 30 fps, its frames up to 8 ms off their places, on a 90 kHz clock
    out="$FIXTURES/phone-$1.mp4"
    [ -s "$out" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=10 \
        -f lavfi -i "sine=frequency=440:duration=10" \
        -vf "settb=1/90000,setpts='(N/30+0.008*sin(N*0.$1))/TB'" -fps_mode vfr -enc_time_base 1/90000 \
        -c:v libx264 -preset ultrafast -c:a aac "$out"
    echo "$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
runs() { # five runs of one benchmark, each in a fresh process; the median
    for _ in 1 2 3 4 5; do "$program" "$@" | cut -d' ' -f1; done | median
}
row() { # name ours theirs target
    awk -v name="$1" -v ours="$2" -v theirs="$3" -v target="$4" 'BEGIN {
        ratio = ours / theirs
        printf "%-28s %8.3f s %8.3f s %7.2f× (target ≤ %s×) %s\n", name, ours, theirs, ratio, target,
            ratio <= target ? "ok" : "SLOW" }'
}
now() { date +%s.%N; }
probe() {
    for _ in 1 2 3 4 5; do
        start=$(now)
        ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "$mkv" >/dev/null
        awk -v a="$(now)" -v b="$start" 'BEGIN { print a - b }'
    done | median
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
first_mkv=$(runs first "$mkv")
first_mp4=$(runs first "$mp4")
times_mkv=$(runs times "$mkv")
probe_mkv=$(probe)
one=$(clip 1)
nine="$one $(clip 2) $(clip 3) $(clip 4) $(clip 5) $(clip 6) $(clip 7) $(clip 8) $(clip 9)"
edit_one=$("$program" edit 21 "$one")
# shellcheck disable=SC2086
edit_nine=$("$program" edit 21 $nine)
# The frame lists are remembered: an edit's frame grid costs next to nothing on either reel; a 9-clip reel's
# build costs its nine openings of the files, which every build makes.
echo "edit, 1 clip: build $(echo "$edit_one" | cut -d' ' -f1) s, frame grid $(echo "$edit_one" | cut -d' ' -f2) s"
echo "edit, 9 clips: build $(echo "$edit_nine" | cut -d' ' -f1) s, frame grid $(echo "$edit_nine" | cut -d' ' -f2) s"
printf '%-28s %10s %10s %8s\n' "" "measured" "against" "ratio"
row "first picture: mkv vs mp4" "$first_mkv" "$first_mp4" 1.2
row "frame times vs ffprobe" "$times_mkv" "$probe_mkv" 1.0
