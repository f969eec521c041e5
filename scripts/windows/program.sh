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

# The MSI from `wxs` (configured by CMake) and every file in the shipped
# folder. wixl takes only relative paths, so it runs in the build folder. The
# cabinet stores each file's local time: in UTC, the commit's. What the tools
# take from chance or the clock is set from the contents and the commit:
# wixl-heat's folder Ids (heat_stable_ids.py), wixl's summary times and
# package code (msi_same_bytes.py).
build_msi() {
  local wxs=$1 msi=$2
  (cd "$windows_build" &&
    find dist -type f ! -name ParseMoxelUrl.exe | LC_ALL=C sort |
      wixl-heat -p dist/ --directory-ref INSTALLDIR --component-group Libraries --var var.DistDir --win64 |
      /usr/bin/python3 "$project/packaging/windows/heat_stable_ids.py" > libraries.wxs &&
    TZ=UTC wixl -a x64 -D DistDir=dist -D Win64=yes \
      -D IconFile="$(realpath --relative-to="$windows_build" "$project/packaging/icons/ParseMoxelUrl.ico")" \
      -o "$msi" "$wxs" libraries.wxs)
  add_launch_condition "$msi"
  /usr/bin/python3 "$project/packaging/windows/msi_same_bytes.py" "$msi"
}

# The installer stops on a Windows older than 7 SP1, where the program cannot
# run, with a message in Chinese: a row of ours in the LaunchCondition table
# (packaging/windows/LaunchCondition.idt), beside wixl's own (a newer version
# installed), run by the LaunchConditions action, which wixl schedules for
# its own row. wixl writes no conditions of ours: the row is added to its
# database, whose strings are then kept in the Chinese code page (936).
add_launch_condition() {
  local msi=$1 sequence condition message
  IFS=$'\t' read -r condition message < <(sed -n 4p "$project/packaging/windows/LaunchCondition.idt")
  msibuild "$msi" -i "$project/packaging/windows/_ForceCodepage.idt" \
    -q "INSERT INTO \`LaunchCondition\` (\`Condition\`, \`Description\`) VALUES ('$condition', '$message')"
  for sequence in InstallExecuteSequence InstallUISequence; do
    grep -q '^LaunchConditions\b' <<< "$(msiinfo export "$msi" "$sequence")" ||
      { echo "wixl no longer schedules LaunchConditions in $sequence" >&2; return 1; }
  done
  [[ $(msiinfo export "$msi" LaunchCondition | grep -c "^$condition"$'\t') -eq 1 ]] ||
    { echo "the launch condition is not in $msi" >&2; return 1; }
}

# Authenticode signatures, when PARSEMOXELURL_SIGN_CERT and
# PARSEMOXELURL_SIGN_KEY name the builder's certificate and key (PEM files,
# kept outside the repository); unsigned otherwise.
sign_files() {
  [[ -n ${PARSEMOXELURL_SIGN_CERT:-} && -n ${PARSEMOXELURL_SIGN_KEY:-} ]] || return 0
  local file
  for file in "$@"; do
    osslsigncode sign -certs "$PARSEMOXELURL_SIGN_CERT" -key "$PARSEMOXELURL_SIGN_KEY" -h sha256 \
      -n ParseMoxelUrl -in "$file" -out "$file.signed" > /dev/null
    mv "$file.signed" "$file"
  done
  say "signed $# file(s)"
}
