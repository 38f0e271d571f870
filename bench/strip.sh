#!/usr/bin/env bash
# The filmstrip's benchmark on a one-hour 1280 x 720 H.264/AAC movie (made once, kept outside the tree):
# thumbnails and sound levels against the ffmpeg command, and the main thread's longest gap meanwhile.
# Usage: bench/strip.sh [build folder, default build]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cmake --build "$build" --target bench-strip >/dev/null
source "$here/bench/hour-movie.sh"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" QT_QPA_PLATFORM=offscreen
echo "machine: $(nproc) cores"
"$build/bench/bench-strip" "$hour"
