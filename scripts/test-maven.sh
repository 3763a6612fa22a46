#!/usr/bin/env bash
# The release's Maven repository as a host uses it, offline: a host project
# built with the system's Maven against dist/maven (plugins from the system's
# package repository, nothing downloaded) runs with no java.library.path on
# every Java VM; so does a host with its own copy of the control class. Then
# the extraction of the natives: sixteen VMs at once into an empty folder, a
# tampered or truncated library in place, the loader's cases of
# tests/loader/check_loader.sh, a noexec temporary folder, a folder that cannot
# be written, and the Windows paths and DLL. Needs dist/ from
# scripts/release.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
version="$(sed -n 's/^project(vlW7 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
repo="$root/dist/maven"
[ -d "$repo/org/vlw7/vlw7/$version" ] || { echo "test-maven: no $repo; run scripts/release.sh" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/vlw7-maven.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The VMs keep their temporary files (the loader's default extraction folder
# among them) in the test's folder, and no performance data in /tmp; a case
# that gives its own java.io.tmpdir later on the command line overrides this.
mkdir -p "$work/vm-tmp"
vm_opts=(-XX:-UsePerfData "-Djava.io.tmpdir=$work/vm-tmp")
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Maven offline: plugins from the system's package repository, vlW7 from the
# release's, a local repository of the test's own; given to every build in the
# project's .mvn/maven.config, so that the guide's commands run as written.
offline() {  # project_dir
  mkdir -p "$1/.mvn"
  printf -- '-B\n-s\n%s\n-Dmaven.repo.local=%s\n' "$root/tests/maven_host/settings.xml" "$work/m2" \
    >"$1/.mvn/maven.config"
}
guide_block() {  # marker: the lines of the guide's block between the marker's comments
  sed -n "/<!-- $1: begin -->/,/<!-- $1: end -->/p" HOST-GUIDE.md | sed '/^```/d; /^<!--/d'
}

# The guide's first run with Maven, as written, in a folder that holds the release's
# maven/ folder (scripts/test-maven-guide.sh runs it as a new user, offline).
app="$work/app"
mkdir -p "$app"
cp -r "$repo" "$app/maven"
guide_block first-run-maven-settings >"$app/settings.xml"
guide_block first-run-maven-pom >"$app/pom.xml"
guide_block first-run-maven >"$work/first-run-maven.sh"
offline "$app"
# The guide's commands as written; the environment gives their VMs the test's temporary folder.
if (cd "$app" && JAVA_TOOL_OPTIONS="${vm_opts[*]}" bash -euo pipefail "$work/first-run-maven.sh") \
  >"$work/first.txt" 2>&1 &&
  ! grep -q WARNING "$work/first.txt" && grep -qE "^[1-9][0-9]+ samples" "$work/first.txt"; then
  echo "the guide's first run with Maven: ok ($(grep -cv '^$' "$work/first-run-maven.sh") commands)"
else
  fail "the guide's first run with Maven"; cat "$work/first.txt"
fi
cp_app="$app/target/classes:$(cat "$app/classpath.txt" 2>/dev/null)"
grep -q "vlw7-natives-$version.jar" "$app/classpath.txt" || fail "vlw7 does not bring vlw7-natives"
[ -d "$work/m2/org/vlw7/vlw7/$version" ] || fail "vlw7 did not come from the release's repository"
mkdir -p "$app/target/classes"
javac -d "$app/target/classes" -cp "$cp_app" tests/maven_host/LoadProbe.java

# A host with its own copy of the control and sample classes takes vlw7-natives only.
own="$work/own"
mkdir -p "$own/src/main/java"
cp -r "$repo" "$own/maven"
sed -e 's|<artifactId>vlw7</artifactId>|<artifactId>vlw7-natives</artifactId>|' "$app/pom.xml" \
  >"$own/pom.xml"
(cd java/ref && cp --parents morav/engine/controls/eyetracking/quorvexlab/Vistrel.java \
  eyetracking/quorvexlab/FSample.java eyetracking/quorvexlab/ISample.java "$own/src/main/java/")
cp tests/maven_host/LoadProbe.java "$own/src/main/java/"
offline "$own"
(cd "$own" && mvn -q compile dependency:build-classpath -Dmdep.outputFile=classpath.txt) \
  >"$work/own.txt" 2>&1 || { fail "the Maven build of the host with its own classes"; cat "$work/own.txt"; }
cp_own="$own/target/classes:$(cat "$own/classpath.txt" 2>/dev/null)"
if grep -q "/vlw7-$version.jar" "$own/classpath.txt"; then fail "a second copy of the control class"; fi

# Every VM of the machine.
mapfile -t vm_lines < <(bash scripts/java-vms.sh)
for vm_line in "${vm_lines[@]}"; do
  IFS=$'\t' read -r java flavour opt_text <<<"$vm_line"
  read -ra opts <<<"$opt_text"
  vm="$("$java" "${opts[@]}" -version 2>&1 | sed -n 3p)"
  tmp="$work/tmp-$flavour-$(basename "$(dirname "$(dirname "$(readlink -f "$java")")")")"
  mkdir -p "$tmp"
  out="$work/out.txt"
  if (cd "$app" && "$java" "${opts[@]}" -Djava.io.tmpdir="$tmp" -cp "$cp_app" \
    vlw7example.ExampleHost) >"$out" 2>&1 && ! grep -q WARNING "$out" &&
    grep -qE "^[1-9][0-9]+ samples" "$out"; then
    echo "Maven host: ok on $vm ($(grep -E '^[0-9]+ samples' "$out" | cut -d, -f1))"
  else
    fail "the Maven host on $vm"; cat "$out"
  fi
  # Its copy of the reference Vistrel.load(), and the loader called from its own code.
  for way in copy loader; do
    if (cd "$own" && "$java" "${opts[@]}" -Djava.io.tmpdir="$tmp" -cp "$cp_own" LoadProbe "$way") \
      >"$out" 2>&1 && ! grep -q WARNING "$out" && grep -q "^connected 0, VISTREL SIMULATED" "$out"; then
      echo "host with its own control class, loading through its $way: ok on $vm"
    else
      fail "the host with its own control class, loading through its $way, on $vm"; cat "$out"
    fi
  done
done

# The SHA-256 that the natives jar gives for a library.
jar_natives="$work/m2/org/vlw7/vlw7-natives/$version/vlw7-natives-$version.jar"
jar_sha() {  # jar resource
  python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2] + ".sha256").decode())' "$1" "$2"
}
probe() {  # java options...: runs LoadProbe of the host project
  (cd "$app" && java "${vm_opts[@]}" -Xcheck:jni "$@" -cp "$cp_app" LoadProbe) 2>&1
}
want_lib="$(jar_sha "$jar_natives" vlw7/natives/linux-x86-64/libvlW7.so)"

