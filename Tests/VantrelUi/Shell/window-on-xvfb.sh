#!/usr/bin/env bash
# The real halvorin on a virtual screen: opens a movie that is blue for its first second and green after,
# plays it with the Space key, and checks from a screenshot that the stage shows the green picture.
# Usage: window-on-xvfb.sh HALVORIN SOURCE_FOLDER SCRATCH_FOLDER
set -euo pipefail
halvorin="$1"
source="$2"
scratch="$3"
mkdir -p "$scratch"
movie="$scratch/blue-then-green.mp4"
if [ ! -s "$movie" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0x0000FF:s=640x360:r=30:d=1" \
    -f lavfi -i "color=c=0x00FF00:s=640x360:r=30:d=4" \
    -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -c:v libx264 -preset veryfast -pix_fmt yuv420p "$movie"
fi
shot="$scratch/window.png"
rm -f "$shot"
"$source/scripts/screenshot" --binary "$halvorin" --movie "$movie" --play 2.5 "$shot"

# Share of the stage's pixels near a colour: the stage is the window's upper part, above the filmstrip.
share() {
  convert "$shot" -alpha off -gravity north -crop 100%x70%+0+0 +repage -fuzz 12% -fill white -opaque "$1" \
    -fill black +opaque white -format "%[fx:mean]" info:
}
green="$(share '#00FF00')"
blue="$(share '#0000FF')"
echo "green share $green, blue share $blue"
# A 16:9 picture fills well over half of the stage of a 1040x900 window; the blue first second is gone.
awk -v g="$green" -v b="$blue" 'BEGIN { exit !(g > 0.5 && b < 0.01) }'
