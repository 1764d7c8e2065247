#!/usr/bin/env bash
# Makes the small video files the tests read, with the ffmpeg program, into the folder given:
#
#   make_test_videos.sh <folder>
#
# Each is as small as its purpose allows (low resolution where no rule is about it, a high
# quantiser, few frames a second where that is not what is tested). The file "done" is written
# last, so a run that stopped half-way is made again.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
rm -f done

ff() { ffmpeg -nostdin -v error -y "$@"; }
x264=(-c:v libx264 -preset ultrafast -crf 45 -pix_fmt yuv420p)
aac=(-c:a aac -b:a 24k -ac 1)
# A picture of colour bars and a counter, and a tone, of the given size, rate and length.
bars() { echo "testsrc=size=$1:rate=$2:duration=$3"; }
tone() { echo "sine=frequency=440:sample_rate=48000:duration=$1"; }
# A plain colour: encodes in a moment, for long files whose picture is not looked at.
plain() { echo "color=c=0x3366aa:size=$1:rate=$2:duration=$3"; }

# Fit to be a reel: 9:16, 540x960, 30 fps, 20 s, H.264 and AAC in MP4.
ff -f lavfi -i "$(bars 540x960 30 20)" -f lavfi -i "$(tone 20)" "${x264[@]}" "${aac[@]}" \
  -shortest vertical_20s.mp4
# Landscape and 2:14 long.
ff -f lavfi -i "$(plain 320x180 24 134)" -f lavfi -i "$(tone 134)" "${x264[@]}" "${aac[@]}" \
  -shortest landscape_2m14s.mp4
# Too short, too long, too small (yet 9:16 within 1 %), too few frames a second.
ff -f lavfi -i "$(bars 540x960 30 2)" -f lavfi -i "$(tone 2)" "${x264[@]}" "${aac[@]}" \
  -shortest short_2s.mp4
ff -f lavfi -i "$(plain 540x960 24 95)" -f lavfi -i "$(tone 95)" "${x264[@]}" "${aac[@]}" \
  -shortest long_95s.mp4
ff -f lavfi -i "$(bars 480x854 30 6)" -f lavfi -i "$(tone 6)" "${x264[@]}" "${aac[@]}" \
  -shortest small_480x854.mp4
ff -f lavfi -i "$(bars 540x960 15 5)" -f lavfi -i "$(tone 5)" "${x264[@]}" "${aac[@]}" \
  -shortest low_fps.mp4
# Shorter than a second: its thumbnail is its first frame.
ff -f lavfi -i "$(bars 96x96 25 0.6)" "${x264[@]}" blip.mp4
# No sound at all.
ff -f lavfi -i "$(bars 540x960 30 5)" "${x264[@]}" silent_vertical.mp4
# The same picture and sound in other containers, and with MP3 sound.
ff -i vertical_20s.mp4 -c copy -f mov vertical.mov
ff -i vertical_20s.mp4 -c copy vertical.mkv
ff -i vertical_20s.mp4 -c:v copy -c:a libmp3lame -b:a 32k mp3_audio.mp4
# Stored landscape (320x180) and shown turned a quarter clockwise, as phones record.
ff -f lavfi -i "$(bars 320x180 24 2)" "${x264[@]}" stored_landscape.mp4
ff -i stored_landscape.mp4 -c copy -metadata:s:v:0 rotate=90 rotated.mp4
# Cut short: the first half, without the index that MP4 writes at its end; and with the index at
# the front (where it still describes the lost half).
head -c $(($(stat -c %s vertical_20s.mp4) / 2)) vertical_20s.mp4 >truncated.mp4
ff -i vertical_20s.mp4 -c copy -movflags +faststart faststart.mp4
head -c $(($(stat -c %s faststart.mp4) / 2)) faststart.mp4 >truncated_faststart.mp4
rm faststart.mp4
# Not videos at all: text, nothing, a picture.
printf 'This is a text file, not a video.\n' >text.mp4
: >empty.mp4
ff -f lavfi -i "$(bars 64x64 1 1)" -frames:v 1 -f image2 -c:v png picture.mp4

touch done
