#!/usr/bin/env bash
# The real-world cases (phone clips turned by their display matrix, variable frame rate,
# surround sound, headerless speech, one picture, five samples, a tagged MP3 with a cover,
# an odd size, two sound tracks), each converted by wizconv-cli's default MP4 and MP3
# presets and by the ffmpeg program with its defaults to the same containers. Prints what
# ffprobe reads in each output: duration, the picture's size as stored, its turn (the
# display matrix's rotation, "-" for none) and the sound's channels.
#
#   bench/real_media_cases.sh [WIZCONV_CLI]
#
# The cases are made once in $WORK (default /tmp/wizconv-real-cases). Also prints, for a
# clip turned by -90 degrees, what the peers make of a fixed 640x480 size: the ffmpeg
# program with -s 640x480 and HandBrakeCLI with --width 640 --height 480 (when installed).
set -euo pipefail

cli=$(realpath "${1:-build/bin/wizconv-cli}")
work=${WORK:-/tmp/wizconv-real-cases}
mkdir -p "$work/in"
ff() { ffmpeg -nostdin -v error -y "$@"; }

make_cases() {
  cd "$work/in"
  [ -f upright.mp4 ] || ff -f lavfi -i "color=black:size=160x120:rate=25:duration=2,drawbox=x=0:y=0:w=40:h=30:color=white:t=fill" \
    -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest upright.mp4
  for r in -90 180 90; do
    [ -f "turned$r.mp4" ] && continue
    ff -display_rotation:v:0 "$r" -i upright.mp4 -map 0 -c copy "turned$r.mp4" 2>/dev/null ||
      ff -i upright.mp4 -map 0 -c copy -metadata:s:v:0 rotate=$(((r + 360) % 360)) "turned$r.mp4"
  done
  if [ ! -f mirrored.mp4 ]; then
    cp upright.mp4 mirrored.mp4
    # the track header's matrix: a = -1
    python3 - <<'EOF'
data = bytearray(open('mirrored.mp4', 'rb').read())
identity = bytes.fromhex('00010000' + '00' * 12 + '00010000' + '00' * 12 + '40000000')
at = data.find(identity, data.find(b'tkhd'))
data[at:at + 4] = bytes.fromhex('ffff0000')
open('mirrored.mp4', 'wb').write(data)
EOF
  fi
  [ -f vfr.mp4 ] || ff -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=3 \
    -vf "setpts='if(lt(N,25),N,25+(N-25)*3)/25/TB'" -fps_mode passthrough -c:v mpeg4 -c:a aac vfr.mp4
  [ -f aac51.mkv ] || ff -f lavfi -i testsrc=size=160x120:rate=25:duration=3.6 \
    -f lavfi -i "sine=sample_rate=48000:duration=3.6,aformat=channel_layouts=5.1" -c:v mpeg4 -c:a aac aac51.mkv
  [ -f aac71.mp4 ] || ff -f lavfi -i testsrc=size=160x120:rate=25:duration=3.6 \
    -f lavfi -i "sine=sample_rate=48000:duration=3.6,aformat=channel_layouts=7.1" -c:v libx264 -c:a aac -shortest aac71.mp4
  [ -f ac3.mkv ] || ff -f lavfi -i testsrc=size=160x120:rate=25:duration=3 \
    -f lavfi -i "sine=sample_rate=48000:duration=3,aformat=channel_layouts=5.1(side)" -c:v mpeg4 -c:a ac3 ac3.mkv
  [ -f speech.gsm ] || ff -f lavfi -i sine=sample_rate=8000:duration=1.42 -c:a gsm -f gsm speech.gsm
  [ -f speech.g722 ] || ff -f lavfi -i sine=sample_rate=16000:duration=1.42 -c:a g722 -f g722 speech.g722
  [ -f speech.aac ] || ff -f lavfi -i sine=sample_rate=22050:duration=1.42 -c:a aac -f adts speech.aac
  [ -f one.mp4 ] || ff -f lavfi -i testsrc=size=160x120:rate=25 -frames:v 1 -c:v libx264 -pix_fmt yuv420p one.mp4
  [ -f five.wav ] || ff -f lavfi -i sine=sample_rate=44100 -af atrim=end_sample=5 five.wav
  # the picture apart: a frame limit beside the sound ends the file early on FFmpeg 7
  [ -f cover.jpg ] || ff -f lavfi -i testsrc=size=64x64 -frames:v 1 cover.jpg
  [ -f cover.mp3 ] || ff -f lavfi -i sine=duration=2 -i cover.jpg \
    -map 0:a -map 1:v -c:a libmp3lame -c:v copy -disposition:v attached_pic -id3v2_version 3 \
    -metadata title=Title -metadata artist=Artist cover.mp3
  [ -f odd.mkv ] || ff -f lavfi -i testsrc=size=499x479:rate=25:duration=2 -f lavfi -i sine=duration=2 \
    -c:v mpeg4 -c:a aac odd.mkv
  [ -f two.mkv ] || ff -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 \
    -f lavfi -i sine=sample_rate=22050:duration=2 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac two.mkv
  cd - >/dev/null
}

