#!/usr/bin/env bash
# The loader through the jars, as hosts meet it on a shared machine: a desk run
# with the simulated core and then a lab run as the same user; plug-ins that
# share the one core (the guide's recipe, as written); folders that other users
# could rename; leftovers of killed writers; a read-only folder of verified
# copies; a tampered jar; a failed move.
#
# usage: check_loader.sh SOURCE_DIR JAVA CLASSES NATIVES_JAR SIMCORE_JAR
#        check_loader.sh SOURCE_DIR JAVA CLASSES LIBRARY_DIR
#   CLASSES      the control class and the loader (jars or folders, ':'-separated)
#   NATIVES_JAR  vlw7/natives/<platform>/ with each library's .sha256
#   SIMCORE_JAR  vlw7/simcore/<platform>/ likewise
#   LIBRARY_DIR  a build's libvlW7.so and libvistrel_core64.so, put into jars of
#                that layout (with stand-ins for the Windows DLLs)
set -uo pipefail
src="$1" java="$2" classes="$3"
javac="$(dirname "$(readlink -f "$java")")/javac"
work="$(mktemp -d "${TMPDIR:-/tmp}/vlw7-loader.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
if [ -d "$4" ]; then
  natives_jar="$work/natives.jar" simcore_jar="$work/simcore.jar"
  python3 - "$4" "$work" <<'PY'
import hashlib, sys, zipfile
libs, work = sys.argv[1:]
def make(jar, folder, linux, windows):
    with zipfile.ZipFile(jar, "w") as z:
        for platform, name, data in (("linux-x86-64", linux, open(libs + "/" + linux, "rb").read()),
                                     ("win32-x86-64", windows, b"MZ stand-in for " + windows.encode())):
            entry = "vlw7/%s/%s/%s" % (folder, platform, name)
            z.writestr(entry, data)
            z.writestr(entry + ".sha256", hashlib.sha256(data).hexdigest())
make(work + "/natives.jar", "natives", "libvlW7.so", "vlW7.dll")
make(work + "/simcore.jar", "simcore", "libvistrel_core64.so", "vistrel_core64.dll")
PY
else
  natives_jar="$4" simcore_jar="$5"
fi
failed=0 failures=0 section=0
fail() { echo "FAILED: $*"; failed=1; failures=$((failures + 1)); }
begin() { section=$failures; }  # a new section of checks
ok() { if [ "$failures" = "$section" ]; then echo "ok: $*"; fi; }  # when none of them failed

# Host classes: the probe of a host, the plug-in harness and the guide's recipe.
host="$work/host" plugin="$work/plugin"
sed -n '/<!-- plugin-recipe: begin -->/,/<!-- plugin-recipe: end -->/p' "$src/HOST-GUIDE.md" |
  sed '/^```/d; /^<!--/d' >"$work/PluginLoader.java"
"$javac" -nowarn -d "$host" -cp "$classes" "$src/tests/maven_host/LoadProbe.java" \
  "$work/PluginLoader.java" "$src/tests/loader/PluginLoads.java" "$src/tests/loader/PluginEntry.java" || exit 1
mkdir -p "$plugin" && cp "$host/PluginEntry.class" "$plugin/"

probe() {  # java options...: LoadProbe with the given options; its output and standard error
  "$java" -Xcheck:jni "$@" LoadProbe 2>&1 | tee -a "$work/linux-runs.txt"
}
windows_probe() {  # as probe, with the Windows paths: loading a DLL on Linux makes the VM warn
  "$java" -Xcheck:jni -Dos.name="Windows 10" "$@" LoadProbe 2>&1
}
desk="$classes:$natives_jar:$simcore_jar" lab="$classes:$natives_jar"
jar_entry() {  # jar entry out
  python3 -c 'import sys, zipfile; open(sys.argv[3], "wb").write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$@"
}
banner="SIMULATED tracker core"

# A stand-in for the tracker's real core, installed where the system finds it.
real="$work/real-core"
mkdir -p "$real"
gcc -std=c11 -shared -fPIC -I"$src/core" -o "$real/libvistrel_core64.so" "$src/tests/plain_core/plain_core.c" ||
  exit 1

