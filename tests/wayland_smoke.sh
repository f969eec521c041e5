#!/usr/bin/env bash
# Starts a headless Wayland compositor (weston) with no X server around, then
# the real program on it, which must come up on Qt's Wayland platform, keep
# running and print nothing. Then the window's Wayland test, on a weston that
# runs in a window of a virtual X server: unlike the headless one, it has a
# seat (a keyboard and a pointer), without which no client may own the
# clipboard.
#   wayland_smoke.sh PROGRAM TST_WAYLAND
set -euo pipefail
program=$1
window_test=$2

if [[ ${1:-} == --window-test ]]; then
  # Inside the virtual X server: a weston with a seat, and the test on it.
  window_test=$2
  export WAYLAND_DISPLAY=parsemoxelurl-seat
  # An output little larger than the window (655 x 268 and Qt's title bar
  # and borders): wherever weston places the window, it covers the output's
  # centre, where the test reads the pointer weston draws.
  weston --backend=x11-backend.so --width=700 --height=340 --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    > "$XDG_RUNTIME_DIR/weston-x11.log" 2>&1 &
  for _ in $(seq 1 200); do
    [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && break
    sleep 0.05
  done
  [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] || { cat "$XDG_RUNTIME_DIR/weston-x11.log"; echo "FAIL: weston on X did not start"; exit 1; }
  # The test presses keys through the X server (XTEST), which weston hands
  # to the window as real input; Qt itself must not see the X server.
  export PARSEMOXELURL_X_DISPLAY=$DISPLAY
  unset DISPLAY
  # Qt 6.4's Wayland clipboard never frees the last data it offered (the
  # data source outlives the connection), which LeakSanitizer would report
  # at exit: leaks are looked for everywhere else, not here.
  [[ -z ${ASAN_OPTIONS:-} ]] || export ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0
  status=0
  "$window_test" || status=$?
  kill %1
  wait || true
  exit $status
fi

runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=parsemoxelurl-test
unset DISPLAY QT_QPA_PLATFORM
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 > "$runtime/weston.log" 2>&1 &
weston_pid=$!
trap 'kill $weston_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$runtime"' EXIT
for _ in $(seq 1 200); do
  [[ -S $runtime/$WAYLAND_DISPLAY ]] && break
  sleep 0.05
done
[[ -S $runtime/$WAYLAND_DISPLAY ]] || { cat "$runtime/weston.log"; echo "FAIL: weston did not start"; exit 1; }

status=0
timeout 3 "$program" > "$runtime/program.out" 2>&1 || status=$?
[[ $status -eq 124 ]] || { cat "$runtime/program.out"; echo "FAIL: the program ended with $status"; exit 1; }
[[ ! -s $runtime/program.out ]] || { cat "$runtime/program.out"; echo "FAIL: the program printed the above"; exit 1; }
echo "PASS: ParseMoxelUrl ran on Wayland and printed nothing"

kill $weston_pid
# -noreset: no reset between the clients that come and go.
xvfb-run -a -s "-noreset -screen 0 1280x800x24" "$0" --window-test "$window_test"
