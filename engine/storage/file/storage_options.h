// How long the disk engine waits for what other connections hold: the tries and pauses of each
// of its wait loops. A database object carries one set and lends it to the page manager, the
// database file, the sessions file and the lock manager it makes, which read it at every wait;
// a unit made on its own waits as the defaults say. Pauses are in milliseconds of the OS
// environment's clock.
#pragma once

#include <cstdint>

struct TSKNStorageOptions {
    // The database header lock and the last-object-ID lock of the page manager.
    int32_t HeaderLockTryCount = 4500;
    uint32_t HeaderLockDelayMS = 20;
    // Opening the database file again once its handle stopped answering; a pause follows every
    // failed opening but the last.
    int32_t ReopenTryCount = 3;
    uint32_t ReopenDelayMS = 1000;
    // The whole-file lock of the active-sessions file.
    int32_t SessionsFileLockTryCount = 4500;
    uint32_t SessionsFileLockDelayMS = 20;
    // The table-list lock of the disk database.
    int32_t LockTablesTryCount = 200;
    uint32_t LockTablesDelayMS = 20;
    // A table-locks file's whole-file lock (or a granted ltX's release) when the lock manager
    // gives a lock up.
    int32_t LockReleaseTryCount = 4500;
    uint32_t LockReleaseDelayMS = 20;
    // The table locks the lock manager takes itself around a commit or a rollback.
    int32_t TransactionLockTryCount = 900;
    uint32_t TransactionLockDelayMS = 100;
    // How often a session waiting for a table lock looks again (its whole wait stays that of
    // its tries and their random pauses). Short, so that a lock let go passes to a waiter before
    // the session that let it go comes back for it; a look takes no lock unless the one waited for
    // seems free.
    uint32_t TableLockPollMS = 1;
    // For the first TableLockShortPollMS ms of that wait it looks every TableLockShortPollUS
    // microseconds (where the system pauses that briefly): two sessions that take a table lock
    // in turns hand it on within microseconds.
    uint32_t TableLockShortPollMS = 2;
    uint32_t TableLockShortPollUS = 10;
    // Before those short pauses, the first TableLockSpinLooks looks of the wait follow one
    // another with no more than a yield of the processor between them (about 5 us a look): two
    // writers that take a table in turns hand it on as soon as it is let go. Bounded, so a
    // longer wait costs no more processor time than a couple of short transactions.
    uint32_t TableLockSpinLooks = 32;
    // How many rounds clearing a session's transaction locks makes over those whose release
    // failed.
    int32_t ClearTransactionRounds = 3;
    // The memory, in bytes, that a transaction's changed pages take before the least recently
    // used of them wait in a private side file until the transaction needs them again or ends;
    // 0: no limit. Read when the database file is opened.
    int64_t TransactionPageMemory = int64_t{4} << 20;
};

// The waits of a unit made without a database object.
inline constexpr TSKNStorageOptions SKNDefaultStorageOptions{};
