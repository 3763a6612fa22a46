"""Runs the reference jar's declarations check on copies of the reference
classes: unchanged and with instance natives (both must pass), and with one
fault each (each must be reported on a line of its own, with exit code 1).

It also shows why the check matters: the copy that declares vlSendCommand(Object)
still binds to vlW7, works when given a string, and is aborted by checked JNI
when given an Integer.

usage: check_declarations.py --java JAVA --javac JAVAC --jar REF_JAR --sources JAVA_REF_DIR
                             [--library-dir DIR_OF_VLW7]"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

# The VMs keep no performance data in /tmp/hsperfdata_<user>.
NO_PERF_DATA = "-XX:-UsePerfData"
V = "morav/engine/controls/eyetracking/quorvexlab/Vistrel.java"
F = "eyetracking/quorvexlab/FSample.java"
I = "eyetracking/quorvexlab/ISample.java"
C = "morav.engine.controls.eyetracking.quorvexlab.Vistrel"

# (name, file, text to replace, replacement, lines the check must print)
CASES = [
    ("reference", None, None, None, []),
    ("reference in a class path list", None, None, None, []),
    ("a static initializer that must not run", V, "private Vistrel() {}",
     "private Vistrel() {}\n  static { System.exit(3); }", []),
    ("instance natives", V, "public static native", "public native", []),
    ("Object for String", V, "vlSendCommand(String command)", "vlSendCommand(Object command)",
     [C + ".vlSendCommand: parameters (java.lang.Object), expected (java.lang.String)"]),
    ("missing native", V, "public static native void vlPumpDelay(int delay);", "",
     [C + ".vlPumpDelay: missing native, expected void vlPumpDelay(int)"]),
    ("extra native", V, "public static native int vlRemoveHook();",
     "public static native int vlRemoveHook();\n  public static native int vlCalibrate();",
     [C + ".vlCalibrate: extra native int vlCalibrate(), which vlW7 does not implement"]),
    ("wrong return type", V, "public static native int vlCloseDataFile();",
     "public static native long vlCloseDataFile();",
     [C + ".vlCloseDataFile: returns long, expected int"]),
    ("extra parameter", V, "public static native int vlDoTrackerSetup();",
     "public static native int vlDoTrackerSetup(int mode);",
     [C + ".vlDoTrackerSetup: parameters (int), expected ()"]),
    ("sample field of the wrong type", F, "public int flags;", "public long flags;",
     ["eyetracking.quorvexlab.FSample.flags: type long, expected int"]),
    ("sample field missing", I, "public int status;", "public int getStatus() { return 0; }",
     ["eyetracking.quorvexlab.ISample.status: missing field, expected int"]),
    ("static sample field", I, "public short[] gx;", "public static short[] gx;",
     ["eyetracking.quorvexlab.ISample.gx: static, expected an instance field"]),
    ("abstract sample class", F, "public class FSample", "public abstract class FSample",
     ["eyetracking.quorvexlab.FSample: must be a class that can be instantiated, not abstract"]),
    # vlW7 finds fields in superclasses too.
    ("sample fields inherited", F, "public class FSample {", "public class FSample extends Base {",
     []),
    ("control class alone", None, None, None,
     ["eyetracking.quorvexlab.FSample: not on the given class path; pass the folder or jar that "
      "holds it too (the reference jar, if the host uses the reference's sample classes)",
      "eyetracking.quorvexlab.ISample: not on the given class path; pass the folder or jar that "
      "holds it too (the reference jar, if the host uses the reference's sample classes)"]),
]

# Fields of FSample moved into a superclass of the host's own, for "sample fields inherited".
BASE = """package eyetracking.quorvexlab;
public class Base {
  public long time;
  public int flags;
  public float[] gx;
}
"""


CALLER = """
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;
public class Caller {
  public static void main(String[] args) {
    Vistrel.load();
    System.out.println("string: " + Vistrel.vlSendCommand("rate = 500"));
    System.out.println("integer: " + Vistrel.vlSendCommand(Integer.valueOf(7)));
  }
}
"""


def wrong_copy_still_binds(args):
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "src")
        shutil.copytree(args.sources, src)
        f = os.path.join(src, V)
        text = open(f, encoding="utf-8").read()
        open(f, "w", encoding="utf-8").write(
            text.replace("vlSendCommand(String command)", "vlSendCommand(Object command)"))
        open(os.path.join(src, "Caller.java"), "w").write(CALLER)
        classes = os.path.join(work, "classes")
        subprocess.run([args.javac, "-J" + NO_PERF_DATA, "-nowarn", "-d", classes, "-cp", args.jar,
                        os.path.join(src, "Caller.java"),
                        os.path.join(src, V), os.path.join(src, F), os.path.join(src, I)],
                       check=True, capture_output=True)
        r = subprocess.run([args.java, NO_PERF_DATA, "-Xcheck:jni", "-XX:-CreateCoredumpOnCrash",
                            "-XX:ErrorFile=" + os.path.join(work, "hs_err.log"),
                            "-Djava.library.path=" + args.library_dir, "-cp",
                            classes + os.pathsep + args.jar, "Caller"],
                           capture_output=True, text=True, cwd=work)
        out = r.stdout + r.stderr
        ok = ("string: -1" in out and "integer:" not in out and r.returncode != 0
              and "JNI string operation received a non-string" in out)
        print(("ok     " if ok else "FAILED ") + "a copy with vlSendCommand(Object) binds, works for "
              "a string and is aborted for an Integer")
        if not ok:
            print(f"  exit {r.returncode}: {out[-2000:]}")
        return 0 if ok else 1


def main():
    p = argparse.ArgumentParser()
    for a in ("--java", "--javac", "--jar", "--sources"):
        p.add_argument(a, required=True)
    p.add_argument("--library-dir", help="vlW7's folder; without it the wrong copy is not run")
    args = p.parse_args()
    failed = 0
    for name, path, old, new, want in CASES:
        with tempfile.TemporaryDirectory() as work:
            src = os.path.join(work, "src")
            shutil.copytree(args.sources, src)
            shutil.rmtree(os.path.join(src, "vlw7"))  # the check itself is not the host's
            if path:
                f = os.path.join(src, path)
                text = open(f, encoding="utf-8").read()
                if old not in text:
                    print(f"FAILED {name}: the reference has no '{old}'")
                    failed += 1
                    continue
                text = text.replace(old, new)
                if "getStatus" in new:  # the field's readers read the method instead
                    text = text.replace("+ status +", "+ getStatus() +")
                if "extends Base" in new:
                    for field in ("public long time;", "public int flags;", "public float[] gx;"):
                        text = text.replace("  " + field + "\n", "", 1)
                    open(os.path.join(os.path.dirname(f), "Base.java"), "w").write(BASE)
                open(f, "w", encoding="utf-8").write(text)
            classes = os.path.join(work, "classes")
            subprocess.run([args.javac, "-J" + NO_PERF_DATA, "-nowarn", "-d", classes, "-sourcepath", src, "-cp", args.jar,
                            os.path.join(src, V), os.path.join(src, F), os.path.join(src, I)],
                           check=True, capture_output=True)
            where = classes
            if name.endswith("path list"):  # one argument naming two entries, one of them empty
                os.mkdir(os.path.join(work, "empty"))
                where = os.pathsep.join([os.path.join(work, "empty"), classes])
            if name == "control class alone":
                shutil.rmtree(os.path.join(classes, "eyetracking"))
            r = subprocess.run([args.java, NO_PERF_DATA, "-jar", args.jar, where], capture_output=True, text=True)
            lines = [l for l in r.stdout.splitlines() if l]
            want_code = 1 if want else 0
            ok = r.returncode == want_code and (lines == want if want else len(lines) == 1)
            print(("ok     " if ok else "FAILED ") + f"{name}: exit {r.returncode}")
            if not ok or r.stderr:
                print("  printed: " + "\n           ".join(lines) + (" " + r.stderr if r.stderr else ""))
                print("  wanted:  " + "\n           ".join(want) + f" (exit {want_code})")
                failed += not ok or bool(r.stderr)
    if args.library_dir:
        args.library_dir = os.path.abspath(args.library_dir)
        failed += wrong_copy_still_binds(args)
    # No class path at all is a usage error, whose line names the jar as it was run: the
    # archive's and the Maven artifact's jars have other names.
    with tempfile.TemporaryDirectory() as work:
        for name in ("vistrel-ref-9.9.9.jar", "vlw7-9.9.9.jar"):
            jar = os.path.join(work, name)
            shutil.copyfile(args.jar, jar)
            r = subprocess.run([args.java, NO_PERF_DATA, "-jar", jar], capture_output=True, text=True)
            usage = r.stderr.splitlines()[:1]
            if r.returncode != 2 or usage != [f"usage: java -jar {name} CLASSPATH..."]:
                print(f"FAILED without arguments, run as {name}: exit {r.returncode}, {usage}")
                failed += 1
    failed += unusable_entries(args)
    return 1 if failed else 0


def unusable_entries(args):
    """Entries the check cannot use end it with exit 2 and a message that says why, at once:
    one that does not exist, one that is no folder or jar (a text file, a FIFO that nobody
    writes), and a jar whose control class inflates far beyond any real class file."""
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        text = os.path.join(work, "notes.txt")
        open(text, "w").write("not a jar\n")
        fifo = os.path.join(work, "fifo")
        os.mkfifo(fifo)
        bomb = os.path.join(work, "bomb.jar")
        with zipfile.ZipFile(bomb, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(V.replace(".java", ".class"), b"\0" * (64 << 20))
        cases = [
            (os.path.join(work, "none"), "none: no such file or folder"),
            (text, "notes.txt: not a folder or a jar"),
            (fifo, "fifo: not a folder or a jar (not a regular file)"),
            (bomb, "Vistrel.class: a class file larger than 1 MiB; not read"),
        ]
        for entry, said in cases:
            try:
                r = subprocess.run([args.java, NO_PERF_DATA, "-Xmx64m", "-jar", args.jar, entry],
                                   capture_output=True, text=True, timeout=60)
            except subprocess.TimeoutExpired:
                print(f"FAILED {os.path.basename(entry)}: the check did not end")
                failed += 1
                continue
            ok = r.returncode == 2 and said in r.stderr and not r.stdout
            print(("ok     " if ok else "FAILED ") + f"unusable entry {os.path.basename(entry)}: "
                  f"exit {r.returncode}")
            if not ok:
                print("  printed: " + r.stdout + r.stderr)
                print(f"  wanted:  ...{said} (exit 2)")
                failed += 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
