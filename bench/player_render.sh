#!/usr/bin/env bash
# The player against the fluidsynth command on the same songs and soundfont:
#  1. render speed: every demo song written to WAV by `play` with
#     PICKTUNE_AUDIO_FILE and by `fluidsynth -ni -F out.wav SF2 FILE`; the
#     medians of repeated runs summed over the songs; ratio = our seconds of
#     audio per second over fluidsynth's (target >= 1: we render at least as
#     fast);
#  2. time from start to the first audio block, writing a file and, where
#     pulseaudio is installed, playing in real time to a private server's
#     null sink (target < 150 ms each).
#   bench/player_render.sh [build folder]      (default: build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
player="$build/libexec/picktune/play"
soundfont=${PICKTUNE_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}
runs=${RUNS:-7}
[ -x "$player" ] || { echo "player_render: no player at $player (build first)" >&2; exit 1; }
command -v fluidsynth >/dev/null || { echo "player_render: the fluidsynth command is not installed" >&2; exit 1; }
player=$(cd "$(dirname "$player")" && pwd)/play
songs=$(pwd)/songs

work=$(mktemp -d "${TMPDIR:-/tmp}/picktune-bench-XXXXXX")
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Median wall time in microseconds of running "$@".
median_us() {
  local times=() start end
  for ((r = 0; r < runs; r++)); do
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 </dev/null
    end=${EPOCHREALTIME/./}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

ours=0
theirs=0
count=0
# The player ends a song with its sound, fluidsynth seconds later: the speed
# is compared per second of audio written.
ours_audio=0
theirs_audio=0
for song in "$songs"/*.mid "$songs"/*.MID; do
  [ -f "$song" ] || continue
  ours=$((ours + $(median_us env PICKTUNE_SOUNDFONT="$soundfont" PICKTUNE_AUDIO_FILE="$work/ours.wav" \
    "$player" "$song")))
  theirs=$((theirs + $(median_us fluidsynth -ni -F "$work/theirs.wav" "$soundfont" "$song")))
  ours_audio=$(awk -v a="$ours_audio" -v s="$(soxi -D "$work/ours.wav")" 'BEGIN { print a + s }')
  theirs_audio=$(awk -v a="$theirs_audio" -v s="$(soxi -D "$work/theirs.wav")" 'BEGIN { print a + s }')
  count=$((count + 1))
done
status=0
awk -v f="$ours" -v b="$theirs" -v fa="$ours_audio" -v ba="$theirs_audio" -v n="$count" 'BEGIN {
  ratio = (fa / f) / (ba / b)
  printf "player_render: %d demo songs to WAV (%.1f s of audio) in %.0f ms, baseline fluidsynth -F (%.1f s) %.0f ms, speed ratio per audio second %.2fx (target >= 1x) %s\n",
         n, fa, f / 1000, ba, b / 1000, ratio, (ratio >= 1 ? "ok" : "UNDER")
  exit (ratio >= 1 ? 0 : 1)
}' || status=1

# Median time in ms from the start of the player to its first audio block,
# which it reports when PICKTUNE_PLAYER_TIMING is set.
first_block_ms() {
  local times=() start line stamp
  for ((r = 0; r < runs; r++)); do
    start=${EPOCHREALTIME/./}
    line=$(export PICKTUNE_SOUNDFONT="$soundfont" PICKTUNE_PLAYER_TIMING=1
      "$@" 2>&1 >/dev/null </dev/null | grep 'first audio block at' || true)
    stamp=${line#first audio block at }
    stamp=${stamp% us}
    [ -n "$line" ] || { echo "player_render: no first audio block reported" >&2; return 1; }
    times+=($((stamp - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{ printf "%.1f", $1 / 1000 }'
}

report_first_block() {
  awk -v ms="$2" -v what="$1" 'BEGIN {
    printf "player_render: first audio block %s after %.1f ms (target < 150 ms) %s\n",
           what, ms, (ms < 150 ? "ok" : "OVER")
    exit (ms < 150 ? 0 : 1)
  }'
}

short="$songs/TWINKLE.MID"
if ms=$(first_block_ms env PICKTUNE_AUDIO_FILE="$work/first.wav" "$player" "$short"); then
  report_first_block "writing a WAV" "$ms" || status=1
else
  status=1
fi

if command -v pulseaudio >/dev/null; then
  mkdir -p "$work/run" "$work/home"
  XDG_RUNTIME_DIR="$work/run" HOME="$work/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --system=false --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/run/native" \
    -L "module-null-sink sink_name=picktune_bench" >"$work/server.log" 2>&1 &
  server=$!
  for ((i = 0; i < 200; i++)); do [ -S "$work/run/native" ] && break; sleep 0.05; done
  # Stopped by SIGTERM after half a second: only the start matters.
  play_briefly() {
    env PULSE_SERVER="unix:$work/run/native" XDG_RUNTIME_DIR="$work/run" HOME="$work/home" "$@" &
    local pid=$!
    sleep 0.5
    kill "$pid" 2>/dev/null
    wait "$pid"
  }
  if ms=$(first_block_ms play_briefly "$player" "$short"); then
    report_first_block "playing in real time" "$ms" || status=1
  else
    status=1
  fi
else
  echo "player_render: pulseaudio is not installed; real-time start not measured"
fi
exit $status
