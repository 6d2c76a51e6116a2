// The hotel core's user interface in windows: its messages through the dialog service, its
// progress in the shared progress window, and the main window disabled while it is busy.
#pragma once

class QWidget;

// Installs the windows' user interface for the hotel core; MainWindow (none: no window) is the
// one disabled while the core is busy. Called where the program starts, before the data module
// is made, and by the tests that make the data module without the program.
void InstallHotelWindows(QWidget* MainWindow);