begin
# --- A desk run with the simulated core, then a lab build as the same user -------------------
tmp="$work/tmp"
mkdir -p "$tmp"
out="$(probe -Djava.io.tmpdir="$tmp" -cp "$host:$desk")"
grep -q "^connected 0, VISTREL SIMULATED" <<<"$out" || fail "the desk run: $out"
user_dir="$(find "$tmp" -mindepth 1 -maxdepth 1 -name 'vlw7-*')"
natives="$(find "$user_dir" -mindepth 1 -maxdepth 1 -name '*-linux-x86-64')"
version="$(basename "$natives" -linux-x86-64)"
[ -f "$natives/libvlW7.so" ] || fail "the desk run extracted no vlW7 into $natives"
[ -e "$natives/libvistrel_core64.so" ] && fail "the desk run put a core beside vlW7 in $natives"
for lab_core in none real; do
  env=()
  [ "$lab_core" = real ] && env=(LD_LIBRARY_PATH="$real")
  out="$(env "${env[@]}" "$java" -Xcheck:jni -Djava.io.tmpdir="$tmp" -cp "$host:$lab" LoadProbe 2>&1 |
    tee -a "$work/linux-runs.txt")"
  if grep -q "SIMULATED" <<<"$out"; then
    fail "the lab build after a desk run, with core $lab_core, ran the simulated core: $out"
  elif [ "$lab_core" = real ] && ! grep -q "^connected 7, plain C core" <<<"$out"; then
    fail "the lab build did not get the installed core: $out"
  elif [ "$lab_core" = none ] && ! grep -q "libvistrel_core64.so: cannot open shared object file" <<<"$out"; then
    fail "the lab build without a core: $out"
  fi
done
ok "desk run then lab build: the lab build never got the simulated core (none installed: no load; installed: that core)"
begin
# A core in vlW7's folder (as 1.2.0 left one there) would be found through vlW7's run path.
cp "$(find "$user_dir" -name libvistrel_core64.so | head -1)" "$natives/"
out="$(LD_LIBRARY_PATH="$real" probe -Djava.io.tmpdir="$tmp" -cp "$host:$lab")"
if grep -q "would take as its core unasked" <<<"$out" && ! grep -q "$banner" <<<"$out"; then
  ok "a core left beside the extracted vlW7: refused"
else
  fail "a core left beside the extracted vlW7: $out"
fi
rm "$natives/libvistrel_core64.so"
begin
# Windows, as code: the paths the loader takes (a DLL does not load on Linux, the message says
# which); the simulated core's DLL only with its jar, and never into vlW7's folder.
win="$work/win"
out_desk="$(windows_probe -Dvlw7.library.dir="$win" -cp "$host:$desk")"
out_lab="$(windows_probe -Dvlw7.library.dir="$win" -cp "$host:$lab")"
if grep -q "$win/$version-win32-x86-64-simcore/vistrel_core64.dll: " <<<"$out_desk" &&
  grep -q "$win/$version-win32-x86-64/vlW7.dll: " <<<"$out_lab" &&
  ! grep -q "vistrel_core64" <<<"$out_lab" && [ -z "$(find "$win/$version-win32-x86-64" -iname 'vistrel*')" ]; then
  ok "Windows paths: the simulated core at $version-win32-x86-64-simcore/vistrel_core64.dll with its jar; without it, vlW7.dll alone"
else
  fail "Windows paths: desk: $out_desk; lab: $out_lab"
fi

# --- Plug-ins: the guide's recipe, two and three, jars and folders, in both orders ----------
for f in a b c; do
  mkdir -p "$work/folders/$f"
  jar_entry "$natives_jar" vlw7/natives/linux-x86-64/libvlW7.so "$work/folders/$f/libvlW7.so"
  jar_entry "$simcore_jar" vlw7/simcore/linux-x86-64/libvistrel_core64.so "$work/folders/$f/libvistrel_core64.so"
