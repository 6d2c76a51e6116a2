// What the booking sheet's commands write and the rules they ask first: a room's status, a
// group cancelled whole, the charge lines of a stay cancelled from the Layout View, the code a
// new guest takes and what keeps a guest from being deleted. The cancellation of one stay is
// the front desk's (it clears the stay's cells); these give it the stays and the checks.
// Every value is bound; a write that must happen whole runs in the caller's transaction.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class TDataSet;
class TSKNQuery;

// Makes the stay Stay stands on (in edit or insert mode) a stay in its own room again: not
// split, without a split date or a second room.
void MarkStayWhole(TDataSet& Stay);
// The undo of a split: the stay Stay stands on marked whole and posted; on an error the edit is
// dropped and the error raised again.
// REQUIRES: the stay's first room is free from the split date to the departure.
void UndoStaySplit(TDataSet& Stay);

// Gives the room in sheet place SortNo the status Status; a place without a room stores
// nothing (editing an empty result would add a room). Answers whether a room was marked.
bool MarkRoomStatus(TSKNQuery& Rooms, int32_t SortNo, const QString& Status);

// The stays of a group not cancelled: the head (its ID GroupID) and every member, and whether
// any of them has checked in or out (a group is cancelled whole or not at all, and not once a
// guest has arrived).
struct TGroupStays {
    std::vector<int32_t> IDs;
    bool Arrived = false;
};
TGroupStays ReadGroupStays(TSKNQuery& Query, const QString& GroupID);
// Opens Stay on the stay ID, to be cancelled.
void OpenStayToCancel(TSKNQuery& Stay, int32_t ID);

// Marks cancelled the charge lines (not payments) of the stay ID and the guest GuestCode that
// are not cancelled yet; answers how many.
int32_t CancelStayChargeLines(TSKNQuery& Lines, const QString& ID, const QString& GuestCode);

// The code a new guest takes: the highest guest row ID + 1, six digits with leading zeros
// ("000001" for the first guest).
QString NextFreeGuestCode(TSKNQuery& Query);

// Whether the guest Code heads a group that still has members of other guests: a stay of the
// guest whose ID is the GroupID of a stay of another guest that is not cancelled.
bool HeadsActiveGroup(TSKNQuery& Query, const QString& Code);
// Whether a stay of the guest holds an invoice number (such a stay is kept for good).
bool HasInvoicedStay(TSKNQuery& Query, const QString& Code);
// The number of the guest's stays, cancelled ones too.
int32_t GuestStayCount(TSKNQuery& Query, const QString& Code);
// Deletes every stay of the guest through Stays (left open on the empty result).
// REQUIRES: a transaction is open, so the guest's row goes with them or nothing does.
void DeleteGuestStays(TSKNQuery& Stays, const QString& Code);
