#!/usr/bin/env bash
# Builds the release twice, from two clones of the current commit in
# different folders at different times, and fails unless both dist/ folders
# are byte-identical. diffoscope shows what differs, if it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
work="$(mktemp -d "${TMPDIR:-/tmp}/vlw7-repro.XXXXXX")"
trap 'rm -rf "$work"' EXIT
first="$work/a/vlW7"
second="$work/second/clone/elsewhere/vlW7"
for dir in "$first" "$second"; do
  git clone -q --no-local "$root" "$dir"
  echo "reproducible: release in $dir"
  (cd "$dir" && bash scripts/release.sh >"$dir.log" 2>&1) || { cat "$dir.log"; exit 1; }
  sleep 2  # the second build starts at another time
done
if diff -r "$first/dist" "$second/dist" >/dev/null; then
  echo "reproducible: both releases are byte-identical:"
  sed 's/^/  /' "$first/dist/SHA256SUMS"
  exit 0
fi
echo "reproducible: FAILED, the two releases differ:"
diff "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" || true
if command -v diffoscope >/dev/null 2>&1; then
  diffoscope "$first/dist" "$second/dist" | head -200 || true
fi
exit 1
