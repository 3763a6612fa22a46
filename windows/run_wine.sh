#!/usr/bin/env bash
# Runs a Windows test program under Wine in a private prefix inside the build
# tree, made once per build. wineserver is started on its own, with no handle
# on the test runner's pipes, and stopped at the end. The run is judged by the
# program's exit code and its own "N passed, M failed" line.
set -uo pipefail
prefix="$1"; shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver --wait </dev/null >/dev/null 2>&1
fi
wineserver --persistent=5 </dev/null >/dev/null 2>&1 &
out="$(mktemp)"
wine "$@" </dev/null >"$out" 2>&1
rc=$?
wineserver --kill </dev/null >/dev/null 2>&1
tr -d '\r' <"$out"
summary="$(tr -d '\r' <"$out" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -1)"
rm -f "$out"
if [ $rc -ne 0 ] || [ -z "$summary" ] || [ "${summary#* passed, }" != "0 failed" ]; then
  echo "wine run failed (exit $rc, summary: ${summary:-none})"
  exit 1
fi
