#!/usr/bin/env bash
# Starts the real ParseMoxelUrl on a virtual X server at a given resolution
# (Xft.dpi, as desktops set it for 125 %, 150 % ...), waits for its window,
# checks its caption and client size, reports how long it took to appear and
# saves a picture of it; then closes the window as a window manager does
# (CLOSE_WINDOW) and checks that the program ends with status 0 at once.
#   smoke_xvfb.sh PROGRAM CLOSE_WINDOW PICTURE.png [DPI]
set -euo pipefail
program=$1
close_window=$2
picture=$3
dpi=${4:-96}

if [[ -z "${SMOKE_INSIDE_XVFB:-}" ]]; then
  export SMOKE_INSIDE_XVFB=1
  # -noreset: the server keeps the resource database between clients.
  exec xvfb-run -a -s "-noreset -screen 0 1280x800x24" "$0" "$@"
fi
echo "Xft.dpi: $dpi" | xrdb -merge
expected_size="$(( (655 * dpi + 48) / 96 ))x$(( (268 * dpi + 48) / 96 ))"

export LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
caption='MoxelUrl解析(作者Bulmar,Quenta专版)'

start=$(date +%s%N)
"$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window=
for _ in $(seq 1 500); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"ParseMoxelUrl" "ParseMoxelUrl"/ && /[0-9]+x[0-9]+/ && !found {print $1; found = 1}')
  if [[ -n "$window" ]] && grep -q 'Map State: IsViewable' <<< "$(xwininfo -id "$window")"; then
    break
  fi
  window=
  sleep 0.01
done
shown=$(date +%s%N)
[[ -n "$window" ]] || { echo "FAIL: no ParseMoxelUrl window appeared"; exit 1; }
echo "window shown $(( (shown - start) / 1000000 )) ms after start"

title=$(xprop -id "$window" _NET_WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//')
[[ "$title" == "$caption" ]] || { echo "FAIL: caption is '$title'"; exit 1; }
size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ "$size" == "$expected_size" ]] || { echo "FAIL: client area is $size, not $expected_size"; exit 1; }

sleep 0.3 # let the first frame settle before the picture
import -window "$window" "$picture"

closing=$(date +%s%N)
"$close_window" "$window"
# Once it has ended, the shell has reaped it and keeps its status for wait.
for _ in $(seq 1 500); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.01
done
ended=$(date +%s%N)
! kill -0 $pid 2>/dev/null || { echo "FAIL: the program still runs 5 s after its window was closed"; exit 1; }
status=0
wait $pid || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: the program ended with status $status when its window was closed"; exit 1; }
echo "ended with status 0 $(( (ended - closing) / 1000000 )) ms after its window was closed"
echo "PASS: window '$title' $size at $dpi dpi, picture in $picture"
