#!/bin/sh
# Installs what is missing, builds korvan.exe and its tests, runs the tests
# under Wine and Xvfb. Exits non-zero on any failure.
set -e
cd "$(dirname "$0")"
. tools/setup.sh
korvan_install
korvan_build
korvan_start_display
korvan_start_wine
status=0
# In the background, so that Ctrl+C stops the run at once (CTest itself
# would go on with the next tests).
(cd "$KORVAN_BUILD_DIR" && exec ctest --output-on-failure -j "${KORVAN_TEST_JOBS:-4}" ${KORVAN_CTEST_ARGS}) &
KORVAN_CHILD=$!
wait "$KORVAN_CHILD" || status=$?
KORVAN_CHILD=
# The fuzz targets, briefly, on their seed corpus (skipped when only some tests were asked for).
if [ -z "${KORVAN_CTEST_ARGS}" ]; then
    tools/fuzz.sh || status=$?
fi
korvan_stop
exit $status
