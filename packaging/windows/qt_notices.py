#!/usr/bin/env python3
"""The notices of the third-party code that a Qt build compiles in, from
Qt's own records of it (qt_attribution.json) in its source.

    qt_notices.py QT_SOURCE FOLDER...

Prints, for each record in the qt_attribution.json files under the FOLDERs
given (relative to QT_SOURCE: the parts of Qt that the build compiles), the
code's name, its copyright lines, its licence and the licence's full text.
Qt writes these files loosely (line breaks inside strings, a key given
twice, of which the last counts), as its own tools read them.
"""

import json
import sys
from pathlib import Path


def records(path):
    data = json.loads(path.read_text(encoding="utf-8"), strict=False)
    return data if isinstance(data, list) else [data]


def notice(folder, record):
    lines = [record["Name"], "=" * len(record["Name"])]
    if record.get("Copyright"):
        lines.append(record["Copyright"].strip())
    lines.append(f"Licence: {record['License']}")
    for name in record.get("LicenseFile", "").split():
        lines += ["", (folder / name).read_text(encoding="utf-8", errors="replace").strip()]
    return "\n".join(lines)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    source = Path(sys.argv[1])
    notices = []
    for part in sys.argv[2:]:
        for path in sorted((source / part).rglob("qt_attribution.json")):
            notices += [notice(path.parent, record) for record in records(path)]
    print("\n\n\n".join(notices))


if __name__ == "__main__":
    main()
