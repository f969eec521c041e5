#!/usr/bin/env bash
# The real program on a virtual X server, read over the AT-SPI accessibility
# bus as Orca reads it.
#   atspi_smoke.sh PROGRAM
set -euo pipefail
program=$1
here=$(dirname "$0")

if [[ -z "${ATSPI_INSIDE_SESSION:-}" ]]; then
  export ATSPI_INSIDE_SESSION=1
  # -noreset: the bus launcher and pyatspi each open and close a connection
  # to the X server; without it the server resets as the last one closes, and
  # the program connecting at that moment is refused.
  exec dbus-run-session -- xvfb-run -a -s "-noreset -screen 0 1280x800x24" "$0" "$@"
fi

/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
# The program registers with the accessibility registry once, as it starts:
# a registry not yet up then never hears of it (Qt 5 did not, now and then).
# A first question to the registry starts it and waits for it.
timeout 30 /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount'
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM
"$program" &
pid=$!
trap 'kill $pid $launcher 2>/dev/null || true' EXIT
/usr/bin/python3 "$here/atspi_names.py"
