#!/usr/bin/env bash
# Parked windows against memory: 40 times a window opens a 1080p movie with sound, plays it a moment and is
# closed (parked) beside a window that stays on screen; prints the growth of resident memory (target: less
# than 200 MB) and how long a termination signal then takes to end the program.
# Run from anywhere: bench/park.sh [closes] (BUILD=build by default; fixtures kept in $FIXTURES or /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
fixtures=${FIXTURES:-${TMPDIR:-/tmp}/halvorin-bench}
mkdir -p "$fixtures"
[ -f "$build/build.ninja" ] || make BUILD="$build" build >/dev/null
cmake --build "$build" --target bench-park >/dev/null

movie="$fixtures/park-1080p30.mp4"
if [ ! -s "$movie" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 60 -c:a aac "$movie"
fi

# The program's settings, recent list and notes stay out of the user's own.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
echo "machine: $(nproc) cores"
# On a virtual X screen where there is one, as a person runs it; else offscreen.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb"; rm -rf "$scratch"' EXIT
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  DISPLAY=":$(head -n1 "$scratch/display")" QT_QPA_PLATFORM=xcb "$build/bench/bench-park" "$movie" "${1:-40}"
else
  QT_QPA_PLATFORM=offscreen "$build/bench/bench-park" "$movie" "${1:-40}"
fi
