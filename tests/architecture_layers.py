#!/usr/bin/env python3
"""The layer table of docs/architecture.md against the CMake files: every library and program
of ours is listed with exactly the libraries of ours its target_link_libraries names, and every
arrow points to a line further down."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
folders = ["platform", "model", "scene", "check", "hexview", "preview", "viewer", "app"]
ours = re.compile(r"^velmaro[-_][\w-]+$|^velmaro$")

targets, links = set(), {}
for folder in folders:
    for cmake in (root / folder).rglob("CMakeLists.txt"):
        text = re.sub(r"#.*", "", cmake.read_text())
        for kind, body in re.findall(r"\b(add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)", text):
            words = body.split()
            if kind != "target_link_libraries":
                targets.add(words[0])
                continue
            deps = {w for w in words[1:] if ours.match(w)}
            links.setdefault(words[0], set()).update(deps)
targets = {t for t in targets if ours.match(t)}

doc = (root / "docs" / "architecture.md").read_text()
block = re.search(r"## Layers.*?```text\n(.*?)```", doc, re.S).group(1)
order, listed = [], {}
for line in block.splitlines():
    line = re.sub(r"\[[^\]]*\]|\([^)]*\)", "", line)
    words = [w for w in line.split() if ours.match(w) or w == "─►"]
    if "─►" in words:
        name = words[words.index("─►") - 1]
        order.append(name)
        listed[name] = set(words[words.index("─►") + 1:])
    elif len(words) == 1 and not line.startswith(" " * 30):
        order.append(words[0])
        listed[words[0]] = set()
    elif words:
        listed[order[-1]].update(words)

faults = []
for name in sorted(targets - set(listed)):
    faults.append(f"{name} is built but not in the table")
for name in sorted(set(listed) - targets):
    faults.append(f"{name} is in the table but not built")
for name in sorted(targets & set(listed)):
    if listed[name] != links.get(name, set()):
        faults.append(f"{name}: the table says {sorted(listed[name])}, CMake {sorted(links.get(name, set()))}")
    for dep in listed[name]:
        if dep in order and order.index(dep) <= order.index(name):
            faults.append(f"{name} -> {dep} points up the table")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
