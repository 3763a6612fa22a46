"""Reads the hardening of built binaries back with binutils and fails if any
flag is missing.

ELF (readelf, nm): full RELRO (a GNU_RELRO segment and immediate binding), a
non-executable stack, the stack protector (__stack_chk_fail imported) and
fortified functions (some other *_chk function imported).
PE (objdump, nm): ASLR with high entropy (DYNAMIC_BASE, HIGH_ENTROPY_VA), DEP
(NX_COMPAT) and the stack protector (__stack_chk_fail linked in or, in a
stripped DLL, its runtime's CryptGenRandom import for the canary).

With --expect-missing the check must find at least one missing flag in each
file: it is run so on unhardened fixtures, to show that it can fail."""
import argparse
import re
import subprocess
import sys


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def elf_problems(path, tools):
    problems = []
    segments = run(tools.readelf, "-lW", path)
    dynamic = run(tools.readelf, "-dW", path)
    imports = run(tools.nm, "-D", "--undefined-only", path)
    if "GNU_RELRO" not in segments:
        problems.append("no RELRO")
    if not re.search(r"\(FLAGS\)\s+.*BIND_NOW|\(FLAGS_1\)\s+.*\bNOW\b", dynamic):
        problems.append("partial RELRO: no immediate binding")
    stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", segments)
    if not stack or "E" in stack.group(1):
        problems.append("executable stack")
    if "__stack_chk_fail" not in imports:
        problems.append("no stack protector")
    if not re.search(r"\b__(?!stack_chk)\w+_chk\b", imports):
        problems.append("not fortified")
    return problems


def pe_problems(path, tools):
    problems = []
    headers = run(tools.objdump, "-p", path)
    for flag, what in (("DYNAMIC_BASE", "no ASLR"), ("HIGH_ENTROPY_VA", "no high-entropy ASLR"),
                       ("NX_COMPAT", "no DEP")):
        if not re.search(r"^\s+" + flag + r"\s*$", headers, re.M):
            problems.append(what)
    # Unstripped, the protector's runtime shows as __stack_chk_fail; stripped, by
    # the import through which that runtime draws its canary.
    symbols = subprocess.run([tools.pe_nm, path], capture_output=True, text=True).stdout
    protected = (re.search(r"\bT __stack_chk_fail\b", symbols) is not None
                 or re.search(r"DLL Name: ADVAPI32\.dll\n(?:\s+.*\n)*?\s+[0-9a-f]+\s+\d+\s+CryptGenRandom",
                              headers, re.I) is not None)
    if not protected:
        problems.append("no stack protector")
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--elf", nargs="*", default=[])
    p.add_argument("--pe", nargs="*", default=[])
    p.add_argument("--readelf", default="readelf")
    p.add_argument("--nm", default="nm")
    p.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    p.add_argument("--pe-nm", default="x86_64-w64-mingw32-nm")
    p.add_argument("--expect-missing", action="store_true")
    tools = p.parse_args()
    failed = False
    for kind, paths, check in (("ELF", tools.elf, elf_problems), ("PE", tools.pe, pe_problems)):
        for path in paths:
            problems = check(path, tools)
            print(f"{kind} {path}: " + (", ".join(problems) if problems else "hardened"))
            if bool(problems) != tools.expect_missing:
                failed = True
    if tools.expect_missing and failed:
        print("FAILED: the check passed a binary that lacks hardening")
    elif failed:
        print("FAILED: a binary lacks hardening")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
