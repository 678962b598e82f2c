#!/usr/bin/env bash
# Lists the folders of app/ and, per folder, the other app folders it reaches
# through includes and through calls of the main window's getters, then
# reports every circle.
#
# A file is one node with its header (KEL_X.h and KEL_X.cpp are KEL_X). A
# node reaches another through an include of its header, and the window's
# node through a call of one of the window's getters (declared in
# app/mainwindow/KEL_QuorixGui.h) on a receiver named m_window, window, w or
# gui; such a call also reaches the folder of the class the getter returns.
# The window itself and the start-up that owns it are left out as callers.
# A circle is a set of nodes that reach each other (more than one node)
# and that a getter call closes.
#
# Usage: scripts/call-circles.sh [repository root]   (default: this one)
# Exit status: 0 without a circle, 1 with one.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
exec python3 - "$root" <<'PY'
import os, re, sys
from collections import defaultdict

root = sys.argv[1]
app = os.path.join(root, "app")
window_header = "app/mainwindow/KEL_QuorixGui.h"
owners = {"app/mainwindow/KEL_QuorixGui", "app/mainwindow/KEL_Startup"}

def node_of(rel):
    return os.path.splitext(rel)[0]

def folder_of(node):
    parts = node.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]

files = []
for dirpath, _, names in os.walk(app):
    for name in names:
        if name.endswith((".h", ".cpp")):
            files.append(os.path.relpath(os.path.join(dirpath, name), root))
files.sort()
nodes = {node_of(f) for f in files}
# Every class declared in app, by name, to find the folder a getter returns.
class_node = {}
for f in files:
    if f.endswith(".h"):
        class_node[os.path.basename(node_of(f))] = node_of(f)

# The window's getters and the class each returns.
getters = {}
with open(os.path.join(root, window_header), encoding="utf-8") as h:
    for line in h:
        m = re.match(r"\s*(?:const\s+)?([A-Za-z_][A-Za-z_0-9]*)\s*[*&]?\s*(Get[A-Za-z]*)\s*\(\s*\)", line)
        if m:
            getters[m.group(2)] = m.group(1)

include_re = re.compile(r'^\s*#\s*include\s+"(app/[^"]+)"')
call_re = re.compile(r"\b(?:m_window|window|w|gui)\s*(?:->|\.)\s*(Get[A-Za-z]*)\s*\(\s*\)")
line_comment = re.compile(r"//.*$")

edges = defaultdict(set)          # node -> nodes
reach_inc = defaultdict(set)      # folder -> folders (includes)
reach_call = defaultdict(set)     # folder -> folders (window getters)
calls = defaultdict(int)          # node -> getter calls
for f in files:
    node = node_of(f)
    folder = folder_of(node)
    with open(os.path.join(root, f), encoding="utf-8", errors="replace") as src:
        for line in src:
            m = include_re.match(line)
            if m:
                target = node_of(m.group(1))
                if target != node and target in nodes:
                    edges[node].add(target)
                    if folder_of(target) != folder:
                        reach_inc[folder].add(folder_of(target))
                continue
            if node in owners:
                continue
            for name in call_re.findall(line_comment.sub("", line)):
                if name not in getters:
                    continue
                calls[node] += 1
                edges[node].add(node_of(window_header))
                returned = class_node.get(getters[name])
                for target in (node_of(window_header), returned):
                    if target and folder_of(target) != folder:
                        reach_call[folder].add(folder_of(target))

# Strongly connected components (Tarjan, iterative).
index, low, on_stack, stack, comps = {}, {}, set(), [], []
counter = [0]
def strong(start):
    work = [(start, iter(sorted(edges[start])))]
    index[start] = low[start] = counter[0]; counter[0] += 1
    stack.append(start); on_stack.add(start)
    while work:
        v, it = work[-1]
        advanced = False
        for w in it:
            if w not in index:
                index[w] = low[w] = counter[0]; counter[0] += 1
                stack.append(w); on_stack.add(w)
                work.append((w, iter(sorted(edges[w]))))
                advanced = True
                break
            if w in on_stack:
                low[v] = min(low[v], index[w])
        if advanced:
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[v])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop(); on_stack.discard(w); comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))
for n in sorted(nodes):
    if n not in index:
        strong(n)

folders = sorted({folder_of(n) for n in nodes})
print("app folders and the app folders each reaches:")
for folder in folders:
    inc = ", ".join(sorted(reach_inc[folder])) or "-"
    call = ", ".join(sorted(reach_call[folder])) or "-"
    n = sum(c for node, c in calls.items() if folder_of(node) == folder)
    print(f"  {folder}")
    print(f"    includes: {inc}")
    print(f"    window getters ({n} calls): {call}")

# Folder circles: the folders that reach each other.
fedges = defaultdict(set)
for a in folders:
    fedges[a] |= reach_inc[a] | reach_call[a]
def reaches(a, b):
    seen, todo = set(), [a]
    while todo:
        x = todo.pop()
        for y in fedges[x]:
            if y == b:
                return True
            if y not in seen:
                seen.add(y); todo.append(y)
    return False
folder_circle = sorted({a for a in folders for b in folders if a != b and reaches(a, b) and reaches(b, a)})

# Only circles a getter call closes count: a header and its sources
# including each other inside one folder are no circle of calls.
comps = [c for c in comps if any(calls[n] for n in c)]
print("circles of files through the window's getters:")
if not comps:
    print("  none")
for comp in comps:
    spanned = sorted({folder_of(n) for n in comp})
    print(f"  {len(comp)} files over {', '.join(spanned)}:")
    for n in comp:
        print(f"    {n}")
print("circle of folders: " + (", ".join(folder_circle) if folder_circle else "none"))
sys.exit(1 if comps or folder_circle else 0)
PY
