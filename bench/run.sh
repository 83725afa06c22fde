#!/usr/bin/env bash
# Builds and runs every benchmark; each prints figure, baseline and ratio.
# Fails when any benchmark misses its target, after running them all.
#   bench/run.sh [build folder]      (default: build)
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF >/dev/null
grep -qx 'PICKTUNE_BENCHMARKS:BOOL=ON' "$build/CMakeCache.txt" \
  || cmake -S . -B "$build" -DPICKTUNE_BENCHMARKS=ON >/dev/null || exit 1
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target render_bytes picktune_command \
  || exit 1

status=0
"$build/bench/render_bytes" || status=1
bash bench/dir_listing.sh "$build" || status=1
{ cmake --build "$build" --target picktune_play >/dev/null && bash bench/player_render.sh "$build"; } || status=1
# The real menu on a pseudo-terminal with 304 songs: a pass, key echo, memory.
if cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target picktune picktune_command menu_pass key_echo peak_memory >/dev/null; then
  for bench in menu_pass key_echo peak_memory; do "$build/bench/$bench" "$build" || status=1; done
else
  status=1
fi
exit $status
