#!/usr/bin/env bash
# A VM warning must fail a JVM test binary by its own exit code, not only by
# CTest's reading of its output: run one with a warning provoked and expect
# it to fail and say why.
set -uo pipefail
binary="$1"; shift
out="$(VLW7_PROVOKE_VM_WARNING=1 "$binary" "$@" 2>&1)"
rc=$?
if [ $rc -eq 0 ]; then
  echo "the test binary passed although the VM printed a warning:"
  echo "$out"
  exit 1
fi
if ! grep -q "the VM printed a warning" <<<"$out"; then
  echo "the test binary failed (exit $rc), but not for the warning:"
  echo "$out"
  exit 1
fi
echo "a provoked VM warning failed the binary (exit $rc), as it must"
