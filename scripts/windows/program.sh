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

# The DLLs built here from Debian's sources (Qt, libcurl, OpenSSL), not the
# MinGW runtime, which comes built.
built_dlls() {
  find "$dist" -name '*.dll' ! -name 'libstdc++-6.dll' ! -name 'libgcc_s_seh-1.dll' ! -name 'libwinpthread-1.dll' -print0
}
