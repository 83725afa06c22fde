#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Brings in the corpus of real MIDI files for the corpus test: the music of
# two games, as Debian ships it, unpacked into DEST (in the build tree).
# When the package archive cannot be reached the corpus is skipped: a line
# says so, DEST/skipped holds it for the test, and the script succeeds.
#   fetch_corpus.sh DEST
set -u
dest=$1
packages=(openttd-openmsx planetblupi-music-midi)
[ -f "$dest/complete" ] && exit 0
mkdir -p "$dest"
rm -f "$dest/skipped"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt-get downloads as its own user where it can
if ! (cd "$work" && timeout 120 apt-get download "${packages[@]}" >"$work/log" 2>&1); then
  reason=$(grep -E '^(E|Err):' "$work/log" | head -1)
  echo "the corpus of real MIDI files is skipped: ${packages[*]} cannot be downloaded (${reason:-no answer})" |
    tee "$dest/skipped"
  exit 0
fi
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$dest/unpacked" || { echo "cannot unpack $deb" | tee "$dest/skipped"; exit 0; }
done
touch "$dest/complete"
