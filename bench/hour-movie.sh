# Sourced by the document's benchmarks: sets $hour to a one-hour 1280 x 720 H.264/AAC movie, made once with low
# priority and kept in the user's cache folder (it takes minutes to make).
hour_folder="${XDG_CACHE_HOME:-$HOME/.cache}/halvorin-bench"
hour="$hour_folder/hour-720p.mp4"
if [ ! -s "$hour" ]; then
  mkdir -p "$hour_folder"
  echo "making $hour once (minutes)..." >&2
  nice -n 19 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=3600 \
    -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=3600" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 250 -c:a aac -b:a 128k -threads 2 "$hour.partial.mp4"
  mv "$hour.partial.mp4" "$hour"
fi
