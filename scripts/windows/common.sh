# shellcheck shell=bash
# What the Windows build's steps share (sourced by scripts/windows.sh): the
# cache and its prefix, the build folder, the run's temporary folder, what
# CMake wrote down about a build, and the installer and signing steps, which
# the program's build and its checks both run.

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

# Everything a run puts in the temporary folder, its own files and those of
# Wine and the X server, goes into one folder of the run's, which the run
# that made it removes when it ends.
if [[ -z ${PARSEMOXELURL_WINDOWS_RUN_TMP:-} ]]; then
  PARSEMOXELURL_WINDOWS_RUN_TMP=$(mktemp -d)
  export PARSEMOXELURL_WINDOWS_RUN_TMP TMPDIR=$PARSEMOXELURL_WINDOWS_RUN_TMP
  temporaries+=("$PARSEMOXELURL_WINDOWS_RUN_TMP")
fi

# A library's stamp holds the source versions it was built from: a Debian
# update of its source (or of a library it links) builds it again.
stamp_of() { cat "$cache/stamps/$1" 2>/dev/null; }

readonly windows_build=$project/build-windows
# The time the downloads carry: the commit's, never the clock's.
source_date=${SOURCE_DATE_EPOCH:-$(git -C "$project" log -1 --format=%ct 2> /dev/null || echo 0)}
export SOURCE_DATE_EPOCH=$source_date
readonly dist=$windows_build/dist

# What CMake wrote down about a build for the scripts: `build_fact NAME
# [FOLDER]`, the Windows build's by default.
build_fact() {
  # shellcheck source=/dev/null
  (. "${2:-$windows_build}/build-facts.sh" && printf '%s\n' "${!1}")
}

version() { build_fact version; }
package_name() { echo "ParseMoxelUrl-$(version)-x64"; }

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
