#!/usr/bin/env bash
# The host guide's Maven path run as a new host developer runs it: the settings,
# the POM and the command blocks are taken from HOST-GUIDE.md itself and run as
# written, in an empty folder that holds only the release's maven/ folder, with
# a new home folder (an empty ~/.m2), an empty environment and no network (a
# network namespace of the test's own). Maven has only this machine's Debian
# packages, which the guide names and scripts/install-deps.sh installs. Needs
# dist/ from scripts/release.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
version="$(sed -n 's/^project(vlW7 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
repo="$root/dist/maven"
[ -d "$repo/org/vlw7/vlw7/$version" ] || { echo "test-maven-guide: no $repo; run scripts/release.sh" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/vlw7-maven-guide.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

guide_block() {  # marker: the lines of the guide's block between the marker's comments
  local text
  text="$(sed -n "/<!-- $1: begin -->/,/<!-- $1: end -->/p" HOST-GUIDE.md | sed '/^```/d; /^<!--/d')"
  [ -n "$text" ] || { echo "test-maven-guide: HOST-GUIDE.md has no block $1" >&2; exit 1; }
  printf '%s\n' "$text"
}
for block in first-run-maven-packages first-run-maven-settings first-run-maven-pom first-run-maven \
  scenarios-maven; do
  guide_block "$block" >"$work/$block"
done
if grep -q "$version" "$work/first-run-maven-pom"; then :; else
  fail "the guide's POM does not name version $version of CMakeLists.txt"
fi

# The packages the guide asks for are the ones this machine has (scripts/install-deps.sh).
mapfile -t packages < <(sed -n 's/^sudo apt-get install //p' "$work/first-run-maven-packages" | tr ' ' '\n' | sed '/^$/d')
[ ${#packages[@]} -gt 0 ] || fail "the guide's package line names no package"
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed" ||
    fail "the guide's package $package is not installed by scripts/install-deps.sh"
done

# The repository holds what the guide's table of artifacts says: the Java artifacts with
# sources, the control and loader ones with Javadoc, the core's scenarios as a zip.
listing="$(cd "$repo/org/vlw7" && find . -type f ! -name '*.sha1' ! -name '*.md5' | sed "s|^\./||; s|/$version/| |" | sort)"
want="$(for a in vlw7 vlw7-natives; do for s in .jar -sources.jar -javadoc.jar .pom; do echo "$a $a-$version$s"; done; done
  for s in .jar -sources.jar .pom; do echo "vlw7-examples vlw7-examples-$version$s"; done
  for s in .jar -scenarios.zip .pom; do echo "vlw7-simcore vlw7-simcore-$version$s"; done)"
if [ "$listing" != "$(sort <<<"$want")" ]; then
  fail "the Maven repository holds: $(tr '\n' ',' <<<"$listing")"
elif ! python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).getinfo("vlw7/simcore/SIMULATED-CORE.md")' \
  "$repo/org/vlw7/vlw7-simcore/$version/vlw7-simcore-$version.jar" 2>/dev/null; then
  fail "the simulated core's jar lacks its guide"
elif ! python3 - "$repo/org/vlw7" "$version" <<'PY'; then
import os, sys, zipfile
# Each Java artifact's Javadoc documents the packages of its own classes, no other.
repo, version = sys.argv[1:]
for a in ("vlw7", "vlw7-natives"):
    base = os.path.join(repo, a, version, f"{a}-{version}")
    classes = {os.path.dirname(n) for n in zipfile.ZipFile(base + ".jar").namelist() if n.endswith(".class")}
    pages = {os.path.dirname(n) for n in zipfile.ZipFile(base + "-javadoc.jar").namelist()
             if n.endswith("/package-summary.html")}
    if classes != pages:
        sys.exit(f"{a}: classes in {sorted(classes)}, Javadoc of {sorted(pages)}")
PY
  fail "the Javadoc jars"
else
  echo "the Maven repository: the four artifacts, with sources and Javadoc as the guide says"
fi

# A new user's folder: the release's maven/ folder, the guide's settings and POM.
app="$work/app" home="$work/home"
mkdir -p "$app" "$home"
cp -r "$repo" "$app/maven"
cp "$work/first-run-maven-settings" "$app/settings.xml"
cp "$work/first-run-maven-pom" "$app/pom.xml"
# Maven's ~/.m2 follows the VM's user.home, which the system's user database gives, not HOME.
as_new_user() {  # script: runs it in the project folder, fresh and offline
  local cut=(unshare -n)
  "${cut[@]}" true 2>/dev/null || cut=()
  (cd "$app" && env -i PATH="$PATH" LANG=C.UTF-8 HOME="$home" MAVEN_OPTS="-Duser.home=$home" \
    "${cut[@]}" bash -euo pipefail "$1")
}
if unshare -n true 2>/dev/null; then
  echo "the guide's Maven path: offline (a network namespace without a network)"
else
  echo "the guide's Maven path: NOT cut off from the network, no network namespace can be made here"
fi

# The first run: the example's sources unpacked into the project, compiled, run.
out="$work/first.txt"
if as_new_user "$work/first-run-maven" >"$out" 2>&1 && ! grep -q WARNING "$out" &&
  grep -qE "^[1-9][0-9]+ samples" "$out"; then
  echo "the guide's first run with Maven: ok ($(grep -E '^[0-9]+ samples' "$out" | cut -d, -f1))"
else
  fail "the guide's first run with Maven"; cat "$out"
fi
sources="$(cd "$app/src/main/java" 2>/dev/null && find . -type f | sort | tr '\n' ' ')"
[ "$sources" = "./vlw7example/CalibrationWindow.java ./vlw7example/ExampleHost.java " ] ||
  fail "the example's sources unpacked into the project: $sources"
for f in CalibrationWindow.java ExampleHost.java; do
  cmp -s "java/examples/vlw7example/$f" "$app/src/main/java/vlw7example/$f" ||
    fail "the unpacked $f is not the example's"
done
[ -d "$home/.m2/repository/org/vlw7/vlw7/$version" ] || fail "vlw7 did not come through the new ~/.m2"

# The example's compiled classes in vlw7-examples run as they are.
examples_jar="$app/maven/org/vlw7/vlw7-examples/$version/vlw7-examples-$version.jar"
out="$work/examples-jar.txt"
if (cd "$work" && java -Xcheck:jni -cp "$examples_jar:$(cat "$app/classpath.txt" 2>/dev/null)" \
  vlw7example.ExampleHost) >"$out" 2>&1 && ! grep -q WARNING "$out" &&
  grep -qE "^[1-9][0-9]+ samples" "$out"; then
  echo "the example host from the vlw7-examples jar: ok"
else
  fail "the example host from the vlw7-examples jar"; cat "$out"
fi

# The scenarios unpacked where the guide's scenario command expects them, and the replay.
out="$work/scenarios.txt"
if as_new_user "$work/scenarios-maven" >"$out" 2>&1 && ! grep -q WARNING "$out" &&
  grep -q "scenario scenarios/replay-recorded-session.scenario in effect" "$out" &&
  grep -qE "^[1-9][0-9]+ samples" "$out"; then
  echo "the guide's replay with Maven: ok ($(cd "$app/scenarios" && echo *))"
else
  fail "the guide's replay with Maven"; cat "$out"
fi

# A fresh machine with only the guide's packages has all that Maven took from the system's
# repository: each file comes from a package in those packages' dependency closure.
closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "${packages[@]}" 2>/dev/null | grep -v '^[ <]' | sort -u)"
taken="$(cd "$home/.m2/repository" && find . -type f \( -name '*.jar' -o -name '*.pom' \) ! -path './org/vlw7/*' |
  while read -r f; do
    dpkg-query -S "$(readlink -f "/usr/share/maven-repo/$f")" 2>/dev/null | cut -d: -f1 || echo "(no package: $f)"
  done | sort -u)"
outside="$(comm -23 <(echo "$taken") <(echo "$closure") | tr '\n' ' ')"
if [ -z "$taken" ] || [ -n "$outside" ]; then
  fail "Maven took files from packages the guide does not bring: $outside"
else
  echo "the system's repository: Maven took files of $(wc -l <<<"$taken") packages, all brought by the guide's"
fi
exit $failed
