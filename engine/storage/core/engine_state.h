// Process-wide switches of the engine.
#pragma once

// Set while the database or dataset components sit on an owner that is being designed:
// the disk engine then opens the database file only around each access, and a failed
// unlock of a byte range counts as done. False at start.
extern bool DesignTimeMode;
