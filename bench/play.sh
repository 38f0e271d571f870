#!/usr/bin/env bash
# The player's benchmark: makes its fixtures once with the ffmpeg command, then prints frames presented and
# dropped, CPU time and seek times, each beside the ffmpeg command doing the same job.
# Run from the source tree: bench/play.sh (BUILD=build by default; fixtures kept in $FIXTURES or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
fixtures=${FIXTURES:-${TMPDIR:-/tmp}/halvorin-bench}
mkdir -p "$fixtures"
[ -f "$build/build.ninja" ] || make BUILD="$build" build >/dev/null
cmake --build "$build" --target bench-play >/dev/null

play="$fixtures/play-1080p60.mp4"
if [ ! -s "$play" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=20 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 120 -c:a aac "$play"
fi
seek="$fixtures/seek-1080p-gop10s.mp4"
if [ ! -s "$seek" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=30 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 300 -keyint_min 300 -sc_threshold 0 "$seek"
fi

export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" QT_QPA_PLATFORM=offscreen
echo "machine: $(nproc) cores"
"$build/bench/bench-play" play "$play" direct
"$build/bench/bench-play" play "$play"
"$build/bench/bench-play" seek "$seek" 50 direct
"$build/bench/bench-play" seek "$seek" 50
