"""What a screen reader reads of the running program over AT-SPI: the name
and role of each field and button. Run by atspi_smoke.sh inside a D-Bus
session with the accessibility bus up."""
import sys
import time

import pyatspi

# Roles by their AT-SPI value: their names change between releases (a push
# button is "push button" in at-spi2-core 2.46, "button" in 2.56).
EXPECTED = {
    ("Pan链接", pyatspi.ROLE_TEXT),
    ("文件内容", pyatspi.ROLE_TEXT),
    ("真实下载链接", pyatspi.ROLE_TEXT),
    ("粘贴", pyatspi.ROLE_PUSH_BUTTON),
    ("解析", pyatspi.ROLE_PUSH_BUTTON),
    ("复制", pyatspi.ROLE_PUSH_BUTTON),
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


nodes = list(controls(program()))
seen = {(node.name, node.getRole()) for node in nodes}
missing = EXPECTED - seen
if missing:
    shown = sorted((name, str(role)) for name, role in missing)
    sys.exit("FAIL: not read as expected: %s (seen: %s)"
             % (shown, sorted((node.name, node.getRoleName()) for node in nodes)))
print("PASS: %d controls named for screen readers over AT-SPI" % len(EXPECTED))
