#!/usr/bin/env bash
# Cross-builds ParseMoxelUrl for 64-bit Windows with MinGW-w64, from Debian's
# packages alone, and checks the result under Wine on a virtual X server.
#   scripts/windows.sh libraries   Qt, OpenSSL and libcurl from Debian's source
#                                  packages, once, into the cache
#   scripts/windows.sh program     the program and tst_core into build-windows/,
#                                  its folder for shipping in build-windows/dist/
#   scripts/windows.sh check       the checks under Wine
#   scripts/windows.sh             all three
# The cache is PARSEMOXELURL_WINDOWS_CACHE, by default
# ~/.cache/parsemoxelurl-windows; a later run reuses what it holds.
# RESOLVER_ORIGIN, when set, is the resolver the program is built for.
set -euo pipefail
cd "$(dirname "$0")/.."
readonly project=$PWD
readonly cache=${PARSEMOXELURL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parsemoxelurl-windows}
readonly prefix=$cache/prefix
readonly toolchain=$project/cmake/mingw-w64-x86_64.cmake
readonly triplet=x86_64-w64-mingw32
readonly jobs=$(nproc)

say() { printf '== %s\n' "$*"; }

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Temporary files and folders made by this run, removed however it ends.
temporaries=()
remove_temporaries() { [[ ${#temporaries[@]} -eq 0 ]] || rm -rf "${temporaries[@]}"; }
trap remove_temporaries EXIT

# The machine's package sources list binary packages only. Source entries are
# made from Debian's own entries, with the same mirrors, suites and keys.
readonly source_entry=/etc/apt/sources.list.d/parsemoxelurl-deb-src.sources
add_source_entries() {
  [[ -e $source_entry ]] && return
  local made
  made=$(mktemp)
  temporaries+=("$made")
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -e $file ]] || continue
    grep -q 'debian-archive-keyring' "$file" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$file" >> "$made"
    printf '\n' >> "$made"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    # One-line entries become one deb822 stanza each, keeping the key they
    # are signed by.
    awk '$1 == "deb" {
           i = 2; fields = ""
           if ($2 ~ /^\[/) {
             options = ""
             while (i <= NF) { options = options " " $i; if ($i ~ /\]$/) break; i++ }
             i++
             gsub(/[][]/, "", options)
             n = split(options, option, " ")
             for (k = 1; k <= n; k++) {
               split(option[k], pair, "=")
               if (pair[1] == "signed-by") fields = fields "Signed-By: " pair[2] "\n"
             }
           }
           printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $i, $(i + 1)
           for (j = i + 2; j <= NF; j++) printf " %s", $j
           printf "\n%s\n", fields
         }' /etc/apt/sources.list >> "$made"
  fi
  [[ -s $made ]] || { echo "no Debian package source to derive a source entry from" >&2; exit 1; }
  as_root install -m 644 "$made" "$source_entry"
}

# Debian's source versions of `name` that the mirrors list, newest first.
source_versions() {
  apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -rVu
}

# Unpacks Debian's source package `name` under $cache/src/name/VERSION and
# prints its folder: the newest version the mirror serves the source of (a
# mirror may list a version without its source), reusing one fetched before.
debian_source() {
  local name=$1 version folder
  for version in $(source_versions "$name"); do
    folder=$cache/src/$name/$version
    if ! compgen -G "$folder/*/debian" > /dev/null; then
      rm -rf "$folder"
      mkdir -p "$folder"
      (cd "$folder" && apt-get source "$name=$version" > "../$version.log" 2>&1) || { rm -rf "$folder"; continue; }
    fi
    for folder in "$folder"/*/; do
      [[ -d $folder/debian ]] && { echo "${folder%/}"; return; }
    done
  done
  echo "no source of $name could be fetched; see $cache/src/$name/*.log" >&2
  exit 1
}

# A library's stamp holds the source versions it was built from: a Debian
# update of its source (or of a library it links) builds it again.
stamp_of() { cat "$cache/stamps/$1" 2>/dev/null; }

# Builds Debian's source package `package` as `name` with build_<name>
# SOURCE_FOLDER BUILD_FOLDER, unless its stamp already names these sources;
# `after` are the libraries it links, whose stamps become part of its own.
build_library() {
  local name=$1 package=$2 source stamp dependency
  shift 2
  source=$(debian_source "$package")
  stamp="$package $(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)"
  for dependency in "$@"; do stamp+=" $(stamp_of "$dependency")"; done
  [[ $(stamp_of "$name") == "$stamp" ]] && return
  say "$name from $stamp"
  local folder=$cache/build/$name started=$SECONDS
  rm -rf "$folder"
  mkdir -p "$folder"
  "build_$name" "$source" "$folder"
  mkdir -p "$cache/stamps"
  echo "$stamp" > "$cache/stamps/$name"
  say "$name built in $((SECONDS - started)) s"
}

build_openssl() {
  (cd "$2" &&
    "$1/Configure" mingw64 --cross-compile-prefix=$triplet- shared no-tests \
      --prefix="$prefix" --libdir=lib > configure.log &&
    make -j"$jobs" > make.log 2>&1 &&
    make install_sw > install.log 2>&1) || { tail -n 30 "$2"/*.log; exit 1; }
}

# Configures, builds and installs with CMake for MinGW; the log stays beside.
cmake_for_windows() {
  local source=$1 folder=$2
  shift 2
  # ccache makes a rebuild after a source update cheap where files did not change.
  CCACHE_DIR=$cache/ccache cmake -S "$source" -B "$folder" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" \
    > "$folder.log" 2>&1 || { tail -n 40 "$folder.log"; exit 1; }
  CCACHE_DIR=$cache/ccache cmake --build "$folder" --parallel "$jobs" >> "$folder.log" 2>&1 ||
    { grep -B2 -A10 -m3 'error' "$folder.log" | tail -n 60; exit 1; }
  cmake --install "$folder" >> "$folder.log"
}

build_curl() {
  cmake_for_windows "$1" "$2" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$prefix" \
    -DCURL_USE_SCHANNEL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_DISABLE_LDAP=ON
}

# Only what the program and its tests use: Core, Gui, Widgets, Test and the
# windows platform plugin, with Qt's own copies of the image and text
# libraries; Debian's Qt tools of the same version serve as the host tools,
# so none is built. Debian's tarball has no wintab (tablet events); direct2d
# and dynamic OpenGL are left out with their dependants; so are the PDF
# writer, Markdown, FreeType (Windows draws text with its own engines) and
# the JPEG and GIF readers, which the program never touches.
build_qtbase() {
  local features=(sql network dbus opengl dynamicgl printsupport concurrent xml vulkan icu
                  tabletevent direct2d directwrite3 pdf textmarkdownreader textmarkdownwriter
                  freetype jpeg gif
                  system_zlib system_pcre2 system_harfbuzz system_freetype system_libpng system_jpeg
                  system_doubleconversion)
  local switches=() feature
  for feature in "${features[@]}"; do switches+=("-DFEATURE_$feature=OFF"); done
  check_host_qt "$1"
  say "(Qt takes long on two cores)"
  cmake_for_windows "$1" "$2" -DCMAKE_INSTALL_PREFIX="$prefix/qt" "${host_qt[@]}" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DINPUT_openssl=no "${switches[@]}"
}

# Debian's Qt, whose moc, uic and rcc build the Windows Qt and the program.
readonly host_qt=(-DQT_HOST_PATH=/usr
                  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake")

# The host tools must be of the very Qt version being built.
check_host_qt() {
  local host built
  host=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
  built=$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)
  host=${host#*:} built=${built#*:}
  if [[ ${host%%[+~-]*} != "${built%%[+~-]*}" ]]; then
    echo "Debian's Qt tools are $host, the Qt source is $built: update qt6-base-dev-tools" >&2
    exit 1
  fi
}

# nlohmann/json is header-only: Debian's own copy, with its CMake package.
add_json_headers() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

build_libraries() {
  local started=$SECONDS
  add_source_entries
  as_root apt-get update -qq # a security update of a source builds that library again
  build_library openssl openssl
  build_library curl curl openssl
  build_library qtbase qt6-base
  add_json_headers
  say "libraries ready in $prefix ($((SECONDS - started)) s)"
}

readonly windows_build=$project/build-windows
readonly dist=$windows_build/dist

build_program() {
  local started=$SECONDS
  [[ -n $(stamp_of qtbase) ]] || { echo "the libraries are not built yet: $0 libraries" >&2; exit 1; }
  # The origin is set on every configure, so that a folder once built for a
  # test resolver never ships it by accident: RESOLVER_ORIGIN, or the default.
  local origin=(-URESOLVER_ORIGIN)
  [[ -n ${RESOLVER_ORIGIN:-} ]] && origin=(-DRESOLVER_ORIGIN="$RESOLVER_ORIGIN")
  say "ParseMoxelUrl for Windows into $windows_build"
  cmake -S "$project" -B "$windows_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix/qt;$prefix" \
    "${host_qt[@]}" "${origin[@]}" > /dev/null
  cmake --build "$windows_build"
  rm -rf "$dist"
  cmake --install "$windows_build" --prefix "$dist" > /dev/null
  # Debian's MinGW runtime and our libraries come with their symbols; a
  # user's folder needs none.
  find "$dist" -name '*.dll' -o -name '*.exe' | xargs $triplet-strip --strip-unneeded
  say "built in $((SECONDS - started)) s: $dist holds $(find "$dist" -type f | wc -l) files," \
      "$(du -sh "$dist" | cut -f1); ParseMoxelUrl.exe $(stat -c %s "$dist/ParseMoxelUrl.exe") bytes"
  say "resolver: $(sed -n 's/^RESOLVER_ORIGIN:[A-Z]*=//p' "$windows_build/CMakeCache.txt")"
  say "libraries: $(stamp_of qtbase), $(stamp_of curl)"
}

# Under Wine on a virtual X server: tst_core, then tst_windows (the shipped
# program's window, and resolutions against the Linux build's TLS server).
check_under_wine() {
  if [[ -z ${WINDOWS_CHECK_INSIDE_XVFB:-} ]]; then
    WINDOWS_CHECK_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" check
  fi
  export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -d $WINEPREFIX ]]; then
    say "a Wine prefix in $WINEPREFIX"
    wineboot --init > /dev/null 2>&1
    wineserver --wait
  fi

  # The tests run from a folder of their own with everything the shipped
  # folder has but libcurl.dll, which tst_windows puts there itself.
  local work
  work=$(mktemp -d)
  cp -r "$dist"/. "$work"/
  rm "$work/libcurl.dll"
  cp "$windows_build/tests/tst_core.exe" "$windows_build/tests/tst_windows.exe" "$prefix/qt/bin/Qt6Test.dll" "$work"/

  say "tst_core under Wine"
  run_test_under_wine "$work/tst_core.exe"

  [[ -x $native_server ]] || { echo "build the Linux test server first: scripts/dev.sh test" >&2; exit 1; }
  coproc server { "$native_server"; }
  local port closed ca
  read -r _ port _ closed _ ca <&"${server[0]}"
  say "tst_windows under Wine (TLS server on 127.0.0.1:$port)"
  local status=0
  PARSEMOXELURL_PROGRAM=$(winepath -w "$dist/ParseMoxelUrl.exe") \
  PARSEMOXELURL_LIBCURL=$(winepath -w "$dist/libcurl.dll") \
  PARSEMOXELURL_TEST_SERVER="$port $closed $(winepath -w "$ca")" \
    run_test_under_wine "$work/tst_windows.exe" || status=$?
  exec {server[1]}>&-
  wait "$server_PID" || true
  rm -rf "$work"
  return $status
}

readonly native_server=$project/build/tests/tls_test_server

# A QtTest executable under Wine, its report written to a file (Wine hands a
# console program no output when it has no terminal) and shown; fails with it.
run_test_under_wine() {
  local report
  report=$(mktemp --suffix=.txt)
  local status=0
  wine "$1" -o "$(winepath -w "$report"),txt" || status=$?
  cat "$report"
  rm -f "$report"
  return $status
}

case "${1:-all}" in
  libraries) build_libraries ;;
  program) build_program ;;
  check) check_under_wine ;;
  all)
    build_libraries
    build_program
    check_under_wine
    ;;
  *) echo "usage: $0 [libraries|program|check]" >&2; exit 2 ;;
esac
