#!/bin/sh
# Far pictures of long recordings: a still, a click and a second of play, and the export of 10 s, at 25 and 115
# minutes of a two-hour 1280 × 720 movie written as one-pass Matroska (its Cues at the end) and as MPEG-TS,
# against the same movie in MP4 (target ≤ 2×); every picture must show the frame asked for. Each frame
# carries its number within a 20 s clip (repeated to make the two hours) in nine bits at the bottom.
# Run from anywhere: bench/seek.sh (BUILD=build by default; fixtures kept in $FIXTURES or /tmp; RUNS=3 runs
# each, the median; PLACES="25 115" the minutes; PROGRAM another build's bench-seek).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
FIXTURES=${FIXTURES:-${TMPDIR:-/tmp}/halvorin-bench}
RUNS=${RUNS:-3}
PLACES=${PLACES:-25 115}
OUT=$(mktemp -d "${TMPDIR:-/tmp}/halvorin-seek-bench.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$FIXTURES"
# PROGRAM runs another build's bench-seek (an earlier one, to compare).
if [ -z "${PROGRAM:-}" ]; then
    [ -f "$BUILD/build.ninja" ] || make BUILD="$BUILD" build >/dev/null
    cmake --build "$BUILD" --target bench-seek >/dev/null
fi
program=${PROGRAM:-$BUILD/bench/bench-seek}
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

clip="$FIXTURES/numbered-720p-20s.mp4"
mp4="$FIXTURES/numbered-720p-2h.mp4"
mkv="$FIXTURES/numbered-720p-2h.mkv"
ts="$FIXTURES/numbered-720p-2h.ts"
if [ ! -s "$ts" ]; then
    echo "making $mp4, $mkv and $ts …"
    bits=""
    for b in 0 1 2 3 4 5 6 7 8; do
        bits="$bits,drawbox=x=$((b * 128 + 8)):y=600:w=112:h=112:color=white:t=fill"
        bits="$bits:enable='eq(mod(floor(n/$((1 << b))),2),1)'"
    done
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
        -vf "drawbox=x=0:y=592:w=1280:h=128:color=black:t=fill$bits,drawtext=text='%{frame_num}':x=20:y=20:fontsize=64:fontcolor=white:box=1:boxcolor=black" \
        -c:v libx264 -preset ultrafast -b:v 1500k -pix_fmt yuv420p -g 250 -c:a aac -b:a 128k "$clip"
    for _ in $(seq 360); do echo "file '$clip'"; done >"$OUT/list.txt"
    ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$OUT/list.txt" -c copy "$mp4.part.mp4"
    ffmpeg -nostdin -v error -y -i "$mp4.part.mp4" -c copy "$mkv.part.mkv"
    ffmpeg -nostdin -v error -y -i "$mp4.part.mp4" -c copy "$ts.part.ts"
    mv "$mp4.part.mp4" "$mp4"
    mv "$mkv.part.mkv" "$mkv"
    mv "$ts.part.ts" "$ts"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The middle of the first frame at least half a second after a time, in asset time (from the MP4: joined clips
# drift a little from whole frames).
middle() { # seconds
    start=$(ffprobe -v error -show_entries format=start_time -of csv=p=0 "$mp4")
    ffprobe -v error -select_streams v:0 -read_intervals "$1%+20" -show_entries packet=pts_time -of csv=p=0 "$mp4" |
        sort -n | awk -v t="$1" -v s="$start" '$1 - s >= t + 0.5 && !done { if (prev != "") { printf "%.6f", (prev + $1) / 2 - s; done = 1 } }
            $1 - s >= t + 0.5 { prev = $1 }'
}
# The numbers an exported movie shows, one per picture.
numbers() {
    ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -vf "crop=1280:112:0:600,scale=10:1:flags=area,format=gray" \
        -fps_mode passthrough -f rawvideo - | od -An -tu1 -v -w10 |
        awk '{ n = 0; for (b = 0; b < 9; ++b) if ($(b + 1) > 128) n += 2 ^ b; printf " %d", n }'
}
# The pictures a road showed against the ones it should, each the one after the last: "ok" or what differs.
check() { # first shown...
    awk -v first="$1" -v shown="$2" 'BEGIN {
        n = split(shown, s, " ")
        for (i = 1; i <= n; ++i)
            if (s[i] != (first + i - 1) % 500) {
                printf "WRONG(picture-%d-shows-%d-not-%d)", i, s[i], (first + i - 1) % 500
                exit
            }
        print (n > 0 ? "ok" : "WRONG(no-picture)") }'
}
# Median seconds of one road, the first number it showed, and whether every run showed the right pictures
# (from `first`, or else from its own first).
road() { # what movie seconds [first]
    verdict=ok
    first=${4:-}
    for _ in $(seq "$RUNS"); do
        if [ "$1" = export ]; then
            rm -f "$OUT/out.mp4"
            took=$("$program" export "$2" "$3" "$OUT/out.mp4" 2>/dev/null)
            shown=$(numbers "$OUT/out.mp4")
            count=$(echo "$shown" | wc -w)
            # The picture shown at the start, and the 250 that start in the next 10 s.
            [ "$count" -eq 251 ] || verdict="WRONG($count-pictures)"
        else
            line=$("$program" "$1" "$2" "$3" 2>/dev/null)
            took=${line%% *}
            shown=${line#* }
        fi
        [ -n "$first" ] || first=$(echo "$shown" | awk '{ print $1 }')
        v=$(check "$first" "$shown")
        [ "$v" = ok ] || verdict=$v
        echo "$took" >>"$OUT/times"
    done
    echo "$(median <"$OUT/times") $first $verdict"
    rm -f "$OUT/times"
}
row() { # name ours theirs verdict
    awk -v name="$1" -v ours="$2" -v theirs="$3" -v verdict="$4" 'BEGIN {
        ratio = ours / theirs
        printf "%-24s %8.3f s %8.3f s %7.2f× (target ≤ 2×) %s, pictures %s\n", name, ours, theirs, ratio,
            ratio <= 2 ? "ok" : "SLOW", verdict }'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-24s %10s %10s %8s\n' "" "measured" "mp4" "ratio"
for minutes in $PLACES; do
    at=$(middle $((minutes * 60)))
    for what in still play export; do
        # The MP4's own index places its pictures: its numbers are the ones to show.
        set -- $(road "$what" "$mp4" "$at")
        theirs=$1 first=$2
        [ "$3" = ok ] || echo "$what at $minutes min, mp4: pictures $3"
        for movie in "$mkv" "$ts"; do
            set -- $(road "$what" "$movie" "$at" "$first")
            row "$what at $minutes min, ${movie##*.}" "$1" "$theirs" "$3"
        done
    done
done
