# SPDX-License-Identifier: MIT
"""Reads the picture box's story over the accessibility bus, as a screen reader asks for an
object's description, after each entry of the list is fetched with F5.

Usage: picture_story_client.py CASES_FILE   (one case a line: list position, then the texts the
description must hold, separated by "|"; exit code 0: all checks passed)
"""
import sys
import time

import pyatspi

from atspi_steps import check, failures, find, find_application, keys


def close_report(application):
    """Closes an exception report (a message box over the window) when one is open."""
    for _ in range(20):
        for i in range(application.childCount):
            window = application.getChildAtIndex(i)
            if window is not None and window.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
                keys("Return")
                time.sleep(0.3)
                return True
        time.sleep(0.1)
    return False


application = find_application()
picture = find(application, pyatspi.ROLE_IMAGE, "Картинка")
if picture is None:
    sys.exit("FAIL: the picture box is not on the bus")
before = picture.description
print("before any download:", before.replace("\n", " / "))
check("заставка" in before, "at start the story names the placeholder picture")

# The focus goes from "Загрузить данные" to the list; each case moves down to its entry.
keys("Tab", "Tab", "Tab")
time.sleep(0.3)
position = 0
for line in open(sys.argv[1], encoding="utf-8"):
    fields = line.rstrip("\n").split("|")
    target, expected = int(fields[0]), fields[1:]
    keys(*(["Down"] * (target - position)))
    position = target
    time.sleep(0.3)
    keys("F5")
    description = ""
    for _ in range(100):
        description = picture.description
        if all(text in description for text in expected):
            break
        time.sleep(0.1)
    report = close_report(application) if "не читается" in description else False
    print("entry %d: %s%s" % (target, description.replace("\n", " / "),
                              " (the report came and was closed)" if report else ""))
    for text in expected:
        check(text in description, "entry %d: the story says %r" % (target, text))
sys.exit(1 if failures else 0)
