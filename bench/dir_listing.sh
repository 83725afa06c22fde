#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# DIR *.MID/O:N>DIRLIST.TXT on a folder of 100,000 songs with names and dates
# such as a collection has (artists and titles, track numbers, long and
# lower-case names, 8.3 names, dates spread over twenty years), against
# `ls -l` writing the same folder's listing to a file, and against the least
# listing (bench/min_lister.c: readdir, one fstatat a file, a line a file in
# DIR's layout), all in the C.UTF-8 locale. The three take turns run by run;
# prints the table's rows: medians and the min/median/max of the per-run
# ratios (targets <= 0.6x ls -l, <= 1.05x the least listing), and, since DIR
# looks a large folder's files up on several threads, the processor time of
# DIR and of the least listing beside each other.
#   bench/dir_listing.sh [build folder]      (default: build; DIR_RUNS runs, 9)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
interpreter="$build/libexec/picktune/command"
songs=${DIR_SONGS:-100000}
runs=${DIR_RUNS:-9}
target=0.6
lister_target=1.05
lister="$build/bench/bench_min_lister"
[ -x "$interpreter" ] || { echo "dir_listing: no interpreter at $interpreter (build first)" >&2; exit 1; }
[ -x "$lister" ] || { echo "dir_listing: no least listing at $lister (build first)" >&2; exit 1; }
interpreter=$(cd "$(dirname "$interpreter")" && pwd)/command
lister=$(cd "$(dirname "$lister")" && pwd)/bench_min_lister
export LC_ALL=C.UTF-8

folder=$(mktemp -d "${TMPDIR:-/tmp}/picktune-bench-XXXXXX")
times_file=$(mktemp)
trap 'rm -rf "$folder" "$times_file"' EXIT
# One line per song: its date (for touch -d) and its name, made up from word
# lists with a fixed seed, on 365 dates over twenty years; touch then dates
# the songs a date at a time.
awk -v n="$songs" 'BEGIN {
  srand(15)
  split("beatles queen abba bach mozart chopin elvis madonna nirvana oasis radiohead u2 " \
        "coldplay adele eagles toto journey kansas boston styx genesis yes rush heart " \
        "blondie prince sting bowie cher enya vivaldi handel haydn liszt grieg ravel", artist)
  split("love night dream heart rain summer fire blue moon song dance river road " \
        "home light star time sky way girl boy world wind little heaven sweet crazy " \
        "wonderful yesterday tomorrow forever again goodbye hello dancing waltz sonata " \
        "prelude fugue march nocturne etude rhapsody symphony concerto minuet", word)
  na = length(artist); nw = length(word)
  for (i = 0; i < n; ++i) {
    kind = int(rand() * 6)
    title = word[1 + int(rand() * nw)]
    for (w = int(rand() * 4); w > 0; --w) title = title " " word[1 + int(rand() * nw)]
    a = artist[1 + int(rand() * na)]
    if (kind == 0) name = toupper(substr(title, 1, 6)) sprintf("%02d", int(rand() * 100)) ".MID"
    else if (kind == 1) name = a " - " title ".mid"
    else if (kind == 2) name = sprintf("%02d ", 1 + int(rand() * 20)) title ".mid"
    else if (kind == 3) { gsub(/ /, "_", title); name = a "_" title ".MID" }
    else if (kind == 4) name = toupper(substr(a, 1, 1)) substr(a, 2) " - " title " (live).mid"
    else name = title ".mid"
    base = name; k = 1
    while (name in seen) { name = base; sub(/\.[Mm][Ii][Dd]$/, "", name); name = name " " ++k ".mid" }
    seen[name] = 1
    day = int(rand() * 365) * 20
    printf "%d\t%s\n", day, name
  }
}' | sort -n -k1,1 >"$folder/.names"
(
  cd "$folder"
  awk -F'\t' '
    NR == 1 || $1 != day { if (NR > 1) printf "\n"; day = $1; printf "%s", day }
    { printf "\t%s", $2 }
    END { printf "\n" }' .names | while IFS=$'\t' read -r day names; do
    IFS=$'\t' read -r -a list <<<"$names"
    touch -d "2004-01-01 +$day days 13:$((day % 60)):00" -- "${list[@]}"
  done
  rm .names
)

