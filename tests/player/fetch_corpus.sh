#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Brings in the corpus of real MIDI files for the corpus tests: the MIDI
# files that Debian packages ship (games' music, documentation examples,
# tutorials), each package's files unpacked into DEST/unpacked/PACKAGE
# (in the build tree). Only the MIDI files are taken out of each package,
# and compressed ones are uncompressed; nothing is installed. A package
# brought in once is not fetched again.
#   fetch_corpus.sh DEST          the packages of the handful `make test` plays
#   fetch_corpus.sh DEST all      every package of the corpus (`make corpus`)
# When the package archive cannot be reached the corpus is skipped: a line
# says so, DEST/skipped holds it for the tests, and the script succeeds.
set -u
dest=$1
handful=(openttd-openmsx planetblupi-music-midi playmidi pianobooster solfege ardour-data
  kobodeluxe-data liquidwar-data chuck-data)
rest=(faust-common fretsonfire-songs-sectoid pinball-table-hurd-data yoshimi-data python3-pyo
  nyquist pangzero sfront pd-mrpeach octave-audio freewheeling mma)
packages=("${handful[@]}")
[ "${2:-}" = all ] && packages+=("${rest[@]}")

missing=()
for p in "${packages[@]}"; do
  [ -f "$dest/unpacked/$p/.complete" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
mkdir -p "$dest/unpacked"
rm -f "$dest/skipped"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt-get downloads as its own user where it can
if ! (cd "$work" && timeout 300 apt-get download "${missing[@]}" >"$work/log" 2>&1); then
  reason=$(grep -E '^(E|Err):' "$work/log" | head -1)
  echo "the corpus of real MIDI files is skipped: ${missing[*]} cannot be downloaded (${reason:-no answer})" |
    tee "$dest/skipped"
  exit 0
fi
for p in "${missing[@]}"; do
  deb=$(ls "$work/${p}_"*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "no package file for $p" | tee "$dest/skipped"; exit 0; }
  rm -rf "${dest:?}/unpacked/$p"
  mkdir -p "$dest/unpacked/$p"
  names="$work/$p.names"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -iE '\.(mid|midi|kar|rmi|mid\.gz)$' >"$names"
  if [ ! -s "$names" ] ||
    ! dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$dest/unpacked/$p" -T "$names"; then
    echo "cannot take the MIDI files out of $p" | tee "$dest/skipped"
    exit 0
  fi
  find "$dest/unpacked/$p" -type f -iname '*.mid.gz' -exec gunzip -f {} +
  touch "$dest/unpacked/$p/.complete"
done
