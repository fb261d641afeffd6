#!/usr/bin/env python3
"""Checks that no folder's library calls into a folder above it.

The include check cannot see a function declared in a lower folder's header
and defined in a higher one; the linker can.  For each folder in the
README's order this reads the symbols its static library (libzivra_NAME.a in
the build directory) needs from the others and fails on any that only a
library above it defines.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layering_check import layer_order  # noqa: E402


def symbols(library, *flags):
    out = subprocess.run(['nm', '-C', *flags, library], capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def main():
    root, build = sys.argv[1], sys.argv[2]
    order = layer_order(os.path.join(root, 'README.md'))
    libraries = {f: os.path.join(build, f'libzivra_{f}.a') for f in order}
    libraries = {f: path for f, path in libraries.items() if os.path.exists(path)}
    if len(libraries) < 2:
        sys.exit(f'no folder libraries in {build}')
    rank = {f: i for i, f in enumerate(order)}
    defined = {}
    for folder in order:
        if folder not in libraries:
            continue
        for line in symbols(libraries[folder], '-g', '--defined-only'):
            parts = line.split(' ', 2)
            # Strong definitions only: inline functions and templates are
            # emitted weak by every folder that uses them.
            if len(parts) == 3 and parts[1] in 'TDBR':
                defined.setdefault(parts[2], folder)
    found = []
    for folder, path in libraries.items():
        needed = {line.strip()[2:] for line in symbols(path, '-u') if line.strip().startswith('U ')}
        for name in sorted(needed):
            owner = defined.get(name)
            if owner and rank[owner] > rank[folder]:
                found.append(f'{folder}/ calls {owner}/: {name}')
    for item in found:
        print(item)
    print(f'order: {" < ".join(order)}; {len(found)} calls up the order')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
