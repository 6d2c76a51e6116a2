// Results that copy a stored table's rows as they stood when the result was opened, but copy
// them as the result is read rather than all at once. Such a result keeps the stored table open
// and stands on the next row it has not copied; before anything changes that table (a row
// posted or deleted, the table emptied, renamed or deleted, its definition changed, a
// transaction rolled back), the result copies every row it has left, so that it never shows a
// row as it came to stand after its open. Only a table no other process can change may be read
// so (one in memory, or in a database opened for a single user).
#pragma once

#include <cstdint>

class TSKNPendingRows {
public:
    virtual ~TSKNPendingRows() = default;
    // Copies the next rows into the result's store; false when no row was left.
    virtual bool More() = 0;
    // Copies every row left.
    virtual void All() = 0;
    // How many rows the result holds once every row is copied, where that is known without
    // copying them; -1 otherwise.
    virtual int64_t KnownCount() const = 0;
};

// Registers Rows as still copying the rows of Source (a stored table's data object) into Store
// (its result's table data object). Rows unregisters itself before it goes.
void SKNAddPendingRows(const void* Source, const void* Store, TSKNPendingRows* Rows);
void SKNRemovePendingRows(TSKNPendingRows* Rows);
// The rows still copied into Store; nullptr when none are.
TSKNPendingRows* SKNPendingRowsOf(const void* Store);
// Before Source changes (nullptr: before any table may change): every result still copying
// rows of it copies the rest. Cheap while no result copies rows so.
void SKNFinishPendingRows(const void* Source);
