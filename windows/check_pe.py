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
    ordinals = set()  # every exported ordinal, named or not
    named_ordinals = set()  # the name table gives the entry's index in the address table
    base = 0
    section = None
    for line in text.splitlines():
        m = re.match(r"Export Address Table -- Ordinal Base (\d+)", line)
        if m:
            base = int(m.group(1))
            continue
        m = re.match(r"\s*\[\s*\d+\] \+base\[\s*(\d+)\] [0-9a-f]+ Export RVA", line)
        if m:
            ordinals.add(int(m.group(1)))
            continue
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
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
            if m:
                exports.add(m.group(2))
                named_ordinals.add(int(m.group(1)) + base)
        elif section == "imports" and current:
            m = re.match(r"\s*([0-9a-f]+)\s+([0-9a-f]+)\s+(\S+)", line)
            if not m or m.group(1) == "vma":
                continue
            if len(m.group(1)) == 16 and int(m.group(1), 16) & (1 << 63):
                imports[current]["ordinals"].add(int(m.group(2), 16))
            else:
                imports[current]["names"].add(m.group(3))
    return exports, imports, ordinals - named_ordinals


def def_ordinals(deffile):
    return {int(o) for o in re.findall(r"^\s*\w+\s+@(\d+)", open(deffile).read(), re.M)}


def diff(label, got, want):
    problems = []
    if missing := sorted(want - got):
        problems.append(f"{label}: missing {missing}")
    if extra := sorted(got - want):
        problems.append(f"{label}: unexpected {extra}")
    return problems


def report(problems, summary):
    for p in problems:
        print(p)
    print(summary + ": " + ("ok" if not problems else "FAILED"))
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dll", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    ap.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    ap.add_argument("--classpath", help="reference classes: the natives to expect")
    ap.add_argument("--javap", default="javap")
    ap.add_argument("--export", action="append", default=[], help="an expected export (instead of --classpath)")
    ap.add_argument("--core", action="store_true",
                    help="the DLL is a core: it exports the --def ordinals without names and "
                         "nothing else by name than what matches --named-exports-like")
    ap.add_argument("--named-exports-like", default="$^", metavar="REGEX")
    args = ap.parse_args()

    if args.core:
        exports, imports, nameless = read_pe(args.objdump, args.dll)
        problems = diff("ordinals exported without a name", nameless, def_ordinals(args.deffile))
        if bad := sorted(e for e in exports if not re.fullmatch(args.named_exports_like, e)):
            problems.append(f"exported by name beyond {args.named_exports_like}: {bad}")
        if bad := sorted(d for d in imports if d not in ALLOWED_DLLS - {CORE_DLL}):
            problems.append(f"depends on DLLs outside the allow-list: {bad}")
        return report(problems, f"{os.path.basename(args.dll)}: {len(nameless)} ordinals, "
                               f"{len(exports)} names, DLLs {sorted(imports)}")

    if args.classpath:
        from natives_of_class import expected_exports
        want_exports = expected_exports(args.javap, args.classpath)
    else:
        want_exports = set(args.export)
    exports, imports, _ = read_pe(args.objdump, args.dll)
    core = imports.get(CORE_DLL, {"ordinals": set(), "names": set()})

    problems = diff("exports", exports, want_exports)
    problems += diff("ordinals imported from " + CORE_DLL, core["ordinals"], def_ordinals(args.deffile))
    if core["names"]:
        problems.append(f"imported from {CORE_DLL} by name: {sorted(core['names'])}")
    if bad := sorted(d for d in imports if d not in ALLOWED_DLLS):
        problems.append(f"depends on DLLs outside the allow-list: {bad}")
    return report(problems, f"{os.path.basename(args.dll)}: {len(exports)} exports, "
                            f"{len(core['ordinals'])} ordinals from {CORE_DLL}, DLLs {sorted(imports)}")


if __name__ == "__main__":
    sys.exit(main())