run_dir() { "$interpreter" /C 'DIR *.MID/O:N>DIRLIST.TXT'; }
run_ls() { ls -l >LSLIST.TXT; }
run_lister() { "$lister" LEAST.TXT; }
# Wall time in microseconds of function $1 in the song folder, and after it
# the processor time (user and system) in microseconds of what it ran: the
# function runs in a subshell of its own, so the children's times that
# `times` gives are that run's alone.
time_us() {
  local start end
  start=${EPOCHREALTIME/./}
  "$1"
  end=${EPOCHREALTIME/./}
  local -a cpu
  # (Written to a file: a pipe would run `times` in a subshell of its own.)
  times >"$times_file"
  { read -r _ && read -r -a cpu; } <"$times_file"
  echo "$((end - start)) $(to_us "${cpu[0]}") $(to_us "${cpu[1]}")"
}
# "0m0.123s" as microseconds.
to_us() {
  local text=${1%s} minutes seconds
  minutes=${text%%m*}
  seconds=${text#*m}
  awk -v m="$minutes" -v s="$seconds" 'BEGIN { printf "%.0f", (m * 60 + s) * 1000000 }'
}

cd "$folder"
dir_times=()
ls_times=()
lister_times=()
dir_cpu=()
lister_cpu=()
for ((r = -1; r < runs; r++)); do # the first of each warms the caches
  read -r d d_user d_system <<<"$(time_us run_dir)"
  lines=$(wc -l <DIRLIST.TXT)
  [ "$lines" -eq $((songs + 7)) ] || { echo "dir_listing: listing has $lines lines" >&2; exit 1; }
  dir_bytes=$(stat -c %s DIRLIST.TXT)
  rm -f DIRLIST.TXT
  read -r l _ <<<"$(time_us run_ls)"
  rm -f LSLIST.TXT
  read -r m m_user m_system <<<"$(time_us run_lister)"
  lister_bytes=$(stat -c %s LEAST.TXT)
  rm -f LEAST.TXT
  [ "$r" -lt 0 ] && continue
  dir_times+=("$d")
  ls_times+=("$l")
  lister_times+=("$m")
  dir_cpu+=("$((d_user + d_system))")
  lister_cpu+=("$((m_user + m_system))")
done
echo "dir_listing: DIR writes $dir_bytes bytes, the least listing $lister_bytes bytes"
# The median of the numbers given, as the rows take it (the mean of the two
# middle ones for an even count).
median_of() {
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 }
    END { print NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
# What the threads cost the machine: the processor time of both.
awk -v d="$(median_of "${dir_cpu[@]}")" -v m="$(median_of "${lister_cpu[@]}")" 'BEGIN {
  printf "dir_listing: processor time (user and system), medians: DIR %.0f ms, the least listing %.0f ms (%.2fx)\n", d / 1000, m / 1000, d / m }'

# Prints the row of DIR against the baseline's times (the arguments), the
# baseline named $name, the target $target.
row() {
  paste <(printf '%s\n' "${dir_times[@]}") <(printf '%s\n' "$@") | awk -v n="$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$songs")" -v target="$target" -v name="$name" '
  function median(a, k,   s, i, j, t) {
    for (i = 1; i <= k; ++i) s[i] = a[i]
    for (i = 2; i <= k; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
    return k % 2 ? s[(k + 1) / 2] : (s[k / 2] + s[k / 2 + 1]) / 2
  }
  { ++k; d[k] = $1; l[k] = $2; r[k] = $1 / $2
    if (k == 1 || r[k] < lo) lo = r[k]
    if (k == 1 || r[k] > hi) hi = r[k] }
  END {
    mid = median(r, k)
    printf "row\tDIR of %s songs (realistic names, dates) vs %s\t%.0f ms\t%.0f ms\t%.2fx\t%.2fx\t%.2fx\t<= %.2fx\t%s\n",
           n, name, median(d, k) / 1000, median(l, k) / 1000, lo, mid, hi, target, (mid <= target ? "yes" : "NO")
    exit (mid <= target ? 0 : 1)
  }'
}
status=0
name='ls -l' target=$target row "${ls_times[@]}" || status=1
name='the least listing (readdir, one fstatat a file)' target=$lister_target row "${lister_times[@]}" || status=1
exit $status
