// The user's documents folder, under which the program keeps its "Quorvane" folders (the
// database, backups, invoices, logs). Every unit that builds such a path starts here, so the
// folder is decided in one place.
#pragma once

#include <QString>

// The documents folder as the desktop reports it, without a trailing separator.
QString DocumentsFolder();
