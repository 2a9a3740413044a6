#!/usr/bin/env python3
"""Checks that no room of src/ includes a room above it.

Rooms are the folders of src/. Each stands on a level; a file may include its
own room and the rooms on lower levels. An include that goes up or sideways is
allowed only when src/README.md lists it in its table of exceptions (a row
"| `from/file` | `to/header.h` | reason |"), each with its reason. Exits 1 and
names every include that breaks the rule, and every exception no longer used.

usage: check-layout.py [SOURCE_ROOT]"""
import os
import re
import sys

# Lowest first. Rooms on one level may not include each other.
LEVELS = [
    ['common'],
    ['db/engine'],
    ['db/sqlite', 'db/postgres', 'docs/office', 'docs/locator'],
    ['db/dataset', 'docs/fill'],
    ['db/schema'],
    ['db'],
    ['docs/inspection'],
    ['docs/generation'],
    ['docs/documents'],
    ['docs/batch', 'docs/tables'],
    ['ui/widgets'],
    ['ui'],
    ['app', 'sqlite_extension'],
]
LEVEL = {room: n for n, rooms in enumerate(LEVELS) for room in rooms}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
EXCEPTION = re.compile(r'^\|\s*`([^`]+)`\s*\|\s*`([^`]+)`\s*\|\s*(.*?)\s*\|\s*$', re.M)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    src = os.path.join(root, 'src')
    with open(os.path.join(src, 'README.md'), encoding='utf-8') as readme:
        exceptions = {(a, b): reason for a, b, reason in EXCEPTION.findall(readme.read())}
    for (a, b), reason in exceptions.items():
        if not reason:
            print(f'src/README.md: the exception {a} -> {b} gives no reason')
    faults, used = [], set()
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.relpath(os.path.join(folder, name), src)
            room = os.path.dirname(path)
            if room not in LEVEL:
                faults.append(f'src/{path}: the room {room} is not on a level of {os.path.basename(__file__)}')
                continue
            with open(os.path.join(folder, name), encoding='utf-8') as source:
                includes = INCLUDE.findall(source.read())
            for header in includes:
                target = os.path.dirname(header)
                if target == room or target not in LEVEL:
                    continue
                if LEVEL[target] < LEVEL[room]:
                    continue
                if (path, header) in exceptions:
                    used.add((path, header))
                    continue
                faults.append(f'src/{path}: includes {header} of the room {target}, '
                              f'which does not stand below {room}')
    for key in sorted(set(exceptions) - used):
        faults.append(f'src/README.md: the exception {key[0]} -> {key[1]} is no longer used')
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f'layout: {len(LEVEL)} rooms, {len(used)} listed exceptions, no include goes up')
    return 0


if __name__ == '__main__':
    sys.exit(main())
