#!/usr/bin/env bash
# The real halvorin on a virtual screen: opens a movie that is blue for its first second and green after,
# plays it with the Space key, and checks from a screenshot that the stage shows the green picture. Then the
# same with a portrait phone movie (1080 × 1920), whose width the scaler does not fill evenly.
# Usage: window-on-xvfb.sh HALVORIN SOURCE_FOLDER SCRATCH_FOLDER
set -euo pipefail
halvorin="$1"
source="$2"
scratch="$3"
mkdir -p "$scratch"

# plays SIZE MINIMUM: the movie of that size plays, and green covers at least MINIMUM of the stage.
plays() {
  local movie="$scratch/blue-then-green-$1.mp4"
  if [ ! -s "$movie" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0x0000FF:s=$1:r=30:d=1" \
      -f lavfi -i "color=c=0x00FF00:s=$1:r=30:d=4" \
      -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
      "$movie"
  fi
  shot="$scratch/window-$1.png"
  rm -f "$shot"
  "$source/scripts/screenshot" --binary "$halvorin" --movie "$movie" --play 2.5 "$shot"
  green="$(share '#00FF00')"
  blue="$(share '#0000FF')"
  echo "$1: green share $green, blue share $blue"
  awk -v g="$green" -v b="$blue" -v least="$2" 'BEGIN { exit !(g > least && b < 0.01) }'
}

# Share of the stage's pixels near a colour: the stage is the window's upper part, above the filmstrip.
share() {
  convert "$shot" -alpha off -gravity north -crop 100%x70%+0+0 +repage -fuzz 12% -fill white -opaque "$1" \
    -fill black +opaque white -format "%[fx:mean]" info:
}

# A 16:9 picture fills well over half of the stage of a 1040x900 window; the blue first second is gone.
plays 640x360 0.5
# A 9:16 picture stands in the middle of the stage, about a third of it.
plays 1080x1920 0.2
