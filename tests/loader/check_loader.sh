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
# Every VM of this test keeps its temporary files in the test's folder (the
# loader's default extraction folder, java.io.tmpdir/vlw7-<user>, among them)
# and no performance data in /tmp/hsperfdata_<user>. A case that gives its own
# java.io.tmpdir later on the command line overrides this one.
vm_tmp="$work/vm-tmp"
mkdir -p "$vm_tmp"
vm_opts=(-XX:-UsePerfData "-Djava.io.tmpdir=$vm_tmp")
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
"$javac" -J-XX:-UsePerfData -nowarn -d "$host" -cp "$classes" "$src/tests/maven_host/LoadProbe.java" \
  "$work/PluginLoader.java" "$src/tests/loader/PluginLoads.java" "$src/tests/loader/PluginEntry.java" || exit 1
mkdir -p "$plugin" && cp "$host/PluginEntry.class" "$plugin/"

probe() {  # java options...: LoadProbe with the given options; its output and standard error
  "$java" "${vm_opts[@]}" -Xcheck:jni "$@" LoadProbe 2>&1 | tee -a "$work/linux-runs.txt"
}
windows_probe() {  # as probe, with the Windows paths: loading a DLL on Linux makes the VM warn
  "$java" "${vm_opts[@]}" -Xcheck:jni -Dos.name="Windows 10" "$@" LoadProbe 2>&1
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
  out="$(env "${env[@]}" "$java" "${vm_opts[@]}" -Xcheck:jni -Djava.io.tmpdir="$tmp" -cp "$host:$lab" LoadProbe 2>&1 |
    tee -a "$work/linux-runs.txt")"
  if grep -q "SIMULATED" <<<"$out"; then
    fail "the lab build after a desk run, with core $lab_core, ran the simulated core: $out"
  elif [ "$lab_core" = real ] && ! grep -q "^connected 7, plain C core" <<<"$out"; then
    fail "the lab build did not get the installed core: $out"
  elif [ "$lab_core" = none ] && ! { grep -q "libvistrel_core64.so: cannot open shared object file" <<<"$out" &&
    grep -q "vlW7 found no tracker core: install the tracker's core libvistrel_core64.so where the system finds it" <<<"$out" &&
    grep -q "add the simulated core's jar (vlw7-simcore) to the class path" <<<"$out"; }; then
    fail "the lab build without a core, and what to do: $out"
  fi
done
# From a folder that holds vlW7 alone: the advice names that folder.
only="$work/only-vlw7"
mkdir -p "$only" && cp "$natives/libvlW7.so" "$only/"
out="$(probe -Djava.library.path="$only" -cp "$host:$lab")"
grep -q "vlW7 found no tracker core: put the tracker's core libvistrel_core64.so into $only beside vlW7" <<<"$out" ||
  fail "a folder without a core, and what to do: $out"
ok "desk run then lab build: the lab build never got the simulated core (none installed: no load, and what to do; installed: that core)"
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
  plugins "" "$java" "${vm_opts[@]}" -Xcheck:jni -- "${steps[@]}"
done
# On every Java VM of the machine, with the options it needs.
if [ -f "$src/scripts/java-vms.sh" ]; then
  while IFS=$'\t' read -r vm_java flavour opts; do
    read -ra o <<<"$opts"
    vm_name="$("$vm_java" "${o[@]}" "${vm_opts[@]}" -version 2>&1 | sed -n 3p)"
    plugins " on $vm_name" "$vm_java" "${o[@]}" "${vm_opts[@]}" -- jar "$A" host
  done < <(bash "$src/scripts/java-vms.sh")
