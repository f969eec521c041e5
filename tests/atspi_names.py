"""What a screen reader reads of the running program over AT-SPI: the name
and role of each field and button. Run by atspi_smoke.sh inside a D-Bus
session with the accessibility bus up."""
import sys
import time

import pyatspi

EXPECTED = {
    ("Pan链接", "text"),
    ("文件内容", "text"),
    ("真实下载链接", "text"),
    ("粘贴", "push button"),
    ("解析", "push button"),
    ("复制", "push button"),
}


def program():
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        for application in desktop:
            if application is not None and application.name == "ParseMoxelUrl":
                return application
        time.sleep(0.1)
    sys.exit("FAIL: ParseMoxelUrl is not on the accessibility bus")


def controls(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from controls(child)


seen = {(node.name, node.getRoleName()) for node in controls(program())}
missing = EXPECTED - seen
if missing:
    sys.exit("FAIL: not read as expected: %s (seen: %s)" % (sorted(missing), sorted(seen)))
print("PASS: %d controls named for screen readers over AT-SPI" % len(EXPECTED))
