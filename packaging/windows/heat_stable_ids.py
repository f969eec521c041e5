#!/usr/bin/python3
"""wixl-heat's fragment, read from stdin, with each folder's Id derived from
the folder's path inside the shipped folder (written to stdout).

wixl-heat names files and components after their paths, but folders at
random, so two runs over the same files gave two different installers. The
new Id has the same form: "dir" and 32 hexadecimal digits.
    wixl-heat ... | heat_stable_ids.py > fragment.wxs
"""
import hashlib
import re
import sys

OPENING = re.compile(r'^(\s*<Directory Id=")dir[0-9A-F]{32}(" Name="([^"]*)">)\s*$')
CLOSING = re.compile(r"^\s*</Directory>\s*$")


def stable_ids(lines):
    folders = []
    for line in lines:
        opening = OPENING.match(line)
        if opening:
            folders.append(opening.group(3))
            digest = hashlib.md5("/".join(folders).encode("utf-8")).hexdigest().upper()
            yield "%sdir%s%s\n" % (opening.group(1), digest, opening.group(2))
        else:
            if CLOSING.match(line):
                folders.pop()
            yield line


if __name__ == "__main__":
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    sys.stdout.writelines(stable_ids(sys.stdin))
