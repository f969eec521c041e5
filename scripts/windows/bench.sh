# shellcheck shell=bash
# The Windows build's benchmarks under Wine (sourced by scripts/windows.sh,
# run by `scripts/windows.sh bench`; never part of the checks). The probes
# (bench/: the program's window and the bare reference windows, and an empty
# Windows program) are built for Windows by the same toolchain against the
# same Qt and libcurl as the program, into build-windows-bench/, beside a
# copy of the shipped folder; the Linux build's bench_startup and
# bench_click (build-bench/) start them under Wine on a virtual X server, in
# prefixes set to Windows 7 and to Windows 10, program and reference taking
# turns. PARSEMOXELURL_BENCH_RUNS (21) starts of each, warm and cold, and
# PARSEMOXELURL_BENCH_SESSIONS (24) windows of 5 clicks each.

readonly windows_bench_build=$project/build-windows-bench
readonly linux_bench_build=$project/build-bench

build_benchmarks() {
  say "the probes for Windows into $windows_bench_build"
  cmake -S "$project" -B "$windows_bench_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix/qt;$prefix" -DPARSEMOXELURL_BENCHMARKS=ON > /dev/null
  cmake --build "$windows_bench_build" --target startup_probe click_probe empty_program
  # Beside the shipped files, as the program stands in its folder.
  local folder=$windows_bench_build/folder
  rm -rf "$folder"
  cp -r "$dist" "$folder"
  cp "$windows_bench_build"/bench/{startup_probe,click_probe,empty_program}.exe "$folder"/
  $triplet-strip --strip-unneeded "$folder"/{startup_probe,click_probe,empty_program}.exe
  say "the benchmarks for Linux into $linux_bench_build"
  cmake -S "$project" -B "$linux_bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARSEMOXELURL_BENCHMARKS=ON \
    > /dev/null
  cmake --build "$linux_bench_build" --target bench_startup bench_click
}

run_benchmarks() {
  if [[ -z ${WINDOWS_CHECK_INSIDE_XVFB:-} ]]; then
    build_benchmarks
    on_virtual_x_server bench
    return
  fi
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  use_chinese_locale
  local folder=$windows_bench_build/folder windows report
  local runs=${PARSEMOXELURL_BENCH_RUNS:-21} sessions=${PARSEMOXELURL_BENCH_SESSIONS:-24}
  local startup=("$linux_bench_build/bench/bench_startup" --wine "$folder/startup_probe.exe" "$runs"
                 --empty "$folder/empty_program.exe")
  local status=0
  for windows in win7 win10; do
    use_wine_prefix "$cache/wine-$windows" "$windows" || return 1
    report=$windows_bench_build/bench-$windows.txt
    benchmark_in_prefix 2>&1 | tee "$report"
    [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
    say "written to $report"
  done
  return $status
}

# The three benchmarks in the prefix in use, with one Wine server for them
# all (no start waits for a new one), which ends with them however they end.
benchmark_in_prefix() {
  echo "$(date -u +%F), $(wine --version), the prefix set to $windows; $(nproc) cores, $(cpu_name)"
  await_no_wineserver
  wineserver --persistent > /dev/null 2>&1
  local status=0
  say "$windows: start to first paint, warm"
  "${startup[@]}" || status=1
  if [[ -w /proc/sys/vm/drop_caches ]]; then
    say "$windows: start to first paint, cold (the page cache dropped before each start)"
    "${startup[@]}" --cold || status=1
  else
    say "$windows: no cold starts: the page cache can be dropped only as root"
  fi
  say "$windows: the click, $sessions windows of 5 clicks each"
  "$linux_bench_build/bench/bench_click" --wine "$folder/click_probe.exe" "$sessions" 5 || status=1
  wineserver --kill
  return $status
}

cpu_name() { sed -n 's/^model name\s*: //p;T;q' /proc/cpuinfo; }
