// The hotel program's own resources (its windows' translation files) live in a static library,
// so they are registered by hand before the first window reads its translations.
#pragma once

#include <QString>

// Registers the program's translation files (once) and answers ClassName, so that a window's
// constructor can hand its class name to its base after the files are in place:
// `TForm(ProgramWindowClass("TLogForm"), "LogForm")`.
QString ProgramWindowClass(const char* ClassName);
