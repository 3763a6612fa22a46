"""Writes the release's Maven repository: four artifacts of group org.vlw7, each
as NAME-VERSION.jar with its .pom, the Java ones with their -sources.jar and
(the library's, documenting their own packages) -javadoc.jar, and beside every
file the .sha1 and .md5 that Maven checks. Reproducible: entries sorted, time stamps from
SOURCE_DATE_EPOCH.

  vlw7           the control class, the sample classes and the declarations check;
                 depends on vlw7-natives
  vlw7-natives   the loader (package vlw7.load) and vlW7 for Linux x64 and Windows
                 x64, each with its SHA-256; all a host with its own copy of the
                 control class needs; the host guide as vlw7/HOST-GUIDE.md with the
                 pictures it shows beside it (vlw7/docs/)
  vlw7-simcore   the simulated core for both platforms and its guide (no Java, so
                 no sources or Javadoc jar); its example scenarios and recorded
                 session as vlw7-simcore-VERSION-scenarios.zip, a folder scenarios/
                 to unpack where the host runs
  vlw7-examples  the example host, its calibration window and validation, compiled, with their
                 sources (the guide's first run unpacks these into the project);
                 depends on vlw7

usage: maven_repo.py OUT_DIR VERSION STAGE_DIR"""
import hashlib
import os
import re
import sys
import time
import zipfile

GROUP = "org.vlw7"
URL = "https://example.org/vlw7"
PLATFORMS = {"linux-x64": "linux-x86-64", "windows-x64": "win32-x86-64"}


def zip_bytes(entries, epoch):
    """entries: {name: bytes}; META-INF/MANIFEST.MF first, then sorted."""
    import io
    raw = io.BytesIO()
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    names = sorted(entries, key=lambda n: (n != "META-INF/MANIFEST.MF", n))
    with zipfile.ZipFile(raw, "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            info = zipfile.ZipInfo(name, stamp)
            info.external_attr = 0o644 << 16
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, entries[name], compresslevel=9)
    return raw.getvalue()


def manifest(version, title, extra=()):
    lines = ["Manifest-Version: 1.0", "Implementation-Title: " + title,
             "Implementation-Version: " + version, "Implementation-Vendor: vlW7 project", *extra]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def files_under(root, prefixes, into=""):
    out = {}
    for dirpath, _, files in os.walk(root):
        for f in files:
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if any(rel.startswith(p) for p in prefixes):
                out[into + rel] = open(path, "rb").read()
    return out


def pom(artifact, version, name, description, dependencies=()):
    deps = "".join(
        f"""
    <dependency>
      <groupId>{GROUP}</groupId>
      <artifactId>{d}</artifactId>
      <version>{version}</version>
    </dependency>""" for d in dependencies)
    deps_block = f"\n  <dependencies>{deps}\n  </dependencies>" if deps else ""
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0"
         xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
         xsi:schemaLocation="http://maven.apache.org/POM/4.0.0 https://maven.apache.org/xsd/maven-4.0.0.xsd">
  <modelVersion>4.0.0</modelVersion>
  <groupId>{GROUP}</groupId>
  <artifactId>{artifact}</artifactId>
  <version>{version}</version>
  <packaging>jar</packaging>
  <name>{name}</name>
  <description>{description}</description>
  <url>{URL}</url>
  <licenses>
    <license>
      <name>Apache-2.0</name>
      <url>https://www.apache.org/licenses/LICENSE-2.0.txt</url>
      <distribution>repo</distribution>
    </license>
  </licenses>{deps_block}
