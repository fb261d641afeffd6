#!/usr/bin/env python3
"""Checks that no folder includes a header of a folder above it.

The order is the README's Layout paragraph ("From the bottom up: ..."), read
from the README itself so that the two cannot drift apart.  Includes that
still point up the order and are waiting to be taken apart are listed in
tests/layering_known.txt; a new one fails, and so does a listed one that is
gone, so the list only ever shrinks.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def layer_order(readme):
    text = open(readme, encoding='utf-8').read()
    start = text.find('From the bottom up:')
    end = text.find('Besides them', start)
    if start < 0 or end < 0:
        sys.exit('README: no "From the bottom up: ... Besides them" paragraph in Layout')
    return re.findall(r'`([a-z_]+)/`', text[start:end])


def upward_includes(root, order):
    rank = {folder: i for i, folder in enumerate(order)}
    found = set()
    for folder in order:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) in rank and rank[m.group(1)] > rank[folder]:
                            found.add(f'{os.path.relpath(path, root)} -> {m.group(1)}/{m.group(2)}')
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    order = layer_order(os.path.join(root, 'README.md'))
    if len(order) < 2:
        sys.exit(f'README: the layout names too few folders: {order}')
    known_path = os.path.join(root, 'tests', 'layering_known.txt')
    known = set()
    with open(known_path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                known.add(line)
    found = upward_includes(root, order)
    new = sorted(found - known)
    gone = sorted(known - found)
    for item in new:
        print(f'includes a folder above it: {item}')
    for item in gone:
        print(f'fixed, take it out of tests/layering_known.txt: {item}')
    print(f'order: {" < ".join(order)}; {len(found)} upward includes left')
    return 1 if new or gone else 0


if __name__ == '__main__':
    sys.exit(main())
