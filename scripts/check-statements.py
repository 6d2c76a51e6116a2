#!/usr/bin/env python3
"""Fails when a window file holds SQL text of its own.

The statements the program runs live in the hotel core (app/hotel), beneath every window; a
window hands a named statement to its query or calls an operation. Only the service console,
where the user types SQL, may hold statement text. A string literal counts as SQL when it begins
with a statement's keyword followed by what makes it a statement (a column list, INTO, a table
name and SET, FROM), or with a clause a window would splice onto one (WHERE, ORDER BY, ...).
Usage: scripts/check-statements.py [source root]; exit status 1 when a window holds SQL.
"""
import os
import re
import sys

WINDOW_FOLDERS = ("app/shell", "app/frontdesk", "app/backoffice")
# Where the user types the statements.
ALLOWED = ("app/backoffice/service_form.cpp", "app/backoffice/service_form.h")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
STATEMENT = re.compile(
    r"^\s*(select\s+(\*|distinct\b|top\b|count\s*\(|sum\s*\(|max\s*\(|min\s*\(|[\w.]+\s*(,|from\b|as\b))"
    r"|insert\s+into\b|update\s+\w+\s+set\b|delete\s+from\s+\w+\s*($|where\b)"
    r"|create\s+(unique\s+)?(table|index)\b|drop\s+(table|index)\b|alter\s+table\b"
    r"|where\s+[\w.(]|order\s+by\s+\w|group\s+by\s+\w|(left|inner|outer)\s+join\s+\w)",
    re.IGNORECASE)


def window_files(root):
    for folder in WINDOW_FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(base, name), root)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = 0
    for path in window_files(root):
        if path in ALLOWED:
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if line.lstrip().startswith("//"):
                    continue
                for literal in LITERAL.findall(line):
                    if STATEMENT.search(literal):
                        print(f"{path}:{number}: SQL text in a window: \"{literal.strip()}\"")
                        found += 1
    if found:
        print(f"{found} SQL text(s) in window files: move each into app/hotel as a named "
              "statement or an operation")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
