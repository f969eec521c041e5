# shellcheck shell=bash
# The libraries the Windows build ships, cross-built from Debian's source
# packages into the cache (sourced by scripts/windows.sh): OpenSSL, libcurl
# and Qt 5.15, each for Windows 7 SP1 and later, each built again only when
# its source, our patches to it or its recipe change.

# The machine's package sources list binary packages only. The source entry
# is made from its Debian entries (scripts/debian-sources.sh), with their
# mirrors, suites and components; an entry that no longer matches the
# machine's sources is made again.
# shellcheck source=scripts/debian-sources.sh
. "$project/scripts/debian-sources.sh"
readonly source_entry=/etc/apt/sources.list.d/parsemoxelurl-deb-src.sources
add_source_entries() {
  compgen -G '/var/lib/apt/lists/*InRelease' > /dev/null || as_root apt-get update -qq
  local wanted
  wanted=$(debian_source_entries)
  [[ -n $wanted ]] || { echo "no Debian package source to derive a source entry from" >&2; exit 1; }
  [[ -e $source_entry && $(< "$source_entry") == "$wanted" ]] && return
  local made
  made=$(mktemp)
  temporaries+=("$made")
  printf '%s\n' "$wanted" > "$made"
  as_root install -m 644 "$made" "$source_entry"
}

