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
# The window's other rows: 4K, and a phone held upright.
uhd="$fixtures/play-2160p30.mp4"
if [ ! -s "$uhd" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac "$uhd"
fi
phone="$fixtures/play-phone-1080x1920.mp4"
if [ ! -s "$phone" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1080x1920:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac "$phone"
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

# The player window: each movie in a 1280 x 800 window on a virtual screen, on 2 cores, nice'd, against
# ffmpeg decoding it on the same cores (and mpv, where installed, playing it in a window of the same size).
if command -v Xvfb >/dev/null; then
  scratch="$(mktemp -d)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  cmake --build "$build" --target bench-window >/dev/null
  for movie in "$play" "$uhd" "$phone"; do
    echo "window: $(basename "$movie")"
    DISPLAY=":$(head -n1 "$scratch/display")" QT_QPA_PLATFORM=xcb \
      taskset -c 0,1 nice "$build/bench/bench-window" "$movie" 1280 800 || true
  done
  kill "$xvfb"
  rm -rf "$scratch"
else
  echo "window: skipped (no Xvfb)"
fi
