#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The player's start in real time: from its start to its first audio block
# played to a private pulseaudio server's null sink, as the player reports
# it with PICKTUNE_PLAYER_TIMING set; prints the table's row (no baseline:
# the fluidsynth program does not report its first block; target < 150 ms
# judged on the median). Without pulseaudio the row says so.
#   bench/player_realtime.sh [build folder]      (default: build; PLAYER_RUNS runs, 5)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
player="$build/libexec/picktune/play"
soundfont=${PICKTUNE_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}
runs=${PLAYER_RUNS:-5}
target=150
figure="player start to first block, playing in real time"
[ -x "$player" ] || { echo "player_realtime: no player at $player (build first)" >&2; exit 1; }
if ! command -v pulseaudio >/dev/null; then
  printf 'row\t%s\tnot measured: pulseaudio is not installed\t-\t-\t-\t-\t< %s ms\t-\n' "$figure" "$target"
  exit 0
fi
player=$(cd "$(dirname "$player")" && pwd)/play
short=$(pwd)/songs/TWINKLE.MID

work=$(mktemp -d "${TMPDIR:-/tmp}/picktune-bench-XXXXXX")
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/run" "$work/home"
XDG_RUNTIME_DIR="$work/run" HOME="$work/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --system=false --use-pid-file=no --disable-shm=yes \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/run/native" \
  -L "module-null-sink sink_name=picktune_bench" >"$work/server.log" 2>&1 &
server=$!
for ((i = 0; i < 200; i++)); do [ -S "$work/run/native" ] && break; sleep 0.05; done

# Plays for half a second and is stopped by SIGTERM: only the start matters.
play_briefly() {
  env PULSE_SERVER="unix:$work/run/native" XDG_RUNTIME_DIR="$work/run" HOME="$work/home" \
    PICKTUNE_SOUNDFONT="$soundfont" PICKTUNE_PLAYER_TIMING=1 "$player" "$short" &
  local pid=$!
  sleep 0.5
  kill "$pid" 2>/dev/null
  wait "$pid"
}

times=()
for ((r = -1; r < runs; r++)); do # the first warms the caches
  start=${EPOCHREALTIME/./}
  line=$(play_briefly 2>&1 >/dev/null </dev/null | grep 'first audio block at' || true)
  [ -n "$line" ] || { echo "player_realtime: no first audio block reported" >&2; exit 1; }
  stamp=${line#first audio block at }
  stamp=${stamp% us}
  [ "$r" -ge 0 ] && times+=($((stamp - start)))
done
printf '%s\n' "${times[@]}" | sort -n | awk -v figure="$figure" -v target="$target" '
  { t[++k] = $1 / 1000 }
  END {
    mid = k % 2 ? t[(k + 1) / 2] : (t[k / 2] + t[k / 2 + 1]) / 2
    printf "row\t%s\t%.1f ms\t-\t%.1f ms\t%.1f ms\t%.1f ms\t< %d ms\t%s\n",
           figure, mid, t[1], mid, t[k], target, (mid < target ? "yes" : "NO")
    exit (mid < target ? 0 : 1)
  }'
