#!/usr/bin/env bash
# Downloads through the link extractor, against the peers, from one nginx on loopback:
#  1. a progressive video of SIZE MiB (default 256) on an HTML5 page: wizconv-cli download
#     against `curl -o` of the same file; the goal is at most yt-dlp's own time to read
#     the page plus 1.05 x curl's transfer time;
#  2. an HLS playlist of 60 one-second 720p segments: wizconv-cli download against
#     `yt-dlp -f FORMAT` saving the same playlist; the goal is at most 1.0 x.
# Runs alternate; medians of the wall time of whole processes are printed with the ratios.
#
#   bench/extractor_vs_peers.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
set -euo pipefail

build=${1:-build}
size=${2:-256}
runs=${3:-5}
work=${WORK:-/tmp/wizconv-extractor-bench}
cli=$(cd "$build" && pwd)/bin/wizconv-cli
command -v yt-dlp >/dev/null || { echo "yt-dlp is not installed" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/root/hls" "$work/logs" "$work/out"

ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=10 \
  -f lavfi -i sine=duration=10 -c:v libx264 -preset ultrafast -c:a aac -shortest "$work/clip.mp4"
: > "$work/root/video.mp4"
while [ "$(stat -c %s "$work/root/video.mp4")" -lt $((size * 1048576)) ]; do
  cat "$work/clip.mp4" >> "$work/root/video.mp4"
done
truncate -s $((size * 1048576)) "$work/root/video.mp4"
cat > "$work/root/page.html" <<'HTML'
<html><head><title>Bench video</title></head><body><video controls>
<source src="video.mp4" type="video/mp4" res="360" label="360p">
</video></body></html>
HTML
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=60 \
  -f lavfi -i sine=duration=60 -c:v libx264 -preset ultrafast -g 25 -c:a aac -shortest \
  -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename "$work/root/hls/s_%03d.ts" \
  "$work/root/hls/v720.m3u8"
printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720,CODECS="avc1.64001f,mp4a.40.2"\nv720.m3u8\n' \
  > "$work/root/hls/master.m3u8"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/logs/error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  types { video/mp4 mp4; text/html html; application/vnd.apple.mpegurl m3u8; video/mp2t ts; }
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server { listen 127.0.0.1:$port; root $work/root; }
}
CONF
/usr/sbin/nginx -p "$work/" -c "$work/nginx.conf" -e "$work/logs/error.log" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null || true' EXIT
base="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -sf -o /dev/null "$base/page.html" && break; sleep 0.05; done

seconds() {  # the wall time of one command, to the microsecond
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2> "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}
# The extractor the download runs, timed inside that same run: yt-dlp's own time varies
# by a tenth of a second from run to run, more than the transfer takes, so only the time
# it took in the very run it is taken from can be subtracted.
cat > "$work/timed-yt-dlp" <<'SH'
#!/usr/bin/env bash
start=$EPOCHREALTIME
yt-dlp "$@"
status=$?
echo "$start $EPOCHREALTIME" >> "$TIMED_EXTRACTOR_LOG"
exit $status
SH
chmod +x "$work/timed-yt-dlp"
export TIMED_EXTRACTOR_LOG="$work/extractor-times.txt"
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

: > "$work/run.txt"; : > "$work/curl.txt"; : > "$work/extract.txt"; : > "$work/rest.txt"
for i in $(seq "$runs"); do
  rm -rf "$work/out/"*
  one() {
    : > "$TIMED_EXTRACTOR_LOG"
    local took
    took=$(seconds "$cli" download --default-quality --extractor "$work/timed-yt-dlp" \
      --out "$work/out" "$base/page.html")
    echo "$took" >> "$work/run.txt"
    # The extractor's own time in this run, and what the run spent on everything else.
    awk -v t="$took" '{ e += $2 - $1 } END { printf "%.6f\n", e >> "'"$work/extract.txt"'";
      printf "%.6f\n", t - e >> "'"$work/rest.txt"'" }' "$TIMED_EXTRACTOR_LOG"
  }
  two() { seconds curl -s -f -o "$work/out/curl.mp4" "$base/video.mp4" >> "$work/curl.txt"; }
  if [ $((i % 2)) -eq 1 ]; then one; two; else two; one; fi
  saved=$(find "$work/out" -name 'Bench video*.mp4')
  cmp -s "$saved" "$work/root/video.mp4" || { ls "$work/out" >&2; echo "the saved file differs" >&2; exit 1; }
done
run=$(median < "$work/run.txt"); curl_s=$(median < "$work/curl.txt"); ext=$(median < "$work/extract.txt")
rest=$(median < "$work/rest.txt")
echo "progressive $size MiB through the extractor, median of $runs alternating runs"
awk -v r="$run" -v c="$curl_s" -v e="$ext" -v x="$rest" 'BEGIN {
  printf "  wizconv-cli download %7.3f s (of which yt-dlp %7.3f s)   curl %7.3f s\n", r, e, c
  printf "  (download - its extractor time) / curl = %.3f   (goal <= 1.05)\n", x / c }'

format=$(yt-dlp --dump-single-json --no-playlist -- "$base/hls/master.m3u8" 2>/dev/null |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["formats"][-1]["format_id"])')
: > "$work/hls-run.txt"; : > "$work/hls-ytdlp.txt"
for i in $(seq "$runs"); do
  rm -rf "$work/out/"*
  one() { seconds "$cli" download --default-quality --out "$work/out" "$base/hls/master.m3u8" >> "$work/hls-run.txt"; }
  two() { seconds yt-dlp -q -f "$format" -o "$work/out/ytdlp.%(ext)s" -- "$base/hls/master.m3u8" >> "$work/hls-ytdlp.txt"; }
  if [ $((i % 2)) -eq 1 ]; then one; two; else two; one; fi
done
run=$(median < "$work/hls-run.txt"); peer=$(median < "$work/hls-ytdlp.txt")
echo "HLS, 60 segments of 720p, median of $runs alternating runs"
awk -v r="$run" -v p="$peer" 'BEGIN {
  printf "  wizconv-cli download %7.3f s   yt-dlp -f %s %7.3f s   ratio %.2f   (goal <= 1.0)\n", r, "'"$format"'", p, r / p }'
