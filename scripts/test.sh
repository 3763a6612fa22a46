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
bash scripts/test-archives.sh
bash scripts/test-maven.sh
bash scripts/test-maven-guide.sh
bash scripts/check-reproducible.sh
