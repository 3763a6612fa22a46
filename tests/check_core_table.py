"""Checks the core's module-definition file against the operations in its header:
the same names, every one NONAME, 22 distinct ordinals."""
import re
import sys


def main(header, deffile):
    declared = set(re.findall(r"\b(core_\w+)\s*\(", open(header).read()))
    entries = re.findall(r"^\s*(core_\w+)\s+@(\d+)(.*)$", open(deffile).read(), re.M)
    named = {name for name, _, _ in entries}
    ordinals = [int(o) for _, o, _ in entries]
    problems = []
    if declared != named:
        problems.append(f"only in header: {sorted(declared - named)}; only in .def: {sorted(named - declared)}")
    if len(set(ordinals)) != len(ordinals):
        problems.append("duplicate ordinals")
    problems += [f"{n} is not NONAME" for n, _, rest in entries if "NONAME" not in rest.split()]
    if len(entries) != 22:
        problems.append(f"{len(entries)} operations, expected 22")
    for p in problems:
        print(p)
    print(f"{len(entries)} operations checked: " + ("ok" if not problems else "FAILED"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
