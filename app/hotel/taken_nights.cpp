// Whether a room is taken on a night.

#include "app/hotel/taken_nights.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace {

// The room ID as a number, when it is one (blanks round it allowed).
bool RoomNumber(const std::string& Text, long long& Value) {
    // Only spaces are trimmed, not tabs. from_chars must consume the whole rest, so " 012 " gives
    // 12, while "12a" and "+5" fail and "-3" parses.
    const size_t First = Text.find_first_not_of(' ');
    if (First == std::string::npos) return false;
    const size_t Last = Text.find_last_not_of(' ');
    const char* Begin = Text.data() + First;
    const char* End = Text.data() + Last + 1;
    const auto [Stop, Error] = std::from_chars(Begin, End, Value);
    return Error == std::errc() && Stop == End;
}

}  // namespace

TSplitFlag SplitFlagOf(const std::string& Splitted) {
    // Word is lower case and each character of Splitted is lowered before comparing, at equal
    // lengths only, so "TRUE" gives Split and "yes" or "" gives Unmarked.
    auto Is = [&Splitted](std::string_view Word) {
        return Splitted.size() == Word.size() &&
               std::equal(Word.begin(), Word.end(), Splitted.begin(), [](char W, char S) {
                   return W == std::tolower(static_cast<unsigned char>(S));
               });
    };
    if (Is("true")) return TSplitFlag::Split;
    if (Is("false")) return TSplitFlag::Whole;
    return TSplitFlag::Unmarked;
}

bool SameRoom(const std::string& A, const std::string& B) {
    long long NumberA = 0, NumberB = 0;
    const bool IsNumberA = RoomNumber(A, NumberA);
    const bool IsNumberB = RoomNumber(B, NumberB);
    // Two numbers compare by value, so "07" and "7" are the same room. A number and a non-number
    // never match, and two texts must be equal and non-empty, so two empty IDs are never the same
    // room.
    if (IsNumberA && IsNumberB) return NumberA == NumberB;
    if (IsNumberA || IsNumberB) return false;
    return !A.empty() && A == B;
}

TRoomNight RoomHeldOn(const TStayNights& Stay, double Night, TUnmarkedStay Unmarked) {
    // Nights run from arrival up to, not including, departure: arrival 10 and departure 12 hold
    // nights 10 and 11. A cancelled stay holds nothing.
    if (Stay.Cancelled || Night < Stay.Arrival || Night >= Stay.Departure) return {};
    switch (Stay.Split) {
        case TSplitFlag::Whole:
            return {TNightHold::Whole, Stay.RoomID};
        case TSplitFlag::Unmarked:
            if (Unmarked == TUnmarkedStay::HoldsItsRoom) return {TNightHold::Whole, Stay.RoomID};
            return {};
        // Arrival 10, departure 14, SplittedFrom 12: nights 10 and 11 are the first part in
        // RoomID, and 12 and 13 the second part in SplittedTo. A SplittedFrom of 0 makes every
        // non-negative night the second part.
        case TSplitFlag::Split:
            if (Night < Stay.SplittedFrom) return {TNightHold::FirstPart, Stay.RoomID};
            return {TNightHold::SecondPart, Stay.SplittedTo};
    }
    return {};
}

bool NightTaken(const std::vector<TStayNights>& Stays, double Night, const std::string& RoomID,
                TUnmarkedStay Unmarked) {
    for (const TStayNights& Stay : Stays) {
        const TRoomNight Held = RoomHeldOn(Stay, Night, Unmarked);
        // A None hold never matches, whatever its room.
        if (Held.Hold != TNightHold::None && SameRoom(Held.RoomID, RoomID)) return true;
    }
    return false;
}

double FirstTakenNight(const std::vector<TStayNights>& Stays, double First, double End,
                       const std::string& RoomID, TUnmarkedStay Unmarked) {
    // Nights are checked in the range First up to, not including, End, in whole-day steps. The
    // answer is the first taken one, or -1 when none is taken or First >= End.
    for (double Night = First; Night < End; Night += 1)
        if (NightTaken(Stays, Night, RoomID, Unmarked)) return Night;
    return -1;
}

std::string RoomLeft(const TStayNights& Stay) {
    // A stay with no nights answers its RoomID.
    if (Stay.Departure <= Stay.Arrival) return Stay.RoomID;
    TStayNights Kept = Stay;
    // Cancelled is cleared on the copy so a cancelled stay still reports where its last night was.
    // An unmarked stay holds its room, and a split stay whose last night is on or after
    // SplittedFrom answers SplittedTo.
    Kept.Cancelled = false;
    const TRoomNight Last = RoomHeldOn(Kept, Stay.Departure - 1, TUnmarkedStay::HoldsItsRoom);
    return Last.Hold == TNightHold::None ? Stay.RoomID : Last.RoomID;
}
