#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
#
#   scripts/install-deps.sh [GROUP...]
#
# Without a group: what building and every test need. The benchmark
# (bench/run.sh) adds its own group.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-serialport-dev
  googletest libgtest-dev
  clang libclang-rt-dev clang-format
  xvfb xauth fonts-dejavu-core fonts-liberation
  dpkg-dev file desktop-file-utils appstream shared-mime-info man-db groff-base lintian
  direwolf socat
  libsqlite3-dev sqlite3 libpq-dev postgresql libssl-dev
  libcurl4-openssl-dev libcpp-httplib-dev curl
)
for group in "$@"; do
  case "$group" in
    bench) packages+=(time hyperfine) ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