fi
begin
# Two plug-ins naming one folder: the second is told why.
out="$("$java" "${vm_opts[@]}" -Xcheck:jni -Dplugin.path="$plugin:$desk" -cp "$host:$desk" PluginLoads "$A" "$A" 2>&1)"
grep -q "a JNI library file serves one class loader" <<<"$out" || fail "one folder for two plug-ins: $out"
# A plug-in folder whose core has other bytes than the process's: refused, no second core.
mkdir -p "$work/folders/other"
cp "$A/libvlW7.so" "$work/folders/other/" && cp "$real/libvistrel_core64.so" "$work/folders/other/"
out="$("$java" "${vm_opts[@]}" -Xcheck:jni -Dplugin.path="$plugin:$desk" -cp "$host:$desk" PluginLoads "$A" "$work/folders/other" 2>&1)"
grep -q "already holds the tracker core $A/libvistrel_core64.so, which has other bytes" <<<"$out" &&
  grep -q "cores mapped 1," <<<"$out" || fail "a plug-in folder with another core: $out"
ok "plug-ins: one folder for two told why; a folder with another core refused, no second core"

begin
# 64 plug-ins from the jars, each with a copy of vlW7 of its own; the 65th is told why not.
read -ra steps <<<"$(printf 'jar %.0s' $(seq 65))"
out="$("$java" "${vm_opts[@]}" -Xcheck:jni -Dvlw7.library.dir="$work/pl-65" -Dplugin.path="$plugin:$desk" \
  -cp "$host:$desk" PluginLoads "${steps[@]}" 2>&1)"
grep -qx "loads: $(printf 'ok %.0s' $(seq 64))\[jar: vlW7 cannot be loaded; tried:" <<<"$out" &&
  grep -qxF "  the natives jar: all 64 copies of vlW7 in $work/pl-65/$version-linux-x86-64 are loaded by other class loaders of this process] | dummy open 0; connected$(printf ' -1%.0s' $(seq 64)) | cores mapped 1, vlW7 files mapped 64" <<<"$out" &&
  ! grep -q WARNING <<<"$out" || fail "65 plug-ins: $(head -c 3000 <<<"$out")"
ok "65 plug-ins: 64 loaded, each its own copy of vlW7, one core; the 65th told that all 64 copies are taken"

begin
# Plug-ins that load at the same moment, on threads of their own: the core is chosen and loaded
# by one at a time (the loader's process-wide lock), so every one loads and one core is mapped;
# into an empty folder (the copies extracted at once too) and into one that holds them.
for round in empty 1 2 3 4 5; do
  [ "$round" = empty ] && rm -rf "$work/together"
  read -ra steps <<<"$(printf 'jar %.0s' $(seq 16))"
  out="$("$java" "${vm_opts[@]}" -Xcheck:jni -Dplugins.together=true -Dvlw7.library.dir="$work/together" \
    -Dplugin.path="$plugin:$desk" -cp "$host:$desk" PluginLoads "${steps[@]}" 2>&1)"
  grep -qxF "loads: $(printf 'ok %.0s' $(seq 16))| dummy open 0; connected$(printf ' -1%.0s' $(seq 16)) | cores mapped 1, vlW7 files mapped 16" <<<"$out" &&
    ! grep -q WARNING <<<"$out" || { fail "16 plug-ins at once ($round): $(head -c 3000 <<<"$out")"; break; }
done
ok "16 plug-ins loading at once, six times: each loaded, one core mapped"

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
# Folders of another user (a uid that no user has: no user is made), at each depth: a library
# folder of theirs is refused, and one above names the swap; a library folder that others may
# write is refused even with the sticky bit, while the folder just above may be so. Each case
# fails when the loader counts the library folders one too many or too few.
stranger=""
if [ "$(id -u)" = 0 ]; then
  for id in $(seq 64000 64999); do
    if ! getent passwd "$id" >/dev/null && ! getent group "$id" >/dev/null; then stranger=$id; break; fi
  done
