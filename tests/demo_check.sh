#!/usr/bin/env bash
# Runs the demo for about a second under checked JNI and checks its outputs.
# Args: java, library folder, class path of demo and reference classes, class
# path of the test classes, scratch folder.
set -euo pipefail
java="$1" libdir="$2" democp="$3" testcp="$4" scratch="$5"
rm -rf "$scratch" && mkdir -p "$scratch/tmp"
# The VMs' temporary files in the scratch folder, and no performance data in
# /tmp/hsperfdata_<user>.
vm_opts=(-XX:-UsePerfData "-Djava.io.tmpdir=$scratch/tmp")
export TMPDIR="$scratch/tmp"
# The runs are about recording and polling: setup's immediate sequence, not a
# person's pace (which waits for eyes that no one moves here).
printf 'setup_pace = instant\n' >"$scratch/instant.scenario"
export VISTREL_SIM_SCENARIO="$scratch/instant.scenario"
# Runs the demo for one second into "$scratch/NAME" with the further options
# given, shows its output and fails when it fails.
run_demo() {
  local name="$1"
  shift
  set +e
  "$java" "${vm_opts[@]}" -Xcheck:jni -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo \
    --duration 1 --out "$scratch/$name" "$@" >"$scratch/$name.txt" 2>&1
  local rc=$?
  set -e
  cat "$scratch/$name.txt"
  if [ $rc -ne 0 ]; then
    echo "demo ($name) exited with $rc"
    exit 1
  fi
}

# A session with the tracker, and one with a dummy connection.
run_demo tracker --poll-rate 500
run_demo dummy --poll-rate 500 --dummy
for mode in tracker dummy; do
  "$java" "${vm_opts[@]}" -Djava.awt.headless=true -cp "$testcp" vlw7test.DemoCheck "$scratch/$mode" \
    "$scratch/$mode.txt" 1 500 "$mode"
done

# At 2000 Hz two samples share each millisecond's time stamp: the demo tells
# every sample apart and accounts for each.
run_demo fast --poll-rate 4000 --tracker-rate 2000
"$java" "${vm_opts[@]}" -Djava.awt.headless=true -cp "$testcp" vlw7test.DemoCheck "$scratch/fast" \
  "$scratch/fast.txt" 1 4000 tracker 2000

# The example host at 2000 Hz (--rate 2000, as the guide gives it): its data file holds two
# samples to a millisecond.
mkdir -p "$scratch/example2000"
set +e
(cd "$scratch/example2000" && "$java" "${vm_opts[@]}" -Xcheck:jni -Djava.library.path="$libdir" \
  -cp "$democp:$testcp" vlw7example.ExampleHost --rate 2000) >"$scratch/example2000.txt" 2>&1
rc=$?
set -e
cat "$scratch/example2000.txt"
pairs=$(awk -F'\t' '/^[0-9]+\t/ { if ($1 == last) n++; last = $1 } END { print n + 0 }' \
  "$scratch/example2000/example.vtd" 2>/dev/null || echo 0)
if [ $rc -ne 0 ] || ! grep -qE "^[1-9][0-9]+ samples" "$scratch/example2000.txt" || [ "$pairs" -lt 100 ]; then
  echo "the example host at --rate 2000 failed ($rc) or recorded no 2000 Hz ($pairs shared times)"
  exit 1
fi
echo "demo check: the example host records at --rate 2000 ($pairs milliseconds with two samples)"

# The example host reports the samples it missed by their times: a scenario in which the tracker
# sends none for 0.1 s at 2000 Hz (200 samples) makes at least that many.
mkdir -p "$scratch/example-gap"
printf 'setup_pace = instant\nat 0.3 no_samples for 0.1\n' >"$scratch/example-gap/gap.scenario"
set +e
(cd "$scratch/example-gap" && VISTREL_SIM_SCENARIO="$scratch/example-gap/gap.scenario" "$java" "${vm_opts[@]}" \
  -Xcheck:jni -Djava.library.path="$libdir" -cp "$democp:$testcp" vlw7example.ExampleHost \
  --rate 2000) >"$scratch/example-gap.txt" 2>&1
rc=$?
set -e
cat "$scratch/example-gap.txt"
missed=$(sed -nE 's/^[1-9][0-9]+ samples, ([0-9]+) missed by their times at 2000 Hz, .*/\1/p' \
  "$scratch/example-gap.txt")
if [ $rc -ne 0 ] || [ -z "$missed" ] || [ "$missed" -lt 200 ]; then
  echo "the example host did not report the 200 samples it missed ($rc, missed '$missed')"
  exit 1
