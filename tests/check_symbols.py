"""Checks what a Linux library binds to and what it offers, as read by nm -D.

--undefined: every undefined symbol must be versioned GLIBC_*, match one of the
--allow-undefined patterns (unversioned), or be one of the weak references that
every GCC-built shared object carries; --defined: every defined symbol must
match one of the --allow-defined patterns. Prints each symbol that is not allowed.
"""
import argparse
import re
import subprocess
import sys

# Weak references from the compiler's own start-up files, present in any shared
# object it links; unresolved they stay null.
COMPILER_WEAK = {"__gmon_start__", "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                 "__cxa_finalize@GLIBC_2.2.5"}


def symbols(nm, library, kind):
    out = subprocess.run([nm, "-D", kind, library], check=True, capture_output=True,
                         text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split()
        if parts:
            rows.append((parts[-2] if len(parts) >= 2 else "", parts[-1]))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--library", required=True)
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--allow-undefined", action="append", default=[], metavar="REGEX")
    ap.add_argument("--allow-defined", action="append", default=None, metavar="REGEX")
    args = ap.parse_args()

    bad = []
    undefined = symbols(args.nm, args.library, "--undefined-only")
    for kind, name in undefined:
        if re.fullmatch(r"[^@]+@GLIBC_[0-9.]+", name):
            continue
        if kind == "w" and name in COMPILER_WEAK:
            continue
        if "@" not in name and any(re.fullmatch(p, name) for p in args.allow_undefined):
            continue
        bad.append(f"binds to {name} ({kind})")
    defined = []
    if args.allow_defined is not None:
        defined = symbols(args.nm, args.library, "--defined-only")
        for kind, name in defined:
            if not any(re.fullmatch(p, name.split("@")[0]) for p in args.allow_defined):
                bad.append(f"offers {name} ({kind})")
    for b in bad:
        print(b)
    print(f"{args.library}: {len(undefined)} undefined, {len(defined)} defined symbols checked: "
          + ("ok" if not bad else f"{len(bad)} not allowed"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