fi
if [ -n "$stranger" ]; then
  me="vlw7-$(id -un)"
  depth_cases=(
    # how  folder to change (below the case's base)  change  what the loader must say
    "property $version-linux-x86-64 owner belongs to another user$"
    "property . owner belongs to another user, who could swap the folders below it"
    "property $version-linux-x86-64 1777 may be written by other users$"
    "property . 1777 ok"
    "tmp $me owner belongs to another user$"
    "tmp $me/$version-linux-x86-64 owner belongs to another user$"
    "tmp . owner belongs to another user, who could swap the folders below it"
    "tmp $me 1777 may be written by other users$"
    "tmp . 1777 ok"
  )
  for c in "${depth_cases[@]}"; do
    read -r how where change want <<<"$c"
    base="$work/depth-$RANDOM$RANDOM"
    mkdir -p "$base/$where" && chmod 700 "$base/$where"
    if [ "$change" = owner ]; then chown "$stranger" "$base/$where"; else chmod "$change" "$base/$where"; fi
    if [ "$how" = tmp ]; then opt="-Djava.io.tmpdir=$base"; else opt="-Dvlw7.library.dir=$base"; fi
    out="$(probe "$opt" -cp "$host:$desk")"
    path="$(readlink -f "$base/$where")"
    if [ "$want" = ok ]; then
      grep -q "^connected 0," <<<"$out" || fail "$how: $where of mode $change above the library folders: $out"
    else
      grep -q "the natives jar: cannot use the folder to extract into: $path $want" <<<"$(sed 's/; set -D.*//' <<<"$out")" &&
        [ -z "$(find "$base" -type f)" ] || fail "$how: $where of $change, wanted \"$path $want\": $out"
    fi
  done
else
  echo "SKIPPED: folders of another user need root and a free uid"
fi

# A link in place of the user's folder or of a version folder: refused, even to a folder of the
# user's, and said so; a file in place of the version folder is no folder.
for c in "tmp vlw7-$(id -un)" "property $version-linux-x86-64"; do
  read -r how name <<<"$c"
  base="$work/link-$how"
  mkdir -p "$base" "$work/link-target-$how"
  chmod 700 "$work/link-target-$how"
  ln -s "$work/link-target-$how" "$base/$name"
  if [ "$how" = tmp ]; then opt="-Djava.io.tmpdir=$base"; else opt="-Dvlw7.library.dir=$base"; fi
  out="$(probe "$opt" -cp "$host:$desk")"
  grep -q "$base/$name is a symbolic link to a folder: libraries are kept only in a real folder" <<<"$out" &&
    [ -z "$(find "$work/link-target-$how" -type f)" ] || fail "a link as the $how folder: $out"
done
mkdir -p "$work/file-base" && touch "$work/file-base/$version-linux-x86-64"
out="$(probe -Dvlw7.library.dir="$work/file-base" -cp "$host:$desk")"
grep -q "$work/file-base/$version-linux-x86-64 is not a folder" <<<"$out" || fail "a file as the version folder: $out"
ok "folders: below one that others may write without the sticky bit refused, below a sticky one used; group- or other-writable folders and links refused"

begin
# With a second user (the uid that no user has, as above: nothing is added to the machine's
# users or groups): it can rename what lies in the open folder, so the check above matters; a
# read-only folder of verified copies that root made serves it.
peer="$stranger"
if [ -n "$peer" ] && command -v setpriv >/dev/null; then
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
  # No performance data: the VM would keep it in /tmp/hsperfdata_<user>, outside the test's folder.
  out="$(cd "$work" && setpriv --reuid="$peer" --regid="$peer" --clear-groups \
    "$java" "${vm_opts[@]}" -Xcheck:jni -XX:-UsePerfData -Dvlw7.library.dir="$image" -Djava.io.tmpdir="$work/sticky" -cp "$peer_cp" LoadProbe 2>&1)"
  grep -q "^connected 0," <<<"$out" || fail "root's read-only folder of verified copies, for a second user: $out"
  ok "a second user (uid $peer, no user made) can rename in the open folder; root's folder of verified copies serves it read-only"
else
  echo "SKIPPED: the second user's checks need root, a free uid and setpriv"
fi

begin
# --- A read-only folder of verified copies (a read-only mount, in a mount namespace) ---------
ro="$work/ro"
probe -Dvlw7.library.dir="$ro" -cp "$host:$desk" >/dev/null
cp "$ro/$version-linux-x86-64/libvlW7.so" "$work/good-vlw7.so"
if unshare -m true 2>/dev/null; then
  cat >"$work/ro.sh" <<SH
