# SPDX-License-Identifier: MIT
"""Talks to the running program over the accessibility bus as a screen reader does.

Checks the names of the controls, that only the control with the keyboard focus reports it,
that entering the list announces its current item, and that calls into the window are
answered as fast while a download drips in as when the window is idle.

Usage: accessibility_client.py CACHED_FILE SERVED_FILE   (exit code 0: all checks passed)
"""
import statistics
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_steps import check, failures, find, find_application, keys

cached, served = sys.argv[1], sys.argv[2]


def pump(seconds):
    """Lets the bus deliver events for a while."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def focused(accessible):
    return accessible.getState().contains(pyatspi.STATE_FOCUSED)


def round_trips(accessible, count=40):
    """Milliseconds per call, each a fresh question to the window (extents are never cached)."""
    component = accessible.queryComponent()
    times = []
    for _ in range(count):
        start = time.perf_counter()
        component.getExtents(pyatspi.DESKTOP_COORDS)
        times.append((time.perf_counter() - start) * 1000)
    return times


def complete():
    try:
        return open(cached, "rb").read() == open(served, "rb").read()
    except OSError:
        return False


application = find_application()
entries = find(application, pyatspi.ROLE_LIST)
button1 = find(application, pyatspi.ROLE_PUSH_BUTTON, "Загрузить данные")
check(entries is not None and entries.name == "Список источников", "the list's name")
check(find(application, pyatspi.ROLE_TEXT, "Описание") is not None, "the description's name")
check(find(application, pyatspi.ROLE_IMAGE, "Картинка") is not None, "the picture's name")
if entries is None or button1 is None:
    sys.exit("FAIL: controls missing")
items = [entries.getChildAtIndex(i) for i in range(entries.childCount)]
check([i.name for i in items] == ["Главная", "Served"], "the list's items")
check(items[1].description == "A dripping picture", "an item's description is its entry's title")

# At start only the button has the focus.
check(focused(button1), "the start focus is on the button")
check(not any(focused(i) for i in items), "no list item claims the focus at start")

# Entering the list by Tab announces its current item after the list itself.
announced = []
def on_focus(event):
    if event.detail1 == 1:
        announced.append((event.source.getRoleName(), event.source.name))
pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
pump(0.3)
announced.clear()
keys("Tab", "Tab", "Tab")
pump(1.0)
print("focus events on entering the list:", announced)
check(announced[-2:] == [("list", "Список источников"), ("list item", "Главная")],
      "entering the list announces the list, then its current item")
check(focused(items[0]) and not focused(button1), "the current item has the focus, the button not")
keys("Down")
pump(0.5)
check(focused(items[1]) and not focused(items[0]), "the focus follows the selection")
check(announced[-1:] == [("list item", "Served")], "a move in the list is announced")
pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")

idle = round_trips(entries)
keys("shift+Tab", "shift+Tab", "shift+Tab", "Return")
time.sleep(0.5)
check(not complete(), "the download is still dripping when the calls start")
during = round_trips(entries)
check(not complete(), "the download is still dripping when the calls end")
idle_ms, during_ms = statistics.median(idle), statistics.median(during)
print("accessibility round trip: idle median %.2f ms max %.2f ms; during a download median "
      "%.2f ms max %.2f ms" % (idle_ms, max(idle), during_ms, max(during)))
check(during_ms <= max(3 * idle_ms, idle_ms + 2.0),
      "calls during the download are answered about as fast as when idle")
for _ in range(150):
    if complete():
        break
    time.sleep(0.1)
check(complete(), "the download completed")
sys.exit(1 if failures else 0)
