#!/bin/sh
# Installs what is missing, builds, starts the demo KORVAN host on a free port
# of 127.0.0.1 and korvan.exe connected to it through a host definition file.
# With a DISPLAY the window opens for you (closing it ends the demo); without
# one a private Xvfb is started, the painted screen is saved to
# build/screenshot.png and the script ends. Printer 1 output goes to
# build/printer1.txt.
#
# With arguments, korvan.exe is started with them instead of the demo
# (for example ./run.sh /F host.kvd or ./run.sh /C "Main Office" /D).
# ./run.sh /VT shows the VT100 demo session instead of the KORVAN one.
set -e
cd "$(dirname "$0")"
. tools/setup.sh
KORVAN_PACKAGES="$KORVAN_PACKAGES x11-apps"
korvan_install
korvan_build
B="$KORVAN_BUILD_DIR"
if [ ! -f "$B/korvan.exe" ]; then
    echo "run.sh: $B/korvan.exe was not built" >&2
    exit 1
fi

headless=
if [ -z "$DISPLAY" ]; then
    headless=1
    korvan_start_display
fi
korvan_start_wine

status=0
demo_args=
if [ "$1" = "/VT" ] || [ "$1" = "/vt" ]; then
    demo_args=/VT
    shift
fi
if [ $# -gt 0 ]; then
    "$B/winerun.sh" "$B/korvan.exe" "$@" || status=$?
    korvan_stop
    exit $status
fi

# Windows form of a path under this folder (Wine maps / to drive Z:).
winpath() {
    printf 'Z:%s/%s' "$(cd "$(dirname "$1")" && pwd)" "$(basename "$1")" | sed 's|/|\\|g'
}

kvd="$B/demo.kvd"
ready="$B/demo.ready"
printer="$B/printer1.txt"
rm -f "$kvd" "$ready" "$B/screenshot.png"
wine reg add 'HKCU\Software\NUR\KORVAN\Options' /v Printer1 /t REG_SZ \
    /d "$(winpath "$printer")" /f >/dev/null 2>&1 </dev/null || true

"$B/winerun.sh" "$B/korvanhost.exe" $demo_args /F "$(winpath "$kvd")" /Ready "$(winpath "$ready")" \
    >"$B/korvanhost.log" 2>&1 &
i=0
while [ ! -f "$kvd" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -f "$kvd" ]; then
    echo "run.sh: the demo host did not start (see $B/korvanhost.log)" >&2
    korvan_stop
    exit 1
fi

if [ -z "$headless" ]; then
    echo "KORVAN ${demo_args:+VT100 }demo: close the window to end."
    "$B/winerun.sh" "$B/korvan.exe" /F "$(winpath "$kvd")" || status=$?
    korvan_stop
    exit $status
fi

"$B/winerun.sh" "$B/korvan.exe" /F "$(winpath "$kvd")" >"$B/korvan.log" 2>&1 &
i=0
while [ ! -f "$ready" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -f "$ready" ]; then
    echo "run.sh: the welcome screen was not drawn within 60 s" >&2
    status=1
fi
# Wine hands finished painting to the X server shortly after; give it a moment.
sleep 1
xwd -root -silent >"$B/screenshot.xwd"
python3 tools/xwd2png.py --trim "$B/screenshot.xwd" "$B/screenshot.png"
rm -f "$B/screenshot.xwd"
echo "Screenshot saved to $(cd "$B" && pwd)/screenshot.png"
[ -f "$printer" ] && echo "Printer 1 output: $(cd "$B" && pwd)/printer1.txt"
korvan_stop
exit $status