mount --bind "$ro" "$ro" && mount -o remount,ro,bind "$ro" || exit 9
"$java" $(printf "%q " "${vm_opts[@]}")-Xcheck:jni -Dvlw7.library.dir="$ro" -cp "$host:$desk" LoadProbe 2>&1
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
# Named like parts but no files: a FIFO (opened for writing, it would wait for a reader for ever)
# and a link to one; never opened, never removed.
fifo="$parts/$version-linux-x86-64/libvlW7.so.4194004.3.part"
fifo_link="$parts/$version-linux-x86-64-simcore/libvistrel_core64.so.4194005.4.part"
mkfifo "$fifo" "$work/elsewhere.fifo" && ln -s "$work/elsewhere.fifo" "$fifo_link"
touch -h -d '1 minute ago' "$fifo" "$fifo_link"
out="$(timeout 60 "$java" "${vm_opts[@]}" -Xcheck:jni -Dvlw7.library.dir="$parts" -cp "$host:$desk" LoadProbe 2>&1)"
grep -q "^connected 0," <<<"$out" || fail "parts beside a FIFO named like one: $(head -c 2000 <<<"$out")"
[ -p "$fifo" ] && [ -L "$fifo_link" ] || fail "a FIFO or a link named like a part was removed"
[ ! -e "$dead" ] && [ ! -e "$old" ] && [ -e "$live" ] && [ -e "$fresh" ] || fail "parts: dead $([ -e "$dead" ] && echo kept || echo removed), live $([ -e "$live" ] && echo kept || echo removed)"
kill "$writer"; wait "$writer" 2>/dev/null
timeout 60 "$java" "${vm_opts[@]}" -Xcheck:jni -Dvlw7.library.dir="$parts" -cp "$host:$desk" LoadProbe >/dev/null 2>&1
[ ! -e "$live" ] || fail "the part of a writer that has ended stayed"
ok "parts: a writer's that is gone removed; a live writer's kept until it ends, a new one kept; a FIFO and a link named like parts left alone, unopened"

begin
# A writer holds its part's lock while it writes: one stalled on its input (the library in a
# class path folder is a FIFO that the test feeds) keeps its part, made old, while another VM
# cleans the folder and loads; fed, it ends and loads too.
feed="$work/feed/vlw7/natives/linux-x86-64"
mkdir -p "$feed"
jar_entry "$natives_jar" vlw7/natives/linux-x86-64/libvlW7.so.sha256 "$feed/libvlW7.so.sha256"
jar_entry "$natives_jar" vlw7/natives/linux-x86-64/libvlW7.so "$work/feed-lib.so"
mkfifo "$feed/libvlW7.so"
stalled="$work/stalled"
exec 7<>"$feed/libvlW7.so"  # the writer's input: open, and empty until fed
"$java" "${vm_opts[@]}" -Xcheck:jni -Dvlw7.library.dir="$stalled" -cp "$host:$work/feed:$desk" LoadProbe \
  >"$work/stalled.txt" 2>&1 7>&- &
stalled_vm=$!
part=""
for _ in $(seq 300); do
  part="$(find "$stalled/$version-linux-x86-64" -name '*.part' 2>/dev/null | head -1)"
  [ -n "$part" ] && break
  sleep 0.1
done
if [ -n "$part" ]; then
  touch -d '1 minute ago' "$part"
  out="$(probe -Dvlw7.library.dir="$stalled" -cp "$host:$desk" 7>&-)"
  grep -q "^connected 0," <<<"$out" || fail "another VM beside a stalled writer: $out"
  [ -e "$part" ] || fail "another VM removed the part that a live writer was still writing"
fi
timeout 60 cat "$work/feed-lib.so" >&7
exec 7>&-
wait "$stalled_vm"
[ -n "$part" ] && grep -q "^connected 0," "$work/stalled.txt" ||
  fail "the stalled writer: part ${part:-never made}; $(cat "$work/stalled.txt")"
ok "parts: a writer's part, locked while written, survives another VM's clean-up however old"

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
