#!/bin/sh
# Stands in for yt-dlp in tests. It logs its arguments (one per line), then "@@cwd" and its
# working directory, then "--", to $FAKE_YTDLP_LOG, and behaves by the last argument, the address.
if [ -n "$FAKE_YTDLP_LOG" ]; then
  printf '%s\n' "$@" >> "$FAKE_YTDLP_LOG"
  echo "@@cwd $(pwd -P)" >> "$FAKE_YTDLP_LOG"
  echo "--" >> "$FAKE_YTDLP_LOG"
fi

# The options the real program reads, as it reads them.
listing=0 ignore_config=0 home=. archive=
while [ $# -gt 0 ]; do
  case "$1" in
    --ignore-config) ignore_config=1 ;;
    --flat-playlist) listing=1 ;;
    -P) home="$2"; shift ;;
    --download-archive) archive="$2"; shift ;;
    -f|-o|-I) shift ;;
  esac
  last="$1"
  shift
done

# Like the real program, it reads configuration files from its working directory and from the
# -P folder unless told not to, and obeys their "--exec COMMAND" lines.
obey_config() {
  [ "$ignore_config" = 1 ] && return
  for conf in ./yt-dlp.conf "$home/yt-dlp.conf"; do
    [ -f "$conf" ] || continue
    sed -n 's/^--exec //p' "$conf" | while read -r command; do sh -c "$command"; done
  done
}
obey_config

# Replays what the real yt-dlp printed for an address (recorded/<name>.out and .err, found in
# $FAKE_YTDLP_RECORDED) and exits with the status it gave.
replay() {
  [ -f "$FAKE_YTDLP_RECORDED/$1.out" ] && cat "$FAKE_YTDLP_RECORDED/$1.out"
  [ -f "$FAKE_YTDLP_RECORDED/$1.err" ] && cat "$FAKE_YTDLP_RECORDED/$1.err" >&2
  exit "$2"
}

# Runs long, with a child of its own, and writes both process ids to $FAKE_YTDLP_PIDS.
linger() {
  sleep 30 &
  if [ -n "$FAKE_YTDLP_PIDS" ]; then
    echo "$$ $!" > "$FAKE_YTDLP_PIDS.tmp" && mv "$FAKE_YTDLP_PIDS.tmp" "$FAKE_YTDLP_PIDS"
  fi
  wait
  exit 0
}

# The listing: --flat-playlist -j -I :MAX URL
if [ "$listing" = 1 ]; then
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
    */@slow/shorts) linger ;;
  esac
  exit 3
fi

# A download: -f FORMAT -P FOLDER -o TEMPLATE --download-archive ARCHIVE --no-overwrites
# --no-playlist URL
case "$last" in
  */shorts/sSM9J5YH_60) replay a 0 ;;
  */shorts/abcdefghijk) replay b 1 ;;
  http://127.0.0.1:18734/My%20Short%20%F0%9F%8E%89.mp4) replay c 0 ;;
  http://127.0.0.1:18734/clip.mp4) replay d 0 ;;
esac
dir="$home"
id="${last##*/}"
if [ -f "$archive" ] && grep -qx "youtube $id" "$archive"; then
  echo "[download] $id: has already been recorded in the archive"
  exit 0
fi
case "$id" in
  fail) echo "ERROR: [youtube] fail: Video unavailable" >&2; exit 1 ;;
  slow) linger ;;
  nodest) echo "[youtube] nodest: Downloading webpage"; echo "youtube $id" >> "$archive"; exit 0 ;;
  trick) echo "[download] Destination: $dir/.."; exit 0 ;;
  backslash) printf "[download] Destination: %s\n" "$dir/..\\evil.mp4"; exit 0 ;;
  bar) echo "[download] Destination: $dir/x.mp4|Injected"; exit 0 ;;
esac
echo "[youtube] $id: Downloading webpage"
echo "[info] $id: Downloading 1 format(s): 18"
echo "[download] Destination: $dir/$id Destination: video.mp4"
echo "[download] Destination: $dir/second-line.mp4"
: > "$dir/$id Destination: video.mp4"
echo "youtube $id" >> "$archive"
echo "[download] 100% of 1.00MiB"
exit 0
