"""Shows that the PE check catches what it is for, on fixture DLLs: a correct
one passes, one that imports the core by name fails, and one built with the
JDK's own jni_md.h ahead of the Windows one (so nothing is exported) fails."""
import subprocess
import sys

check, objdump, deffile, ok_dll, named_dll, wrong_include_dll = sys.argv[1:7]
native = "Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlSendCommand"

cases = [
    (ok_dll, 0, "ok"),
    (named_dll, 1, "imported from vistrel_core64.dll by name: ['core_send_command']"),
    (wrong_include_dll, 1, "exports: missing ['" + native + "']"),
]
failures = 0
for dll, want_rc, want_text in cases:
    r = subprocess.run([sys.executable, check, "--dll", dll, "--def", deffile, "--objdump", objdump,
                        "--export", native], capture_output=True, text=True)
    good = r.returncode == want_rc and want_text in r.stdout
    failures += not good
    print(("as expected: " if good else "NOT AS EXPECTED: ") + dll)
    print("  " + r.stdout.strip().replace("\n", "\n  "))
print(f"{len(cases) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