done
A="$work/folders/a" B="$work/folders/b" C="$work/folders/c"
plugin_cases=(
  "jar jar" "jar jar jar" "$A $B" "$A $B $C" "jar $A" "$A jar" "jar $A $B" "$B jar $A"
  "host jar jar" "jar jar host" "host $A $B" "$A host"
)
plugins() {  # name java options... -- steps...: the plug-ins loaded in this order share one core
  local name="$1" vm=() steps=() n=0 s out want
  shift
  while [ "$1" != -- ]; do vm+=("$1"); shift; done
  shift
  steps=("$@")
  for s in "${steps[@]}"; do [ "$s" != host ] && n=$((n + 1)); done
  begin
  out="$("${vm[@]}" -Dvlw7.library.dir="$work/pl-$RANDOM" -Dplugin.path="$plugin:$desk" \
    -cp "$host:$desk" PluginLoads "${steps[@]}" 2>&1)"
  want="loads: $(printf 'ok %.0s' "${steps[@]}")| dummy open 0; connected$(printf ' -1%.0s' $(seq "$n")) | cores mapped 1, vlW7 files mapped ${#steps[@]}"
  if grep -qxF "$want" <<<"$out" && [ "$(grep -c "$banner" <<<"$out")" = 1 ] && ! grep -q WARNING <<<"$out"; then
    ok "plug-ins ${steps[*]//$work\/folders\//}$name: one core, shared"
  else
    fail "plug-ins ${steps[*]//$work\/folders\//}$name: $out"
  fi
}
for c in "${plugin_cases[@]}"; do
  read -ra steps <<<"$c"
  plugins "" "$java" -Xcheck:jni -- "${steps[@]}"
done
# On every Java VM of the machine, with the options it needs.
if [ -f "$src/scripts/java-vms.sh" ]; then
  while IFS=$'\t' read -r vm_java flavour opts; do
    read -ra o <<<"$opts"
    vm_name="$("$vm_java" "${o[@]}" -version 2>&1 | sed -n 3p)"
    plugins " on $vm_name" "$vm_java" "${o[@]}" -- jar "$A" host
  done < <(bash "$src/scripts/java-vms.sh")
fi
begin
# Two plug-ins naming one folder: the second is told why.
out="$("$java" -Xcheck:jni -Dplugin.path="$plugin:$desk" -cp "$host:$desk" PluginLoads "$A" "$A" 2>&1)"
grep -q "a JNI library file serves one class loader" <<<"$out" || fail "one folder for two plug-ins: $out"
# A plug-in folder whose core has other bytes than the process's: refused, no second core.
mkdir -p "$work/folders/other"
cp "$A/libvlW7.so" "$work/folders/other/" && cp "$real/libvistrel_core64.so" "$work/folders/other/"
out="$("$java" -Xcheck:jni -Dplugin.path="$plugin:$desk" -cp "$host:$desk" PluginLoads "$A" "$work/folders/other" 2>&1)"
grep -q "already holds the tracker core $A/libvistrel_core64.so, which has other bytes" <<<"$out" &&
  grep -q "cores mapped 1," <<<"$out" || fail "a plug-in folder with another core: $out"
ok "plug-ins: one folder for two told why; a folder with another core refused, no second core"

begin
# --- Folders others could rename: the whole path is checked --------------------------------
mkdir -p "$work/open" "$work/sticky"
chmod 777 "$work/open" && chmod 1777 "$work/sticky"
for c in "open tmp" "open property" "sticky tmp" "sticky property"; do
  read -r where how <<<"$c"
  if [ "$how" = tmp ]; then opt="-Djava.io.tmpdir=$work/$where"; else opt="-Dvlw7.library.dir=$work/$where/lib"; fi
  out="$(probe "$opt" -cp "$host:$desk")"
  if [ "$where" = open ]; then
    grep -q "$work/open may be written by other users and has no sticky bit" <<<"$out" &&
      ! grep -q "$banner" <<<"$out" || fail "a folder below one that others may write, by $how: $out"
  else
    grep -q "^connected 0," <<<"$out" || fail "a folder below a sticky one, by $how: $out"
  fi
