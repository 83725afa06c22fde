#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a copy of the source tree.
#   scripts/deb.sh [output folder]      (default: build)
# The tree is copied (without build folders and version control) into
# OUTPUT/deb/picktune-VERSION, its debian/changelog written from NEWS.md,
# built there with dpkg-buildpackage, and the packages with the .changes and
# .buildinfo files that list them are moved into OUTPUT, together. Parallel
# with all processors unless DEB_BUILD_OPTIONS says otherwise.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/^project(picktune VERSION \([^ ]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
work="$out/deb"
tree="$work/picktune-$version"
rm -rf "$work"
mkdir -p "$tree"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./songs/DIRLIST.TXT \
  --exclude="./${out#"$source_dir"/}" -cf - . | tar -C "$tree" -xf -
bash "$source_dir/scripts/changelog.sh" "$source_dir/NEWS.md" >"$tree/debian/changelog"
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc 2>/dev/null || echo 2)}"
(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log" >&2
  echo "picktune: the package build failed (log: $work/build.log)" >&2
  exit 1
}
for file in "$work"/*.deb "$work"/*.ddeb "$work"/*.changes "$work"/*.buildinfo; do
  [ -e "$file" ] || continue
  mv "$file" "$out/"
  echo "$out/$(basename "$file")"
done
