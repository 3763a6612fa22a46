#!/usr/bin/env bash
# Builds everything and runs all the tests: the Linux build with the simulated
# core, the same tests under ASan and UBSan, the simulated core's data file
# tests under ThreadSanitizer, the fuzz targets for a fixed
# number of inputs, the Windows DLL cross-built and run under Wine, then the
# release: its archives and Maven repository built, checked to be
# reproducible, and used as a host receives them. Installs missing Debian
# packages first. At the end, also when a step fails, it fails if the run left
# a file in the shared temporary folders or the home folder, or a user or group.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/env.sh
source scripts/leftovers.sh
leftovers_before="$(leftovers_listing)"
trap 'rc=$?; leftovers_check "$leftovers_before" || rc=1; exit $rc' EXIT

# The test binaries are independent (each has its own temporary folder and
# its own X servers), so they run side by side: as many at a time as the
# machine has cores, up to eight, and at least two.
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8
[ "$jobs" -lt 2 ] && jobs=2

for preset in dev asan tsan fuzz windows-x64; do
  echo "=== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" --parallel "$jobs"
done

echo "=== release"
bash scripts/release.sh
# The release's checks only read dist/ and each works in a folder of its
# own, so they run side by side; each one's output follows when all are done,
# and the run fails if any failed.
checks=(test-archives test-maven test-maven-guide check-reproducible)
logs="build/release-checks"
rm -rf "$logs"
mkdir -p "$logs"
pids=()
for check in "${checks[@]}"; do
  bash "scripts/$check.sh" >"$logs/$check.log" 2>&1 &
  pids+=("$!")
done
failed_checks=()
for i in "${!checks[@]}"; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  echo "--- ${checks[$i]}"
  cat "$logs/${checks[$i]}.log"
  [ "$rc" = 0 ] || failed_checks+=("${checks[$i]} (exit $rc)")
done
if [ ${#failed_checks[@]} -gt 0 ]; then
  echo "release checks FAILED: ${failed_checks[*]}"
  exit 1
fi
