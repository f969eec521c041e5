#!/usr/bin/env bash
# Installs what is missing (Debian 12 or 13), builds, then starts the program
# or runs every test.
#   scripts/dev.sh start    build and start ParseMoxelUrl
#   scripts/dev.sh test     build and run all tests, on Qt 6 and again on Qt
#                           5.15 (the Windows build's Qt; not with
#                           PARSEMOXELURL_QT5_SUITE=no); build the program
#                           with a multi-config generator; run the tests again built
#                           with AddressSanitizer, UndefinedBehaviorSanitizer
#                           and LeakSanitizer; then each fuzz target for a
#                           while (FUZZ_SECONDS, default 30); with
#                           PARSEMOXELURL_SANITIZE_AND_FUZZ=no, the suite
#                           and the multi-config build only
#   scripts/dev.sh windows  cross-build for 64-bit Windows (Qt, OpenSSL and
#                           libcurl once, into a cache) and check the result
#                           under Wine; see scripts/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running the program needs. A name with alternatives
# ("a|b") is the first of them that the release offers: package names change
# between Debian releases (libcurl's with 64-bit time, for one).
program_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev ca-certificates
  fonts-noto-cjk
)

# Qt 5.15, the Qt of the Windows build: the suite runs on it too.
qt5_packages=(qtbase5-dev qtbase5-dev-tools qtwayland5)

# What the tests need besides: virtual X servers and a Wayland compositor,
# the accessibility bus, a network namespace with its own firewall, the
# desktop and packaging validators, a second libcurl (on GnuTLS) and clang
# with its sanitizer and fuzzer runtimes.
test_packages=(
  weston wayland-utils wl-clipboard xdotool
  iproute2 nftables
  dbus at-spi2-core python3-pyatspi
  "libcurl3t64-gnutls|libcurl3-gnutls"
  xvfb xauth x11-utils x11-xserver-utils imagemagick libxcb-xfixes0-dev
  libxcb-damage0-dev libxcb-xtest0-dev libxcb-res0-dev
  desktop-file-utils appstream binutils-mingw-w64-x86-64 dpkg-dev file lintian man-db
  clang libclang-rt-dev
)

# What the Windows build needs besides: MinGW-w64, Wine, the tools that fetch
# and build Debian's source packages, and those that make, sign and check
# its installer and zip; the Chinese locale for Wine (locales).
windows_packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 perl dpkg-dev patch ccache
  wixl msitools python3-olefile osslsigncode zip unzip uuid-runtime binutils openssl diffoscope locales
)

installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == 'install ok installed' ]]; }

# The first of the alternatives a|b|... that is installed, else the first
# that the release offers.
choose() {
  local name names
  IFS='|' read -ra names <<< "$1"
  for name in "${names[@]}"; do installed "$name" && { echo "$name"; return; }; done
  for name in "${names[@]}"; do
    grep -q 'Candidate: [^(]' <<< "$(apt-cache policy "$name" 2>/dev/null)" && { echo "$name"; return; }
  done
  echo "${names[0]}"
}

install_missing() {
  local missing=() package
  for package in "$@"; do
    installed "$(choose "$package")" || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  local chosen=()
  for package in "${missing[@]}"; do chosen+=("$(choose "$package")"); done
  echo "Installing: ${chosen[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${chosen[@]}"
}

# The Linux build: its folder, configured on every run with the resolver in
# RESOLVER_ORIGIN when set, else the default one, whatever an earlier
# configure left in the folder's cache.
readonly linux_build=build
configure() {
  local folder=$1
  shift
  local origin=(-URESOLVER_ORIGIN)
  [[ -n ${RESOLVER_ORIGIN:-} ]] && origin=(-DRESOLVER_ORIGIN="$RESOLVER_ORIGIN")
  cmake -S . -B "$folder" "${origin[@]}" "$@"
  # shellcheck source=/dev/null
  echo "$folder/: ParseMoxelUrl $(. "$folder/build-facts.sh" && echo "$version for the resolver $resolver_origin")"
}

build() {
  local tests=$1
  shift
  configure "$linux_build" -G Ninja -DPARSEMOXELURL_TESTS="$tests"
  cmake --build "$linux_build" "$@"
}

# The whole suite once more on Debian's Qt 5.15, so that the one source
# keeps building and behaving the same on both Qts. The Debian package is
# Qt 6's: its test is left out.
test_on_qt5() {
  configure build-qt5 -G Ninja -DPARSEMOXELURL_QT_MAJOR=5
  cmake --build build-qt5
  ctest --test-dir build-qt5 --output-on-failure -E '^packaging$'
}

# The whole suite once more under the sanitizers; any report fails it. The
# package test is left out: it checks the packaging files, not the code.
test_with_sanitizers() {
  configure build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARSEMOXELURL_SANITIZE=ON
  cmake --build build-sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -E '^packaging$'
}

