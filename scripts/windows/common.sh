# shellcheck shell=bash
# What the Windows build's steps share (sourced by scripts/windows.sh): the
# cache and its prefix, the build folder, the run's temporary folder, and
# what CMake wrote down about a build.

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
