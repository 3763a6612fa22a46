#!/usr/bin/env bash
# Tests the archives in dist/ as a host receives them: checks the hardening of
# the shipped binaries, unpacks the Linux library and the simulated core into
# an empty folder, compiles the example
# host against the jar found there, and runs it with checked JNI on every
# Java VM of the machine. Fails on a non-zero exit, a VM warning, or output
# that lacks a step of the session.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
source scripts/env.sh
version="$(sed -n 's/^project(vlW7 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vlw7-host.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tar xzf "dist/vlW7-$version-linux-x64.tar.gz" -C "$work"
tar xzf "dist/vlW7-simcore-$version-linux-x64.tar.gz" -C "$work"
python3 -m zipfile -e "dist/vlW7-$version-windows-x64.zip" "$work"
python3 -m zipfile -e "dist/vlW7-simcore-$version-windows-x64.zip" "$work"

# The shipped, stripped binaries are hardened as the built ones are.
python3 tests/check_hardening.py \
  --elf "$work/vlW7-$version-linux-x64/libvlW7.so" "$work/vlW7-simcore-$version-linux-x64/libvistrel_core64.so" \
  --pe "$work/vlW7-$version-windows-x64/vlW7.dll" "$work/vlW7-simcore-$version-windows-x64/vistrel_core64.dll"
host="$work/host"
mkdir -p "$host"
cp "$work/vlW7-$version-linux-x64/libvlW7.so" "$work/vlW7-$version-linux-x64/vistrel-ref-$version.jar" \
  "$work/vlW7-simcore-$version-linux-x64/libvistrel_core64.so" "$host/"
javac --release 8 -Xlint:-options -cp "$host/vistrel-ref-$version.jar" -d "$host/classes" \
  java/examples/vlw7example/ExampleHost.java

# Every VM: the default java, then each further one in Debian's JVM folder.
vms=("$(command -v java)")
for java in /usr/lib/jvm/*/bin/java; do
  [ "$(readlink -f "$java")" = "$(readlink -f "${vms[0]}")" ] || vms+=("$java")
done
declare -A seen
failed=0
for java in "${vms[@]}"; do
  for flavour in server zero; do
    real="$(readlink -f "$java")"
    [ -n "${seen[$real-$flavour]:-}" ] && continue
    seen[$real-$flavour]=1
    opts=(-Xcheck:jni)
    if [ "$flavour" = zero ]; then
      [ -f "$(dirname "$(dirname "$real")")/lib/zero/libjvm.so" ] || continue
      opts+=(-zero)
    fi
    # Newer VMs warn unless the class path is allowed to load native code.
    if "$java" --enable-native-access=ALL-UNNAMED -version >/dev/null 2>&1; then
      opts+=(--enable-native-access=ALL-UNNAMED)
    fi
    out="$work/out.txt"
    rm -f "$host/example.vtd"
    if ! (cd "$host" && "$java" "${opts[@]}" -Djava.library.path=. \
      -cp "vistrel-ref-$version.jar:classes" vlw7example.ExampleHost) >"$out" 2>&1; then
      echo "example host FAILED on $java ${opts[*]}:"; cat "$out"; failed=1; continue
    fi
    problems=()
    grep -q "WARNING" "$out" && problems+=("a VM warning")
    grep -q "SIMULATED tracker core" "$out" || problems+=("no announcement of the simulated core")
    grep -q "^tracker: .*SIMULATED" "$out" || problems+=("no version text")
    grep -q "display: target at" "$out" || problems+=("no calibration target drawn")
    grep -qE "^[1-9][0-9]+ samples" "$out" || problems+=("no samples")
    grep -qE "^data file example.vtd: [1-9][0-9]* bytes" "$out" || problems+=("no data file")
    [ -s "$host/example.vtd" ] || problems+=("the data file was not written")
    # The shipped recording, replayed in place of the simulated gaze.
    replay_out="$work/replay.txt"
    if (cd "$host" && VISTREL_SIM_SCENARIO="$work/vlW7-simcore-$version-linux-x64/scenarios/replay-recorded-session.scenario" \
      "$java" "${opts[@]}" -Djava.library.path=. -cp "vistrel-ref-$version.jar:classes" \
      vlw7example.ExampleHost) >"$replay_out" 2>&1; then
      grep -q "WARNING" "$replay_out" && problems+=("a VM warning in the replay")
      grep -q "replay-recorded-session.scenario in effect" "$replay_out" || problems+=("the replay scenario was not in effect")
      grep -qE "^[1-9][0-9]+ samples" "$replay_out" || problems+=("no replayed samples")
    else
      problems+=("the example host failed with the replay scenario")
      cat "$replay_out"
    fi
    vm="$("$java" "${opts[@]}" -version 2>&1 | sed -n 3p)"
    if [ ${#problems[@]} -gt 0 ]; then
      echo "example host FAILED on $vm: ${problems[*]}"; cat "$out"; failed=1
    else
      echo "example host from the archives: ok on $vm ($(grep -E '^[0-9]+ samples' "$out" | cut -d, -f1))"
    fi
  done
done
exit $failed
