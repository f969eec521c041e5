#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds, then starts the program or runs
# every test.
#   scripts/dev.sh start    build and start ParseMoxelUrl
#   scripts/dev.sh test     build and run all tests
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev ca-certificates
  fonts-noto-cjk
  xvfb xauth x11-utils imagemagick
  desktop-file-utils appstream binutils-mingw-w64-x86-64 dpkg-dev file
)

install_missing() {
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  cmake -S . -B build -G Ninja
  cmake --build build
}

case "${1:-}" in
  start)
    install_missing
    build
    exec build/src/ParseMoxelUrl
    ;;
  test)
    install_missing
    build
    ctest --test-dir build --output-on-failure
    ;;
  *)
    echo "usage: $0 start|test" >&2
    exit 2
    ;;
esac
