# Sourced by check_loader.sh, whose folders, cores and helpers it uses: vlW7 calls the core that
# its loader verified, whatever the core's file name or SONAME and whatever LD_LIBRARY_PATH or the
# host holds; a process never maps two cores; every refusal says what is true.
"$javac" -nowarn -d "$host" -cp "$classes:$host" "$src/tests/loader/OneCore.java" || exit 1
names="$work/names" older="$work/older-simcore"
mkdir -p "$names/sim" "$older" "$work/folders/hand"
cp "$real/libvistrel_core64.so" "$names/libvistrel_core64.so.7"
jar_entry "$simcore_jar" vlw7/simcore/linux-x86-64/libvistrel_core64.so "$names/sim/libvistrel_core64.so.7.1"
ln -sf libvistrel_core64.so.7.1 "$names/sim/libvistrel_core64.so"
cp "$A/libvistrel_core64.so" "$older/" && cp "$A/"* "$work/folders/hand/"
other="$work/folders/other" H="$work/folders/hand"
one_core() {  # name env-assignment (or -) expected-fixed-strings(|-separated) -- steps...
  local name="$1" env_set="$2" want="$3" out w s
  shift 4
  begin
  out="$(env ${env_set/#-/} "$java" -Xcheck:jni -Dvlw7.library.dir="$work/oc-$RANDOM" \
    -Dplugin.path="$plugin:$desk" -cp "$host:$desk" OneCore "$@" 2>&1)"
  IFS='|' read -ra w <<<"$want"
  for s in "${w[@]}"; do grep -qF -- "$s" <<<"$out" || fail "$name: no '$s' in: $out"; done
  grep -q WARNING <<<"$out" && fail "$name: a VM warned: $out"
  ok "$name"
}
rm -rf "$work/folders/r" "$work/folders/d" && cp -r "$A" "$work/folders/r" && cp -r "$A" "$work/folders/d"
cp "$real/libvistrel_core64.so" "$work/plain-copy"
R="$work/folders/r" D="$work/folders/d"
one_core "a folder's core without the core's SONAME, an older simulated core on LD_LIBRARY_PATH: the folder's" \
  "LD_LIBRARY_PATH=$older" "loads: ok | dummy open 0; connected 7 | cores mapped 1, vlW7 files mapped 1" -- "$other"
one_core "a core the host loaded as libvistrel_core64.so.7, then a plug-in from the jars: refused, one core" \
  - "already holds the tracker core $names/libvistrel_core64.so.7, which has other bytes|cores mapped 1, vlW7 files mapped 0" \
  -- "core:$names/libvistrel_core64.so.7" jar
one_core "the host's core through a link to a versioned file, with the jar's bytes: the jar's and a folder's plug-in use it" \
  - "loads: ok ok | dummy open 0; connected -1 -1 | cores mapped 1, vlW7 files mapped 2" \
  -- "core:$names/sim/libvistrel_core64.so" jar "$B"
one_core "the host's own core and vlW7 by hand, a simulated core beside that vlW7: vlW7 calls the host's core" \
  - "host connected 7 | cores mapped 1, vlW7 files mapped 1|already holds the tracker core $names/libvistrel_core64.so.7, which has other bytes" \
  -- "core:$names/libvistrel_core64.so.7" "vlw7:$H/libvlW7.so" jar
one_core "two cores the host loaded, then vlW7 by hand and a plug-in: vlW7 calls neither, and both say so" \
  - "host connected -1 (vlW7 has no tracker core: this process holds more than one: $names/libvistrel_core64.so.7, $older/libvistrel_core64.so)|simcore/libvistrel_core64.so: this process holds 2 tracker cores (" \
  -- "core:$names/libvistrel_core64.so.7" "core:$older/libvistrel_core64.so" "vlw7:$H/libvlW7.so" jar
begin
out="$(probe -Djava.io.tmpdir="$tmp" -cp "$host:$lab")"
grep -qF "libvistrel_core64.so: cannot open shared object file: vlW7 found no tracker core in this process" <<<"$out" ||
  fail "a lab build with no core anywhere: $out"
ok "a lab build with no core anywhere: refused, saying so"
one_core "the loaded core's file replaced by other bytes: a plug-in with those bytes refused" \
  - "already holds the tracker core $R/libvistrel_core64.so (loaded from that file, which has since been replaced), which has other bytes|dummy open 0; connected -1 | cores mapped 1, vlW7 files mapped 1" \
  -- "$R" "mv:$work/plain-copy:$R/libvistrel_core64.so" "$other"
one_core "the loaded core's file deleted: a plug-in with the same bytes uses the core" \
  - "loads: ok ok | dummy open 0; connected -1 -1 | cores mapped 1, vlW7 files mapped 2" \
  -- "$D" "rm:$D/libvistrel_core64.so" "$B"

# A library that defines the core's mark but not the rest: no core to call, and said so.
part="$work/part-core"
mkdir -p "$part" && cp "$A/libvlW7.so" "$part/"
printf 'void *core_get_hook_table(void) { return 0; }\n' |
  gcc -shared -fPIC -x c - -o "$part/libvistrel_core64.so" || exit 1
lacking="defines no core_is_connected, core_send_command,"
one_core "an incomplete core loaded by hand, then vlW7 by hand and a plug-in: vlW7 calls none of it, and both say so" \
  - "host connected -1 (vlW7 has no tracker core: $part/libvistrel_core64.so defines no core_is_connected)|[jar: vlW7 cannot be loaded; tried:|the tracker core $part/libvistrel_core64.so $lacking" \
  -- "core:$part/libvistrel_core64.so" "vlw7:$H/libvlW7.so" jar
one_core "an incomplete core in a plug-in's folder: refused, saying which operations it lacks" \
  - "the tracker core $part/libvistrel_core64.so $lacking|vlW7 files mapped 0" -- "$part"
# vlW7 loaded by hand with no core anywhere: it loads, calls nothing, and gives the system's reason.
alone="$work/vlw7-alone"
mkdir -p "$alone" && cp "$A/libvlW7.so" "$alone/"
one_core "vlW7 loaded by hand with no core anywhere: it calls none, and says why" \
  - "| host connected -1 (vlW7 has no tracker core: libvistrel_core64.so: cannot open shared object file: No such file or directory) | cores mapped 0, vlW7 files mapped 1" \
  -- "vlw7:$alone/libvlW7.so"
