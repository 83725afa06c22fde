#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The player's start in real time: from its start to its first audio block
# played to a private pulseaudio server's null sink, timed by
# bench/player_first_block (the spawn to the moment the player reports with
# PICKTUNE_PLAYER_TIMING set); prints the table's row (no baseline: the
# fluidsynth program does not report its first block; target <= 50 ms
# judged on the median). A second row sets the processor time the player
# (all its threads) has used by its first block against that wall time: a
# thread that spins while it waits shows there (target <= 1.2x on the
# median ratio). Without pulseaudio the rows say so.
#   bench/player_realtime.sh [build folder]      (default: build; PLAYER_RUNS runs, 5)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
player="$build/libexec/picktune/play"
soundfont=${PICKTUNE_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}
runs=${PLAYER_RUNS:-5}
target=50
figure="player start to first block, playing in real time"
cpu_figure="player processor time to the first block vs its wall time"
cpu_target=1.2
[ -x "$player" ] || { echo "player_realtime: no player at $player (build first)" >&2; exit 1; }
if ! command -v pulseaudio >/dev/null; then
  printf 'row\t%s\tnot measured: pulseaudio is not installed\t-\t-\t-\t-\t<= %s ms\t-\n' "$figure" "$target"
  printf 'row\t%s\tnot measured: pulseaudio is not installed\t-\t-\t-\t-\t<= %sx\t-\n' "$cpu_figure" "$cpu_target"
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

export PULSE_SERVER="unix:$work/run/native" XDG_RUNTIME_DIR="$work/run" HOME="$work/home" \
  PICKTUNE_SOUNDFONT="$soundfont" PICKTUNE_PLAYER_TIMING=1
"$build/bench/player_first_block" "$player" "$short" "$runs"
