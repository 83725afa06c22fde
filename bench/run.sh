#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every benchmark and prints one table: figure, program,
# baseline, ratio min/median/max, target, met; and the machine's load at
# the start and at the end (timed figures taken on a busy machine are
# noisy). Each benchmark prints its rows ("row" and tab-separated fields)
# and notes; the notes are shown as they come, the table at the end. Fails
# when any benchmark misses its target or fails, after running them all.
#   bench/run.sh [build folder]      (default: build)
# RUNS (61) sets the runs of the menu's timings, PLAYER_RUNS (7) the
# player's, DIR_RUNS (9) the listing's.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF >/dev/null
grep -qx 'PICKTUNE_BENCHMARKS:BOOL=ON' "$build/CMakeCache.txt" \
  || cmake -S . -B "$build" -DPICKTUNE_BENCHMARKS=ON >/dev/null || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" -j "$jobs" --target picktune picktune_command picktune_play bench_noop \
  bench_raw_echo bench_min_lister bench_ncurses_screen \
  menu_pass paint_bytes player_speed key_echo peak_memory player_first_block || exit 1
command -v fluidsynth >/dev/null || { echo "run.sh: the fluidsynth program is not installed" >&2; exit 1; }

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
status=0
# Runs one benchmark: its rows to the table, its notes and errors shown.
bench() {
  local out
  out=$("$@") || status=1
  printf '%s\n' "$out" | grep $'^row\t' >>"$rows"
  printf '%s\n' "$out" | grep -v $'^row\t' | grep -v '^$' || true
}
bench "$build/bench/menu_pass" "$build"
bench "$build/bench/paint_bytes" "$build"
bench bash bench/dir_listing.sh "$build"
bench "$build/bench/player_speed" "$build" "${PICKTUNE_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}"
bench bash bench/player_realtime.sh "$build"
bench "$build/bench/key_echo" "$build"
bench "$build/bench/peak_memory" "$build"
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

echo
{
  printf 'figure\tprogram\tbaseline\tratio min\tmedian\tmax\ttarget\tmet\n'
  cut -f2- "$rows"
} | column -t -s $'\t'
echo
echo "load average (1, 5, 15 min) at the start: $load_start; at the end: $load_end; $(nproc) processors"
echo "timed rows alternate program and baseline run by run; met is judged on the median"
exit $status
