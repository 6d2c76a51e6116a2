// The overlap check run before a stay is saved: whether its room (or rooms, for a split stay
// or a group) is free for every night of the stay, and whether the dialog's required fields
// are filled. The rooms taken are gathered night by night into a table keyed by night and
// room ID, so rooms whose IDs are sparse or unlike their sheet order are found alike.
// Invariant: a failed check has written nothing; a passed one has written only the chosen
// guarantee into the stay.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/os/format.h"
#include "platform/ui/window.h"

class TReservationValidChecker : public TForm {
    Q_OBJECT
public:
    TReservationValidChecker();

    // Checks the reservation dialog's stay from arrivalDate up to departureDate in the room
    // RoomNo (ID RoomID); the first failure is shown and answers false. A stay without a room
    // (RoomID empty) is refused by the room check, its own nights unchecked.
    // REQUIRES: the data module and the reservation dialog exist.
    bool ReservationValidCheck(TDateTime arrivalDate, TDateTime departureDate,
                               const QString& RoomNo, const QString& RoomID);

    // The booking sheet's flag of a stay being resized (the sheet sets the link): a failed
    // check clears it and discards the dialog's edits.
    bool* LSelectionResizeMode = nullptr;

    // How a stay occupies a room on a night.
    enum class TOccupancy { Stay, FirstPart, SecondPart };
    using TOccupancyTable = std::map<std::pair<int, int32_t>, TOccupancy>;
    // The table of the last check: (night from 0, room ID) -> how it is taken.
    const TOccupancyTable& Occupancy() const { return FOccupancy; }

private:
    void BuildOccupancy(TDateTime Arrival, int Nights);
    bool Taken(int Night, const QString& RoomID) const;
    // The first night in [From, To) taken in the room, or -1.
    int FirstTaken(int From, int To, const QString& RoomID) const;
    QString RoomNumberOf(const QString& RoomID);
    // Shows the failure, returns the dialog to its first page, ends a sheet resize.
    bool Fail(const QString& Text);

    TOccupancyTable FOccupancy;
};

inline TFormHolder<TReservationValidChecker> ReservationValidChecker;