fi
echo "demo check: the example host reports $missed missed samples, the 200 of a gap among them"

# The host guide's polling recipe is the example's own code, line by line.
root="$(cd "$(dirname "$0")/.." && pwd)"
python3 - "$root/HOST-GUIDE.md" "$root/java/examples/vlw7example/ExampleHost.java" <<'EOF'
import re
import sys

guide, source = (open(p, encoding="utf-8").read() for p in sys.argv[1:])
block = re.search(r"<!-- polling: begin -->\n```java\n(.*?)```", guide, re.S)
code = lambda line: line.split("//")[0].strip()
lines = [code(l) for l in block.group(1).splitlines() if code(l)] if block else []
missing = [l for l in lines if l not in {code(s) for s in source.splitlines()}]
if not lines or missing:
    sys.exit("the guide's polling recipe is not the example's code: %s" % (missing or "no block"))
EOF
echo "demo check: the guide's polling recipe is the example's code"

# Rehearsals on a virtual X server of their own. Args: a name for the output,
# the folder to run in, then the Java class and its arguments. Prints the output.
rehearse() {
  local name="$1" folder="$2"
  shift 2
  mkdir -p "$folder"
  set +e
  (cd "$folder" && xvfb-run -a -s "-screen 0 1024x768x24" "$java" "${vm_opts[@]}" -Xcheck:jni \
    -Djava.library.path="$libdir" -cp "$democp:$testcp" "$@") >"$scratch/$name.txt" 2>&1
  rc=$?
  set -e
  cat "$scratch/$name.txt"
}

# The demo with pointer gaze and the calibration window.
rehearse window "$scratch" vlw7demo.Demo --duration 1 --poll-rate 500 --out "$scratch/window" \
  --pointer-gaze --window
if [ $rc -ne 0 ] || ! grep -q "command: gaze = pointer" "$scratch/window.txt" ||
  ! grep -q "in a window over the whole screen" "$scratch/window.txt"; then
  echo "demo (--pointer-gaze --window) exited with $rc"
  exit 1
fi
"$java" "${vm_opts[@]}" -Djava.awt.headless=true -cp "$testcp" vlw7test.DemoCheck "$scratch/window" \
  "$scratch/window.txt" 1 500 tracker
# The example host's rehearsal, as the guide gives it: window, pointer gaze, a gaze-contingent step.
rehearse example "$scratch/example" vlw7example.ExampleHost --window --pointer-gaze --seconds 1
if [ $rc -ne 0 ] || ! grep -q "^calibrated$" "$scratch/example.txt" ||
  ! grep -qE "^[1-9][0-9]+ samples" "$scratch/example.txt"; then
  echo "the example host's rehearsal (--window --pointer-gaze) failed with $rc"
  exit 1
fi
echo "demo check: the example host rehearses with the window and pointer gaze"
# Without a display, pointer gaze is refused with the reason, and the summary says so.
set +e
env -u DISPLAY "$java" "${vm_opts[@]}" -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo --duration 0.1 \
  --out "$scratch/nodisplay" --pointer-gaze >"$scratch/nodisplay.txt" 2>&1
rc=$?
set -e
if [ $rc -eq 0 ] || ! grep -q "gaze = pointer refused: DISPLAY is not set" "$scratch/nodisplay.txt"; then
  echo "pointer gaze without a display should fail the demo with the reason; got $rc:"
  cat "$scratch/nodisplay.txt"
  exit 1
fi
echo "demo check: pointer gaze without a display refused with its reason"

# A bad option gives a message and a non-zero exit.
set +e
"$java" "${vm_opts[@]}" -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo --duration soon >"$scratch/bad.txt" 2>&1
rc=$?
set -e
if [ $rc -ne 2 ] || ! grep -q "needs a number" "$scratch/bad.txt"; then
  echo "a bad option should exit 2 with a message; got $rc:"; cat "$scratch/bad.txt"; exit 1
fi
echo "demo check: bad option refused"
set +e
"$java" "${vm_opts[@]}" -Djava.library.path="$libdir" -cp "$democp" vlw7demo.Demo --tracker-rate 7 >"$scratch/bad.txt" 2>&1
rc=$?
set -e
if [ $rc -ne 2 ] || ! grep -q "250, 500, 1000 or 2000" "$scratch/bad.txt"; then
  echo "a tracker rate the tracker lacks should exit 2 with the rates; got $rc:"; cat "$scratch/bad.txt"; exit 1
fi
echo "demo check: unsupported tracker rate refused"