# Sixteen VMs at once, into one empty folder: each loads; the folder ends with one
# copy of each library, whole, and nothing else.
many="$work/many"
mkdir -p "$many"
pids=()
for i in $(seq 1 16); do
  probe -Dvlw7.library.dir="$many" >"$work/many-$i.txt" &
  pids+=($!)
done
ok=0
for i in $(seq 1 16); do
  if wait "${pids[$((i - 1))]}" && grep -q "^connected 0," "$work/many-$i.txt"; then
    ok=$((ok + 1))
  else
    cat "$work/many-$i.txt"
  fi
done
files="$(cd "$many" && find . -type f | sort | tr '\n' ' ')"
[ "$ok" = 16 ] || fail "$ok of 16 VMs started at once loaded vlW7"
[ "$files" = "./$version-linux-x86-64-simcore/libvistrel_core64.so ./$version-linux-x86-64/libvlW7.so " ] ||
  fail "the shared folder holds: $files"
[ "$(sha256sum <"$many/$version-linux-x86-64/libvlW7.so" | cut -d' ' -f1)" = "$want_lib" ] ||
  fail "the extracted vlW7 differs from the jar's"
echo "sixteen VMs at once: $ok loaded; the folder holds $files"

# A library in place replaced by other bytes, or cut short: never loaded; a verified
# copy takes its place.
lib="$many/$version-linux-x86-64/libvlW7.so"
for damage in replaced truncated; do
  if [ "$damage" = replaced ]; then printf 'not a library\n' >"$lib"; else truncate -s 4096 "$lib"; fi
  out="$(probe -Dvlw7.library.dir="$many" || true)"
  if grep -q "^connected 0," <<<"$out" &&
    [ "$(sha256sum <"$lib" | cut -d' ' -f1)" = "$want_lib" ]; then
    echo "a $damage library in the folder: replaced by a verified copy"
  else
    fail "a $damage library in the folder: $out"
  fi
