# Sourced by the document's benchmarks: sets $hour to a one-hour 1280 x 720 H.264/AAC movie, made once with low
# priority and kept in $FIXTURES or the user's cache folder: one minute is encoded, then copied sixty times over.
hour_folder="${FIXTURES:-${XDG_CACHE_HOME:-$HOME/.cache}/halvorin-bench}"
hour="$hour_folder/hour-720p.mp4"
if [ ! -s "$hour" ]; then
  mkdir -p "$hour_folder"
  echo "making $hour once (a few minutes)..." >&2
  minute="$hour_folder/minute-720p.mp4"
  nice -n 19 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 \
    -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=60" \
    -c:v libx264 -preset ultrafast -b:v 2500k -pix_fmt yuv420p -g 250 -c:a aac -b:a 128k "$minute"
  list="$hour_folder/minutes.txt"
  for _ in $(seq 60); do echo "file '$minute'"; done >"$list"
  nice -n 19 ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$list" -c copy "$hour.partial.mp4"
  mv "$hour.partial.mp4" "$hour"
  rm -f "$list" "$minute"
fi