done
# A version folder (or the user's folder) that its group or others may write: refused.
for c in "$version-linux-x86-64 770" "$version-linux-x86-64 707" "$version-linux-x86-64-simcore 770"; do
  read -r name mode <<<"$c"
  base="$work/perm-$name-$mode"
  mkdir -p "$base/$name" && chmod "$mode" "$base/$name"
  out="$(probe -Dvlw7.library.dir="$base" -cp "$host:$desk")"
  grep -q "$base/$name may be written by other users" <<<"$out" && [ -z "$(find "$base" -type f)" ] ||
    fail "a version folder of mode $mode ($name): $out"
done
# A link in place of the user's folder or of a version folder: refused, even to a folder of the user's.
for c in "tmp vlw7-$(id -un)" "property $version-linux-x86-64"; do
  read -r how name <<<"$c"
  base="$work/link-$how"
  mkdir -p "$base" "$work/link-target-$how"
  chmod 700 "$work/link-target-$how"
  ln -s "$work/link-target-$how" "$base/$name"
  if [ "$how" = tmp ]; then opt="-Djava.io.tmpdir=$base"; else opt="-Dvlw7.library.dir=$base"; fi
  out="$(probe "$opt" -cp "$host:$desk")"
  grep -q "$base/$name is not a folder" <<<"$out" && [ -z "$(find "$work/link-target-$how" -type f)" ] ||
    fail "a link as the $how folder: $out"
done
ok "folders: below one that others may write without the sticky bit refused, below a sticky one used; group- or other-writable folders and links refused"

begin
# With a second user: it can rename what lies in the open folder, so the check above matters;
# a read-only folder of verified copies that root made serves it.
peer=vlw7-peer
if [ "$(id -u)" = 0 ] && command -v useradd >/dev/null && command -v setpriv >/dev/null; then
  id "$peer" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$peer"
  mkdir -p "$work/open/victim"
  setpriv --reuid="$peer" --regid="$peer" --clear-groups mv "$work/open/victim" "$work/open/swapped" ||
    fail "the second user could not rename a folder in the open folder; the test shows nothing"
  image="$work/image"
  probe -Dvlw7.library.dir="$image" -cp "$host:$desk" >/dev/null
  # The class path in a folder that the second user may read.
  peer_cp="$host"
  mkdir -p "$work/peer-cp"
  for part in $(tr ':' ' ' <<<"$desk"); do
    cp -r "$part" "$work/peer-cp/$(basename "$part")" && peer_cp+=":$work/peer-cp/$(basename "$part")"
  done
  chmod -R a+rX "$image" "$host" "$work/peer-cp"
  out="$(cd "$work" && setpriv --reuid="$peer" --regid="$peer" --clear-groups \
    "$java" -Xcheck:jni -Dvlw7.library.dir="$image" -Djava.io.tmpdir="$work/sticky" -cp "$peer_cp" LoadProbe 2>&1)"
  grep -q "^connected 0," <<<"$out" || fail "root's read-only folder of verified copies, for a second user: $out"
  ok "a second user ($peer) can rename in the open folder; root's folder of verified copies serves it read-only"
else
  echo "SKIPPED: the second user's checks need root, useradd and setpriv"
fi

begin
# --- A read-only folder of verified copies (a read-only mount, in a mount namespace) ---------
ro="$work/ro"
probe -Dvlw7.library.dir="$ro" -cp "$host:$desk" >/dev/null
cp "$ro/$version-linux-x86-64/libvlW7.so" "$work/good-vlw7.so"
if unshare -m true 2>/dev/null; then
  cat >"$work/ro.sh" <<SH
mount --bind "$ro" "$ro" && mount -o remount,ro,bind "$ro" || exit 9
"$java" -Xcheck:jni -Dvlw7.library.dir="$ro" -cp "$host:$desk" LoadProbe 2>&1
SH
  out="$(unshare -m --propagation private bash "$work/ro.sh" 2>&1)"
  grep -q "^connected 0," <<<"$out" || fail "a read-only folder of verified copies: $out"
  printf 'x' >>"$ro/$version-linux-x86-64/libvlW7.so"
  out="$(unshare -m --propagation private bash "$work/ro.sh" 2>&1)"
  grep -qi "extracting into $ro/$version-linux-x86-64 failed: .*read-only" <<<"$out" ||
    fail "a read-only folder with a changed copy: $out"
  ok "a read-only folder: verified copies loaded, a changed one refused"