# duration size turn channels [cover]
describe() {
  local f=$1
  if ! ffprobe -v error "$f" >/dev/null 2>&1; then echo "unreadable"; return; fi
  local d v a t c
  d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
  v=$(ffprobe -v error -select_streams V -show_entries stream=width,height -of csv=s=x:p=0 "$f" | head -1 | sed 's/x$//')
  t=$(ffprobe -v error -select_streams V -show_entries stream_side_data=rotation -of csv=p=0 "$f" | head -1)
  a=$(ffprobe -v error -select_streams a -show_entries stream=channels -of csv=p=0 "$f" | head -1)
  c=$(ffprobe -v error -select_streams v -show_entries stream_disposition=attached_pic -of csv=p=0 "$f" | grep -c 1 || true)
  printf '%.3fs %s turn:%s ch:%s%s' "$d" "${v:--}" "${t:--}" "${a:--}" "$([ "$c" -gt 0 ] && echo ' cover')"
}

make_cases
printf '%-14s %-5s %-44s %-44s\n' case out wizconv ffmpeg
for input in "$work"/in/{turned-90,turned180,turned90,mirrored,vfr}.mp4 "$work"/in/aac51.mkv \
  "$work"/in/aac71.mp4 "$work"/in/ac3.mkv "$work"/in/speech.{gsm,g722,aac} "$work"/in/one.mp4 \
  "$work"/in/five.wav "$work"/in/cover.mp3 "$work"/in/odd.mkv "$work"/in/two.mkv; do
  name=$(basename "$input")
  printf '%-14s %-5s %-44s\n' "$name" in "$(describe "$input")"
  for format in MP4 MP3; do
    ext=$(echo "$format" | tr A-Z a-z)
    rm -rf "$work/ours" "$work/peer"; mkdir -p "$work/ours" "$work/peer"
    "$cli" convert --format "$format" --out "$work/ours" "$input" >/dev/null 2>&1 || true
    ff -i "$input" "$work/peer/out.$ext" 2>/dev/null || true
    ours=$(ls "$work/ours"/* 2>/dev/null | head -1 || true)
    printf '%-14s %-5s %-44s %-44s\n' "" "$ext" "$([ -n "$ours" ] && describe "$ours" || echo failed)" \
      "$([ -f "$work/peer/out.$ext" ] && describe "$work/peer/out.$ext" || echo failed)"
  done
done

echo
echo "A clip turned by -90 (160x120 coded, 120x160 shown) at a fixed 640x480:"
rm -rf "$work/fixed"; mkdir -p "$work/fixed"
ff -i "$work/in/turned-90.mp4" -s 640x480 "$work/fixed/ffmpeg.mp4"
echo "  ffmpeg -s 640x480:          $(describe "$work/fixed/ffmpeg.mp4") sar:$(ffprobe -v error -select_streams v -show_entries stream=sample_aspect_ratio -of csv=p=0 "$work/fixed/ffmpeg.mp4")"
if command -v HandBrakeCLI >/dev/null; then
  HandBrakeCLI -i "$work/in/turned-90.mp4" -o "$work/fixed/handbrake.mp4" --width 640 --height 480 >/dev/null 2>&1 || true
  echo "  HandBrakeCLI -w 640 -l 480: $(describe "$work/fixed/handbrake.mp4") sar:$(ffprobe -v error -select_streams v -show_entries stream=sample_aspect_ratio -of csv=p=0 "$work/fixed/handbrake.mp4")"
fi
"$cli" transcode -i "$work/in/turned-90.mp4" -o "$work/fixed/wizconv.mp4" s=640x480 >/dev/null 2>&1
echo "  wizconv-cli s=640x480:      $(describe "$work/fixed/wizconv.mp4")"
