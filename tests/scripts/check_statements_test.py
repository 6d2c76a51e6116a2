#!/usr/bin/env python3
"""The window-statement check over small trees: each case writes one window file with one string
literal and says whether the check counts it as SQL. Captions that begin like a statement
("Select", "Delete from Custom Arrival Range") are not SQL; a statement or a clause a window
would splice onto one is. Each tree lives in a temporary folder that goes when the case is
done."""
import contextlib
import importlib.util
import io
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SPEC = importlib.util.spec_from_file_location(
    "check_statements", os.path.join(ROOT, "scripts", "check-statements.py"))
CHECK = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(CHECK)

# (file, the literal it holds, whether the check refuses it)
CASES = [
    ("app/frontdesk/reservation_save.cpp", "DELETE FROM RoomInvoice WHERE ReservationID = :ID", True),
    ("app/shell/booking_sheet.cpp", "select * from GuestReservations", True),
    ("app/shell/booking_sheet.cpp", "Select RoomNo, SortNo from Settings_Rooms", True),
    ("app/backoffice/room_types.cpp", "SELECT Count(*) AS MYC FROM GuestReservations WHERE", True),
    ("app/backoffice/room_types.cpp", "INSERT INTO Settings_TaxProfile (", True),
    ("app/backoffice/room_types.cpp", "update Settings_Rooms set SortNo = :SortNo", True),
    ("app/shell/housekeeping_page.cpp", " ORDER BY RoomNumber", True),
    ("app/shell/calendar_view.cpp", "where ((r.ArrivalDate >= :First", True),
    ("app/backoffice/report_launch.cpp", "INNER JOIN GuestDetails g ON r.GuestCode = g.GuestCode", True),
    # Captions, keys and messages.
    ("app/frontdesk/find_guest_form.cpp", "Select", False),
    ("app/backoffice/database_manager.cpp", "Delete from Custom Arrival Range", False),
    ("app/shell/main_window_menus.cpp", "Delete Guest", False),
    ("app/shell/print_sheet_form.cpp", "Select Months to print", False),
    ("app/frontdesk/reservation_dialog.cpp", "Update", False),
    # The service console, where the user types statements, and the hotel core.
    ("app/backoffice/service_form.cpp", "SELECT * FROM ", False),
    ("app/hotel/stay_statements.cpp", "SELECT * FROM Settings_Rooms WHERE RoomNo = :Room", False),
]


class CheckStatementsTest(unittest.TestCase):
    def test_each_literal(self):
        for path, literal, refused in CASES:
            with self.subTest(path=path, literal=literal):
                root = tempfile.mkdtemp()
                try:
                    os.makedirs(os.path.join(root, os.path.dirname(path)))
                    with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                        f.write('const char* Text = "%s";\n' % literal)
                    sys.argv = ["check-statements.py", root]
                    with contextlib.redirect_stdout(io.StringIO()):
                        status = CHECK.main()
                    self.assertEqual(status, 1 if refused else 0)
                finally:
                    shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()
