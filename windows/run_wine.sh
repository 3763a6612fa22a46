#!/usr/bin/env bash
# Runs a Windows test program under Wine in a private prefix inside the build
# tree, made once per build. wineserver is started on its own, with no handle
# on the test runner's pipes, and stopped at the end. The run is judged by the
# program's exit code and its own "N passed, M failed" line. Wine keeps its
# server's socket folder in TMPDIR, here a folder of the run's own that goes
# with the server; no menu entries are made in the home folder.
set -uo pipefail
prefix="$1"; shift
run_tmp="$(mktemp -d "${TMPDIR:-/tmp}/vlw7-wine.XXXXXX")" || exit 1
trap 'rm -rf "$run_tmp"' EXIT
export TMPDIR="$run_tmp"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver --wait </dev/null >/dev/null 2>&1
fi
wineserver --persistent=5 </dev/null >/dev/null 2>&1 &
out="$run_tmp/out"
wine "$@" </dev/null >"$out" 2>&1
rc=$?
wineserver --kill </dev/null >/dev/null 2>&1
tr -d '\r' <"$out"
summary="$(tr -d '\r' <"$out" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -1)"
if [ $rc -ne 0 ] || [ -z "$summary" ] || [ "${summary#* passed, }" != "0 failed" ]; then
  echo "wine run failed (exit $rc, summary: ${summary:-none})"
  exit 1
fi
