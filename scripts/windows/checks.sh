# shellcheck shell=bash
# The checks of the Windows build (sourced by scripts/windows.sh): what the
# shipped files import, the same bytes from another checkout, the signing,
# and under Wine on a virtual X server the portable folder, the system's
# certificate store and the installer.

# The signing step with a certificate made for the check: copies of the
# shipped program, one of our DLLs and the installer signed, then verified
# against that certificate.
check_signing() {
  local place
  place=$(mktemp -d)
  temporaries+=("$place")
  local files=("$place/ParseMoxelUrl.exe" "$place/libcurl.dll" "$place/$(package_name).msi") file
  if ! sign_copies "$place" "${files[@]}"; then
    check "signing with a test certificate" false
    return
  fi
  for file in "${files[@]}"; do
    check "$(basename "$file") signed and verified" osslsigncode verify -CAfile "$place/cert.pem" -in "$file"
  done
}

# The test certificate in `place`, and the copies signed with it.
sign_copies() {
  local place=$1
  shift
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=ParseMoxelUrl test signer" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$place/key.pem" -out "$place/cert.pem" 2> /dev/null &&
    cp "$dist/ParseMoxelUrl.exe" "$dist/libcurl.dll" "$windows_build/$(package_name).msi" "$place"/ &&
    PARSEMOXELURL_SIGN_CERT=$place/cert.pem PARSEMOXELURL_SIGN_KEY=$place/key.pem sign_files "$@"
}

