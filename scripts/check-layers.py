#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks every #include of the tree against the table in the file `layers` at its top.

    scripts/check-layers.py [--root DIR] [--qt-headers DIR]

Prints one line per include that crosses a rule (the file, its line, the include and the table
line it breaks) and exits with 1; prints nothing and exits with 0 when every include keeps to
the table. --qt-headers is Qt's include folder (the one holding QtCore/, QtGui/, ...); without
it, `qtpaths6 --query QT_INSTALL_HEADERS` names it.
"""
import argparse
import os
import re
import subprocess
import sys

SOURCE_ENDINGS = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# The C standard's own headers: everyone's, like the C++ ones. Any other <name.h> is the
# operating system's (POSIX, Linux) unless a library line of the table claims it.
C_HEADERS = {
    "assert.h", "complex.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "iso646.h",
    "limits.h", "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h", "stdarg.h",
    "stdatomic.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "stdnoreturn.h",
    "string.h", "tgmath.h", "threads.h", "time.h", "uchar.h", "wchar.h", "wctype.h",
}


class Table:
    def __init__(self):
        self.rules = {}  # folder -> (table line, [words])
        self.groups = {}  # name -> [files]
        self.libs = {}  # name -> [headers or folders ending in "/"]
        self.unchecked = []
        self.errors = []


def read_table(path):
    table = Table()
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            head, sep, rest = line.partition(":")
            words = rest.split()
            if not sep:
                table.errors.append(f"layers:{number}: a line is 'NAME: WORDS'")
            elif head.startswith("group "):
                table.groups[head[6:].strip()] = words
            elif head.startswith("lib "):
                table.libs[head[4:].strip()] = words
            elif head == "unchecked":
                table.unchecked += words
            else:
                table.rules[head] = (number, words)
    return table


def owner(table, path):
    """The folder of the table a file of ours belongs to: the deepest one holding it."""
    folder = os.path.dirname(path)
    while folder:
        if folder in table.rules:
            return folder
        folder = os.path.dirname(folder)
    return None


def qt_module(qt_headers, name):
    if "/" in name:
        module = name.split("/", 1)[0]
        return module[2:] if module.startswith("Qt") else None
    for module in sorted(os.listdir(qt_headers)):
        if os.path.isfile(os.path.join(qt_headers, module, name)):
            return module[2:] if module.startswith("Qt") else None
    return None


def classify(table, qt_headers, root, source, bracket, name):
    """What an include names, as a word of the table ("qt:Gui", "lib:png", "os:poll.h"), or
    ("file", path) for a file of ours; None for a standard header."""
    if bracket == '"':
        for candidate in (name, os.path.join(os.path.dirname(source), name)):
            candidate = os.path.normpath(candidate)
            if os.path.isfile(os.path.join(root, candidate)):
                return ("file", candidate)
        return ("missing", name)
    for lib, headers in table.libs.items():
        if any(name == h or (h.endswith("/") and name.startswith(h)) for h in headers):
            return ("word", "lib:" + lib)
    if name.startswith("Q"):
        module = qt_module(qt_headers, name)
        return ("word", "qt:" + module) if module else ("missing", name)
    if "." not in name and "/" not in name:
        return None
    if name in C_HEADERS:
        return None
    return ("word", "os:" + name)


def allowed(table, folder, kind, what):
    _, words = table.rules[folder]
    if kind == "word":
        return what in words or (what.startswith("os:") and "os:*" in words)
    target = owner(table, what)
    if target == folder:
        return True
    for word in words:
        if word.startswith("@"):
            if what in table.groups.get(word[1:], []):
                return True
        elif word == what or (word == target and word in table.rules):
            return True
    return False


def folder_edges(table):
    """Which folders each folder may use, through folders, files and groups of its line."""
    edges = {}
    for folder, (_, words) in table.rules.items():
        targets = set()
        for word in words:
            files = table.groups.get(word[1:], []) if word.startswith("@") else [word]
            for item in files:
                if item in table.rules:
                    targets.add(item)
                elif ":" not in item and owner(table, item):
                    targets.add(owner(table, item))
        targets.discard(folder)
        edges[folder] = targets
    return edges


def find_cycle(edges):
    state = {}

    def visit(folder, path):
        state[folder] = "open"
        for target in sorted(edges.get(folder, ())):
            if state.get(target) == "open":
                return path + [folder, target]
            if target not in state:
                found = visit(target, path + [folder])
                if found:
                    return found
        state[folder] = "done"
        return None

    for folder in sorted(edges):
        if folder not in state:
            found = visit(folder, [])
            if found:
                return found[found.index(found[-1]):]
    return None


def sources(root, table):
    """The tree's sources: in a git checkout those git tracks or would track (build folders of
    any name stay out), elsewhere every one below the root but hidden and build* folders."""
    skipped = tuple(folder + "/" for folder in table.unchecked)
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard"],
                                check=True, capture_output=True, text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        listed = None
    if listed is not None:
        for path in sorted(listed):
            if path.endswith(SOURCE_ENDINGS) and not path.startswith(skipped) and \
                    os.path.isfile(os.path.join(root, path)):
                yield os.path.normpath(path)
        return
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = sorted(
            s for s in subfolders
            if not s.startswith((".", "build")) and
            not (os.path.normpath(os.path.join(relative, s)) + "/").startswith(skipped))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.normpath(os.path.join(relative, name))


def check(root, qt_headers):
    table = read_table(os.path.join(root, "layers"))
    problems = list(table.errors)
    cycle = find_cycle(folder_edges(table))
    if cycle:
        problems.append("layers: the table lets a folder use itself: " + " -> ".join(cycle))
    for source in sources(root, table):
        folder = owner(table, source)
        if folder is None:
            problems.append(f"{source}: its folder has no line in layers")
            continue
        number, _ = table.rules[folder]
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
            for line_number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, name = match.groups()
                shown = f"<{name}>" if bracket == "<" else f'"{name}"'
                what = classify(table, qt_headers, root, source, bracket, name)
                if what is None:
                    continue
                kind, item = what
                if kind == "missing":
                    problems.append(f"{source}:{line_number}: {shown} is neither a file of the "
                                    "tree nor a Qt header")
                elif not allowed(table, folder, kind, item):
                    named = item if kind == "word" else f"of {owner(table, item)}/"
                    problems.append(f"{source}:{line_number}: {shown} is {named}, which {folder}/ "
                                    f"may not use; layers:{number} says "
                                    f"\"{folder}: {' '.join(table.rules[folder][1])}\"")
    return problems


def default_qt_headers():
    try:
        return subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"], check=True,
                              capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "/usr/include/x86_64-linux-gnu/qt6"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--qt-headers")
    arguments = parser.parse_args()
    qt_headers = arguments.qt_headers or default_qt_headers()
    if not os.path.isdir(os.path.join(qt_headers, "QtCore")):
        print(f"check-layers: no Qt headers in {qt_headers} (name them with --qt-headers)")
        return 2
    problems = check(os.path.normpath(arguments.root), qt_headers)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
