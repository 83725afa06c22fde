#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build folder, replays the kept
# regression cases of every target, then fuzzes every target for a bounded
# time, all targets side by side. Fails when any target finds a fault.
#
#   scripts/fuzz.sh [target ...]       default: every target
#
# Settings (environment):
#   FUZZ_SECONDS   time each target fuzzes (default 20)
#   FUZZ_BUILD     build folder (default build-fuzz)
#   FUZZ_JOBS      parallel compile jobs (default: the number of processors)
#
# A fault leaves its input in $FUZZ_BUILD/artifacts/<target>/. Once it is
# fixed, keep the input as fuzz/regressions/<target>/<short-name>: the
# ordinary test build replays those cases too.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
# Absolute, as a target may change its working folder while it runs.
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
flags="-O1 -g -fno-omit-frame-pointer $sanitizers"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DBUILD_TESTING=OFF -DPICKTUNE_FUZZ=ON >/dev/null
fi
# The targets and their seed folders are named once, in fuzz/CMakeLists.txt,
# which lists them in targets.txt and <target>.seeds at every configure (so
# configured again here: a new target has a rule to build it).
cmake -S . -B "$build" >/dev/null
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets <"$build/fuzz/targets.txt"; fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Seeds for each target: the folders fuzz/CMakeLists.txt names for it (its
# committed seed inputs, and more where it says so), those that exist.
seed_folders() {
  local folder
  while IFS= read -r folder; do
    [ -d "$folder" ] && echo "$folder"
  done <"$build/fuzz/$1.seeds"
  return 0
}

failed=()
pids=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  cases="fuzz/regressions/$target"
  if [ -d "$cases" ] && [ -n "$(ls -A "$cases")" ]; then
    if ! "$binary" -runs=0 "$cases"/* >"$build/$target.replay.log" 2>&1; then
      echo "$target: a kept regression case fails again (see $build/$target.replay.log)" >&2
      failed+=("$target")
      continue
    fi
  fi
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  dictionary=()
  [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
  # The listing reader also needs inputs past the longest text (32767 bytes).
  max_len=4096
  [ "$target" = listing_reader_fuzz ] && max_len=40000
  # shellcheck disable=SC2046
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$artifacts" "${dictionary[@]}" \
    "$corpus" $(seed_folders "$target") >"$build/$target.log" 2>&1 &
  pids+=("$!:$target")
done

for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  target=${entry#*:}
  if wait "$pid"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log")
    cover=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/$target.log" | tail -1)
    echo "$target: ok, ${runs:-?} runs in ${seconds}s, ${cover:-cov: ?}"
  else
    echo "$target: FAULT FOUND; the end of its log ($build/$target.log):" >&2
    tail -n 40 "$build/$target.log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
