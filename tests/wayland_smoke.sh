#!/usr/bin/env bash
# Starts a headless Wayland compositor (weston) with no X server around, then
# the real program on it, which must come up on Qt's Wayland platform, keep
# running and print nothing; then the window's Wayland test.
#   wayland_smoke.sh PROGRAM TST_WAYLAND
set -euo pipefail
program=$1
window_test=$2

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

# A client may own the clipboard only through a seat's input.
WAYLAND_COMPOSITOR_HAS_SEAT=0
! wayland-info | grep -q "interface: 'wl_seat'" || WAYLAND_COMPOSITOR_HAS_SEAT=1
export WAYLAND_COMPOSITOR_HAS_SEAT

"$window_test"
