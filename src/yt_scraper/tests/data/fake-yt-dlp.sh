#!/bin/sh
# Stands in for yt-dlp in tests. It logs its arguments (one per line, then "--") to
# $FAKE_YTDLP_LOG and behaves by the last argument, the address.
if [ -n "$FAKE_YTDLP_LOG" ]; then
  printf '%s\n' "$@" >> "$FAKE_YTDLP_LOG"
  echo "--" >> "$FAKE_YTDLP_LOG"
fi
for last; do :; done

# Replays what the real yt-dlp printed for an address (recorded/<name>.out and .err, found in
# $FAKE_YTDLP_RECORDED) and exits with the status it gave.
replay() {
  [ -f "$FAKE_YTDLP_RECORDED/$1.out" ] && cat "$FAKE_YTDLP_RECORDED/$1.out"
  [ -f "$FAKE_YTDLP_RECORDED/$1.err" ] && cat "$FAKE_YTDLP_RECORDED/$1.err" >&2
  exit "$2"
}

# The listing: --flat-playlist -j -I :MAX URL
if [ "$1" = "--flat-playlist" ]; then
  case "$last" in
    */@NotJustBikes/shorts) replay list 1 ;;
    */@good/shorts)
      echo '{"id": "a1", "title": "  First short  ", "url": "https://www.youtube.com/shorts/a1"}'
      echo 'WARNING: [youtube] this line is not JSON'
      echo ''
      echo '{"id": "b2", "title": "   "}'
      echo '["an", "array"]'
      echo '{"id": "c3", "title": "Third", "url": ""}'
      exit 0 ;;
    */@partial/shorts)
      echo '{"id": "p1", "title": "Partial"}'
      echo 'ERROR: interrupted' >&2
      exit 1 ;;
    */@broken/shorts)
      printf '\n  ERROR: [youtube:tab] @broken: This channel does not exist. %s\n' \
        'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt' >&2
      exit 2 ;;
    */@errors/shorts)
      printf 'ERROR: first\nWARNING: retrying\n  ERROR: second  \nWARNING: after it\n' >&2
      exit 1 ;;
    */@warned/shorts)
      printf 'WARNING: only warned\nand a second line\n' >&2
      exit 1 ;;
    *@silent/shorts)
      echo '   '
      exit 1 ;;
    */@slow/shorts)
      exec sleep 10 ;;
  esac
  exit 3
fi

# A download: -f FORMAT -o TEMPLATE --download-archive ARCHIVE --no-overwrites --no-playlist URL
case "$last" in
  */shorts/sSM9J5YH_60) replay a 0 ;;
  */shorts/abcdefghijk) replay b 1 ;;
  http://127.0.0.1:18734/My%20Short%20%F0%9F%8E%89.mp4) replay c 0 ;;
  http://127.0.0.1:18734/clip.mp4) replay d 0 ;;
esac
dir=$(dirname "$4")
archive="$6"
id="${last##*/}"
if [ -f "$archive" ] && grep -qx "youtube $id" "$archive"; then
  echo "[download] $id: has already been recorded in the archive"
  exit 0
fi
case "$id" in
  fail) echo "ERROR: [youtube] fail: Video unavailable" >&2; exit 1 ;;
  slow) exec sleep 10 ;;
  nodest) echo "[youtube] nodest: Downloading webpage"; echo "youtube $id" >> "$archive"; exit 0 ;;
  trick) echo "[download] Destination: $dir/.."; exit 0 ;;
  backslash) printf "[download] Destination: %s\n" "$dir/..\\evil.mp4"; exit 0 ;;
esac
echo "[youtube] $id: Downloading webpage"
echo "[info] $id: Downloading 1 format(s): 18"
echo "[download] Destination: $dir/$id Destination: video.mp4"
echo "[download] Destination: $dir/second-line.mp4"
: > "$dir/$id Destination: video.mp4"
echo "youtube $id" >> "$archive"
echo "[download] 100% of 1.00MiB"
exit 0