# One deb-src stanza for each mirror and suite, with its components.
debian_source_entries() {
  debian_binary_entries |
    awk '{ key = $1 " " $2; if (!(key in parts)) order[++n] = key; parts[key] = parts[key] " " $3 }
         END { for (i = 1; i <= n; i++) { split(order[i], f, " ")
                 printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\nSigned-By: %s\n",
                        (i > 1 ? "\n" : ""), f[1], f[2], parts[order[i]], keyring } }' keyring="$debian_keyring"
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

# How a library is built: its build function, with the CMake helper and the
# file that helper includes when it uses them.
recipe_digest() {
  local recipe
  recipe=$(declare -f "build_$1")
  [[ $recipe == *cmake_for_windows* ]] && recipe+=$(declare -f cmake_for_windows; cat "$project/cmake/library-paths.cmake")
  [[ $recipe == *qt_notices.py* ]] && recipe+=$(cat "$project/packaging/windows/qt_notices.py")
  sha256sum <<< "$recipe" | cut -c1-12
}

# Our fixes to a library, packaging/windows/patches/<name>-*.patch, applied
# to its source as unpacked from Debian's files; prints their digest, empty
# when there are none. The source folder remembers which patches it holds:
# when they change, the source is unpacked afresh before they are applied.
readonly patches=$project/packaging/windows/patches
apply_patches() {
  local name=$1 source=$2 digest="" patch
  local applied=$source/.parsemoxelurl-patches
  compgen -G "$patches/$name-*.patch" > /dev/null && digest=$(cat "$patches/$name"-*.patch | sha256sum | cut -c1-12)
  if [[ ! -e $applied && -z $digest ]] || [[ -e $applied && $(< "$applied") == "$digest" ]]; then
    echo "$digest"
    return
  fi
  unpack_again "$source"
  if [[ -n $digest ]]; then
    for patch in "$patches/$name"-*.patch; do
      patch -d "$source" -p1 -s -f < "$patch" >&2 || { echo "$patch does not apply" >&2; exit 1; }
    done
  fi
  echo "$digest" > "$applied"
  echo "$digest"
}

# The source folder made anew from the Debian source files beside it.
unpack_again() {
  local source=$1 versions
  versions=$(dirname "$source")
  rm -rf "$source"
  (cd "$versions" && dpkg-source -x ./*.dsc "$(basename "$source")" > unpack.log 2>&1) ||
    { cat "$versions/unpack.log" >&2; exit 1; }
}

# Builds Debian's source package `package` as `name` with build_<name>
# SOURCE_FOLDER BUILD_FOLDER, unless its stamp already names these sources,
# our patches to them and the recipe; the libraries given after are those it
# links, whose stamps become part of its own. The time a library carries is
# its source's (the Debian changelog's last entry), never the clock's.
build_library() {
  local name=$1 package=$2 source stamp dependency digest
  shift 2
  source=$(debian_source "$package")
  stamp="$package $(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)"
  digest=$(apply_patches "$name" "$source")
  [[ -n $digest ]] && stamp+=" patched $digest"
  stamp+=" recipe $(recipe_digest "$name")"
  for dependency in "$@"; do stamp+=" $(stamp_of "$dependency")"; done
  [[ $(stamp_of "$name") == "$stamp" ]] && return
  say "$name from $stamp"
  local folder=$cache/build/$name started=$SECONDS
  rm -rf "$folder"
  mkdir -p "$folder"
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp) \
    "build_$name" "$source" "$folder"
  mkdir -p "$cache/stamps"
  echo "$stamp" > "$cache/stamps/$name"
  say "$name built in $((SECONDS - started)) s"
}

# OpenSSL reads its configuration (which may load engines and modules) from
# folders fixed at build time. On Windows they are those of an installed
# OpenSSL, under C:\Program Files\OpenSSL, which only administrators may
# write: the folders of this machine would name C:\root\... or the like on
# the user's, where anyone may create them and plant a configuration. So it is
# built for that place and installed here through a staging folder. It is
# built from a copy in the run's temporary folder: its makefile cannot take
# a path with spaces, which the cache's may hold, and the copy's sources are
# named the same in the DLLs (relative to the build folder) wherever the
# cache is. The logs stay in the cache's build folder.
# Left out, as no TLS 1.2 or 1.3 client of libcurl's ever uses it: DTLS and
# SRTP, SRP and PSK (suites offered only where an application sets their
# callbacks), engines and asynchronous jobs (for hardware that loads
# through them), and the ciphers and digests that no suite OpenSSL offers
# by default and no certificate's signature uses (IDEA, SEED, Camellia,
# ARIA, RC2, RC4, Blowfish, CAST, DES, MD4, MDC-2), with CMS, time stamps,
# certificate transparency, compression and the console's password
# prompts. The client offers the same versions, suites, groups and
# signature algorithms, and checks certificates the same way. Compiled for
# size (-Os, after the target's -O3): a click's cryptography runs in
# OpenSSL's assembly (big numbers, the curves, AES, the digests), which the
# flag does not touch, and the C around it runs a few times a click.
readonly openssl_windows_prefix="C:/Program Files/OpenSSL"
build_openssl() {
  local work logs=$2
  local left_out=(no-dtls no-srtp no-srp no-psk no-engine no-async no-idea no-seed no-camellia no-aria
                  no-rc2 no-rc4 no-bf no-cast no-des no-md4 no-mdc2 no-cms no-ts no-ct no-comp no-ui-console)
  work=$(mktemp -d)
  temporaries+=("$work")
  cp -r "$1" "$work/source"
  mkdir "$work/build"
  (cd "$work/build" &&
    ../source/Configure mingw64 --cross-compile-prefix=$triplet- shared no-tests "${left_out[@]}" \
      -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -Os \
      --prefix="$openssl_windows_prefix" --libdir=lib > "$logs/configure.log" &&
    make -j"$jobs" > "$logs/make.log" 2>&1 &&
    make install_sw DESTDIR="$work/staging/" > "$logs/install.log" 2>&1 &&
    cp -r "$work/staging/$openssl_windows_prefix/." "$prefix/") || { tail -n 30 "$logs"/*.log; exit 1; }
  mkdir -p "$prefix/share/licenses/openssl"
  cp "$1/LICENSE.txt" "$prefix/share/licenses/openssl/"
  rm -rf "$work"
}

# Configures, builds and installs with CMake for MinGW; the log stays beside.
# The source and build folders are named in the binaries by the library's
# name, not by where the cache is (cmake/library-paths.cmake).
cmake_for_windows() {
  local source=$1 folder=$2
  shift 2
  # ccache makes a rebuild after a source update cheap where files did not change.
  CCACHE_DIR=$cache/ccache cmake -S "$source" -B "$folder" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_PROJECT_INCLUDE="$project/cmake/library-paths.cmake" -DPARSEMOXELURL_LIBRARY="$(basename "$folder")" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" \
    > "$folder.log" 2>&1 || { tail -n 40 "$folder.log"; exit 1; }
  CCACHE_DIR=$cache/ccache cmake --build "$folder" --parallel "$jobs" >> "$folder.log" 2>&1 ||
    { grep -B2 -A10 -m3 'error' "$folder.log" | tail -n 60; exit 1; }
  cmake --install "$folder" >> "$folder.log"
}

# Verbose strings stay on (libcurl's default, said here so that no one turns
# them off for size): the client learns from them when a connection's first
# handshake byte moves, the moment that tells its own system error from an
# earlier address's (src/net/HttpClient.cpp, factsOf). Compiled for size
# (MinSizeRel, -Os): its work in a click is a few header lines and calls
# into OpenSSL.
build_curl() {
  cmake_for_windows "$1" "$2" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_VERBOSE_STRINGS=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$prefix" \
    -DCURL_USE_SCHANNEL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_TARGET_WINDOWS_VERSION=0x0601 -DCMAKE_C_FLAGS=-DWINVER=0x0601
  mkdir -p "$prefix/share/licenses/curl"
  cp "$1/COPYING" "$prefix/share/licenses/curl/"
}

# Qt 5.15, the last Qt that runs on Windows 7 SP1 (and on 8, 8.1, 10 and 11).
# Only what the program and its tests use: Core, Gui, Widgets, Test and the
# windows platform and windowsvista style plugins, with Qt's own copies of
# the image and text libraries. Left out: Network, Sql, Xml, D-Bus,
# Concurrent, print support, OpenGL and Vulkan, Direct2D, ICU, FreeType
# (Windows draws text with its own engines), Markdown, the PDF writer and the
# JPEG and GIF readers, which the program never touches. Qt 5 builds its own
# host tools (qmake, moc, rcc, uic) on the way: a few minutes of the whole.
# Everything is built for Windows 7 (_WIN32_WINNT 0x0601), so that no call of
# a later Windows is compiled in where Qt would choose one by the headers. Our
# patch to the Windows style is in packaging/windows/patches.
# Static libraries, each function and datum in a section of its own: the
# program links in only what it reaches (--gc-sections), one file instead of
# three DLLs and two plugins that every start would load and relocate. Qt is
# under the LGPL v3: its licence and the notices of the code it compiles in
# (from its own records, packaging/windows/qt_notices.py) go beside it, into
# share/licenses/qt, for the folder the program ships in.
# A static Qt keeps the prefix it was built for and reads its plugins and
# its logging rules under it, unless the program says otherwise (it does:
# packaging/windows/qt.conf, in its resources). It is installed into the
# cache (-extprefix), but built for a name that is the same on every build
# machine and says nothing of this one, so that the program is the same
# bytes wherever the cache is.
readonly qt_built_in_prefix=/ParseMoxelUrl/Qt
build_qtbase() {
  local source=$1 folder=$2
  local features=(network sql xml concurrent printer pdf textmarkdownreader textmarkdownwriter
                  vulkan tabletevent
                  # Widgets, dialogs and parts that no window of the program's
                  # shows (its own: line edits, a plain-text edit, labels,
                  # buttons and message boxes, with their menus)
                  calendarwidget colordialog columnview datetimeedit dial dockwidget errormessage
                  filedialog fontcombobox fontdialog fscompleter graphicsview keysequenceedit
                  lcdnumber listwidget mdiarea progressdialog splashscreen syntaxhighlighter tablewidget
                  toolbox treewidget undoview wizard style-stylesheet
                  # and of Core and Gui: the MIME database, inter-process memory and
                  # semaphores, animated images, ODF writing, and the tables of the
                  # CJK and other multi-byte text codecs (Windows converts the
                  # system's own code page, 936 on Chinese Windows, itself)
                  mimetype sharedmemory systemsemaphore movie textodfwriter big_codecs)
  local switches=() feature sections="-ffunction-sections -fdata-sections"
  for feature in "${features[@]}"; do switches+=("-no-feature-$feature"); done
  say "(Qt takes long on two cores)"
  (cd "$folder" && CCACHE_DIR=$cache/ccache "$source/configure" \
    -xplatform win32-g++ -device-option CROSS_COMPILE=$triplet- \
    "QMAKE_CC=$triplet-gcc-posix" "QMAKE_CXX=$triplet-g++-posix" \
    "QMAKE_LINK=$triplet-g++-posix" "QMAKE_LINK_C=$triplet-gcc-posix" \
    "QMAKE_CFLAGS+='-ffile-prefix-map=$source=qtbase' '-ffile-prefix-map=$folder=qtbase-build' $sections" \
    "QMAKE_CXXFLAGS+='-ffile-prefix-map=$source=qtbase' '-ffile-prefix-map=$folder=qtbase-build' $sections" \
    -prefix "$qt_built_in_prefix" -extprefix "$prefix/qt" -opensource -confirm-license -release -static -ltcg -ccache \
    "QMAKE_AR_LTCG=$triplet-gcc-ar-posix cqs" "QMAKE_NM_LTCG=$triplet-gcc-nm-posix -P" \
    -nomake examples -nomake tests -no-compile-examples \
    -D _WIN32_WINNT=0x0601 -D WINVER=0x0601 \
    -no-opengl -no-dbus -no-icu -no-openssl -no-direct2d -no-freetype -no-fontconfig \
    -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz -no-libjpeg -no-gif \
    "${switches[@]}" > "$folder/configure.log" 2>&1 &&
    CCACHE_DIR=$cache/ccache make -j"$jobs" > "$folder/make.log" 2>&1 &&
    rm -rf "$prefix/qt" && make install > "$folder/install.log" 2>&1) ||
    { tail -n 40 "$folder"/configure.log; grep -B2 -A10 -m3 'rror' "$folder"/make.log | tail -n 60; exit 1; }
  local licenses=$prefix/share/licenses/qt
  rm -rf "$licenses" && mkdir -p "$licenses"
  cp "$source/LICENSE.LGPL3" "$source/LICENSE.GPL3" "$licenses"/
  # What Core, Gui, Widgets and the two plugins compile in of others' code.
  /usr/bin/python3 "$project/packaging/windows/qt_notices.py" "$source" \
    src/3rdparty/{double-conversion,easing,freebsd,harfbuzz-ng,icc,libpng,md4,md5,pcre2,rfc6234,sha1,sha3,tinycbor,zlib} \
    src/corelib src/gui/painting src/gui/text > "$licenses/third-party.txt"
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
  build_library qtbase qtbase-opensource-src
  add_json_headers
  say "libraries ready in $prefix ($((SECONDS - started)) s)"
}
