#!/usr/bin/env python3
"""Checks that includes and calls among the system's folders run downward: no circle
among their files (a .cpp and its .h are one node), no arrow from a folder to one
that runs later, and none into host/, which implements the platform from above.
  tools/check_layers.py            the includes only
  tools/check_layers.py build      the includes and, from the objects' symbols (nm),
                                   which file calls which
Prints each fault and exits 1 when there is one."""
import collections
import glob
import os
import re
import subprocess
import sys

# The layers of the tree: each may include and call the ones it names, never the
# host. front/, engine/ and output/ stand apart but for output/ over front/.
BELOW = {
    'platform': set(),
    'include': {'platform'},
    'common': {'platform', 'include'},
    'front': {'platform', 'include', 'common'},
    'engine': {'platform', 'include', 'common'},
    'output': {'platform', 'include', 'common', 'front'},
}
HOST = 'host'
# Inside a layer, a folder may include and call folders of a lower rank; folders of
# one rank stay apart. The tops of front/ and engine/ hold their state records,
# below everything.
RANKS = {
    'platform': 0, 'include': 0, 'common': 0,
    'front': 0, 'front/host_calls': 1, 'front/statements': 2, 'front/model': 3,
    'front/input_model': 4, 'front/roles': 5, 'front/run': 6,
    'output/objects': 10, 'output/graphs': 11, 'output/datasets': 11, 'output/tables': 12,
    'output': 13,
    'engine': 0, 'engine/numerics': 1, 'engine/kernels': 2, 'engine/state': 3,
    'engine/results': 4, 'engine/prepare': 5, 'engine/pass': 6, 'engine/fit': 7,
    'engine/scores': 8, 'engine/item_fit': 9, 'engine/instance': 10,
}
# Records that a lower folder declares and a higher one fills in.
INTERFACES = {'kRunOutput'}
# The objects of each library and the layer their paths start from. A call counts
# as an arrow to the definition in the caller's own library, or else in common's.
OBJECTS = {
    'front/CMakeFiles/latproc_objects.dir': 'front',
    'engine/CMakeFiles/latcore_objects.dir': 'engine',
    'common/CMakeFiles/latcommon.dir': 'common',
}

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else None
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def node(path):
    return os.path.splitext(path)[0]


arrows = collections.defaultdict(dict)  # node -> node -> why
nodes = set()
for top in BELOW:
    for path in glob.glob(f'{root}/{top}/**/*', recursive=True):
        if not path.endswith(('.cpp', '.h')):
            continue
        rel = os.path.relpath(path, root)
        nodes.add(node(rel))
        with open(path, encoding='utf-8') as source:
            for line in source:
                m = include.match(line)
                if m and m.group(1).split('/')[0] in set(BELOW) | {HOST} and node(m.group(1)) != node(rel):
                    arrows[node(rel)][node(m.group(1))] = 'includes ' + m.group(1)

if build:
    defined, used = {}, {}  # library -> symbol -> node; library -> node -> symbols
    for objects, top in OBJECTS.items():
        for obj in glob.glob(f'{build}/{objects}/**/*.o', recursive=True):
            rel = obj.split(objects + '/')[1][:-len('.o')]
            rel = rel[len('__/'):] if rel.startswith('__/') else top + '/' + rel
            if not os.path.exists(os.path.join(root, rel)):
                continue  # generated, or left from an older layout
            n = node(rel)
            listing = subprocess.run(['nm', '-C', obj], capture_output=True, text=True, check=True).stdout
            for line in listing.splitlines():
                fields = line.split(None, 2) if not line.startswith(' ') else [''] + line.split(None, 1)
                if len(fields) < 3:
                    continue
                kind, symbol = fields[1], fields[2]
                if kind == 'U':
                    used.setdefault(objects, {}).setdefault(n, set()).add(symbol)
                elif kind in 'TDBR':
                    defined.setdefault(objects, {}).setdefault(symbol, n)
    common = defined.get('common/CMakeFiles/latcommon.dir', {})
    for objects, users in used.items():
        own = defined.get(objects, {})
        for n, symbols in users.items():
            for symbol in symbols:
                owner = own.get(symbol) or common.get(symbol)
                name = symbol.split('(')[0]
                if owner and owner != n and name not in INTERFACES:
                    arrows[n].setdefault(owner, 'calls ' + name)

faults = []
for a in sorted(arrows):
    for b, why in sorted(arrows[a].items()):
        fa, fb = os.path.dirname(a), os.path.dirname(b)
        la, lb = fa.split('/')[0], fb.split('/')[0]
        if lb == HOST:
            faults.append(f'{a} -> {b}: reaches the host ({why})')
        elif la != lb:
            if lb not in BELOW[la]:
                faults.append(f'{a} -> {b}: runs upward or across ({why})')
        elif fa == fb:
            continue
        elif fa not in RANKS or fb not in RANKS:
            faults.append(f'{a} -> {b}: a folder without a rank ({why})')
        elif RANKS[fb] >= RANKS[fa]:
            faults.append(f'{a} -> {b}: runs upward ({why})')

# Circles: the strongly connected components of more than one node (Tarjan).
index, low, stack, on_stack = {}, {}, [], set()
sys.setrecursionlimit(100000)


def visit(v):
    index[v] = low[v] = len(index)
    stack.append(v)
    on_stack.add(v)
    for w in arrows.get(v, {}):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        circle = set()
        while True:
            w = stack.pop()
            on_stack.discard(w)
            circle.add(w)
            if w == v:
                break
        if len(circle) > 1:
            faults.append('circle: ' + '; '.join(f'{a} -> {b} ({arrows[a][b]})' for a in sorted(circle)
                                                 for b in sorted(arrows[a]) if b in circle))


for v in sorted(nodes | set(arrows)):
    if v not in index:
        visit(v)

for fault in faults:
    print(fault)
print(f'{len(nodes)} files, {sum(len(a) for a in arrows.values())} arrows, {len(faults)} faults')
sys.exit(1 if faults else 0)
