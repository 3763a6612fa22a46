#!/usr/bin/env bash
# Builds the release from a clean state and writes into dist/: the library
# for Windows and Linux with the reference classes (jar, sources, Javadoc)
# and the host guide, the simulated core for both, the debug symbols of every
# shipped binary, and SHA256SUMS. The output is reproducible: the same commit
# gives the same bytes in any folder at any time.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh
source scripts/env.sh

missing=()
for tool in cmake ninja python3 git sha256sum javac jar javadoc objcopy \
  x86_64-w64-mingw32-objcopy x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "release: missing tools: ${missing[*]} (scripts/install-deps.sh could not provide them)" >&2
  exit 1
fi

version="$(sed -n 's/^project(vlW7 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null)" ||
    { echo "release: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
stamp="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)"
export TZ=UTC LC_ALL=C

echo "release: vlW7 $version from a clean state (time stamps $stamp)"
rm -rf build/release-linux build/release-windows build/release-stage dist
for preset in release-linux release-windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target vlW7 vistrel_core64
done
stage="$root/build/release-stage"
mkdir -p "$stage"/{classes,javadoc,bin/linux-x64,bin/windows-x64,debug/linux-x64,debug/windows-x64} dist

# Stripped binaries beside their debug symbols, linked by name and checksum.
split_debug() {  # objcopy input output_dir debug_dir
  local objcopy="$1" input="$2" out="$3" debug="$4" name
  name="$(basename "$input")"
  "$objcopy" --only-keep-debug "$input" "$debug/$name.debug"
  (cd "$debug" && "$objcopy" --strip-debug --strip-unneeded \
    --add-gnu-debuglink="$name.debug" "$input" "$out/$name")
}
for lib in libvlW7.so libvistrel_core64.so; do
  split_debug objcopy "$root/build/release-linux/lib/$lib" "$stage/bin/linux-x64" "$stage/debug/linux-x64"
done
for dll in vlW7.dll vistrel_core64.dll; do
  split_debug x86_64-w64-mingw32-objcopy "$root/build/release-windows/bin/$dll" \
    "$stage/bin/windows-x64" "$stage/debug/windows-x64"
done

# The reference classes for Java 8 and later, their sources and Javadoc.
mapfile -t sources < <(cd java/ref && find . -name '*.java' | sed 's|^\./||' | sort)
(cd java/ref && javac --release 8 -encoding UTF-8 -d "$stage/classes" "${sources[@]}")
module="$(sed -n 's/^set(VLW7_MODULE_NAME \([a-z.]*\))$/\1/p' CMakeLists.txt)"
[ -n "$module" ] || { echo "release: no module name in CMakeLists.txt" >&2; exit 1; }
printf 'Implementation-Title: vlW7 reference classes\nImplementation-Version: %s\nImplementation-Vendor: vlW7 project\n' \
  "$version" >"$stage/manifest.txt"
# The main jar also runs the declarations check and names its module.
{ cat "$stage/manifest.txt"
  printf 'Main-Class: vlw7.check.DeclarationsCheck\nAutomatic-Module-Name: %s\n' "$module"; } >"$stage/manifest-main.txt"
jar_of() {  # manifest jar dir files...; every jar carries LICENSE and NOTICE at its root
  local manifest="$1" out="$2" dir="$3"; shift 3
  local args=(--create --date="$stamp" --file "$out" --manifest "$manifest") f
  args+=(-C . LICENSE -C . NOTICE)
  for f in "$@"; do args+=(-C "$dir" "$f"); done  # -C holds for one file only
  jar "${args[@]}"
}
ref="vistrel-ref-$version"
mapfile -t classes < <(cd "$stage/classes" && find . -type f | sed 's|^\./||' | sort)
jar_of "$stage/manifest-main.txt" "$stage/$ref.jar" "$stage/classes" "${classes[@]}"
jar_of "$stage/manifest.txt" "$stage/$ref-sources.jar" java/ref "${sources[@]}"
javadoc_of() {  # title out_dir sources...: the Javadoc of these sources (the others only linked)
  local title="$1" out="$2"; shift 2
  (cd java/ref && javadoc -quiet -Xdoclint:all -Werror -notimestamp --release 8 -encoding UTF-8 -charset UTF-8 \
    -sourcepath . -windowtitle "$title" -d "$out" "$@" >/dev/null)
}
javadoc_of "vlW7 $version reference classes" "$stage/javadoc" "${sources[@]}"
mapfile -t docs < <(cd "$stage/javadoc" && find . -type f | sed 's|^\./||' | sort)
jar_of "$stage/manifest.txt" "$stage/$ref-javadoc.jar" "$stage/javadoc" "${docs[@]}"

java_files=("$stage/$ref.jar" "$stage/$ref-sources.jar" "$stage/$ref-javadoc.jar" HOST-GUIDE.md
  docs/replay-gaze.png=docs/replay-gaze.png docs/rehearsal-window.png=docs/rehearsal-window.png
  docs/validation-picture.png=docs/validation-picture.png
  LICENSE NOTICE CHANGELOG.md
  java/examples/vlw7example/ExampleHost.java=examples/vlw7example/ExampleHost.java
  java/examples/vlw7example/CalibrationWindow.java=examples/vlw7example/CalibrationWindow.java
  java/examples/vlw7example/Validation.java=examples/vlw7example/Validation.java
  java/examples/vlw7example/ValidationPicture.java=examples/vlw7example/ValidationPicture.java
  java/examples/vlw7example/PixelFont.java=examples/vlw7example/PixelFont.java)
pack() { python3 scripts/pack.py "$@"; }
pack "dist/vlW7-$version-windows-x64.zip" "vlW7-$version-windows-x64" \
  "$stage/bin/windows-x64/vlW7.dll" "${java_files[@]}"
pack "dist/vlW7-$version-linux-x64.tar.gz" "vlW7-$version-linux-x64" \
  "$stage/bin/linux-x64/libvlW7.so" "${java_files[@]}"
simcore_extras=(simcore/SIMULATED-CORE.md LICENSE NOTICE)
for scenario in simcore/scenarios/*.scenario simcore/scenarios/*.csv; do
  [ -f "$scenario" ] && simcore_extras+=("$scenario=scenarios/$(basename "$scenario")")
done
pack "dist/vlW7-simcore-$version-windows-x64.zip" "vlW7-simcore-$version-windows-x64" \
  "$stage/bin/windows-x64/vistrel_core64.dll" "${simcore_extras[@]}"
pack "dist/vlW7-simcore-$version-linux-x64.tar.gz" "vlW7-simcore-$version-linux-x64" \
  "$stage/bin/linux-x64/libvistrel_core64.so" "${simcore_extras[@]}"
debug_files=(LICENSE)
for f in "$stage"/debug/*/*; do
  debug_files+=("$f=$(basename "$(dirname "$f")")/$(basename "$f")")
done
pack "dist/vlW7-$version-debug-symbols.tar.gz" "vlW7-$version-debug-symbols" "${debug_files[@]}"

# The Maven repository: the same classes and binaries as artifacts of group org.vlw7,
# each Java artifact with the Javadoc of its own packages, and the example host
# compiled against the reference classes.
mapfile -t loader_sources < <(printf '%s\n' "${sources[@]}" | grep '^vlw7/load/')
mapfile -t control_sources < <(printf '%s\n' "${sources[@]}" | grep -v '^vlw7/load/')
javadoc_of "vlW7 $version control and sample classes" "$stage/javadoc-vlw7" "${control_sources[@]}"
javadoc_of "vlW7 $version loader" "$stage/javadoc-vlw7-natives" "${loader_sources[@]}"
mapfile -t examples < <(cd java/examples && find vlw7example -name '*.java' | sort)
(cd java/examples && javac --release 8 -encoding UTF-8 -cp "$stage/classes" -d "$stage/examples" "${examples[@]}")
python3 scripts/maven_repo.py dist/maven "$version" "$stage"

# SHA256SUMS.new is created while find runs, so it is left out by name too.
(cd dist && find . -type f ! -name 'SHA256SUMS*' | sed 's|^\./||' | sort | xargs sha256sum >SHA256SUMS.new &&
  mv SHA256SUMS.new SHA256SUMS)
echo "release: wrote dist/"
(cd dist && for f in $(ls | sort); do
  if [ -f "$f" ]; then printf '  %-44s %10s bytes\n' "$f" "$(stat -c %s "$f")"; fi
done)
echo "  maven/ (org.vlw7: vlw7, vlw7-natives, vlw7-simcore, vlw7-examples)"
