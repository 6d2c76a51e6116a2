// The users' rights by name, and the test of the signed-in user's permission string. A
// permission string holds one character a right, right i at character i (counting from 1): "0"
// denies, any other character grants, and a string too short to hold a right's character denies
// it, so a user whose rights were never set has none. The numbers are the characters' places,
// stored in every user's row: they never change.
#pragma once

// The rights, each with its box caption in the rights window.
enum class TRight : int {
    urNewReservation = 1,          // "New Reservation"
    urEditReservation = 2,         // "Edit Reservation"
    urCancelReservation = 3,       // "Cancel Reservation"
    urViewInvoice = 4,             // "View Invoice"
    urCreateInvoiceNo = 5,         // "Create Invoice No"
    urModifyInvoice = 6,           // "Modify Invoice"
    urTransferInvoice = 7,         // "Transfer Invoice"
    urAllowDiscount = 8,           // "Allow Discount"
    urCheckIn = 9,                 // "Allow Check in"
    urCheckOut = 10,               // "Allow Check out"
    urChangeRoom = 11,             // "Allow Transfer"
    urSplitStay = 12,              // "Allow Split / Undo Split"
    urBlockRoom = 13,              // "Block Room / Unblock Room"
    urDeleteCustomers = 14,        // "Delete Customers"
    urAddToBlacklist = 15,         // "Add to Blacklist"
    urViewHistory = 16,            // "View History"
    urViewCreditCard = 17,         // "View Credit Card"
    urViewDatabaseManager = 18,    // "View Database Manager"
    urRepairDatabase = 19,         // "Allow Repair Database"
    urPurgeDatabase = 20,          // "Allow Purge Database"
    urRestoreConfigurations = 21,  // "Allow Restore Configurations"
    urImportExport = 22,           // "Allow Import / Export"
    urBackup = 23,                 // "Allow Backup"
    urRestoreBackup = 24,          // "Allow Restore Backup"
    urUpdateSoftware = 25,         // "Allow Update Software"
    urViewSettings = 26,           // "View Settings"
    urViewReports = 27             // "View Reports"
};

// The number of rights a permission string the rights window writes holds.
inline constexpr int RightCount = 27;

// Whether the signed-in user's permission string (UserPermissions) grants right i.
bool HasRight(int i);
inline bool HasRight(TRight Right) { return HasRight(static_cast<int>(Right)); }
