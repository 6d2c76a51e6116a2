// The statements of the settings windows: the tax templates, the users, the rooms' order and
// the room types. Every value is bound; a column a text names comes from the program's own
// lists, never from what a user types.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TSKNDatabase;
class TSKNQuery;

// ---- The tax profile ----

// The countries of the tax templates (EU_TAXProfile), in their order, read through Query.
QStringList TaxTemplateCountries(TSKNQuery& Query);
// Replaces the hotel's tax profile by the template of Country, both or neither, in one
// transaction of Database: Purge deletes the profile and Copy copies the template's columns by
// name (with its Country when WithCountry: the profile has that column).
void CopyTaxTemplate(TSKNDatabase& Database, TSKNQuery& Purge, TSKNQuery& Copy,
                     const QString& Country, bool WithCountry);

// ---- The users ----

// The names of the users without a password, by name, read through Query.
QStringList UsersWithoutPassword(TSKNQuery& Query);
// Whether a user named Name is stored, other than the user ExceptID when given.
bool UserNameTaken(TSKNQuery& Query, const QString& Name, std::optional<int32_t> ExceptID);
// Stores that no user needs to sign in, through Query.
void StoreSecurityOff(TSKNQuery& Query);

// ---- The rooms' order ----

// Whether a room has no sort number.
bool HasUnnumberedRooms(TSKNQuery& Query);
// Numbers the rooms 1, 2, .. in the order of Column (a column of Settings_Rooms), through Sort
// (a live query), the numbers written in one transaction of Database.
void SortRoomsBy(TSKNDatabase& Database, TSKNQuery& Sort, const std::string& Column);
// The same in the order of the rooms' sort numbers: the gaps close and rooms that share a
// number are put apart.
void RenumberRoomsInOrder(TSKNDatabase& Database, TSKNQuery& Sort);
// Gives the room ID the sort number SortNo.
void SetRoomSortNumber(TSKNQuery& Query, const QString& ID, int32_t SortNo);

// ---- The room types ----

// The descriptions of the room types by ID, each once, the empty ones left out.
QStringList RoomTypeDescriptions(TSKNQuery& Query);
// The TYPE of the room type RoomType; none when no room type has it.
std::optional<std::string> TypeOfRoomType(TSKNQuery& Query, const QString& RoomType);
// The TYPE of every stored room type, one a row.
std::vector<QString> StoredTypeNames(TSKNQuery& Query);
// The first room (by sort number) of the TYPE Type; none when no room has it.
std::optional<QString> FirstRoomOfType(TSKNQuery& Query, const QString& Type);
