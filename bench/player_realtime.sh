#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The player's start in real time: from its start to its first audio block
# played to a private pulseaudio server's null sink, as the player reports
# it with PICKTUNE_PLAYER_TIMING set; prints the table's row (no baseline:
# the fluidsynth program does not report its first block; target < 150 ms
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
target=150
figure="player start to first block, playing in real time"
cpu_figure="player processor time to the first block vs its wall time"
cpu_target=1.2
[ -x "$player" ] || { echo "player_realtime: no player at $player (build first)" >&2; exit 1; }
if ! command -v pulseaudio >/dev/null; then
  printf 'row\t%s\tnot measured: pulseaudio is not installed\t-\t-\t-\t-\t< %s ms\t-\n' "$figure" "$target"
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
cpu=()
for ((r = -1; r < runs; r++)); do # the first warms the caches
  start=${EPOCHREALTIME/./}
  line=$(play_briefly 2>&1 >/dev/null </dev/null | grep 'first audio block at' || true)
  [ -n "$line" ] || { echo "player_realtime: no first audio block reported" >&2; exit 1; }
  stamp=${line#first audio block at }
  used=${stamp#*processor time }
  stamp=${stamp%% us*}
  used=${used% us}
  [ "$r" -ge 0 ] && times+=($((stamp - start))) && cpu+=("$used $((stamp - start))")
done
status=0
printf '%s\n' "${times[@]}" | sort -n | awk -v figure="$figure" -v target="$target" '
  { t[++k] = $1 / 1000 }
  END {
    mid = k % 2 ? t[(k + 1) / 2] : (t[k / 2] + t[k / 2 + 1]) / 2
    printf "row\t%s\t%.1f ms\t-\t%.1f ms\t%.1f ms\t%.1f ms\t< %d ms\t%s\n",
           figure, mid, t[1], mid, t[k], target, (mid < target ? "yes" : "NO")
    exit (mid < target ? 0 : 1)
  }' || status=1
# Each run's processor time over its wall time; the medians of both shown.
printf '%s\n' "${cpu[@]}" | awk -v figure="$cpu_figure" -v target="$cpu_target" '
  function median(a, n,   i, j, x) {
    for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { k++; used[k] = $1 / 1000; wall[k] = $2 / 1000; ratio[k] = $1 / $2 }
  END {
    r = median(ratio, k)
    printf "row\t%s\t%.1f ms\t%.1f ms\t%.2fx\t%.2fx\t%.2fx\t<= %.1fx\t%s\n",
           figure, median(used, k), median(wall, k), ratio[1], r, ratio[k], target, (r <= target ? "yes" : "NO")
    exit (r <= target ? 0 : 1)
  }' || status=1
exit $status
