"""The native methods that a compiled Java class declares, read with javap."""
import re
import subprocess

CONTROL_CLASS = "morav.engine.controls.eyetracking.quorvexlab.Vistrel"
JNI_PREFIX = "Java_" + CONTROL_CLASS.replace(".", "_") + "_"


def declared_natives(javap, classpath, cls=CONTROL_CLASS):
    # No performance data in /tmp/hsperfdata_<user> from the tool's VM.
    out = subprocess.run([javap, "-J-XX:-UsePerfData", "-p", "-cp", classpath, cls], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        if " native " in line:
            m = re.search(r"(\w+)\(", line)
            if m:
                names.add(m.group(1))
    return names


def expected_exports(javap, classpath):
    # The method names contain no underscore, so the JNI short name is a plain join.
    return {JNI_PREFIX + n for n in declared_natives(javap, classpath)}
