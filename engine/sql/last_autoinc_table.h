// The table LASTAUTOINC reads: a table component opened read-only on the named table, which
// answers the type of a column and the last autoincrement value the session's table gave it.
// Installed by the query engine's start-up; until then LASTAUTOINC cannot be evaluated.
#pragma once

void InstallLastAutoincServices();
void RemoveLastAutoincServices();
