#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds, then starts the program or runs
# every test.
#   scripts/dev.sh start    build and start ParseMoxelUrl
#   scripts/dev.sh test     build and run all tests; build the program with a
#                           multi-config generator; run the tests again built
#                           with AddressSanitizer, UndefinedBehaviorSanitizer
#                           and LeakSanitizer; then each fuzz target for a
#                           while (FUZZ_SECONDS, default 30)
#   scripts/dev.sh windows  cross-build for 64-bit Windows (Qt, OpenSSL and
#                           libcurl once, into a cache) and check the result
#                           under Wine; see scripts/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland weston wayland-utils wl-clipboard xdotool
  dbus at-spi2-core python3-pyatspi
  libcurl4-openssl-dev libcurl3-gnutls nlohmann-json3-dev libssl-dev ca-certificates
  fonts-noto-cjk
  xvfb xauth x11-utils x11-xserver-utils imagemagick libxcb-xfixes0-dev
  libxcb-damage0-dev libxcb-xtest0-dev libxcb-res0-dev
  desktop-file-utils appstream binutils-mingw-w64-x86-64 dpkg-dev file lintian man-db
  clang libclang-rt-14-dev
)

# What the Windows build needs besides: MinGW-w64, Wine, the tools that fetch
# and build Debian's source packages, and those that make, sign and check
# its installer and zip.
windows_packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 perl dpkg-dev patch ccache
  wixl osslsigncode zip unzip uuid-runtime binutils openssl
)

install_missing() {
  local missing=()
  local package
  for package in "$@"; do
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
  cmake --build build "$@"
}

# The whole suite once more under the sanitizers; any report fails it. The
# package test is left out: it checks the packaging files, not the code.
test_with_sanitizers() {
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARSEMOXELURL_SANITIZE=ON
  cmake --build build-sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -E '^packaging$'
}

# The program once more with a multi-config generator, which lays out its
# generated files differently: the build must not depend on where they are.
build_multi_config() {
  cmake -S . -B build-multi -G "Ninja Multi-Config" -DPARSEMOXELURL_TESTS=OFF
  cmake --build build-multi --config Release --target ParseMoxelUrl
  echo "multi-config build: 1 passed, 0 failed"
}

# Each libFuzzer target from its seed corpus; a crash fails the run.
fuzz_for_a_while() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPARSEMOXELURL_FUZZ=ON
  cmake --build build-fuzz --target fuzz_reply fuzz_request_target
  local targets=(reply request_target) found log
  for target in "${targets[@]}"; do
    found=$(mktemp -d)
    log=$(mktemp)
    if ! build-fuzz/fuzz/fuzz_$target -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 \
         "$found" "fuzz/corpus/$target" > "$log" 2>&1; then
      cat "$log"
      echo "fuzz_$target found a crash; its input is in $found"
      exit 1
    fi
    echo "fuzz_$target: $(grep -E '^Done ' "$log")"
    rm -rf "$found" "$log"
  done
  echo "fuzz: ${#targets[@]} passed, 0 failed"
}

case "${1:-}" in
  start)
    install_missing "${packages[@]}"
    build --target ParseMoxelUrl
    exec build/src/ParseMoxelUrl
    ;;
  test)
    install_missing "${packages[@]}"
    build
    ctest --test-dir build --output-on-failure
    build_multi_config
    test_with_sanitizers
    fuzz_for_a_while
    ;;
  windows)
    install_missing "${packages[@]}" "${windows_packages[@]}"
    build --target tls_test_server tst_httpclient # the Linux side of the Windows checks
    exec scripts/windows.sh all
    ;;
  *)
    echo "usage: $0 start|test|windows" >&2
    exit 2
    ;;
esac