# The program once more with a multi-config generator, which lays out its
# generated files differently: the build must not depend on where they are.
build_multi_config() {
  configure build-multi -G "Ninja Multi-Config" -DPARSEMOXELURL_TESTS=OFF
  cmake --build build-multi --config Release --target ParseMoxelUrl
  echo "The program builds with the Ninja Multi-Config generator too (build-multi/, Release)."
}

# The Debian package built twice from the checkout as it stands, by builds
# that differ in the checkout's and the build folder's paths, the time, the
# umask, the time zone and the locale: the two must be the same bytes. The
# time the files carry is the last commit's: named in SOURCE_DATE_EPOCH for
# the first build, found by the build itself in the second (a clone of the
# checkout, the work tree's files laid over it), where it is unset.
package_twice() {
  local place epoch
  place=$(mktemp -d)
  # Removed however the run ends, a failed build included.
  trap "rm -rf -- '$place'" EXIT
  epoch=$(git log -1 --format=%ct)
  mkdir -p "$place/one/ParseMoxelUrl" "$place/two"
  git clone -q --no-checkout . "$place/two/a checkout"
  local side
  for side in "$place/one/ParseMoxelUrl" "$place/two/a checkout"; do
    git ls-files -z | tar --null -T - -cf - | tar -C "$side" -xf -
  done
  (cd "$place/one/ParseMoxelUrl" && umask 022 && export SOURCE_DATE_EPOCH=$epoch TZ=UTC LC_ALL=C.UTF-8 &&
    cmake -S . -B build -G Ninja -DPARSEMOXELURL_TESTS=OFF > /dev/null && cmake --build build > /dev/null &&
    cd build && cpack -G DEB > /dev/null)
  sleep 1
  (cd "$place/two/a checkout" && umask 002 && unset SOURCE_DATE_EPOCH && export TZ=Asia/Shanghai LC_ALL=C &&
    cmake -S . -B "../another build" -G Ninja -DPARSEMOXELURL_TESTS=OFF > /dev/null &&
    cmake --build "../another build" > /dev/null && cd "../another build" && cpack -G DEB > /dev/null)
  local first second
  first=$(ls "$place"/one/ParseMoxelUrl/build/*.deb)
  second=$(ls "$place"/two/another\ build/*.deb)
  if ! cmp -s "$first" "$second"; then
    install_missing diffoscope
    # diffoscope's status is 1 when it finds a difference, as it will here.
    diffoscope --no-progress "$first" "$second" | head -n 40 || true
    echo "The Debian package differs between two builds of the same commit."
    exit 1
  fi
  echo "The Debian package builds to the same bytes twice: $(sha256sum "$first" | cut -d' ' -f1)"
  rm -rf "$place"
  trap - EXIT
}

# Each libFuzzer target from its seed corpus; a crash fails the run.
fuzz_for_a_while() {
  CC=clang CXX=clang++ configure build-fuzz -G Ninja -DPARSEMOXELURL_FUZZ=ON
  cmake --build build-fuzz --target fuzz_reply fuzz_request_target
  local targets=(reply request_target) found log
  for target in "${targets[@]}"; do
    found=$(mktemp -d)
    log=$(mktemp)
    if ! build-fuzz/fuzz/fuzz_$target -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 -artifact_prefix="$found/" \
         "$found" "fuzz/corpus/$target" > "$log" 2>&1; then
      cat "$log"
      rm -f "$log"
      echo "fuzz_$target found a crash: its input is $(ls "$found"/crash-* "$found"/leak-* "$found"/timeout-* 2>/dev/null)"
      exit 1
    fi
    echo "fuzz_$target: $(grep -E '^Done ' "$log")"
    rm -rf "$found" "$log"
  done
  echo "fuzz: ${#targets[@]} passed, 0 failed"
}

case "${1:-}" in
  start)
    install_missing "${program_packages[@]}"
    build OFF --target ParseMoxelUrl
    exec "$linux_build/src/ParseMoxelUrl"
    ;;
  test)
    if [[ ${PARSEMOXELURL_QT5_SUITE:-yes} != no ]]; then
      install_missing "${program_packages[@]}" "${test_packages[@]}" "${qt5_packages[@]}"
    else
      install_missing "${program_packages[@]}" "${test_packages[@]}"
    fi
    build ON
    ctest --test-dir "$linux_build" --output-on-failure
    [[ ${PARSEMOXELURL_QT5_SUITE:-yes} == no ]] || test_on_qt5
    build_multi_config
    package_twice
    if [[ ${PARSEMOXELURL_SANITIZE_AND_FUZZ:-yes} != no ]]; then
      test_with_sanitizers
      fuzz_for_a_while
    fi
    ;;
  windows)
    install_missing "${program_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
    build ON --target tls_test_server tst_httpclient # the Linux side of the Windows checks
    PARSEMOXELURL_LINUX_BUILD=$PWD/$linux_build exec scripts/windows.sh all
    ;;
  *)
    echo "usage: $0 start|test|windows" >&2
    exit 2
    ;;
esac
