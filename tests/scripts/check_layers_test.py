#!/usr/bin/env python3
"""The layer check over small trees laid out as the program is, with the program's own
layers.txt: each case writes one file with one include and says whether the check refuses it.
Each tree lives in a temporary folder that goes when the case is done."""
import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SPEC = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(ROOT, "scripts", "check-layers.py"))
CHECK_LAYERS = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(CHECK_LAYERS)

# (file, its include, the layer the check names as not to be used, or None when allowed)
CASES = [
    ("app/shell/main_window.cpp", "app/frontdesk/reservation_dialog.h", None),
    ("app/shell/main_window.cpp", "app/hotel/data_module.h", None),
    ("app/frontdesk/reservation_save.cpp", "app/backoffice/user_rights.h", None),
    ("app/frontdesk/reservation_save.cpp", "app/backoffice/main_window_host.h", None),
    ("app/backoffice/letter_form.cpp", "app/hotel/stay_values.h", None),
    ("app/hotel/data_module.cpp", "platform/report/report.h", None),
    ("app/main.cpp", "app/shell/program.h", None),
    # The windows one way: no window includes the main window or a window above it.
    ("app/frontdesk/reservation_save.cpp", "app/shell/main_window.h", "shell"),
    ("app/backoffice/letter_form.cpp", "app/frontdesk/reservation_dialog.h", "frontdesk"),
    ("app/backoffice/letter_form.cpp", "app/shell/main_window.h", "shell"),
    # The hotel core, a folder inside app/, is its own layer beneath every window.
    ("app/hotel/data_module.cpp", "app/backoffice/user_rights.h", "backoffice"),
    ("app/hotel/stay_values.cpp", "app/frontdesk/reservation_dialog.h", "frontdesk"),
    ("app/hotel/stay_values.cpp", "app/shell/main_window.h", "shell"),
    # Nothing beneath the program reaches into it.
    ("platform/report/report.cpp", "app/hotel/data_module.h", "hotel"),
]

# (file, its include of a library header, whether the check refuses it): a window's or a
# printer's header only over the GUI layer.
QT_CASES = [
    ("app/hotel/data_module.cpp", "QWidget", True),
    ("app/hotel/data_module.cpp", "QtWidgets/QProgressBar", True),
    ("app/hotel/data_module.cpp", "QPrinter", True),
    ("platform/report/report.cpp", "QDialog", True),
    ("platform/formats/formats.cpp", "QApplication", True),
    ("app/hotel/data_module.cpp", "QSettings", False),
    ("platform/report/prepared_report.cpp", "QPdfWriter", False),
    ("platform/report_view/report_printing.cpp", "QPrinter", False),
    ("app/backoffice/hotel_windows.cpp", "QProgressBar", False),
    ("platform/ui/window.cpp", "QWidget", False),
]


class CheckLayersTest(unittest.TestCase):
    def test_a_window_header_is_refused_beneath_the_gui_layer(self):
        for names in (CHECK_LAYERS.window_headers(), CHECK_LAYERS.FIXED_WINDOW_HEADERS):
            for path, include, refused in QT_CASES:
                with self.subTest(path=path, include=include, installed=names is not
                                  CHECK_LAYERS.FIXED_WINDOW_HEADERS):
                    with tempfile.TemporaryDirectory() as tree:
                        shutil.copy(os.path.join(ROOT, "layers.txt"), tree)
                        os.makedirs(os.path.join(tree, os.path.dirname(path)))
                        with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                            f.write(f"#include <{include}>\n")
                        _, faults = CHECK_LAYERS.check(tree, names)
                        if refused:
                            self.assertEqual(len(faults), 1, faults)
                            self.assertIn("may not include a header of Qt Widgets", faults[0])
                            self.assertTrue(faults[0].startswith(f"{path}:1: "), faults[0])
                        else:
                            self.assertEqual(faults, [])

    def test_each_include_is_allowed_or_refused_by_its_layers(self):
        for path, include, refused in CASES:
            with self.subTest(path=path, include=include):
                with tempfile.TemporaryDirectory() as tree:
                    shutil.copy(os.path.join(ROOT, "layers.txt"), tree)
                    for name in (path, include):
                        os.makedirs(os.path.join(tree, os.path.dirname(name)), exist_ok=True)
                    with open(os.path.join(tree, include), "w", encoding="utf-8") as f:
                        f.write("#pragma once\n")
                    with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                        f.write(f'#include "{include}"\n')
                    checked, faults = CHECK_LAYERS.check(tree)
                    self.assertEqual(checked, 2, "every file belongs to a layer")
                    if refused is None:
                        self.assertEqual(faults, [])
                    else:
                        self.assertEqual(len(faults), 1, faults)
                        self.assertIn(f"may not use layer {refused} ", faults[0])
                        self.assertTrue(faults[0].startswith(f"{path}:1: "), faults[0])


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
