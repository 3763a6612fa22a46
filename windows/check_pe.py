"""Checks a Windows DLL's PE tables as read by objdump -p: its exports are
exactly the expected natives, its imports from the core are exactly the
ordinals of the core's module-definition file and none by name, and it
depends on no DLL outside an allow-list. Prints the differences."""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))

# advapi32.dll: the static stack-protector runtime draws its canary from CryptGenRandom.
ALLOWED_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "vistrel_core64.dll"}
CORE_DLL = "vistrel_core64.dll"


def read_pe(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    exports, imports, current = set(), {}, None
    section = None
    for line in text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "exports"
            continue
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = m.group(1).lower()
            imports[current] = {"ordinals": set(), "names": set()}
            section = "imports"
            continue
        if not line.strip():
            if section == "exports":
                section = None
            current = None  # an import descriptor's entries end at a blank line
            continue
        if section == "exports":
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if m:
                exports.add(m.group(1))
        elif section == "imports" and current:
            m = re.match(r"\s*([0-9a-f]+)\s+([0-9a-f]+)\s+(\S+)", line)
            if not m or m.group(1) == "vma":
                continue
            if len(m.group(1)) == 16 and int(m.group(1), 16) & (1 << 63):
                imports[current]["ordinals"].add(int(m.group(2), 16))
            else:
                imports[current]["names"].add(m.group(3))
    return exports, imports


def def_ordinals(deffile):
    return {int(o) for o in re.findall(r"^\s*\w+\s+@(\d+)", open(deffile).read(), re.M)}


def diff(label, got, want):
    problems = []
    if missing := sorted(want - got):
        problems.append(f"{label}: missing {missing}")
    if extra := sorted(got - want):
        problems.append(f"{label}: unexpected {extra}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dll", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    ap.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    ap.add_argument("--classpath", help="reference classes: the natives to expect")
    ap.add_argument("--javap", default="javap")
    ap.add_argument("--export", action="append", default=[], help="an expected export (instead of --classpath)")
    args = ap.parse_args()

    if args.classpath:
        from natives_of_class import expected_exports
        want_exports = expected_exports(args.javap, args.classpath)
    else:
        want_exports = set(args.export)
    exports, imports = read_pe(args.objdump, args.dll)
    core = imports.get(CORE_DLL, {"ordinals": set(), "names": set()})

    problems = diff("exports", exports, want_exports)
    problems += diff("ordinals imported from " + CORE_DLL, core["ordinals"], def_ordinals(args.deffile))
    if core["names"]:
        problems.append(f"imported from {CORE_DLL} by name: {sorted(core['names'])}")
    if bad := sorted(d for d in imports if d not in ALLOWED_DLLS):
        problems.append(f"depends on DLLs outside the allow-list: {bad}")
    for p in problems:
        print(p)
    print(f"{os.path.basename(args.dll)}: {len(exports)} exports, {len(core['ordinals'])} ordinals from "
          f"{CORE_DLL}, DLLs {sorted(imports)}: " + ("ok" if not problems else "FAILED"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
