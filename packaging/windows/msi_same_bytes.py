#!/usr/bin/python3
"""Makes an installer that wixl wrote the same bytes for the same contents.

wixl stamps the package's summary information with the clock (created, last
saved) and with a random package code. This sets both times to
SOURCE_DATE_EPOCH, and the package code to a name-based UUID of every other
stream of the package: still a new code whenever the contents change, as
Windows Installer requires of a package code, and the same code for the same
contents. The summary stream keeps its size and layout; nothing else in the
file changes.
    msi_same_bytes.py PACKAGE.msi
"""
import hashlib
import os
import struct
import sys
import uuid

import olefile

SUMMARY = "\x05SummaryInformation"
PACKAGE_CODE, CREATED, LAST_SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 0x1E, 0x40
# FILETIME counts 100 ns steps since 1601-01-01.
FILETIME_AT_UNIX_EPOCH = 116444736000000000


def property_offsets(summary):
    """Where each property's typed value starts, by its id (one section)."""
    (section,) = struct.unpack_from("<I", summary, 44)
    _, count = struct.unpack_from("<II", summary, section)
    pairs = struct.iter_unpack("<II", summary[section + 8:section + 8 + 8 * count])
    return {pid: section + offset for pid, offset in pairs}


def set_filetime(summary, offset, seconds):
    kind, = struct.unpack_from("<H", summary, offset)
    if kind != VT_FILETIME:
        sys.exit("the summary's time at %d is of type %#x" % (offset, kind))
    struct.pack_into("<Q", summary, offset + 4, FILETIME_AT_UNIX_EPOCH + seconds * 10_000_000)


def set_package_code(summary, offset, code):
    kind, size = struct.unpack_from("<HxxI", summary, offset)
    text = ("{%s}" % str(code).upper()).encode("ascii") + b"\0"
    if kind != VT_LPSTR or size != len(text):
        sys.exit("the summary's package code is not a GUID string")
    summary[offset + 8:offset + 8 + size] = text


def contents_digest(package):
    """Every stream but the summary, by name, in name order."""
    digest = hashlib.sha256()
    for path in sorted(package.listdir(streams=True, storages=False)):
        name = "/".join(path)
        if name == SUMMARY:
            continue
        digest.update(name.encode("utf-8") + b"\0")
        digest.update(package.openstream(path).read())
    return digest.hexdigest()


def main(path):
    seconds = int(os.environ["SOURCE_DATE_EPOCH"])
    package = olefile.OleFileIO(path, write_mode=True)
    try:
        summary = bytearray(package.openstream(SUMMARY).read())
        offsets = property_offsets(summary)
        set_filetime(summary, offsets[CREATED], seconds)
        set_filetime(summary, offsets[LAST_SAVED], seconds)
        # Any fixed namespace serves: the name is a digest of the contents.
        set_package_code(summary, offsets[PACKAGE_CODE],
                         uuid.uuid5(uuid.NAMESPACE_OID, contents_digest(package)))
        package.write_stream(SUMMARY, bytes(summary))
    finally:
        package.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