# Every program and DLL of the shipped folder and of the installer as
# Windows 7 SP1's loader would read them: no DLL it lacks, no function that
# came with a later Windows (scripts/windows/win8-and-later.tsv).
# `unpacked` is the MSI's files (unpack_msi).
check_windows7_imports() {
  local unpacked=$1 files
  local in_folder in_msi
  in_folder=$(find "$dist" -type f \( -iname '*.exe' -o -iname '*.dll' \) | wc -l)
  in_msi=$(find "$unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) | wc -l)
  [[ $in_folder -gt 0 && $in_msi -eq $in_folder ]] ||
    { echo "$in_folder program(s) and DLL(s) in $dist, $in_msi in the MSI: not the same, or none" >&2; return 1; }
  mapfile -d '' files < <(find "$dist" "$unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | LC_ALL=C sort -z)
  /usr/bin/python3 "$project/scripts/windows/windows7_imports.py" "$project/scripts/windows/win8-and-later.tsv" "${files[@]}"
}

# Each program and DLL of a shipped folder (the folder, and the installer's
# as msiextract unpacks it) named on the first line of a licence in its
# licenses/ folder ("Files: ..."); each that holds Qt's code (its class
# names) named in a licence with the LGPL's text and the word that the user
# may relink the program with another Qt.
check_licences() {
  local folder=$1 file name licence named status=0
  local -A licences=()
  for licence in "$folder"/licenses/*.txt; do
    [[ -f $licence ]] || continue
    for name in $(head -n 1 "$licence" | sed 's/^\xef\xbb\xbf//; s/\r$//; s/^Files: //'); do
      licences[$name]+=" $licence"
    done
  done
  while IFS= read -r -d '' file; do
    name=${file#"$folder"/}
    named=${licences[$name]:-}
    if [[ -z $named ]]; then
      echo "$name: in no licence of $folder/licenses"
      status=1
    elif grep -qaF QObject "$file" && ! qt_licence_among $named; then
      echo "$name holds Qt, but no licence naming it has the LGPL and the word on relinking"
      status=1
    fi
  done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  [[ $status -eq 0 ]] && say "every program and DLL in $folder named in a licence beside it"
  return $status
}

qt_licence_among() {
  local licence
  for licence in "$@"; do
    grep -qF 'GNU LESSER GENERAL PUBLIC LICENSE' "$licence" && grep -qF 'relink' "$licence" && return 0
  done
  return 1
}

# The installer's files as msiextract unpacks them, into `unpacked`.
unpack_msi() {
  msiextract -C "$1" "$windows_build/$(package_name).msi" > /dev/null ||
    { echo "msiextract could not unpack the MSI" >&2; return 1; }
}

# The folder of the unpacked MSI's files that holds the program.
installed_folder() {
  local program
  program=$(find "$1" -name ParseMoxelUrl.exe)
  [[ -n $program ]] && dirname "$program" || echo "$1/(no ParseMoxelUrl.exe)"
}

# No shipped file names the checkout or the cache: a path of the build
# machine's that a program would look in on the user's PC (a static Qt
# reads plugins and logging rules under the prefix it was built for) is one
# anyone there may create, and it would make the bytes the builder's own.
check_no_build_paths() {
  local file named=0
  while IFS= read -r -d '' file; do
    if grep -qaF -e "$cache" -e "$project" "$file"; then
      echo "$file names $(grep -aoF -e "$cache" -e "$project" "$file" | head -n 1)"
      named=1
    fi
  done < <(find "$dist" -type f -print0)
  return $named
}

# The downloads and everything in them built once more, from a copy of the
# checkout in another folder (a space in its path), later, with another
# umask, locale and time zone, from the same libraries: every file the same
# bytes, else diffoscope's first lines say what differs.
check_same_bytes() {
  local place
  place=$(mktemp -d)
  temporaries+=("$place")
  local copy="$place/another checkout"
  mkdir "$copy"
  git -C "$project" ls-files -z --cached --others --exclude-standard | (cd "$project" && tar --null -T - -cf -) |
    tar -C "$copy" -xf -
  say "the program built again in $copy"
  (cd "$copy" && umask 027 && TZ=Asia/Shanghai LC_ALL=C PARSEMOXELURL_WINDOWS_RUN_TMP=$place \
    scripts/windows.sh program > "$place/build.log" 2>&1) || { tail -n 30 "$place/build.log"; return 1; }
  local other=$copy/build-windows name differ=0 file files
  name=$(package_name)
  mapfile -d '' files < <(cd "$windows_build" && find dist -type f -print0 | LC_ALL=C sort -z)
  for file in "$name.msi" "$name.zip" "${files[@]}"; do
    cmp -s "$windows_build/$file" "$other/$file" && continue
    differ=1
    echo "differs: $file"
    diffoscope --no-progress "$windows_build/$file" "$other/$file" | head -n 40 || true
  done
  [[ $differ -eq 0 ]] && say "the same bytes from another checkout: $name.msi, $name.zip and $(find "$dist" -type f | wc -l) files"
  return $differ
}

# Under Wine on a virtual X server: the portable folder (tst_core, then
# tst_windows: the shipped program's window, and resolutions against the
# Linux build's TLS server), then the installer in a prefix of its own.
check_under_wine() {
  if [[ -z ${WINDOWS_CHECK_INSIDE_XVFB:-} ]]; then
    on_virtual_x_server check
    return
  fi
  # Wine hands file names to Windows programs in the locale's encoding; its
  # Chinese (zh_CN) gives Windows programs the code page of Chinese Windows,
  # 936 (GBK), as their ANSI code page. Without winemenubuilder, Wine writes
  # no menu entries of its own outside the prefix.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  use_chinese_locale
  local msi_files
  msi_files=$(mktemp -d)
  temporaries+=("$msi_files")
  unpack_msi "$msi_files" || true # the checks of its files fail
  check "no import that Windows 7 SP1 lacks, in the folder and the MSI" check_windows7_imports "$msi_files"
  check "every program and DLL of the folder named in a licence beside it" check_licences "$dist"
  check "every program and DLL of the MSI named in a licence beside it" \
    check_licences "$(installed_folder "$msi_files")"
  check "no shipped file names a folder of the build machine's" check_no_build_paths
  check "the same bytes from another checkout" check_same_bytes
  check_signing
  local windows
  for windows in win7 win10; do
    if use_wine_prefix "$cache/wine-$windows" "$windows"; then
      check_portable_folder "$windows"
    else
      check "$windows: the Wine prefix reports it" false
    fi
  done
  for windows in win7 win10; do
    if [[ $(id -u) -eq 0 ]]; then
      check "$windows: the system store deciding" unshare -m "$0" system-store "$windows"
    else
      skip "$windows: the system store deciding" "a private mount namespace needs root"
    fi
  done
  check_installer win7
  check_installer win10
  check "the installer refuses Windows Vista" check_installer_refuses vista
  report_checks
}

# This script again with `step`, on a virtual X server and with the
# kernel's address randomisation off.
on_virtual_x_server() {
  # Debian's Wine has no preloader: its loader is a program at the fixed
  # address 0x7d000000, and the kernel starts its heap anywhere in the
  # gigabyte above it, now and then on the page Wine maps at 0x7ffe0000.
  # That process then never starts ("failed to map the shared user data":
  # about one in 2000 here, and a run starts hundreds). Without address
  # randomisation the heap stays beside the loader.
  local fixed_layout=()
  if setarch "$(uname -m)" --addr-no-randomize true 2> /dev/null; then
    fixed_layout=(setarch "$(uname -m)" --addr-no-randomize)
  else
    echo "warning: setarch cannot turn address randomisation off here: now and then a Wine process may not start" >&2
  fi
  # Not exec: this run's own clean-up must still come. -noreset: Wine's
  # processes come and go; a server that resets as the last one leaves
  # refuses whichever connects at that moment.
  WINDOWS_CHECK_INSIDE_XVFB=1 xvfb-run -a -s "-noreset -screen 0 1280x800x24" "${fixed_layout[@]}" "$0" "$1"
}

# Each check's outcome, kept whatever the others give: `check NAME COMMAND
# ...` runs the command and records it as passed or failed. A command's
# status counts only through here, never through `set -e`, which bash ignores
# inside a condition.
failed_checks=()
skipped_checks=()
passed_checks=0
check() {
  local name=$1
  shift
  if "$@"; then
    passed_checks=$((passed_checks + 1))
  else
    failed_checks+=("$name")
    echo "FAILED: $name"
  fi
}

# A check that cannot run here: counted apart, never among the passed.
skip() {
  skipped_checks+=("$1 ($2)")
  say "skipped: $1 ($2)"
}

# Fails when any check did, naming them; names the skipped ones.
report_checks() {
  local skipped=""
  [[ ${#skipped_checks[@]} -eq 0 ]] || skipped=", ${#skipped_checks[@]} skipped"
  [[ ${#skipped_checks[@]} -eq 0 ]] || printf '  skipped: %s\n' "${skipped_checks[@]}"
  if [[ ${#failed_checks[@]} -gt 0 ]]; then
    printf 'Windows checks: %d passed, %d failed%s:\n' "$passed_checks" "${#failed_checks[@]}" "$skipped"
    printf '  %s\n' "${failed_checks[@]}"
    return 1
  fi
  say "Windows checks: all $passed_checks passed$skipped"
}

# The Windows certificate store, with no trust setting of the tests': in a
# private mount namespace (unshare -m, as root) the host's CA bundle gives way
# to one of the tests', and a fresh Wine prefix that reports the Windows
# `windows` fills its Root store from that (Wine's crypt32 reads the host's
# trust anchors when a program starts). Windows' chain engine then decides:
# tst_windows against tls_test_server (the test CA, and an intermediate
# whose root it lacks, in the store), then again once the test CA is gone
# from the bundle and so from the store; then tst_httpclient's TLS tables
# against the Windows client in another fresh prefix, whose store holds that
# test's own CA. None may skip a test: a run that tried nothing would pass.
check_system_store_in_namespace() {
  local windows=$1 place status=0
  place=$(mktemp -d)
  temporaries+=("$place")
  coproc server { "$(linux_fact tls_test_server)"; }
  local port closed ca reset bundle unreadable servers
  read_server_line _ port _ closed _ ca _ reset
  read_server_line _ bundle unreadable servers
  mount --bind "$bundle" /etc/ssl/certs/ca-certificates.crt
  use_wine_prefix "$place/wine" "$windows"
  make_test_folder "$dist" "$place/tests"
  local state
  for state in with-test-ca without-test-ca; do
    if [[ $state == without-test-ca ]]; then
      # The bundle without its first certificate, the test CA, in place.
      local rest
      rest=$(awk '/-----BEGIN/ { n++ } n >= 2' "$bundle")
      printf '%s\n' "$rest" > "$bundle"
    fi
    say "tst_windows against the system store ($state)"
    PARSEMOXELURL_LIBCURL=$(windows_path "$dist/libcurl.dll") \
    PARSEMOXELURL_TEST_SERVER="$port $closed $(windows_path "$ca") $reset" \
    PARSEMOXELURL_STORE_SERVERS="$servers" PARSEMOXELURL_STORE_STATE=$state \
    PARSEMOXELURL_UNREADABLE_ROOT=$(windows_path "$unreadable") \
      without_skips run_test_under_wine "$place/tests/tst_windows.exe" \
      $([[ $state == with-test-ca ]] && echo trustsTheSystemStore) followsTheSystemStore || status=1
  done
  wineserver --kill
  stop_server
  umount /etc/ssl/certs/ca-certificates.crt

  say "tst_httpclient's TLS tables against the Windows client, the system store deciding"
  local roots=$place/roots.pem client=$place/client
  touch "$roots"
  mount --bind "$roots" /etc/ssl/certs/ca-certificates.crt
  use_wine_prefix "$place/wine-client" "$windows"
  cp -r "$dist" "$client"
  cp "$windows_build/tests/client_probe.exe" "$client"/
  PARSEMOXELURL_WINDOWS_CLIENT=$client/client_probe.exe PARSEMOXELURL_WINDOWS_ROOTS=/etc/ssl/certs/ca-certificates.crt \
    without_skips with_lasting_wineserver "$(linux_fact tst_httpclient)" reportsTlsFailures \
    trustsTheIntermediateTheServerSends trustsACertificateValidPast2038 sendsExactRequestAndReusesConnection ||
    status=1
  umount /etc/ssl/certs/ca-certificates.crt
  return $status
}

# Runs a QtTest command, its report shown, and fails it when it skipped a
# test or passed none.
without_skips() {
  local report status=0
  report=$(mktemp)
  "$@" | tee "$report" || status=$?
  local totals
  totals=$(grep -E '^Totals: ' "$report" | tail -n 1)
  rm -f "$report"
  [[ $status -eq 0 ]] || return $status
  [[ $totals =~ ^Totals:\ ([0-9]+)\ passed,\ 0\ failed,\ 0\ skipped ]] && [[ ${BASH_REMATCH[1]} -gt 0 ]] ||
    { echo "skipped tests, or passed none: $totals"; return 1; }
}

# Ends the test server: its input closed, then waited for. Of a server that
# has already ended, bash has unset both.
stop_server() {
  if [[ -n ${server[1]:-} ]]; then exec {server[1]}>&-; fi
  if [[ -n ${server_PID:-} ]]; then wait "$server_PID" || true; fi
}

# One line of the test server's, into the names given; a server that does
# not say it within a minute (it died, or hangs) fails the run.
read_server_line() {
  read -r -t 60 "$@" <&"${server[0]}" || { echo "the test server said nothing within a minute" >&2; return 1; }
}

# A fact of the Linux build whose test server and client tests are used.
linux_fact() {
  [[ -n ${PARSEMOXELURL_LINUX_BUILD:-} ]] ||
    { echo "PARSEMOXELURL_LINUX_BUILD must name the Linux build (scripts/dev.sh windows does)" >&2; exit 1; }
  build_fact "$1" "$PARSEMOXELURL_LINUX_BUILD"
}

# A Wine prefix that reports the Windows `windows` (winecfg's names: vista,
# win7, win10). Wine has every newer function whatever it reports: a prefix
# set to Windows 7 shows how the program meets that system's answers (its
# version, the installer's launch condition), not its missing functions,
# which check_windows7_imports rules out.
use_wine_prefix() {
  export WINEPREFIX=$1
  if [[ ! -d $WINEPREFIX ]]; then
    say "a Wine prefix in $WINEPREFIX"
    wineboot --init > /dev/null 2>&1
    wineserver --wait
  fi
  [[ $(readlink "$WINEPREFIX/dosdevices/z:") == / ]] ||
    { echo "the Wine prefix $WINEPREFIX does not map Z: to /" >&2; return 1; }
  wine_alone winecfg -v "$2" > /dev/null 2>&1
  local reported
  reported=$(wine_alone cmd /c ver 2> /dev/null | tr -d '\r' | grep .)
  say "Wine reports $reported ($2)"
  [[ $reported == *" $(windows_version_number "$2")."* ]] ||
    { echo "the prefix $WINEPREFIX does not report $2: $reported" >&2; return 1; }
}

# The version number `ver` shows for winecfg's name of a Windows.
windows_version_number() {
  case $1 in
    vista) echo 6.0 ;;
    win7) echo 6.1 ;;
    win10) echo 10.0 ;;
    *) echo "no version number known for $1" >&2; return 1 ;;
  esac
}

# Debian starts Wine's server with -p0: it ends the moment no Windows program
# runs. A program that connects to it in that moment meets the closing server
# and ends before it runs ("wine client error:0: recvmsg: Connection reset by
# peer"). So each program the checks start waits until the last one's server
# has gone...
wine_alone() {
  await_no_wineserver
  wine "$@"
}

# ...and where a test starts hundreds of programs one after another (the
# client tests), one server stays up for them all and ends with the test:
# faster too, as no program then waits for a new server and its services.
with_lasting_wineserver() {
  await_no_wineserver
  wineserver --persistent
  local status=0
  "$@" || status=$?
  wineserver --kill
  return $status
}

# A server that outlives its programs by two minutes will not end by itself:
# the run goes on rather than hang.
await_no_wineserver() {
  timeout 120 wineserver --wait || echo "warning: Wine's server still runs two minutes after its last program" >&2
}

# The Chinese locale, made for this run in its own folder (LOCPATH): the
# machine's locales stay as they are.
use_chinese_locale() {
  local locales
  locales=$(mktemp -d)
  temporaries+=("$locales")
  localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" > /dev/null
  export LOCPATH=$locales
  # For the programs this script starts. Bash itself looks for the locale
  # before LOCPATH reaches its own environment, and warns that it cannot
  # find it; the script needs none.
  export LC_ALL=zh_CN.UTF-8 2> /dev/null
}

# A Linux path as the prefix's programs name it: Z: is / (use_wine_prefix
# makes sure). Not winepath: that starts a Wine process for each path, and
# once in CI it printed nothing, silently.
windows_path() {
  local path
  path=$(realpath -ms -- "$1")
  printf 'Z:%s\n' "${path//\//\\}"
}

# The zip unpacked into a folder whose name has Chinese characters, on the
# Windows the prefix reports (`windows`, named in each check); the tests
# run from a copy of it without libcurl.dll, which tst_windows puts there
# itself, and with a decoy libcurl.dll in the working directory and in a
# folder on PATH, which nothing may load, whichever way the DLL search is
# restricted.
check_portable_folder() {
  local windows=$1 unpacked folder work mark
  if ! prepare_portable_folder; then
    check "$windows: the portable folder's set-up" false
    return
  fi
  check "$windows: tst_core under Wine" run_test_under_wine "$work/tst_core.exe"
  check "$windows: tst_netfailures under Wine" run_test_under_wine "$work/tst_netfailures.exe"
  check "$windows: tst_scaling under Wine at 100 %" run_test_under_wine "$work/tst_scaling.exe"

  coproc server { "$(linux_fact tls_test_server)"; }
  local port closed ca reset failures
  if read_server_line _ port _ closed _ ca _ reset && read_server_line _ && read_server_line _ failures; then
    check_folder_against_the_test_server
  else
    check "$windows: the test server for tst_windows" false
  fi
  stop_server

  say "tst_httpclient's tables against the Windows build's client (client_probe.exe under Wine)"
  cp "$windows_build/tests/client_probe.exe" "$folder"/
  PARSEMOXELURL_WINDOWS_CLIENT="$folder/client_probe.exe" \
    check "$windows: tst_httpclient against the Windows client" with_lasting_wineserver "$(linux_fact tst_httpclient)"
  say "tst_httpclient's tests that need a network of their own, against the Windows client"
  check "$windows: tst_httpclient in a private network against the Windows client" \
    client_tests_in_private_network "$folder/client_probe.exe"

  set_wine_dpi 144
  PARSEMOXELURL_PROGRAM=$(windows_path "$folder/ParseMoxelUrl.exe") \
    check "$windows: the program's window at 150 % (LogPixels 144)" \
    run_test_under_wine "$work/tst_windows.exe" showsTheProgramWindow
  local dpi
  for dpi in 120 144 168 192; do
    set_wine_dpi "$dpi"
    check "$windows: tst_scaling at $((dpi * 100 / 96)) % (LogPixels $dpi)" run_test_under_wine "$work/tst_scaling.exe"
  done
  set_wine_dpi 96
  check "$windows: no planted libcurl.dll loaded by the later checks" test ! -e "$mark"
}

# The zip unpacked, the test folder beside it and the decoys, into the
# caller's unpacked, folder, work and mark; fails when any step does.
prepare_portable_folder() {
  unpacked=$(mktemp -d) || return 1
  temporaries+=("$unpacked")
  folder="$unpacked/网盘 解析"
  work="$unpacked/测试 $(package_name)"
  unzip -q "$windows_build/$(package_name).zip" -d "$unpacked" &&
    mv "$unpacked/$(package_name)" "$folder" &&
    make_test_folder "$folder" "$work" &&
    mkdir "$unpacked/on-path" "$unpacked/working" || return 1
  # The decoy as libcurl.dll, and under the names restrictsTheDllSearch loads.
  local decoy=$windows_build/tests/libcurl.dll
  cp "$decoy" "$unpacked/on-path/" && cp "$decoy" "$unpacked/on-path/parsemoxelurl_path_only.dll" &&
    cp "$decoy" "$unpacked/working/" && cp "$decoy" "$unpacked/working/parsemoxelurl_working_only.dll" || return 1
  # Where the decoy leaves its mark: a folder that must exist, or the check
  # of the mark's absence would pass whatever the decoy did.
  local temp
  temp=$(wine_alone winepath.exe -u "$(wine_alone cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")
  [[ $temp == /?* && -d $temp ]] || { echo "the prefix's %TEMP% has no Linux folder: '$temp'" >&2; return 1; }
  mark=$temp/parsemoxelurl-decoy-loaded
  rm -f "$mark"
}

# tst_windows against tls_test_server, whose ports the caller read: as the
# program searches DLLs on this Windows, then as on Windows 7 without
# SetDefaultDllDirectories.
check_folder_against_the_test_server() {
  say "tst_windows under Wine (TLS server on 127.0.0.1:$port), from $work"
  WINEPATH=$(windows_path "$unpacked/on-path") \
  PARSEMOXELURL_PROGRAM=$(windows_path "$folder/ParseMoxelUrl.exe") \
  PARSEMOXELURL_LIBCURL=$(windows_path "$folder/libcurl.dll") \
  PARSEMOXELURL_TEST_SERVER="$port $closed $(windows_path "$ca") $reset" \
  PARSEMOXELURL_FAILURE_SERVERS="$failures" \
  PARSEMOXELURL_CODE_PAGE=936 \
    check "$windows: tst_windows under Wine" in_folder "$unpacked/working" run_test_under_wine "$work/tst_windows.exe"
  check "$windows: no planted libcurl.dll loaded" test ! -e "$mark"
  say "tst_windows with the DLL search of Windows 7 without KB2533623 (libcurl by its full path)"
  WINEPATH=$(windows_path "$unpacked/on-path") \
  PARSEMOXELURL_DLL_SEARCH=full-paths \
  PARSEMOXELURL_LIBCURL=$(windows_path "$folder/libcurl.dll") \
  PARSEMOXELURL_TEST_SERVER="$port $closed $(windows_path "$ca") $reset" \
    check "$windows: libcurl by its full path, without SetDefaultDllDirectories" \
    in_folder "$unpacked/working" run_test_under_wine "$work/tst_windows.exe" restrictsTheDllSearch \
    loadsLibcurlOnceItIsThere resolvesALink
  check "$windows: no planted libcurl.dll loaded, without SetDefaultDllDirectories" test ! -e "$mark"
}

# Wine makes a program's sockets in its wineserver: one started outside the
# private network would make them outside it. So none runs when the tests
# start, and the one they start inside ends with them.
client_tests_in_private_network() {
  wineserver --kill || true
  PARSEMOXELURL_WINDOWS_CLIENT="$1" "$project/tests/private_network.sh" "$0" private-network-client-tests
}

# Inside the private network (scripts/windows.sh private-network-client-tests).
run_private_network_client_tests() {
  local tests
  read -ra tests <<< "$(linux_fact private_network_tests)"
  with_lasting_wineserver "$(linux_fact tst_httpclient)" "${tests[@]}"
}

# Runs a command in `folder`, leaving this shell where it is.
in_folder() { (cd "$1" && "${@:2}"); }

set_wine_dpi() {
  wine_alone reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f > /dev/null 2>&1
  wineserver --wait
}

# A copy of a shipped folder without libcurl.dll, with the test programs.
make_test_folder() {
  cp -r "$1" "$2"
  rm "$2/libcurl.dll"
  cp "$windows_build/tests/tst_core.exe" "$windows_build/tests/tst_netfailures.exe" \
    "$windows_build/tests/tst_windows.exe" "$windows_build/tests/tst_scaling.exe" "$2"/
}

# The installer in a fresh prefix that reports the Windows `windows`:
# installs; the program starts from where it went; the Start-menu shortcut
# and the uninstall entry; the same version again changes nothing; a newer
# build upgrades in place, an older one does not install over it;
# uninstalling leaves nothing.
check_installer() {
  local windows=$1 place
  place=$(mktemp -d)
  temporaries+=("$place")
  use_wine_prefix "$place/wine" "$windows" || { installer_failed "the prefix does not report $windows"; return; }
  local started
  local msi=$windows_build/$(package_name).msi
  local newer_msi=$place/ParseMoxelUrl-newer-x64.msi
  build_newer_msi "$newer_msi" || { installer_failed "no newer MSI to upgrade with"; return; }
  local folder="$WINEPREFIX/drive_c/Program Files/ParseMoxelUrl"

  started=$SECONDS
  msiexec_quietly /i "$msi" || installer_failed "msiexec /i ended with $?"
  say "installed in $((SECONDS - started)) s"
  diff <(cd "$dist" && find . -type f | sort) <(cd "$folder" && find . -type f | sort) || installer_failed "installed files differ"
  [[ $(installer_shortcut | wc -l) -eq 1 ]] || installer_failed "not one Start-menu shortcut: $(installer_shortcut)"
  grep -qxF 'C:\Program Files\ParseMoxelUrl\ParseMoxelUrl.exe' <<< "$(strings -a "$(installer_shortcut)")" ||
    installer_failed "the shortcut points elsewhere"
  grep -q 'ParseMoxelUrl\.ico$' <<< "$(strings -a -el "$(installer_shortcut)")" || installer_failed "the shortcut has no icon"
  [[ $(uninstall_entries) == "ParseMoxelUrl $(version) $(publisher)" ]] || installer_failed "uninstall entry: $(uninstall_entries)"
  make_test_folder "$dist" "$place/tests"
  PARSEMOXELURL_PROGRAM='C:\Program Files\ParseMoxelUrl\ParseMoxelUrl.exe' \
    run_test_under_wine "$place/tests/tst_windows.exe" showsTheProgramWindow || installer_failed "the installed program"

  msiexec_quietly /i "$msi" || installer_failed "the same version again ended with $?"
  [[ $(uninstall_entries) == "ParseMoxelUrl $(version) $(publisher)" ]] || installer_failed "again: $(uninstall_entries)"

  msiexec_quietly /i "$newer_msi" || installer_failed "upgrade ended with $?"
  [[ $(uninstall_entries) == "ParseMoxelUrl $(newer_version) $(publisher)" ]] || installer_failed "upgraded: $(uninstall_entries)"
  [[ -f $folder/ParseMoxelUrl.exe ]] || installer_failed "the upgrade lost the program"
  msiexec_quietly /i "$msi" && installer_failed "an older version installed over a newer one"
  [[ $(uninstall_entries) == "ParseMoxelUrl $(newer_version) $(publisher)" ]] || installer_failed "downgraded: $(uninstall_entries)"

  started=$SECONDS
  msiexec_quietly /x "$newer_msi" || installer_failed "msiexec /x ended with $?"
  say "uninstalled in $((SECONDS - started)) s"
  [[ ! -e $folder ]] || installer_failed "left behind: $(find "$folder")"
  [[ -z $(installer_shortcut) ]] || installer_failed "the shortcut is still there"
  [[ -z $(uninstall_entries) ]] || installer_failed "the uninstall entry is still there"
  # Windows Installer keeps the package's icons for the entry while it is installed.
  [[ -z $(find "$WINEPREFIX/drive_c/windows/Installer" -iname 'ParseMoxelUrl*') ]] ||
    installer_failed "left in the installer's cache: $(find "$WINEPREFIX/drive_c/windows/Installer" -iname 'ParseMoxelUrl*')"
  wineserver --kill
}

# check_installer's helpers. Windows puts a per-machine shortcut among
# all users' programs; Wine's msi puts it among the installing user's.
installer_shortcut() { find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/ParseMoxelUrl.lnk'; }

# A failed step of check_installer, named with its `windows`.
installer_failed() {
  echo "FAILED: the installer ($windows): $*"
  failed_checks+=("the installer ($windows): $*")
}

# On a Windows older than 7 SP1 (`windows`: vista) the installer stops at
# its launch condition, whose message is ours in Chinese, and installs
# nothing. Wine's msiexec shows the message only with a user interface: the
# table is read back from the MSI instead.
check_installer_refuses() {
  local place status=0
  place=$(mktemp -d)
  temporaries+=("$place")
  use_wine_prefix "$place/wine" "$1" || return 1
  msiexec_quietly /i "$windows_build/$(package_name).msi" || status=$?
  local entries
  entries=$(uninstall_entries)
  wineserver --kill
  # 1603, the installation failed, as the exit status of a Linux process.
  [[ $status -eq $((1603 % 256)) ]] || { echo "msiexec ended with $status, not 1603"; return 1; }
  [[ ! -e "$WINEPREFIX/drive_c/Program Files/ParseMoxelUrl" ]] || { echo "it installed files"; return 1; }
  [[ -z $entries ]] || { echo "it left an uninstall entry: $entries"; return 1; }
  local condition wanted shown
  IFS=$'\t' read -r condition wanted < <(sed -n 4p "$project/packaging/windows/LaunchCondition.idt")
  shown=$(msiinfo export "$windows_build/$(package_name).msi" LaunchCondition | tr -d '\r' |
    awk -F '\t' -v condition="$condition" '$1 == condition { print $2 }')
  [[ $shown == "$wanted" ]] || { echo "the launch condition's message reads '$shown'"; return 1; }
  say "refused on $1: $shown"
}

# From the installer's source as CMake configured it.
wxs_attribute() { sed -n "s/.* $1=\"\([^\"]*\)\".*/\1/;T;p;q" "$windows_build/packaging/windows/ParseMoxelUrl.wxs"; }
publisher() { wxs_attribute Manufacturer; }
newer_version() { local v; v=$(version); echo "${v%.*}.$((${v##*.} + 1))"; }

# The same folder as a newer version: its own version and product code,
# derived from the upgrade code as CMake derives each version's.
build_newer_msi() {
  local wxs=$windows_build/ParseMoxelUrl-newer.wxs
  local code
  code=$(uuidgen --sha1 --namespace "$(wxs_attribute UpgradeCode)" --name "$(newer_version)" | tr a-f A-F)
  sed -e "s/Version=\"$(version)\"/Version=\"$(newer_version)\"/" -e "s/Product Id=\"[^\"]*\"/Product Id=\"$code\"/" \
    "$windows_build/packaging/windows/ParseMoxelUrl.wxs" > "$wxs"
  build_msi "$wxs" "$1"
}

msiexec_quietly() { wine_alone msiexec "$1" "$(windows_path "$2")" /qn > /dev/null 2>&1; }

# "name version publisher" of each installed program called ParseMoxelUrl.
uninstall_entries() {
  wine_alone reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ { if (name == "ParseMoxelUrl") print name, version, publisher; name = version = publisher = "" }
         $1 == "DisplayName" { name = $3 } $1 == "DisplayVersion" { version = $3 } $1 == "Publisher" { publisher = $3 }
         END { if (name == "ParseMoxelUrl") print name, version, publisher }'
}

# A QtTest executable (and the test functions to run, if not all) under
# Wine, its report written to a file (Wine hands a
# console program no output when it has no terminal) and shown; fails with it.
run_test_under_wine() {
  local report
  report=$(mktemp --suffix=.txt)
  local status=0
  wine_alone "$1" -o "$(windows_path "$report"),txt" "${@:2}" || status=$?
  cat "$report"
  rm -f "$report"
  return $status
}
