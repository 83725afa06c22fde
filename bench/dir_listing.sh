#!/usr/bin/env bash
# DIR *.MID/O:N>DIRLIST.TXT on a folder of 10,000 songs, against `ls -l`
# writing the same folder's names to a file. Prints the medians of repeated
# runs as figure, baseline and ratio; the target is a ratio of at most 1.
#   bench/dir_listing.sh [build folder]      (default: build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
interpreter="$build/libexec/picktune/command"
songs=10000
runs=${RUNS:-15}
[ -x "$interpreter" ] || { echo "dir_listing: no interpreter at $interpreter (build first)" >&2; exit 1; }
interpreter=$(cd "$(dirname "$interpreter")" && pwd)/command

folder=$(mktemp -d "${TMPDIR:-/tmp}/picktune-bench-XXXXXX")
trap 'rm -rf "$folder"' EXIT
# Half the songs have names that are already 8.3, half need aliases.
(
  cd "$folder"
  for ((i = 0; i < songs; i += 2)); do
    printf 'S%05d.MID\0Song number %05d, take two.mid\0' "$i" "$((i + 1))"
  done | xargs -0 touch
)

run_dir() { "$interpreter" /C 'DIR *.MID/O:N>DIRLIST.TXT'; }
run_ls() { ls -l >LSLIST.TXT; }

# Median wall time in microseconds of running function $1 in the song folder.
median_us() {
  local times=() start end
  cd "$folder"
  for ((r = 0; r < runs; r++)); do
    start=${EPOCHREALTIME/./}
    "$1"
    end=${EPOCHREALTIME/./}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

figure=$(median_us run_dir)
lines=$(wc -l <"$folder/DIRLIST.TXT")
[ "$lines" -eq $((songs + 7)) ] || { echo "dir_listing: listing has $lines lines" >&2; exit 1; }
rm -f "$folder/DIRLIST.TXT"
baseline=$(median_us run_ls)

awk -v f="$figure" -v b="$baseline" -v n="$songs" 'BEGIN {
  ratio = f / b
  printf "dir_listing: DIR of %d songs %.1f ms, baseline ls -l %.1f ms, ratio %.2fx (target <= 1x) %s\n",
         n, f / 1000, b / 1000, ratio, (ratio <= 1 ? "ok" : "OVER")
}'
