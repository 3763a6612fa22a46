#!/usr/bin/env bash
# Runs the demo for about a second under checked JNI and checks its outputs.
# Args: java, library folder, class path of demo and reference classes, class
# path of the test classes, scratch folder.
set -euo pipefail
java="$1" libdir="$2" democp="$3" testcp="$4" scratch="$5"
rm -rf "$scratch" && mkdir -p "$scratch"
set +e
"$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo \
  --duration 1 --poll-rate 500 --out "$scratch/out" >"$scratch/stdout.txt" 2>&1
rc=$?
set -e
cat "$scratch/stdout.txt"
if [ $rc -ne 0 ]; then
  echo "demo exited with $rc"
  exit 1
fi
"$java" -Djava.awt.headless=true -cp "$testcp" vlw7test.DemoCheck "$scratch/out" "$scratch/stdout.txt" 1 500

# A bad option gives a message and a non-zero exit.
set +e
"$java" -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo --duration soon >"$scratch/bad.txt" 2>&1
rc=$?
set -e
if [ $rc -ne 2 ] || ! grep -q "needs a number" "$scratch/bad.txt"; then
  echo "a bad option should exit 2 with a message; got $rc:"; cat "$scratch/bad.txt"; exit 1
fi
echo "demo check: bad option refused"
