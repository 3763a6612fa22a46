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
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# What each archive holds beyond its binaries.
lib_linux="$work/vlW7-$version-linux-x64" lib_windows="$work/vlW7-$version-windows-x64"
sim_linux="$work/vlW7-simcore-$version-linux-x64" sim_windows="$work/vlW7-simcore-$version-windows-x64"
tar xzf "dist/vlW7-$version-debug-symbols.tar.gz" -C "$work"
debug="$work/vlW7-$version-debug-symbols"
for dir in "$lib_linux" "$lib_windows" "$sim_linux" "$sim_windows" "$debug"; do
  cmp -s LICENSE "$dir/LICENSE" || fail "$(basename "$dir") lacks LICENSE"
done
for dir in "$lib_linux" "$lib_windows" "$sim_linux" "$sim_windows"; do
  cmp -s NOTICE "$dir/NOTICE" || fail "$(basename "$dir") lacks NOTICE"
done
# Every jar carries LICENSE and NOTICE at its root.
for jar in "$lib_linux"/*.jar; do
  python3 - "$jar" <<'PY' || fail "$(basename "$jar") lacks LICENSE or NOTICE"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
sys.exit(0 if z.read("LICENSE") == open("LICENSE", "rb").read()
         and z.read("NOTICE") == open("NOTICE", "rb").read() else 1)
PY
done
for dir in "$lib_linux" "$lib_windows"; do
  for f in CHANGELOG.md HOST-GUIDE.md examples/vlw7example/ExampleHost.java \
    examples/vlw7example/CalibrationWindow.java examples/vlw7example/Validation.java \
    examples/vlw7example/ValidationPicture.java examples/vlw7example/PixelFont.java \
    docs/replay-gaze.png docs/rehearsal-window.png docs/validation-picture.png; do
    [ -s "$dir/$f" ] || fail "$(basename "$dir") lacks $f"
  done
done
grep -q "^## \[$version\]" "$lib_linux/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"
for dir in "$sim_linux" "$sim_windows"; do
  for f in scenarios/recorded-session.csv scenarios/replay-recorded-session.scenario; do
    [ -s "$dir/$f" ] || fail "$(basename "$dir") lacks $f"
  done
done
jar_file="$lib_linux/vistrel-ref-$version.jar"
manifest="$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("META-INF/MANIFEST.MF").decode())' \
  "$jar_file" | tr -d '\r')"
module="morav.engine.controls.eyetracking.quorvexlab"
grep -qx "Automatic-Module-Name: $module" <<<"$manifest" || fail "the jar names no module"
grep -qx "Main-Class: vlw7.check.DeclarationsCheck" <<<"$manifest" || fail "the jar runs no check"
grep -qx "Implementation-Version: $version" <<<"$manifest" || fail "the jar has no version"
# The shipped jar's declarations check passes the reference itself.
java -jar "$jar_file" "$jar_file" >"$work/check.txt" 2>&1 || { fail "the declarations check"; cat "$work/check.txt"; }

# The shipped Linux libraries need glibc only, no newer than the guide says.
for lib in "$lib_linux/libvlW7.so" "$sim_linux/libvistrel_core64.so"; do
  name="$(basename "$lib")"
  for needed in $(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case "$needed" in
      libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2 | libvistrel_core64.so) ;;
      *) fail "$name needs $needed" ;;
    esac
  done
  highest="$(objdump -T "$lib" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)"
  said="$(grep -F "| \`$name\`" HOST-GUIDE.md | grep -o 'glibc [0-9.]*' | head -1 | cut -d' ' -f2)"
  [ "$highest" = "$said" ] || fail "$name needs glibc $highest, the guide says ${said:-nothing}"
  echo "$name: needs $(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')(glibc $highest)"
done
# The DLLs import what the guide says, and nothing else.
for dll in "$lib_windows/vlW7.dll" "$sim_windows/vistrel_core64.dll"; do
  name="$(basename "$dll")"
  imports="$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')"
  said="$(grep -F "| \`$name\`" HOST-GUIDE.md | grep -o '`[A-Za-z0-9_]*\.dll`' | tr -d '`' | grep -vx "$name" |
    sort | tr '\n' ' ')"
  [ "$imports" = "$said" ] || fail "$name imports $imports; the guide says $said"
done
# Their version, read with standard tools.
# (Read whole first: grep -q would end a pipe early, which pipefail counts as a failure.)
grep -q "vlW7 version $version$" <<<"$(readelf -p .note.vlw7.version "$lib_linux/libvlW7.so")" ||
  fail "libvlW7.so shows no version note"
grep -q "^  vlW7 " <<<"$(readelf -n "$lib_linux/libvlW7.so")" || fail "readelf -n lists no vlW7 note"
grep -q "SIMULATED, vlW7 version $version$" <<<"$(strings "$sim_linux/libvistrel_core64.so")" ||
  fail "the simulated core shows no version"

# A crash frame turns into function, file and line, as the guide shows, for a
# known function: the address of an export in the stripped binary.
export_name=Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlSendCommand
so_offset="0x$(nm -D --defined-only "$lib_linux/libvlW7.so" | awk -v n="$export_name" '$3 == n {print $1}')"
where="$(addr2line -f -C -i -e "$debug/linux-x64/libvlW7.so.debug" "$so_offset")"
grep -q "^$export_name$" <<<"$where" && grep -q "forward_text.cpp:[0-9]" <<<"$where" ||
  fail "addr2line on libvlW7.so+$so_offset gave: $where"
# The export's RVA, from objdump's export tables: the name's index, then the
# address at that index.
rva="0x$(x86_64-w64-mingw32-objdump -p "$lib_windows/vlW7.dll" | awk -v n="$export_name" '
  /^Export Address Table -- / {t = "addr"; next}
  /^\[Ordinal\/Name Pointer\] Table/ {t = "names"; next}
  /^$/ {t = ""}
  t == "addr" && /Export RVA/ {gsub(/[][]/, " "); rva[$1] = $4}
  t == "names" {gsub(/[][]/, " "); if ($2 == n) idx = $1}
  END {print rva[idx]}')"
base="$(x86_64-w64-mingw32-objdump -p "$debug/windows-x64/vlW7.dll.debug" | awk '/^ImageBase/ {print $2}')"
where="$(x86_64-w64-mingw32-addr2line -f -C -i -e "$debug/windows-x64/vlW7.dll.debug" "$(printf '0x%x' $((0x$base + rva)))")"
grep -q "^$export_name$" <<<"$where" && grep -q "forward_text.cpp:[0-9]" <<<"$where" ||
  fail "addr2line on vlW7.dll+$rva gave: $where"
echo "crash frames: libvlW7.so+$so_offset and vlW7.dll+$rva are $export_name at $(grep -o 'forward_text.cpp:[0-9]*' <<<"$where" | head -1)"

# The guide's first run, exactly as written, in a folder with the two archives.
first="$work/first-run"
mkdir -p "$first"
cp "dist/vlW7-$version-linux-x64.tar.gz" "dist/vlW7-simcore-$version-linux-x64.tar.gz" "$first/"
sed -n '/<!-- first-run: begin -->/,/<!-- first-run: end -->/p' HOST-GUIDE.md | sed '/^```/d; /^<!--/d' >"$work/first-run.sh"
if (cd "$first" && bash -euo pipefail "$work/first-run.sh") >"$work/first.txt" 2>&1; then
  grep -q "WARNING" "$work/first.txt" && fail "the guide's first run printed a VM warning"
  grep -qE "^[1-9][0-9]+ samples" "$work/first.txt" || fail "the guide's first run got no samples"
  echo "the guide's first run: ok ($(grep -cv '^$' "$work/first-run.sh") commands)"
else
  fail "the guide's first run"; cat "$work/first.txt"
fi

# Vistrel.load picks the core beside vlW7 over a broken one on LD_LIBRARY_PATH.
decoy="$work/decoy"
mkdir -p "$decoy"
echo 'int vistrel_decoy;' | gcc -shared -fPIC -x c - -o "$decoy/libvistrel_core64.so"
if (cd "$first/vlW7-$version-linux-x64" && LD_LIBRARY_PATH="$decoy" java -Xcheck:jni \
  -Djava.library.path=. -cp "vistrel-ref-$version.jar:classes" vlw7example.ExampleHost) >"$work/decoy.txt" 2>&1; then
  echo "a decoy core on LD_LIBRARY_PATH: the core beside vlW7 answered"
else
  fail "with a decoy core on LD_LIBRARY_PATH"; cat "$work/decoy.txt"
fi
# The same decoy does beat a plain System.loadLibrary (vlW7 then looks for its core where the
# system does, and finds the decoy, which is no core), so the check above proves something.
mkdir -p "$work/plain"
printf '%s\n' 'public class PlainLoad { public static void main(String[] a) {' \
  '  System.loadLibrary("vlW7");' \
  '  System.out.println(morav.engine.controls.eyetracking.quorvexlab.Vistrel.vlGetTrackerVersionString());' \
  '} }' >"$work/plain/PlainLoad.java"
(cd "$first/vlW7-$version-linux-x64" && javac -d "$work/plain" -cp "vistrel-ref-$version.jar" "$work/plain/PlainLoad.java" &&
  LD_LIBRARY_PATH="$decoy" java -Djava.library.path=. -cp "vistrel-ref-$version.jar:$work/plain" PlainLoad) 2>&1 |
  grep -qF "vlW7 has no tracker core: libvistrel_core64.so (found by the system) defines no core_get_hook_table" ||
  fail "a plain System.loadLibrary did not pick the decoy, so the check above proves nothing"

host="$work/host"
mkdir -p "$host"
cp "$work/vlW7-$version-linux-x64/libvlW7.so" "$work/vlW7-$version-linux-x64/vistrel-ref-$version.jar" \
  "$work/vlW7-simcore-$version-linux-x64/libvistrel_core64.so" "$host/"
javac --release 8 -Xlint:-options -cp "$host/vistrel-ref-$version.jar" -d "$host/classes" \
  java/examples/vlw7example/*.java

# The shipped vlW7 beside a core written in plain C that exports its operations
# and nothing else: vlW7 must load with it on every VM, including those that keep
# their own C++ runtime to themselves.
plain="$work/plain"
mkdir -p "$plain/classes"
cp "$work/vlW7-$version-linux-x64/libvlW7.so" "$plain/"
gcc -std=c11 -shared -fPIC -fvisibility=hidden -Wall -Werror -Icore \
  -o "$plain/libvistrel_core64.so" tests/plain_core/plain_core.c
javac --release 8 -Xlint:-options -cp "$host/vistrel-ref-$version.jar" -d "$plain/classes" \
  tests/plain_core/PlainCoreHost.java
plain_exports="$(nm -D --defined-only "$plain/libvistrel_core64.so" | awk '{print $3}' | grep -vc '^core_' || true)"
if [ "$plain_exports" != 0 ]; then
  echo "the plain C core exports more than its operations"; failed=1
fi

# Every VM of the machine.
mapfile -t vm_lines < <(bash scripts/java-vms.sh)
for vm_line in "${vm_lines[@]}"; do
  IFS=$'\t' read -r java flavour opt_text <<<"$vm_line"
  read -ra opts <<<"$opt_text"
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
  # On the module path, allowed by the module's name.
  if "$java" --enable-native-access=ALL-UNNAMED -version >/dev/null 2>&1; then
    mod_opts=(-Xcheck:jni)
    [ "$flavour" = zero ] && mod_opts+=(-zero)
    if (cd "$host" && "$java" "${mod_opts[@]}" --module-path "vistrel-ref-$version.jar" \
      --add-modules "$module" --enable-native-access="$module" -Djava.library.path=. \
      -cp classes vlw7example.ExampleHost) >"$work/module.txt" 2>&1; then
      grep -q "WARNING" "$work/module.txt" && problems+=("a VM warning on the module path")
    else
      problems+=("the example host failed on the module path"); cat "$work/module.txt"
    fi
  fi
  # The plain C core.
  if (cd "$plain" && "$java" "${opts[@]}" -Djava.library.path=. \
    -cp "$host/vistrel-ref-$version.jar:classes" PlainCoreHost) >"$work/plain.txt" 2>&1; then
    grep -q "WARNING" "$work/plain.txt" && problems+=("a VM warning with the plain C core")
    for line in "connected 7" "version plain C core" "command 4" "display: clear" \
      "display: draw 11,-12" "setup 0" "removed true" "sample null"; do
      grep -qx "$line" "$work/plain.txt" || problems+=("no \"$line\" with the plain C core")
    done
  else
    problems+=("vlW7 failed with the plain C core"); cat "$work/plain.txt"
  fi
  vm="$("$java" "${opts[@]}" -version 2>&1 | sed -n 3p)"
  if [ ${#problems[@]} -gt 0 ]; then
    echo "example host FAILED on $vm: ${problems[*]}"; cat "$out"; failed=1
  else
    echo "example host from the archives: ok on $vm ($(grep -E '^[0-9]+ samples' "$out" | cut -d, -f1))"
  fi
done
exit $failed
