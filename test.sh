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
(cd build && ctest --output-on-failure -j "${KORVAN_TEST_JOBS:-4}" --timeout 300 ${KORVAN_CTEST_ARGS}) || status=$?
# The fuzz targets, briefly, on their seed corpus (skipped when only some tests were asked for).
if [ -z "${KORVAN_CTEST_ARGS}" ]; then
    tools/fuzz.sh || status=$?
fi
korvan_stop
exit $status
