#!/usr/bin/env python3
"""Whether Windows 7 SP1's loader can start these Windows files, as the
x86-64 programs they must be, with address space layout randomisation and
data execution prevention.

    windows7_imports.py LIST FILE...

Reads each PE file's headers and import tables (objdump -p, the ordinary and
the delayed imports) and names every file that is not for x86-64, that lacks
the DYNAMIC_BASE or NX_COMPAT flag, or whose relocations were stripped (it
could then only load at its preferred address); every DLL that Windows 7 SP1
does not have; and every function in LIST (dll, function, first Windows with
it, note: tab-separated, with a heading line) that a file imports. Exits 1
if it names any, else says how many files and imports it read.

Functions that a library looks up by name at run time are in no import
table; this cannot see them.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

# The machine's own objdump reads PE files of every processor: a file for the
# wrong one is named as such, not refused.
OBJDUMP = "objdump"
MACHINE = "pei-x86-64"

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


def dump_of(path):
    # In English whatever the caller's locale: the checks run in a Chinese one,
    # in which objdump names its fields in Chinese.
    environment = dict(os.environ, LC_ALL="C")
    return subprocess.run([OBJDUMP, "-p", str(path)], check=True, capture_output=True, text=True,
                          env=environment).stdout


def header_faults(dump):
    """What the file's headers lack of an x86-64 file that Windows loads
    anywhere (ASLR) and never runs its data (DEP)."""
    faults = []
    machine = re.search(r"file format (\S+)", dump)
    if not machine or machine.group(1) != MACHINE:
        faults.append(f"not an x86-64 file ({machine.group(1) if machine else 'no PE format'})")
    flags = re.search(r"^DllCharacteristics\s+[0-9a-f]+\n((?:\t+\S+\n)*)", dump, re.MULTILINE)
    named = set(flags.group(1).split()) if flags else set()
    for flag, what in (("DYNAMIC_BASE", "ASLR"), ("NX_COMPAT", "DEP")):
        if flag not in named:
            faults.append(f"no {flag} ({what})")
    relocations = re.search(r"^Entry 5 [0-9a-f]+ ([0-9a-f]+) Base Relocation Directory", dump, re.MULTILINE)
    if "relocations stripped" in dump or not relocations or int(relocations.group(1), 16) == 0:
        faults.append("its relocations stripped (it loads only at its preferred address)")
    return faults


def imports_of(dump):
    """(dll, function) for each import; function is None for a DLL whose
    imports are by ordinal only."""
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
        dump = dump_of(name)
        problems += [f"{name}: {fault}" for fault in header_faults(dump)]
        for dll, function in imports_of(dump):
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
        print(f"{len(problems)} fault(s): imports that Windows 7 SP1 cannot resolve, or headers, in {len(sys.argv) - 2} file(s)")
        return 1
    print(f"{len(sys.argv) - 2} file(s), each x86-64 with DYNAMIC_BASE, NX_COMPAT and its relocations; "
          f"{imports} imported functions: none that Windows 7 SP1 lacks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