else
  echo "SKIPPED: a read-only folder needs a mount namespace"
fi

begin
# --- Part files: leftovers of writers that are gone removed, a live writer's kept -----------
parts="$work/parts"
probe -Dvlw7.library.dir="$parts" -cp "$host:$desk" >/dev/null
dead="$parts/$version-linux-x86-64/libvlW7.so.4194000.1234.part"
live="$parts/$version-linux-x86-64/libvlW7.so.4194001.5678.part"
old="$parts/$version-linux-x86-64-simcore/libvistrel_core64.so.4194002.9.part"
printf 'half a lib' >"$dead"
printf 'half a core' >"$old"
python3 -c 'import fcntl, sys, time; f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); print("locked", flush=True); time.sleep(60)' \
  "$live" >"$work/live.txt" &
writer=$!
for _ in $(seq 50); do grep -q locked "$work/live.txt" && break; sleep 0.1; done
touch -d '1 minute ago' "$dead" "$old" "$live"
fresh="$parts/$version-linux-x86-64/libvlW7.so.4194003.7.part"  # made a moment ago: maybe not locked yet
printf 'just made' >"$fresh"
probe -Dvlw7.library.dir="$parts" -cp "$host:$desk" >/dev/null
[ ! -e "$dead" ] && [ ! -e "$old" ] && [ -e "$live" ] && [ -e "$fresh" ] || fail "parts: dead $([ -e "$dead" ] && echo kept || echo removed), live $([ -e "$live" ] && echo kept || echo removed)"
kill "$writer"; wait "$writer" 2>/dev/null
probe -Dvlw7.library.dir="$parts" -cp "$host:$desk" >/dev/null
[ ! -e "$live" ] || fail "the part of a writer that has ended stayed"
ok "parts: a writer's that is gone removed; a live writer's kept until it ends, a new one kept"

begin
# A failed move (the library's place taken by a folder): nothing is left behind.
moved="$work/moved"
mkdir -p "$moved/$version-linux-x86-64/libvlW7.so/inside"
chmod 700 "$moved/$version-linux-x86-64"
out="$(probe -Dvlw7.library.dir="$moved" -cp "$host:$lab")"
grep -q "cannot be replaced" <<<"$out" && [ -z "$(find "$moved" -name '*.part')" ] ||
  fail "a failed move: $out; left: $(find "$moved" -name '*.part')"

# A tampered jar: its library does not match the jar's SHA-256; refused, nothing loaded or kept.
tampered="$work/tampered.jar"
python3 - "$natives_jar" "$tampered" <<'PY'
import sys, zipfile
src, out = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], "w")
for i in src.infolist():
    data = src.read(i.filename)
    if i.filename == "vlw7/natives/linux-x86-64/libvlW7.so":
        data += b"\0"  # still a library that loads; not the bytes the jar vouches for
    out.writestr(i, data)
out.close()
PY
without_natives="$(tr ':' '\n' <<<"$classes" | grep -vxF "$natives_jar" | paste -sd:)"
out="$(probe -Dvlw7.library.dir="$work/tamper" -cp "$host:$without_natives:$tampered:$simcore_jar")"
grep -q "libvlW7.so in the jar does not match its SHA-256" <<<"$out" &&
  [ -z "$(find "$work/tamper" -name 'libvlW7*')" ] || fail "a tampered jar: $out"
ok "a failed move and a tampered jar: refused, nothing left behind"

# One core, told by what it is (its own file: the cases share this script's folders and helpers).
source "$src/tests/loader/one_core.sh"

grep -q WARNING "$work/linux-runs.txt" && fail "a VM warned: $(grep -m1 WARNING "$work/linux-runs.txt")"
exit $failed
