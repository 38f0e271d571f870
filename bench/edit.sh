#!/usr/bin/env bash
# The document's editing benchmark: a one-hour 1280 x 720 movie (made once, kept outside the tree) cut into 500
# pieces; the median time from an edit to the new item showing its frame, against `ffmpeg -ss T -i … -frames:v 1`.
# Usage: bench/edit.sh [build folder, default build]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cmake --build "$build" --target bench-edit >/dev/null
source "$here/bench/hour-movie.sh"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" QT_QPA_PLATFORM=offscreen
echo "machine: $(nproc) cores"
"$build/bench/bench-edit" "$hour" 500 50
