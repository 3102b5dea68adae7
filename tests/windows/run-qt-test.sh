#!/bin/sh
# Runs a Qt test program of the Windows build under wine on Qt's offscreen
# platform: run-qt-test.sh WINE_RUN PREFIX PROGRAM [ARGUMENTS...]
#
# Under wine, Qt's test log does not reach a pipe (without a console, it
# goes to the debugger's output), so it is written to a file and printed
# from there; and wine does not hand variables named QT_* to Windows
# programs, so the platform is chosen by argument.
wine_run=$1
prefix=$2
program=$3
shift 3
log=$(mktemp)
"$wine_run" "$prefix" "$program" -platform offscreen -o "Z:$log,txt" "$@"
status=$?
cat "$log"
rm -f "$log"
exit $status
