#!/usr/bin/env bash
# Cross-builds ParseMoxelUrl for 64-bit Windows with MinGW-w64, from Debian's
# packages alone, and checks the result under Wine on a virtual X server.
#   scripts/windows.sh libraries   Qt, OpenSSL and libcurl from Debian's source
#                                  packages, once, into the cache
#   scripts/windows.sh program     the program and its tests into build-windows/,
#                                  its folder for shipping in build-windows/dist/
#   scripts/windows.sh check       the checks under Wine
#   scripts/windows.sh             all three
#   scripts/windows.sh bench       the libraries and the program if need be,
#                                  then the benchmarks under Wine (BENCHMARKS.md)
# The cache is PARSEMOXELURL_WINDOWS_CACHE, by default
# ~/.cache/parsemoxelurl-windows; a later run reuses what it holds.
# RESOLVER_ORIGIN, when set, is the resolver the program is built for.
# PARSEMOXELURL_LINUX_BUILD is the Linux build whose test server and client
# tests the checks use (scripts/dev.sh windows names it). Every check runs,
# whatever an earlier one gave; the run fails when any did, naming them.
# Each step is a file of scripts/windows/: libraries.sh (how OpenSSL, libcurl
# and Qt are built), program.sh (the program, its MSI and zip), checks.sh,
# bench.sh (the benchmarks), and common.sh, what they share.
set -euo pipefail
cd "$(dirname "$0")/.."
for part in common libraries program checks bench; do
  # shellcheck source=/dev/null
  . "scripts/windows/$part.sh"
done

case "${1:-all}" in
  libraries) build_libraries ;;
  program) build_program ;;
  check) check_under_wine ;;
  system-store) check_system_store_in_namespace "$2" ;;
  private-network-client-tests) run_private_network_client_tests ;;
  all)
    build_libraries
    build_program
    check_under_wine
    ;;
  bench)
    if [[ -z ${WINDOWS_CHECK_INSIDE_XVFB:-} ]]; then
      build_libraries
      build_program
    fi
    run_benchmarks
    ;;
  *) echo "usage: $0 [libraries|program|check|bench]" >&2; exit 2 ;;
esac
