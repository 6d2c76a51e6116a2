#!/usr/bin/env python3
"""Fails when a file of engine/, platform/ or app/ includes a header of a layer it may not use.

The layers and what each uses come from layers.txt at the root, the one place that declares
them. A layer may include its own headers and those of the layers it uses, directly or through
the layers beneath; any other include (a higher layer, a layer beside it, test code, a folder
that belongs to no layer) is printed as file:line with the include and the two layers.
Usage: scripts/check-layers.py [source root]; exit status 1 when anything is wrong.
"""
import os
import re
import sys

ROOTS = ("engine", "platform", "app")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def read_layers(path):
    """The layers in declared order as (name, folder, uses), and the faults of the list."""
    layers, faults, seen = [], [], {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) < 2:
                faults.append(f"{path}:{number}: a layer needs a name and a folder")
                continue
            name, folder, uses = fields[0], fields[1].rstrip("/"), fields[2:]
            if name in seen or any(folder == other for _, other, _ in layers):
                faults.append(f"{path}:{number}: layer {name} ({folder}) is declared twice")
            for used in uses:
                if used not in seen:
                    faults.append(f"{path}:{number}: layer {name} uses {used}, which is not "
                                  "declared before it")
            seen[name] = len(layers)
            layers.append((name, folder, [u for u in uses if u in seen]))
    return layers, faults


def layer_of(path, layers):
    """The layer whose folder holds path (the deepest one), or None."""
    best = None
    for name, folder, _ in layers:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best[1]):
                best = (name, folder)
    return best


def allowed_layers(layers):
    """For each layer, itself and every layer beneath it along its uses."""
    allowed = {}
    for name, _, uses in layers:  # declared order: the used layers are already done
        allowed[name] = {name}.union(*(allowed[u] for u in uses))
    return allowed


def product_files(root):
    for top in ROOTS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for file in sorted(files):
                if file.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")


def check(root):
    layers, faults = read_layers(os.path.join(root, "layers.txt"))
    allowed = allowed_layers(layers)
    checked = 0
    for path in product_files(root):
        own = layer_of(path, layers)
        if own is None:
            faults.append(f"{path}: belongs to no layer of layers.txt")
            continue
        checked += 1
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:  # a header beside the file, by its bare name
                beside = os.path.dirname(path) + "/" + target
                if os.path.exists(os.path.join(root, beside)):
                    target = beside
            top = target.split("/", 1)[0]
            where = f'{path}:{number}: #include "{match.group(1)}"'
            if top in ("tests", "bench"):
                faults.append(f"{where}: product code ({own[0]}) includes {top}/ code")
                continue
            if top not in ROOTS:
                continue  # a system or library header
            used = layer_of(target, layers)
            if used is None:
                faults.append(f"{where}: {target} belongs to no layer of layers.txt")
            elif used[0] not in allowed[own[0]]:
                side = "above it" if own[0] in allowed[used[0]] else "not beneath it"
                faults.append(f"{where}: layer {own[0]} ({own[1]}) may not use layer "
                              f"{used[0]} ({used[1]}), which is {side}")
    return checked, faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    checked, faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    print(f"layers: {checked} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
