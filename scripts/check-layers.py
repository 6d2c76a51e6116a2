#!/usr/bin/env python3
"""Fails when a file of engine/, platform/ or app/ includes a header of a layer it may not use.

The layers and what each uses come from layers.txt at the root, the one place that declares
them. A layer may include its own headers and those of the layers it uses, directly or through
the layers beneath; any other include (a higher layer, a layer beside it, test code, a folder
that belongs to no layer) is printed as file:line with the include and the two layers.
A layer that does not use the GUI layer (ui) may not include a header of Qt Widgets or Qt Print
Support either: the names are those of the installed Qt's QtWidgets and QtPrintSupport include
folders, read at each run (a fixed list of the common ones when no Qt is installed).
Usage: scripts/check-layers.py [source root]; exit status 1 when anything is wrong.
"""
import glob
import os
import re
import subprocess
import sys

ROOTS = ("engine", "platform", "app")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


# The layer of the windows: only it and the layers over it may include a window's header.
WINDOW_LAYER = "ui"
WINDOW_MODULES = ("QtWidgets", "QtPrintSupport")
# Used only when no installed Qt is found.
FIXED_WINDOW_HEADERS = {
    "QAbstractButton", "QAbstractItemView", "QAbstractScrollArea", "QAction", "QApplication",
    "QBoxLayout", "QCheckBox", "QComboBox", "QDialog", "QDialogButtonBox", "QFileDialog",
    "QFrame", "QGridLayout", "QGroupBox", "QHBoxLayout", "QHeaderView", "QInputDialog",
    "QLabel", "QLayout", "QLineEdit", "QListWidget", "QMainWindow", "QMenu", "QMenuBar",
    "QMessageBox", "QPageSetupDialog", "QPlainTextEdit", "QPrintDialog", "QPrintPreviewDialog",
    "QPrinter", "QPrinterInfo", "QProgressBar", "QPushButton", "QRadioButton", "QScrollArea",
    "QScrollBar", "QSpinBox", "QSplitter", "QStackedWidget", "QStatusBar", "QStyle",
    "QTabWidget", "QTableView", "QTableWidget", "QTextEdit", "QToolBar", "QToolButton",
    "QTreeView", "QTreeWidget", "QVBoxLayout", "QWidget",
}


def qt_header_folders():
    """The folders holding the installed Qt 6 modules' include folders."""
    folders = []
    try:
        answer = subprocess.run(["qmake6", "-query", "QT_INSTALL_HEADERS"], capture_output=True,
                                text=True, timeout=30, check=False)
        if answer.returncode == 0 and answer.stdout.strip():
            folders.append(answer.stdout.strip())
    except (OSError, subprocess.SubprocessError):
        pass
    folders += glob.glob("/usr/include/*/qt6") + glob.glob("/usr/include/qt6")
    return [f for f in folders if os.path.isdir(f)]


def window_headers():
    """The include names of the Qt modules of windows and printers."""
    names = set()
    for folder in qt_header_folders():
        for module in WINDOW_MODULES:
            path = os.path.join(folder, module)
            if os.path.isdir(path):
                names.update(os.listdir(path))
        if names:
            break
    return names or set(FIXED_WINDOW_HEADERS)


def is_window_header(target, names):
    """Whether an include names a header of Qt Widgets or Qt Print Support."""
    top = target.split("/", 1)[0]
    if top in WINDOW_MODULES:
        return True
    return "/" not in target and target in names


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


def check(root, window_names=None):
    layers, faults = read_layers(os.path.join(root, "layers.txt"))
    allowed = allowed_layers(layers)
    if window_names is None:
        window_names = window_headers()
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
            where = f"{path}:{number}: {line.strip()}"
            if top in ("tests", "bench"):
                faults.append(f"{where}: product code ({own[0]}) includes {top}/ code")
                continue
            if top not in ROOTS:
                # A system or library header: a window's only over the GUI layer.
                if (match.group(1) == target and WINDOW_LAYER not in allowed[own[0]]
                        and is_window_header(target, window_names)):
                    faults.append(f"{where}: layer {own[0]} ({own[1]}) does not use the GUI "
                                  f"layer {WINDOW_LAYER}, so it may not include a header of Qt "
                                  "Widgets or Qt Print Support")
                continue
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
