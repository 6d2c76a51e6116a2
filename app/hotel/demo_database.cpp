// The hotel database the program comes with.

#include "app/hotel/demo_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <array>

#include "app/hotel/data_module_sql.h"
#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/os/exception.h"
#include "platform/os/os_file.h"

// The schema lives in a static library: its registration has to be referenced to be kept.
static void InitHotelSchemaResource() {
    // The static's initializer runs once per process, even with concurrent first calls, so the
    // resource is registered only once, whether the schema or the letters are asked for first.
    static const bool Done = [] {
        Q_INIT_RESOURCE(hotel_schema);
        return true;
    }();
    (void)Done;
}

// Reads the whole schema script from the built-in resource as raw bytes. If the resource cannot be
// opened, it raises an Exception instead of returning an empty script.
std::string HotelSchemaSQL() {
    InitHotelSchemaResource();
    QFile File(QStringLiteral(":/app/hotel/hotel_schema.sql"));
    if (!File.open(QIODevice::ReadOnly)) throw Exception("The hotel schema is missing");
    return File.readAll().toStdString();
}

namespace {

// The letter templates the program comes with: confirmation, quotation, invoice mail, each
// with its Greek one beside it (the letter window picks it while the program speaks Greek).
constexpr std::array<const char*, 6> LetterTemplates{"Confirmation.txt", "Quotation.txt",
                                                     "Invoice.txt",      "Confirmation.el.txt",
                                                     "Quotation.el.txt", "Invoice.el.txt"};

// QDir::filePath puts a single separator between the folder and the name. SeedSettings stores
// these same paths and WriteLetterTemplates writes to them, so the stored settings and the files
// on disk agree.
QString LetterTemplatePath(const QString& Letters, const char* Name) {
    return QDir(Letters).filePath(QString::fromLatin1(Name));
}

// Writes the letter templates into Letters, keeping any the hotel already has there. A
// template that cannot be written is only missed: the letter window says so when it is used.
void WriteLetterTemplates(const QString& Letters) {
    // Registers the resources itself, so copying from ":/app/hotel/letters/" does not depend on
    // HotelSchemaSQL having run first.
    InitHotelSchemaResource();
    // If the folder cannot be made, it returns quietly, so every template is simply missing, the
    // same outcome as a failed copy.
    if (!QDir().mkpath(Letters)) return;
    for (const char* Name : LetterTemplates) {
        const QString Target = LetterTemplatePath(Letters, Name);
        // An existing file is left alone, so the hotel's edited templates survive a later run.
        if (QFileInfo::exists(Target)) continue;
        // Files copied out of Qt resources keep the resources' read-only permission, so a
        // successful copy is made owner-writable afterwards to let the hotel edit it.
        if (QFile::copy(QStringLiteral(":/app/hotel/letters/") + QString::fromLatin1(Name), Target))
            QFile::setPermissions(Target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

// One seeded room type, with every value held as text for binding. Rate is not written to
// Settings_RoomGroups; SeedDailyRows uses it for the daily rates.
struct TRoomType {
    const char* Type;
    const char* Description;
    const char* ShortName;
    const char* Adults;
    const char* Children;
    const char* Rate;
};
// The position of each entry matters: TypeOfRoom indexes this array, and SeedDailyRows writes
// entries 0 to 2 into the TYPE1 to TYPE3 rate columns.
constexpr std::array<TRoomType, 3> RoomTypes{{
    {"TYPE1", "Single Room", "SGL", "1", "0", "50"},
    {"TYPE2", "Double Room", "DBL", "2", "1", "70"},
    {"TYPE3", "Triple Room", "TRPL", "3", "1", "90"},
}};

// Inserts the three room groups first, then the twelve rooms that refer to them by type.
void SeedRoomTypesAndRooms(TSKNQuery& Query) {
    for (const TRoomType& Type : RoomTypes)
        ExecuteSQL(Query,
                   "INSERT INTO Settings_RoomGroups ([TYPE], Description, RoomType, Active, "
                   "Adults, Children) VALUES (:type, :description, :roomtype, 'True', :adults, "
                   ":children)",
                   {{"type", Type.Type},
                    {"description", Type.Description},
                    {"roomtype", Type.ShortName},
                    {"adults", Type.Adults},
                    {"children", Type.Children}});
    // Three floors of four rooms: a single, two doubles and a triple on each.
    constexpr std::array<int, 4> TypeOfRoom{0, 1, 1, 2};
    // Indexed by Floor - 1, so each floor gets one colour for all its rooms.
    constexpr std::array<const char*, 3> FloorColors{"clWhite", "$00F0FBFF", "$00FFF8F0"};
    for (int Floor = 1; Floor <= 3; ++Floor) {
        for (int Number = 1; Number <= 4; ++Number) {
            // SortNo counts 1 to 12 floor by floor. For example, Floor 2, Number 3 gives 4 + 3 =
            // 7, and the room number is 203.
            const int SortNo = (Floor - 1) * 4 + Number;
            // Number 3 gives TypeOfRoom[2] = 1, which is the Double Room. Each floor therefore
            // ends up with a single, two doubles and a triple.
            const TRoomType& Type = RoomTypes[size_t(TypeOfRoom[size_t(Number - 1)])];
            // Room 304 is placed at x = 40 + 3*120 = 400 and y = 40 + 2*90 = 220. Rooms are marked
            // dirty when SortNo is a multiple of 3, which makes 103, 202, 301 and 304 dirty. Each
            // room's default tax of '13' with code 'A' matches the Basic A row of the tax profile.
            ExecuteSQL(Query,
                       "INSERT INTO Settings_Rooms (RoomNo, SortNo, Description, DefaultTax, "
                       "DefaultTaxCode, Color, [Floor], RoomType, [X.Pos], [Y.Pos], RoomStatus, "
                       "[TYPE]) VALUES (:roomno, :sortno, :description, '13', 'A', :color, "
                       ":floor, :roomtype, :x, :y, :status, :type)",
                       {{"roomno", std::to_string(Floor * 100 + Number)},
                        {"sortno", SortNo},
                        {"description", Type.Description},
                        {"color", FloorColors[size_t(Floor - 1)]},
                        {"floor", std::to_string(Floor)},
                        {"roomtype", Type.ShortName},
                        {"x", std::to_string(40 + (Number - 1) * 120)},
                        {"y", std::to_string(40 + (Floor - 1) * 90)},
                        {"status", SortNo % 3 == 0 ? "dirty" : "clean"},
                        {"type", Type.Type}});
        }
    }
}

// A rate row and an (empty) occupancy row for every day of Today's year and the next.
void SeedDailyRows(TSKNQuery& Query, TDateTime Today) {
    // Only the year is kept; the month and day of Today do not affect the range.
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Today, Year, Month, Day);
    // The range runs from the first of January of Today's year through the thirty-first of
    // December of the next year. That is 730 rows per table, or 731 when either year is a leap
    // year.
    const TDateTime First = EncodeDate(Year, 1, 1);
    const TDateTime Last = EncodeDate(Year + 1, 12, 31);
    // TDateTime counts in days, so adding 1 steps one calendar day. The <= keeps Last in the
    // range.
    for (TDateTime Date = First; Date <= Last; Date += 1) {
        ExecuteSQL(Query,
                   "INSERT INTO Settings_DailyRoomRates (Date1, TYPE1, TYPE2, TYPE3) VALUES "
                   "(:date, :rate1, :rate2, :rate3)",
                   {{"date", TSQLValue::Date(Date)},
                    {"rate1", RoomTypes[0].Rate},
                    {"rate2", RoomTypes[1].Rate},
                    {"rate3", RoomTypes[2].Rate}});
    }
    // Every occupancy row starts as 12 available out of 12 in total, which matches the twelve
    // rooms seeded above.
    for (TDateTime Date = First; Date <= Last; Date += 1)
        ExecuteSQL(Query,
                   "INSERT INTO Report_DailyOccupancy (Date1, AvailableRooms, SoldOutRooms, "
                   "TotalRooms, Precent) VALUES (:date, 12, 0, 12, 0)",
                   {{"date", TSQLValue::Date(Date)}});
}

void SeedSettings(TSKNQuery& Query, TDateTime Today, const QString& Letters) {
    // The three basic rates are 13, 24 and 6. The rooms' DefaultTax '13' with code 'A' points at
    // the first of them.
    ExecuteSQL(Query,
               "INSERT INTO Settings_TaxProfile (Country, BasicACode, BasicADescription, "
               "BasicALabel, BasicARate, BasicBCode, BasicBDescription, BasicBLabel, BasicBRate, "
               "BasicCCode, BasicCDescription, BasicCLabel, BasicCRate) VALUES (:country, 'A', "
               "'Basic A', 'A', '13', 'B', 'Basic B', 'B', '24', 'C', 'Basic C', 'C', '6')",
               {{"country", "Greece"}});
    // Each pair is a guarantee type and its display colour. The colours are stored as text in the
    // form the settings keep.
    const std::array<std::array<const char*, 2>, 3> Guarantees{{{"Guaranteed", "$00FF80C0"},
                                                                {"Credit Card", "$00F0CAA6"},
                                                                {"Non Guaranteed", "clYellow"}}};
    for (const auto& [Type, Color] : Guarantees)
        ExecuteSQL(Query,
                   "INSERT INTO Settings_Guarantee (GuaranteeType, Color) VALUES (:type, :color)",
                   {{"type", Type}, {"color", Color}});
    // Commision is bound as a number, while IsCreditCard is bound as the text 'True' or 'False',
    // the same way the other flags in these rows are written.
    struct TPaymentType {
        const char* Name;
        const char* IsCreditCard;
        int32_t Commision;
    };
    const std::array<TPaymentType, 3> PaymentTypes{
        {{"Cash", "False", 0}, {"Visa", "True", 2}, {"Master Card", "True", 2}}};
    for (const TPaymentType& Type : PaymentTypes)
        ExecuteSQL(
            Query,
            "INSERT INTO Settings_PaymentTypes (Active, PaymentType, IsCreditCard, "
            "Commision) VALUES ('True', :type, :card, :commision)",
            {{"type", Type.Name}, {"card", Type.IsCreditCard}, {"commision", Type.Commision}});
    // One housekeeping type with a change frequency of '1' and NoActionLastNight set to 'True'.
    ExecuteSQL(Query,
               "INSERT INTO Settings_HouseKeeping (HouseKeepingTypes, ChangeFrequency, "
               "NoActionLastNight) VALUES (:type, '1', 'True')",
               {{"type", "Room Cleaning"}});
    ExecuteSQL(Query, "INSERT INTO GuestReservations_Source (Source) VALUES (:source)",
               {{"source", "Direct"}});
    // The backup date is set to seven days after Today.
    ExecuteSQL(Query,
               "INSERT INTO Settings_General ([Company.Name], [Company.City], [Company.Country], "
               "[Screen.UseSecurity], [BackUp.Date]) VALUES (:name, :city, :country, 'False', "
               ":backup)",
               {{"name", "Quorvane Hotel"},
                {"city", "Athens"},
                {"country", "Greece"},
                {"backup", TSQLValue::Date(Today + 7)}});
    // Invoices print with the built-in plain invoice template until the hotel chooses another;
    // the letters start from the templates written beside the database.
    ExecuteSQL(Query,
               "INSERT INTO settings_Email (RememberPass, SSL, TemplateInvID, DefaultConfirmation, "
               "DefaultQuotation, DefaultInvoice) VALUES ('False', 'False', '1', :confirmation, "
               ":quotation, :invoice)",
               {{"confirmation", LetterTemplatePath(Letters, LetterTemplates[0])},
                {"quotation", LetterTemplatePath(Letters, LetterTemplates[1])},
                {"invoice", LetterTemplatePath(Letters, LetterTemplates[2])}});
    // The admin user gets a Permissions string of 27 '1' characters. No password column is set.
    ExecuteSQL(Query,
               "INSERT INTO Settings_Users (UserName, Permissions) VALUES (:name, :permissions)",
               {{"name", "admin"}, {"permissions", std::string(27, '1')}});
    // The guest search statements leave this guest code out unless they are asked to list it.
    ExecuteSQL(Query, "INSERT INTO GuestDetails (GuestCode, LastName) VALUES (:code, :name)",
               {{"code", "BLOCKED"}, {"name", "BLOCKED ROOM"}});
}

// A new name beside Path, in the same folder so that the final rename does not copy.
std::string TemporaryNameBeside(const QString& Path) {
    // For a Path ending in "Hotel.db", this gives ".Hotel.db.<32 hex digits>.tmp" in the same
    // folder; Id128 writes the UUID without braces or dashes. Because the name is in the same
    // folder, the final rename stays on one file system.
    const QFileInfo Info(Path);
    return QDir(Info.absolutePath())
        .filePath(QStringLiteral(".%1.%2.tmp")
                      .arg(Info.fileName(), QUuid::createUuid().toString(QUuid::Id128)))
        .toStdString();
}

void BuildDatabase(const std::string& FileName, TDateTime Today, const QString& Letters,
                   const std::function<void(TSKNDatabase&)>& AfterSeed) {
    // Each build gets a connection name of its own, so two builds in one process do not share a
    // connection.
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("QuorvaneDemo" +
                             QUuid::createUuid().toString(QUuid::Id128).toStdString());
    Database.SetDatabaseFileName(FileName);
    Database.SetPageSize(HotelDatabasePageSize);
    // Exclusive access keeps other connections out while the file is still being filled.
    Database.SetExclusive(true);
    Database.CreateDatabase();
    Database.Open();
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName(Database.DatabaseName());
    // Table definitions cannot run inside a transaction.
    Query.SQL().SetText(HotelSchemaSQL());
    // The schema script runs on its own, before the transaction begins.
    Query.ExecSQL();
    // Seeding and AfterSeed run together; anything raised here propagates up to
    // CreateDemoDatabase, which deletes the temporary file.
    RunInTransaction(Database, [&] {
        SeedRoomTypesAndRooms(Query);
        SeedDailyRows(Query, Today);
        SeedSettings(Query, Today, Letters);
        if (AfterSeed) AfterSeed(Database);
    });
    // The query is closed before the database it runs on.
    Query.Close();
    Database.Close();
}

}  // namespace

void CreateDemoDatabase(const QString& Path, TDateTime Today,
                        const std::function<void(TSKNDatabase&)>& AfterSeed) {
    // The absolute path is used both for the existence check and in the error messages.
    const std::string Target = QFileInfo(Path).absoluteFilePath().toStdString();
    // An existing file is never overwritten; the call raises instead.
    if (OSFileExists(Target))
        throw Exception("The database file \"" + Target + "\" already exists");
    const QString Folder = QFileInfo(Path).absolutePath();
    if (!QDir().mkpath(Folder))
        throw Exception("Cannot create the folder \"" + Folder.toStdString() + "\"");
    const std::string Temporary = TemporaryNameBeside(Path);
    // The "Letters" folder sits beside the database, and SeedSettings stores paths inside it
    // before any template file exists there.
    const QString Letters = QDir(Folder).filePath(QStringLiteral("Letters"));
    try {
        // If building or renaming fails, the catch deletes the temporary file and rethrows, so
        // nothing is left at Target or beside it.
        BuildDatabase(Temporary, Today, Letters, AfterSeed);
        if (!OSRenameFile(Temporary, Target))
            throw Exception("Cannot create the database file \"" + Target + "\"");
    } catch (...) {
        OSDeleteFile(Temporary);
        throw;
    }
    // The templates are written only once the database is in place. Failures here are not raised.
    WriteLetterTemplates(Letters);
}
