#!/usr/bin/env bash
# Runs the demo for about a second under checked JNI and checks its outputs.
# Args: java, library folder, class path of demo and reference classes, class
# path of the test classes, scratch folder.
set -euo pipefail
java="$1" libdir="$2" democp="$3" testcp="$4" scratch="$5"
rm -rf "$scratch" && mkdir -p "$scratch"
# A session with the tracker, and one with a dummy connection.
for mode in tracker dummy; do
  extra=()
  [ "$mode" = dummy ] && extra=(--dummy)
  set +e
  "$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo \
    --duration 1 --poll-rate 500 --out "$scratch/$mode" "${extra[@]}" >"$scratch/$mode.txt" 2>&1
  rc=$?
  set -e
  cat "$scratch/$mode.txt"
  if [ $rc -ne 0 ]; then
    echo "demo ($mode) exited with $rc"
    exit 1
  fi
  "$java" -Djava.awt.headless=true -cp "$testcp" vlw7test.DemoCheck "$scratch/$mode" \
    "$scratch/$mode.txt" 1 500 "$mode"
done

# A bad option gives a message and a non-zero exit.
set +e
"$java" -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo --duration soon >"$scratch/bad.txt" 2>&1
rc=$?
set -e
if [ $rc -ne 2 ] || ! grep -q "needs a number" "$scratch/bad.txt"; then
  echo "a bad option should exit 2 with a message; got $rc:"; cat "$scratch/bad.txt"; exit 1
fi
echo "demo check: bad option refused"
set +e
"$java" -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo --tracker-rate 7 >"$scratch/bad.txt" 2>&1
rc=$?
set -e
if [ $rc -ne 2 ] || ! grep -q "250, 500, 1000 or 2000" "$scratch/bad.txt"; then
  echo "a tracker rate the tracker lacks should exit 2 with the rates; got $rc:"; cat "$scratch/bad.txt"; exit 1
fi
echo "demo check: unsupported tracker rate refused"
