#!/bin/sh
# Takes against the ffmpeg command writing the same encoding (libx264 veryfast crf 20, AAC), on 2 cores:
#   screen  30 s of a 1920 × 1080 Xvfb display, against `ffmpeg -f x11grab`
#   camera  30 s of a lavfi 1280 × 720 30 fps picture and tone in real time, against `ffmpeg -f lavfi`
# For each: pictures written against the 900 expected (target: none dropped), CPU milliseconds per written
# picture and CPU seconds per recorded second against ffmpeg's (target ≤ 1.1×). ffmpeg never drops: when it
# falls behind, it grabs later and the take lasts longer, so on a busy machine the per-picture figure is the
# fair one. Run from anywhere: bench/take.sh (BUILD=build, CORES=2,3, NICENESS=10 by default).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
SECONDS_TAKEN=${SECONDS_TAKEN:-30}
CORES=${CORES:-2,3}
NICENESS=${NICENESS:-10}
OUT=$(mktemp -d "${TMPDIR:-/tmp}/halvorin-take-bench.XXXXXX")
display=:$((300 + $$ % 300))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$OUT"' EXIT
[ -f "$BUILD/build.ninja" ] || make BUILD="$BUILD" build >/dev/null
cmake --build "$BUILD" --target bench-take >/dev/null
program="$BUILD/bench/bench-take"
sleep 2
# Something that moves, so the encoder has work as on a real desktop.
DISPLAY=$display SDL_AUDIODRIVER=dummy ffplay -v error -an -f lavfi "testsrc2=size=640x480:rate=30" >/dev/null 2>&1 &
mover=$!

# CPU seconds (user + system) of a command, its own output on stdout kept in $OUT/out
cpu() {
    /usr/bin/time -f "%U %S %e" -o "$OUT/time" nice -n "$NICENESS" taskset -c "$CORES" "$@" >"$OUT/out" 2>/dev/null || {
        echo "failed: $*" >&2
        exit 1
    }
    awk '{ print $1 + $2 }' "$OUT/time"
    awk '{ print $3 }' "$OUT/time" >"$OUT/wall"
}
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
row() { # name frames dropped length cpu theirs_frames theirs_cpu theirs_length
    awk -v name="$1" -v f="$2" -v d="$3" -v l="$4" -v c="$5" -v tf="$6" -v tc="$7" -v tl="$8" -v n="$SECONDS_TAKEN" 'BEGIN {
        ours = c / l; theirs = tc / tl; perFrame = 1000 * c / f; theirsPerFrame = 1000 * tc / tf
        ratio = perFrame / theirsPerFrame
        printf "%-7s ours %4d/%d pictures, %3d dropped, %5.2f CPU s/s, %5.1f CPU ms/picture | ffmpeg %4d pictures in %5.1f s, %5.2f CPU s/s, %5.1f CPU ms/picture | %4.2fx (target <= 1.1x) %s\n",
            name, f, n * 30, d, ours, perFrame, tf, tl, theirs, theirsPerFrame, ratio, (ratio <= 1.1 && d == 0) ? "ok" : "MISSED" }'
}

ours_cpu=$(cpu "$program" screen "$display" "$SECONDS_TAKEN" "$OUT/ours-screen.mov")
read -r _ dropped recorded <"$OUT/out"
theirs_cpu=$(cpu ffmpeg -nostdin -y -f x11grab -framerate 30 -draw_mouse 1 -i "$display" -t "$SECONDS_TAKEN" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$OUT/theirs-screen.mov")
row screen "$(frames "$OUT/ours-screen.mov")" "$dropped" "$recorded" "$ours_cpu" \
    "$(frames "$OUT/theirs-screen.mov")" "$theirs_cpu" "$(cat "$OUT/wall")"

ours_cpu=$(cpu "$program" camera "$SECONDS_TAKEN" "$OUT/ours-camera.mov")
read -r _ dropped recorded <"$OUT/out"
theirs_cpu=$(cpu ffmpeg -nostdin -y -f lavfi -i "testsrc2=size=1280x720:rate=30,realtime" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000,arealtime" -t "$SECONDS_TAKEN" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 "$OUT/theirs-camera.mov")
row camera "$(frames "$OUT/ours-camera.mov")" "$dropped" "$recorded" "$ours_cpu" \
    "$(frames "$OUT/theirs-camera.mov")" "$theirs_cpu" "$(cat "$OUT/wall")"
kill $mover 2>/dev/null || true
