# SPDX-License-Identifier: MIT
"""The steps the accessibility clients share: checks that are counted, keys typed as a user
types them, and finding the program and its objects on the accessibility bus."""
import subprocess
import sys
import time

import pyatspi

# Every failed check, in order; a client exits with 1 when any is here.
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def keys(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)


def find_application():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            if application is not None and application.name == "PICTOWATCH2":
                return application
        time.sleep(0.1)
    sys.exit("FAIL: the program is not on the accessibility bus")


def find(root, role, name=None):
    return pyatspi.findDescendant(
        root, lambda o: o.getRole() == role and (name is None or o.name == name))
