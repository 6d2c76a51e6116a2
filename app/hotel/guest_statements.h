// The statements the front desk's windows run over the guests (GuestDetails): the guest
// searches, a guest's card and its history. Each is answered as its text, every value left to
// a bound parameter (the searched text is bound as :Text, never written into the statement);
// the texts are the program's own, kept as they stand: the statement trace and its replay
// match them.
#pragma once

#include <string>

// Every guest (the group guest card adds its new member there); every guest by code.
std::string AllGuestsStatement();
std::string AllGuestsByCodeStatement();
// The guest :GuestCode, as the search opens its card and as the reservation dialog reads it.
std::string GuestCardStatement();
std::string DialogGuestStatement();
// The stays of the guest :GuestCode by ID, without the guest's own columns.
std::string GuestHistoryStatement();

// The guest search: the guests with :Text in one of eleven columns (code, names, phones,
// company, e-mail, city, post code, country), in any letter case, by code. Empty: the guests
// with a value in one of them at least, :Text left out. The blocked rooms' guest "BLOCKED" is
// listed only when ListsBlocked.
std::string GuestSearchStatement(bool ListsBlocked, bool Empty);
// The invoice transfer's target search: the live stays whose guest's code, names, phones,
// company, e-mail or city or whose room holds :Text, in any letter case, with their guest, by
// stay ID.
std::string TransferTargetSearchStatement();
