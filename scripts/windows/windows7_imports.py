#!/usr/bin/env python3
"""Whether Windows 7 SP1's loader can start these Windows files.

    windows7_imports.py LIST FILE...

Reads each PE file's import tables (objdump -p, the ordinary and the delayed
ones) and names every DLL that Windows 7 SP1 does not have and every function
in LIST (dll, function, first Windows with it, note: tab-separated, with a
heading line) that a file imports. Exits 1 if it names any, else says how
many imports it read.

Functions that a library looks up by name at run time are in no import
table; this cannot see them.
"""

import re
import subprocess
import sys
from pathlib import Path

OBJDUMP = "x86_64-w64-mingw32-objdump"

# DLLs that Windows 7 SP1 lacks: an import of any stops the loader.
MISSING_DLLS = [
    (re.compile(r"shcore\.dll"), "Windows 8.1"),
    (re.compile(r"dcomp\.dll"), "Windows 8"),
    (re.compile(r"d3d12\.dll"), "Windows 10"),
    (re.compile(r"ucrtbase\.dll|api-ms-win-crt-.*"), "the Universal CRT (Windows 10, or update KB2999226)"),
    (re.compile(r"vcruntime140.*\.dll"), "Visual C++'s runtime"),
    # API sets: of those Windows 7 has, it has the first revision only
    # (l1-1-0); l1-1-1 and later revisions came with Windows 8.
    (re.compile(r"api-ms-win-(?!.*-l1-1-0\.dll$).*\.dll"), "Windows 8 or later (API set)"),
    (re.compile(r"api-ms-win-core-(path|winrt).*"), "Windows 8 or later (API set)"),
]


def read_list(path):
    later = {}
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    for line in lines[1:]:
        if not line.strip():
            continue
        dll, function, first, *note = line.split("\t")
        later[function] = (dll, first + (f" ({note[0]})" if note and note[0] else ""))
    return later


def imports_of(path):
    """(dll, function) for each import; function is None for a DLL whose
    imports are by ordinal only."""
    dump = subprocess.run([OBJDUMP, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    found = []
    dll = None
    for line in dump.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1)
            found.append((dll, None))
            continue
        # "\tb4ba8\t  150  CryptAcquireContextW": address, hint, name; a
        # delayed import's lines have the same shape.
        entry = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)
        if dll and entry:
            found.append((dll, entry.group(1)))
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    later = read_list(sys.argv[1])
    problems = []
    imports = 0
    for name in sys.argv[2:]:
        for dll, function in imports_of(name):
            if function is None:
                for pattern, why in MISSING_DLLS:
                    if pattern.fullmatch(dll.lower()):
                        problems.append(f"{name}: imports {dll}, which Windows 7 SP1 lacks: {why}")
                continue
            imports += 1
            if function in later:
                problems.append(f"{name}: imports {dll}!{function}, {later[function][1]}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} import(s) that Windows 7 SP1 cannot resolve, in {len(sys.argv) - 2} file(s)")
        return 1
    print(f"{len(sys.argv) - 2} file(s), {imports} imported functions: none that Windows 7 SP1 lacks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
