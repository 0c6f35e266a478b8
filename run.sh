#!/bin/sh
# Installs what is missing, builds korvan.exe and starts it under Wine.
# Arguments are passed to the program (for example /F host.kvd or /C name).
# Without a DISPLAY a private Xvfb is started.
set -e
cd "$(dirname "$0")"
. tools/setup.sh
korvan_install
korvan_build
[ -n "$DISPLAY" ] || korvan_start_display
korvan_start_wine
status=0
build/winerun.sh build/korvan.exe "$@" || status=$?
korvan_stop
exit $status