done

# Without the simulated core's jar, the core is the one the system finds: here one
# on LD_LIBRARY_PATH (the simulated core from the archive).
core_dir="$work/installed-core"
mkdir -p "$core_dir"
tar xzf "dist/vlW7-simcore-$version-linux-x64.tar.gz" -C "$core_dir" --strip-components=1
cp_no_simcore="$(tr ':' '\n' <<<"$cp_app" | grep -v vlw7-simcore | paste -sd:)"
out="$(cd "$app" && LD_LIBRARY_PATH="$core_dir" java "${vm_opts[@]}" -Xcheck:jni -Dvlw7.library.dir="$work/nosim" \
  -cp "$cp_no_simcore" LoadProbe 2>&1 || true)"
if grep -q "^connected 0," <<<"$out" && [ ! -e "$work/nosim/$version-linux-x86-64/libvistrel_core64.so" ]; then
  echo "without the simulated core's jar: the core the system finds answered"
else
  fail "without the simulated core's jar: $out"
fi

# A folder that cannot be made: a clear message that names the property.
out="$(probe -Dvlw7.library.dir=/proc/vlw7-cannot-be-made || true)"
if grep -q "cannot use the folder to extract into" <<<"$out" && grep -q "vlw7.library.dir" <<<"$out"; then
  echo "a folder that cannot be written: $(grep -o 'the natives jar: .*' <<<"$out" | head -1)"
else
  fail "a folder that cannot be written: $out"
fi

# The user's folder in a shared temporary folder, made beforehand by somebody else
# or open to others: refused, nothing is loaded from it.
user="$(id -un)"
for planted in writable foreign; do
  tmp="$work/shared-$planted"
  mkdir -p "$tmp/vlw7-$user"
  if [ "$planted" = writable ]; then chmod 777 "$tmp/vlw7-$user"; else chown nobody "$tmp/vlw7-$user"; fi
  out="$(probe -Djava.io.tmpdir="$tmp" || true)"
  if grep -qE "may be written by other users|belongs to another user" <<<"$out" &&
    [ -z "$(find "$tmp/vlw7-$user" -type f)" ]; then
    echo "a $planted user folder in the temporary folder: refused ($(grep -oE '[^/]*(may be written by other users|belongs to another user)' <<<"$out"))"
  else
    fail "a $planted user folder in the temporary folder: $out"
  fi
done

# The loader's cases through these jars: a desk run then a lab build as the same user,
# plug-ins sharing the one core by the guide's recipe, folders others could rename, part
# files of writers that are gone, a read-only folder of verified copies, a tampered jar.
m2_jar() { echo "$work/m2/org/vlw7/$1/$version/$1-$version.jar"; }
bash tests/loader/check_loader.sh "$root" "$(command -v java)" "$(m2_jar vlw7):$(m2_jar vlw7-natives)" \
  "$(m2_jar vlw7-natives)" "$(m2_jar vlw7-simcore)" || fail "the loader's cases through the Maven jars"

