#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the Debian packages that picktune needs are installed.
#   scripts/deps.sh run    packages to build and run the menu and the player
#   scripts/deps.sh deb    packages to build the Debian package (its Build-Depends)
#   scripts/deps.sh test   the run packages, plus what the tests and benchmarks use
# As root the missing packages are installed with apt-get; otherwise the one
# command to run is printed and the script fails, so make stops.
set -eu
run_packages=(
  build-essential cmake ninja-build pkg-config
  libncurses-dev libvterm-dev
  libfluidsynth-dev libasound2-dev libsndfile1-dev libjack-jackd2-dev timgm6mb-soundfont
)
deb_packages=(
  build-essential dpkg-dev debhelper fakeroot cmake pkgconf
  libasound2-dev libfluidsynth-dev libglib2.0-dev libncurses-dev libsndfile1-dev libvterm-dev
)
test_packages=(
  googletest libgtest-dev libgmock-dev
  fluidsynth pulseaudio pulseaudio-utils sox
  jackd2 alsa-utils
  clang libclang-rt-14-dev clang-format
  locales
  debhelper dpkg-dev fakeroot lintian
  ncurses-term tmux
)
case "${1:-run}" in
  deb) wanted=("${deb_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) wanted=("${run_packages[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "picktune: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null \
    || { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
  exit 0
fi
echo "picktune needs these packages; install them with:" >&2
echo "  sudo apt-get install ${missing[*]}" >&2
exit 1
