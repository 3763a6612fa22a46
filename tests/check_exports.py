"""Checks that libvlW7 exports exactly the natives declared by the control class."""
import argparse
import subprocess
import sys

from natives_of_class import declared_natives, expected_exports


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--library", required=True)
    ap.add_argument("--classpath", required=True)
    ap.add_argument("--javap", default="javap")
    args = ap.parse_args()

    out = subprocess.run(["nm", "-D", "--defined-only", args.library], check=True,
                         capture_output=True, text=True).stdout
    exported = {line.split()[-1] for line in out.splitlines() if line.strip()}
    expected = expected_exports(args.javap, args.classpath)
    ok = True
    if len(declared_natives(args.javap, args.classpath)) != 23:
        print("the control class should declare 23 natives")
        ok = False
    if missing := sorted(expected - exported):
        print("declared but not exported:", *missing, sep="\n  ")
        ok = False
    if extra := sorted(exported - expected):
        print("exported but not a declared native:", *extra, sep="\n  ")
        ok = False
    print(f"{len(exported)} exports, {len(expected)} declared natives: "
          + ("match" if ok else "MISMATCH"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
