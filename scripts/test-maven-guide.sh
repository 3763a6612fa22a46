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
# The VMs keep their temporary files (the loader's default extraction folder
# among them) in the test's folder, and no performance data in /tmp; a case
# that gives its own java.io.tmpdir later on the command line overrides this.
mkdir -p "$work/vm-tmp"
vm_opts=(-XX:-UsePerfData "-Djava.io.tmpdir=$work/vm-tmp")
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

# The packages the guide asks for are the ones this machine has (scripts/install-deps.sh), on a
# line that a root shell without sudo runs as it is.
grep -v '^apt-get install ' "$work/first-run-maven-packages" | grep -q . &&
  fail "the guide's package block holds more than an apt-get line: $(cat "$work/first-run-maven-packages")"
mapfile -t packages < <(sed -n 's/^apt-get install //p' "$work/first-run-maven-packages" | tr ' ' '\n' | sed '/^$/d')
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
elif ! python3 - "$repo/org/vlw7" "$version" <<'PY'; then
import os, re, sys, zipfile
# The guide and every picture it shows, as they are in the project, in vlw7-natives (which every
# Maven host takes); the simulated core's guide names no file that a host does not get.
repo, version = sys.argv[1:]
natives = zipfile.ZipFile(os.path.join(repo, "vlw7-natives", version, f"vlw7-natives-{version}.jar"))
guide = open("HOST-GUIDE.md", "rb").read()
if natives.read("vlw7/HOST-GUIDE.md") != guide:
    sys.exit("vlw7-natives: vlw7/HOST-GUIDE.md is not the guide")
pictures = re.findall(rb"!\[[^]]*\]\(([^)]+)\)", guide)
if not pictures:
    sys.exit("the guide shows no picture: the check shows nothing")
for p in pictures:
    if natives.read("vlw7/" + p.decode()) != open(p.decode(), "rb").read():
        sys.exit(f"vlw7-natives: vlw7/{p.decode()} is not the guide's picture")
simcore = zipfile.ZipFile(os.path.join(repo, "vlw7-simcore", version, f"vlw7-simcore-{version}.jar"))
text = simcore.read("vlw7/simcore/SIMULATED-CORE.md").decode()
for file in re.findall(r"`([\w/.-]+\.(?:cpp|h|java))`", text):
    sys.exit(f"the simulated core's guide names the source file {file}, which no host gets")
if "vlw7/HOST-GUIDE.md" not in text or "vlw7-natives" not in text:
    sys.exit("the simulated core's guide does not say where a Maven host finds the host guide")
# The Javadoc of each artifact names no class that it does not document (a package-private one).
for a in ("vlw7", "vlw7-natives"):
    base = os.path.join(repo, a, version, f"{a}-{version}")
    classes = {n[:-6].replace("/", ".") for n in zipfile.ZipFile(base + ".jar").namelist()
               if n.endswith(".class") and "$" not in n}
    docs = zipfile.ZipFile(base + "-javadoc.jar")
    documented = {n[:-5].replace("/", ".") for n in docs.namelist() if n.endswith(".html")}
    hidden = {c.rsplit(".", 1)[1] for c in classes - documented}
    for n in docs.namelist():
        if not n.endswith(".html"):
            continue
        words = set(re.findall(r"\w+", re.sub(r"<[^>]*>", " ", docs.read(n).decode("utf-8"))))
        if words & hidden:
            sys.exit(f"{a}: {n} names {sorted(words & hidden)}, which are not public")
PY
  fail "the guides in the jars"
else
  echo "the Maven repository: the four artifacts, with sources and Javadoc as the guide says; the guide and its pictures in vlw7-natives"
fi

# The declarations check as the guide names it for Maven: the artifact's jar, whose usage line
# names it as it was run.
maven_check="$(grep -o 'java -jar vlw7-[0-9.]*\.jar' HOST-GUIDE.md | head -1 | cut -d' ' -f3)"
usage="$(java -jar "$repo/org/vlw7/vlw7/$version/${maven_check:-none}" 2>&1 || true)"
if [ "$maven_check" = "vlw7-$version.jar" ] && grep -qx "usage: java -jar $maven_check CLASSPATH..." <<<"$usage"; then
  echo "the declarations check from Maven: java -jar $maven_check, as the guide says"
else
  fail "the guide's declarations check from Maven (${maven_check:-not named}): $usage"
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
  # The guide's commands as written; the environment gives their VMs the test's temporary folder.
  (cd "$app" && env -i PATH="$PATH" LANG=C.UTF-8 HOME="$home" MAVEN_OPTS="-Duser.home=$home" \
    JAVA_TOOL_OPTIONS="${vm_opts[*]}" \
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
[ "$sources" = "./vlw7example/CalibrationWindow.java ./vlw7example/ExampleHost.java ./vlw7example/PixelFont.java ./vlw7example/Validation.java ./vlw7example/ValidationPicture.java " ] ||
  fail "the example's sources unpacked into the project: $sources"
for f in CalibrationWindow.java ExampleHost.java PixelFont.java Validation.java ValidationPicture.java; do
  cmp -s "java/examples/vlw7example/$f" "$app/src/main/java/vlw7example/$f" ||
    fail "the unpacked $f is not the example's"
done
[ -d "$home/.m2/repository/org/vlw7/vlw7/$version" ] || fail "vlw7 did not come through the new ~/.m2"

# The example's compiled classes in vlw7-examples run as they are.
examples_jar="$app/maven/org/vlw7/vlw7-examples/$version/vlw7-examples-$version.jar"
out="$work/examples-jar.txt"
if (cd "$work" && java "${vm_opts[@]}" -Xcheck:jni -cp "$examples_jar:$(cat "$app/classpath.txt" 2>/dev/null)" \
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
