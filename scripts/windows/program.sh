# shellcheck shell=bash
# The program for Windows and its two downloads, the MSI and the zip (sourced
# by scripts/windows.sh), from the libraries in the cache.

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
    "${origin[@]}" > /dev/null
  cmake --build "$windows_build"
  rm -rf "$dist"
  cmake --install "$windows_build" --prefix "$dist" > /dev/null
  write_licences "$dist/licenses"
  # Debian's MinGW runtime and our libraries come with their symbols; a
  # user's folder needs none.
  find "$dist" \( -name '*.dll' -o -name '*.exe' \) -print0 | xargs -0 $triplet-strip --strip-unneeded
  # The zip and the installer's cabinet keep each file's time: the commit's.
  find "$dist" -exec touch -h -d "@$source_date" {} +
  say "built in $((SECONDS - started)) s: $dist holds $(find "$dist" -type f | wc -l) files," \
      "$(du -sh "$dist" | cut -f1); ParseMoxelUrl.exe $(stat -c %s "$dist/ParseMoxelUrl.exe") bytes"
  say "resolver: $(build_fact resolver_origin)"
  say "libraries: $(stamp_of qtbase), $(stamp_of curl)"
  package_program
}

# The licences of everything the folder holds, in `into`: one file for each
# maker's code, whose first line names the shipped files that hold it (the
# checks read it), in Windows' line ends with a byte order mark, as
# ReadMe.txt. Qt's says how to relink the program with another Qt.
write_licences() {
  local into=$1 from=$prefix/share/licenses
  mkdir -p "$into"
  { echo "Files: ParseMoxelUrl.exe"; echo; cat "$project/packaging/debian/copyright"; } | windows_text > "$into/ParseMoxelUrl.txt"
  { echo "Files: ParseMoxelUrl.exe"; echo
    sed "s/@QT_SOURCE@/$(stamp_of qtbase | cut -d' ' -f1,2)/" "$project/packaging/windows/Qt-notice.txt"
    cat "$from/qt/LICENSE.LGPL3" "$from/qt/LICENSE.GPL3"
    echo; echo "Code of others that Qt compiles in"; echo; cat "$from/qt/third-party.txt"
  } | windows_text > "$into/Qt.txt"
  { echo "Files: ParseMoxelUrl.exe"; echo
    echo "The MinGW-w64 runtime (its start-up code and winpthreads) is linked into the program, with GCC's"
    echo "libstdc++ and libgcc under the GCC Runtime Library Exception to the GNU GPL v3."; echo
    cat /usr/share/doc/mingw-w64-x86-64-dev/copyright; } | windows_text > "$into/MinGW-w64.txt"
  { echo "Files: libssl-3-x64.dll libcrypto-3-x64.dll"; echo; cat "$from/openssl/LICENSE.txt"; } | windows_text > "$into/OpenSSL.txt"
  { echo "Files: libcurl.dll"; echo; cat "$from/curl/COPYING"; } | windows_text > "$into/curl.txt"
}

# Text with Windows' line ends and a byte order mark (Windows 7's Notepad
# needs both).
windows_text() { printf '\xef\xbb\xbf'; sed 's/\r$//; s/$/\r/'; }

# The two downloads: an installer (MSI) and the portable folder (zip), both
# signed when the builder supplies a code-signing certificate.
package_program() {
  local dlls
  mapfile -d '' dlls < <(built_dlls)
  sign_files "$dist/ParseMoxelUrl.exe" "${dlls[@]}"
  local name
  name=$(package_name)
  rm -f "$windows_build/$name.zip" "$windows_build/$name.msi"
  # The zip from its files in name order, each with the commit's time and
  # plain modes, whatever the clock, the umask and the folder's order.
  (cd "$windows_build" && rm -rf "$name" && cp -r dist "$name" &&
    find "$name" -type d -exec chmod 755 {} + && find "$name" -type f -exec chmod 644 {} + &&
    find "$name" -exec touch -h -d "@$source_date" {} + &&
    find "$name" -print | LC_ALL=C sort | TZ=UTC zip -qX9 -@ "$name.zip" && rm -rf "$name")
  build_msi "$windows_build/packaging/windows/ParseMoxelUrl.wxs" "$windows_build/$name.msi"
  sign_files "$windows_build/$name.msi"
  say "$name.msi $(stat -c %s "$windows_build/$name.msi") bytes, $name.zip $(stat -c %s "$windows_build/$name.zip") bytes"
  (cd "$windows_build" && sha256sum "$name.msi" "$name.zip" > SHA256SUMS)
  say "SHA256SUMS of the downloads ($windows_build/SHA256SUMS):"
  cat "$windows_build/SHA256SUMS"
}

# The DLLs, all built here from Debian's sources (libcurl, OpenSSL).
built_dlls() {
  find "$dist" -name '*.dll' -print0
}