</project>
""".encode()


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    for algo in ("sha1", "md5"):
        with open(path + "." + algo, "w") as f:
            f.write(hashlib.new(algo, data).hexdigest())


def main(out, version, stage):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    legal = {"LICENSE": open("LICENSE", "rb").read(), "NOTICE": open("NOTICE", "rb").read()}
    classes = os.path.join(stage, "classes")
    def javadoc(artifact):
        return files_under(os.path.join(stage, "javadoc-" + artifact), [""])
    sources = "java/ref"
    module = "morav.engine.controls.eyetracking.quorvexlab"

    def natives(binary, folder):
        entries = {}
        for src, platform in PLATFORMS.items():
            path = os.path.join(stage, "bin", src, binary[src])
            data = open(path, "rb").read()
            name = f"vlw7/{folder}/{platform}/{binary[src]}"
            entries[name] = data
            entries[name + ".sha256"] = hashlib.sha256(data).hexdigest().encode()
        return entries

    simcore_guide = open("simcore/SIMULATED-CORE.md", "rb").read()
    # The host guide and the pictures it shows, at the same paths relative to it as in the
    # project, in the artifact that every Maven host takes.
    host_guide = open("HOST-GUIDE.md", "rb").read()
    guide_files = {"vlw7/HOST-GUIDE.md": host_guide}
    for picture in re.findall(rb"!\[[^]]*\]\(([^)]+)\)", host_guide):
        guide_files["vlw7/" + picture.decode()] = open(picture.decode(), "rb").read()
    # artifact: (name, description, jar content, sources or None, javadoc or None,
    #            manifest lines, dependencies, {classifier.type: zip content})
    artifacts = {
        "vlw7-natives": (
            "vlW7 natives and loader",
            "vlW7, the native library behind the Vistrel eye-tracker control class, for Linux x64 "
            "and Windows x64, with the loader that extracts and loads it.",
            {**files_under(classes, ["vlw7/load/"]),
             **natives({"linux-x64": "libvlW7.so", "windows-x64": "vlW7.dll"}, "natives"),
             **guide_files},
            files_under(sources, ["vlw7/load/"]), javadoc("vlw7-natives"),
            ["Automatic-Module-Name: vlw7.load"], [], {}),
        "vlw7": (
            "vlW7 control and sample classes",
            "The Vistrel eye-tracker control class, its sample classes and the declarations "
            "check; the natives come with vlw7-natives.",
            files_under(classes, ["morav/", "eyetracking/", "vlw7/check/"]),
            files_under(sources, ["morav/", "eyetracking/", "vlw7/check/"]), javadoc("vlw7"),
            ["Main-Class: vlw7.check.DeclarationsCheck", "Automatic-Module-Name: " + module],
            ["vlw7-natives"], {}),
        "vlw7-simcore": (
            "vlW7 simulated tracker core",
            "A simulated tracker core for developing against vlW7 without hardware: Linux x64 and "
            "Windows x64; example scenarios in the -scenarios.zip. Not for a lab build.",
            {**natives({"linux-x64": "libvistrel_core64.so", "windows-x64": "vistrel_core64.dll"},
                       "simcore"),
             "vlw7/simcore/SIMULATED-CORE.md": simcore_guide},
            None, None, ["Automatic-Module-Name: vlw7.simcore"], [],
            {"scenarios.zip": files_under("simcore/scenarios", [""], "scenarios/")}),
        "vlw7-examples": (
            "vlW7 example host",
            "The example host of the vlW7 host guide, its calibration window and its own "
            "validation, with their sources to start a host from.",
            files_under(os.path.join(stage, "examples"), [""]),
            files_under("java/examples", ["vlw7example/"]), None,
            [], ["vlw7"], {}),
    }
    for artifact, (name, description, content, srcs, docs, extra, deps, attached) in \
            artifacts.items():
        folder = os.path.join(out, *GROUP.split("."), artifact, version)
        base = f"{artifact}-{version}"
        mf = manifest(version, name, extra)
        write(folder, base + ".jar",
              zip_bytes({"META-INF/MANIFEST.MF": mf, **legal, **content}, epoch))
        if srcs is not None:
            write(folder, base + "-sources.jar",
                  zip_bytes({"META-INF/MANIFEST.MF": mf, **legal, **srcs}, epoch))
        if docs is not None:
            write(folder, base + "-javadoc.jar",
                  zip_bytes({"META-INF/MANIFEST.MF": mf, **legal, **docs}, epoch))
        # Attached files to unpack hold only their folder: no manifest, nothing at the root.
        for suffix, entries in attached.items():
            write(folder, f"{base}-{suffix}", zip_bytes(entries, epoch))
        write(folder, base + ".pom", pom(artifact, version, name, description, deps))

if __name__ == "__main__":
    main(*sys.argv[1:])