# Start-up time of the first start (an empty folder: extraction), of later starts
# (the files in place, checked), and of a load from java.library.path: figures only.
median_ms() {  # command...: the median of five runs, in milliseconds
  local times=() i t0
  for i in 1 2 3 4 5; do
    t0=$(date +%s%N); "$@" >/dev/null 2>&1 || true; times+=($(( ($(date +%s%N) - t0) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
first_start() { rm -rf "$work/timing"; probe -Dvlw7.library.dir="$work/timing"; }
later_start() { probe -Dvlw7.library.dir="$work/timing"; }
from_path() {
  (cd "$app" && java "${vm_opts[@]}" -Xcheck:jni -Djava.library.path="$work/timing/$version-linux-x86-64" \
    -cp "$cp_app" LoadProbe)
}
t_first="$(median_ms first_start)"
later_start >/dev/null || true
t_later="$(median_ms later_start)" t_path="$(median_ms from_path)"
echo "start-up with a load (median of 5, whole VM): first start $t_first ms, later starts $t_later ms," \
  "from java.library.path $t_path ms; ratios $(python3 -c "print(f'{$t_first/$t_path:.2f} and {$t_later/$t_path:.2f}')")"

# A temporary folder mounted noexec, in a mount namespace of the test's own: the
# message says noexec and names the property; with the property, vlW7 loads.
if unshare -m true 2>/dev/null; then
  noexec="$work/noexec" exec_dir="$work/exec"
  mkdir -p "$noexec" "$exec_dir"
  cat >"$work/noexec.sh" <<SH
set -e
mount -t tmpfs -o noexec,size=64m tmpfs "$noexec"
cd "$app"
java $(printf "%q " "${vm_opts[@]}")-Xcheck:jni -Djava.io.tmpdir="$noexec" -cp "$cp_app" LoadProbe || true
echo "--"
java $(printf "%q " "${vm_opts[@]}")-Xcheck:jni -Djava.io.tmpdir="$noexec" -Dvlw7.library.dir="$exec_dir" -cp "$cp_app" LoadProbe
SH
  out="$(unshare -m --propagation private bash "$work/noexec.sh" 2>&1 || true)"
  first="${out%%--*}" second="${out#*--}"
  if grep -q "noexec" <<<"$first" && grep -q "vlw7.library.dir" <<<"$first" &&
    grep -q "^connected 0," <<<"$(sed '/^$/d' <<<"$second")"; then
    echo "a noexec temporary folder: said so, and loaded from the folder the property names"
  else
    fail "a noexec temporary folder: $out"
  fi
else
  echo "a noexec temporary folder: not shown, no mount namespace can be made here"
fi

# Windows, shown as code on Linux: the DLL in the jar is the archive's, its SHA-256
# holds, and the loader extracts it under its Windows name into the Windows folder.
dll_sha="$(jar_sha "$jar_natives" vlw7/natives/win32-x86-64/vlW7.dll)"
mkdir -p "$work/win"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$root/dist/vlW7-$version-windows-x64.zip" "$work/win"
[ "$(sha256sum <"$work/win/vlW7-$version-windows-x64/vlW7.dll" | cut -d' ' -f1)" = "$dll_sha" ] ||
  fail "the jar's vlW7.dll is not the archive's"
out="$(cd "$app" && java "${vm_opts[@]}" -Dos.name="Windows 10" -Dvlw7.library.dir="$work/winx" \
  -cp "$cp_no_simcore" LoadProbe 2>&1 || true)"
dll="$work/winx/$version-win32-x86-64/vlW7.dll"
if [ -f "$dll" ] && [ "$(sha256sum <"$dll" | cut -d' ' -f1)" = "$dll_sha" ] &&
  grep -q "$dll" <<<"$out"; then
  echo "Windows paths: the verified vlW7.dll at $version-win32-x86-64/vlW7.dll (not loadable on Linux: $(grep -o "$dll: .*" <<<"$out" | cut -c1-80))"
else
  fail "Windows paths: $out"
fi

exit $failed
