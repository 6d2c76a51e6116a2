// What the report tests share: the program started on the demo database with a small fixture
// of stays around the first week of June 2026 (cancelled, blocked, split, group, checked-in and
// checked-out stays, payments, a guest with a card number and a long note), small templates of
// the test's own written into the working folder's Reports/, and the texts of the prepared
// pages.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include "app/backoffice/report_launch.h"
#include "app/backoffice/reports_manager.h"
#include "app/hotel/data_module.h"
#include "app/shell/main_window.h"
#include "platform/report/prepared_report.h"
#include "platform/report/report.h"
#include "platform/report_view/report_preview.h"
#include "platform/ui/controls.h"
#include "platform/ui/pagers.h"
#include "tests/app/shell/program_test_support.h"

// The card number of the fixture's first guest: no report may print it.
inline const char* const FixtureCardNumber = "4111111111111111";
// The travel agent whose name holds double quotes.
inline const char* const QuotedAgent = "Sun \"Gold\" Tours";
// The Greek company name.
inline const char* const GreekCompany = "Ελληνικά Ταξίδια Α.Ε.";

// Fixture for the report tests: SetUp brings the started program to its reports page and seeds the
// data, and TearDown puts the shared report settings back, so every test begins from the same rows
// and the same picker dates.
class TReportTest : public TStartedProgramTest {
protected:
    // The steps run in order because each needs the one before it: Main must exist before its
    // pager is set, and Reports must be non-null before AddFixture sets its date pickers. A failed
    // ASSERT ends SetUp there, and gtest then skips the test body. mkpath makes Reports/ under the
    // working folder for WriteTemplate and succeeds when it already exists.
    void SetUp() override {
        StartAndShow();
        ASSERT_TRUE(Main);
        Main->AdvOfficePager1->SetActivePageIndex(pgReports);
        Reports = ReportsManager.Get();
        ASSERT_TRUE(Reports);
        QDir().mkpath(QStringLiteral("Reports"));
        AddFixture();
    }
    // Resets the report choices a test may have made (type 0, no sort field, an empty filter, no
    // memos, no hooks), so one test's choices don't reach the next.
    void TearDown() override {
        ReportType = 0;
        ReportSortField.clear();
        ReportFilter.Clear();
        ReportTitleMemo = nullptr;
        ReportMemo = nullptr;
        ReportHooks = {};
    }

    // Card must not be null, since *Card reads its first character; the default "" makes it false,
    // leaving expiry and CVV empty. Only code "000003" is blacklisted, and IdNumber is "ID-" plus
    // the code, e.g. "ID-000002". Notes left as a null QString is bound as such.
    void Guest(const char* Code, const char* First, const char* Last, const char* Country,
               const char* Company, const char* Card = "", const QString& Notes = QString()) {
        Sql("INSERT INTO GuestDetails (GuestCode, FirstName, LastName, Country, CompName, "
            "CCardNumber, CCardExpiry, CCardCVV, Notes, Blacklist, IdNumber) VALUES (:code, "
            ":first, :last, :country, :company, :card, :expiry, :cvv, :notes, :black, :id)",
            {{"code", Code},
             {"first", First},
             {"last", Last},
             {"country", Country},
             {"company", Company},
             {"card", Card},
             {"expiry", *Card ? "12/29" : ""},
             {"cvv", *Card ? "737" : ""},
             {"notes", Notes},
             {"black", std::string(Code) == "000003" ? "True" : "False"},
             {"id", std::string("ID-") + Code}});
    }

    // One reservation's values, filled in declaration order by the brace lists in AddFixture, so
    // moving a field silently shifts every later value there. Only the first eight have no
    // default. The rest describe a plain stay that is not checked in, cancelled or blocked, booked
    // by admin on 20/05/2026 with no money. Flags are the strings "True"/"False", and Stay tests
    // them with an exact compare, so "true" counts as false.
    struct TStay {
        const char* Guest;
        const char* Room;
        const char* Arrival;
        const char* Departure;
        int Nights;
        int Adults;
        int Children;
        const char* Rate;
        const char* Agent = "";
        const char* Package = "";
        const char* Guarantee = "";
        const char* Source = "";
        const char* CheckedIn = "False";
        const char* CheckedOut = "False";
        const char* Cancelled = "False";
        const char* Blocked = "False";
        // A non-empty Group also makes IsGroup "True".
        const char* Group = "";
        const char* BookedBy = "admin";
        const char* BookedOn = "20/05/2026";
        // Stay stores Total - Paid as Balance; stay 1 below gives 400 - 350 = 50.
        int Total = 0;
        int Paid = 0;
        const char* Splitted = "False";
        const char* Notes = "";
    };

    // Several columns are derived rather than given. GuaranteeID is "1" when a guarantee is named.
    // CancelledDate 02/06/2026 is set only on Cancelled "True", and BlockedUser admin with
    // 01/06/2026 only on Blocked "True". CheckInDate copies Arrival only when CheckedIn is "True",
    // and CheckOutDate copies Departure only when CheckedOut is "True". TravelAgentID is "1" for
    // QuotedAgent, "2" for any other named agent and empty when none. Dates are dd/mm/yyyy text,
    // and CustomColor is fixed.
    void Stay(const TStay& S) {
        Sql("INSERT INTO GuestReservations (GuestCode, RoomNumber, ArrivalDate, DepartureDate, "
            "NoNights, NoAdults, NoChildren, Rate, TravelAgent, Package, Gurantee, GuranteeID, "
            "SourceID, CheckedIn, CheckedOut, Cancelled, CancelledDate, Blocked, BlockedUser, "
            "BlockedDate, IsGroup, GroupID, BookedInUser, BookedInDate, RoomTotal, Payments, "
            "Balance, Splitted, CustomColor, CheckInDate, CheckOutDate, BookingNotes, "
            "TravelAgentID) VALUES (:guest, :room, :arrival, :departure, :nights, :adults, "
            ":children, :rate, :agent, :package, :guarantee, :guaranteeid, :source, :in, :out, "
            ":cancelled, :cancelledon, :blocked, :blockedby, :blockedon, :isgroup, :groupid, "
            ":bookedby, :bookedon, :total, :paid, :balance, :splitted, 'clLime', :checkin, "
            ":checkout, :notes, :agentid)",
            {{"guest", S.Guest},
             {"room", S.Room},
             {"arrival", S.Arrival},
             {"departure", S.Departure},
             {"nights", S.Nights},
             {"adults", S.Adults},
             {"children", S.Children},
             {"rate", S.Rate},
             {"agent", S.Agent},
             {"package", S.Package},
             {"guarantee", S.Guarantee},
             {"guaranteeid", *S.Guarantee ? "1" : ""},
             {"source", S.Source},
             {"in", S.CheckedIn},
             {"out", S.CheckedOut},
             {"cancelled", S.Cancelled},
             {"cancelledon", std::string(S.Cancelled) == "True" ? "02/06/2026" : ""},
             {"blocked", S.Blocked},
             {"blockedby", std::string(S.Blocked) == "True" ? "admin" : ""},
             {"blockedon", std::string(S.Blocked) == "True" ? "01/06/2026" : ""},
             {"isgroup", *S.Group ? "True" : "False"},
             {"groupid", S.Group},
             {"bookedby", S.BookedBy},
             {"bookedon", S.BookedOn},
             {"total", std::to_string(S.Total)},
             {"paid", std::to_string(S.Paid)},
             {"balance", std::to_string(S.Total - S.Paid)},
             {"splitted", S.Splitted},
             {"checkin", std::string(S.CheckedIn) == "True" ? S.Arrival : ""},
             {"checkout", std::string(S.CheckedOut) == "True" ? S.Departure : ""},
             {"notes", S.Notes},
             {"agentid", std::string(S.Agent) == QuotedAgent ? "1" : (*S.Agent ? "2" : "")}});
    }

    // A payment line as the program writes it: the amount in Payment and AllTotal not set; a
    // charge line (IsPayment false) has its amount in AllTotal and no Payment.
    void Payment(int Reservation, const char* Guest, const char* Room, const char* Day,
                 const char* Type, int Amount, const char* Cashier, bool IsPayment = true) {
        // A payment's description is "Payment:  " (two spaces) plus the type, e.g. "Payment:
        // Cash"; a charge line reads "Room". IsPayment and IsRoom are set opposite to each other.
        TSQLBindings Values = {
            {"res", Reservation},
            {"guest", Guest},
            {"room", Room},
            {"day", Day},
            {"type", Type},
            {"description", IsPayment ? std::string("Payment:  ") + Type : std::string("Room")},
            {"payment", IsPayment ? "True" : "False"},
            {"room2", IsPayment ? "False" : "True"},
            {"cashier", Cashier}};
        // The binding name and the column and placeholder below come from the same IsPayment test.
        // They must agree, or the SQL would keep a placeholder with no value.
        Values.push_back(IsPayment ? TSQLBinding{"amount", std::to_string(Amount)}
                                   : TSQLBinding{"total", std::to_string(Amount)});
        // Every line is written with Cancelled 'False'.
        Sql(std::string("INSERT INTO RoomInvoice (ReservationID, GuestCode, RoomNo, [Date], "
                        "PaymentType, Description, ") +
                (IsPayment ? "Payment" : "AllTotal") +
                ", IsPayment, IsRoom, Cancelled, Cashier) VALUES (:res, :guest, :room, :day, "
                ":type, :description, " +
                (IsPayment ? ":amount" : ":total") + ", :payment, :room2, 'False', :cashier)",
            Values);
    }

    // Lookup rows go in first, then guests, stays and payments, then the pickers. The two agents
    // are inserted in the order Stay's TravelAgentID numbering (1 quoted, 2 other) follows.
    void AddFixture() {
        Sql("INSERT INTO Settings_TravelAgents (TravelAgentName, Commision) VALUES (:name, 10)",
            {{"name", QuotedAgent}});
        Sql("INSERT INTO Settings_TravelAgents (TravelAgentName, Commision) VALUES (:name, 5)",
            {{"name", "Blue Travel"}});
        Sql("INSERT INTO Settings_Packages (PackageName, Rate) VALUES ('Half Board', '90')");
        // maria is the booker of stay 2 and the cashier of its payment.
        Sql("INSERT INTO Settings_Users (UserName, [Password], Permissions) VALUES ('maria', "
            "'SecretPass99', '111')");
        Sql("UPDATE Settings_Users SET [Password] = 'AdminPass42' WHERE UserName = 'admin'");
        for (const auto& [Code, Name] :
             {std::pair{"GR", "Greece"}, std::pair{"DE", "Germany"}, std::pair{"FR", "France"}})
            Sql("INSERT INTO CountryCodes (Code, Description) VALUES (:code, :name)",
                {{"code", Code}, {"name", Name}});
        // Only guest 000001 has a card and the long note. Guest 000003, with no company, is the
        // one Guest marks as blacklisted.
        Guest("000001", "Anna", "Alpha", "Greece", GreekCompany, FixtureCardNumber, LongNote());
        Guest("000002", "Bob", "Beta", "Germany", "Acme");
        Guest("000003", "Carl", "Gamma", "France", "");
        // 1: checked in and out, agent with quotes, package, 3 persons for 4 nights.
        Stay({"000001",
              "101",
              "01/06/2026",
              "05/06/2026",
              4,
              2,
              1,
              "100,00",
              QuotedAgent,
              "Half Board",
              "Guaranteed",
              "1",
              "True",
              "True",
              "False",
              "False",
              "",
              "admin",
              "20/05/2026",
              400,
              350});
        // 2: in house, departing on the period's last day.
        Stay({"000002",
              "102",
              "03/06/2026",
              "07/06/2026",
              4,
              1,
              0,
              "80,00",
              "Blue Travel",
              "",
              "Credit Card",
              "1",
              "True",
              "False",
              "False",
              "False",
              "",
              "maria",
              "21/05/2026",
              320,
              100});
        // 3: cancelled.
        Stay({"000003", "103", "05/06/2026", "06/06/2026", 1, 1, 0, "70,00", "", "", "", "",
              "False", "False", "True"});
        // 4: a blocked room.
        Stay({"BLOCKED", "104", "02/06/2026", "05/06/2026", 3, 0, 0, "", "", "", "", "", "False",
              "False", "False", "True"});
        // 5: a group stay.
        Stay({"000001", "201", "06/06/2026", "08/06/2026", 2, 2, 0, "95,50", "", "", "", "",
              "False", "False", "False", "False", "7"});
        // 6: a split stay.
        Stay({"000002", "202", "04/06/2026", "06/06/2026", 2,
              2,        0,     "120,00",     "",           "",
              "",       "",    "False",      "False",      "False",
              "False",  "",    "admin",      "20/05/2026", 0,
              0,        "True"});
        // 7: outside the period.
        Stay({"000003", "203", "15/07/2026", "18/07/2026", 3, 1, 0, "60,00"});
        // The amounts repeat the stays' own figures: 350 cash matches stay 1's Paid, 100 Visa
        // matches stay 2's Paid, and the 400 charge line matches stay 1's Total.
        Payment(1, "000001", "101", "05/06/2026", "Cash", 350, "admin");
        Payment(2, "000002", "102", "03/06/2026", "Visa", 100, "maria");
        Payment(1, "000001", "101", "05/06/2026", "", 400, "admin", false);
        // The Range and Reservation Made pickers on the fixture's week.
        SetPeriod(Reports->PlannerDatePicker1, Reports->PlannerDatePicker2);
        SetPeriod(Reports->PlannerDatePicker6, Reports->PlannerDatePicker7);
        // The Reservation Made span 20/05–31/05 holds both booking dates used above, 20/05 and
        // 21/05.
        Reports->PlannerDatePicker4->SetDate(EncodeDate(2026, 5, 20));
        Reports->PlannerDatePicker5->SetDate(EncodeDate(2026, 5, 31));
    }
    // 1 to 7 June 2026. Stay 2 departs on the 7th, stay 5 runs one day past it to the 8th, and
    // stay 7 in July lies wholly outside.
    static void SetPeriod(TDatePicker* From, TDatePicker* To) {
        From->SetDate(EncodeDate(2026, 6, 1));
        To->SetDate(EncodeDate(2026, 6, 7));
    }
    // Twelve sentences, each with a trailing space: 9 × 34 + 3 × 35 = 411 characters.
    static QString LongNote() {
        QString Note;
        for (int Line = 1; Line <= 12; ++Line)
            Note += QStringLiteral("Note line %1 of a long guest note. ").arg(Line);
        return Note;
    }

    // A template of the test's own: the title memo and, per record of the dataset, a memo named
    // "row" with Row (an expression text such as "[ReportArrivalsDepartures.RoomNumber]").
    static void WriteTemplate(const QString& Name, const QString& DataSet, const QString& Row,
                              const QString& TitleMemo = QStringLiteral("memo2")) {
        // The name is relative to the working folder, in the Reports/ that SetUp makes. Truncate
        // replaces a template of the same name left by an earlier write.
        QFile File(QStringLiteral("Reports/%1.fr3").arg(Name));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An empty TitleMemo leaves the page header with no memo. The default "memo2" is the name
        // Title() reads back.
        QString Title = TitleMemo.isEmpty()
                            ? QString()
                            : QStringLiteral(
                                  "<memo name=\"%1\" left=\"0\" top=\"0\" width=\"700\" "
                                  "height=\"20\">Title</memo>")
                                  .arg(TitleMemo);
        QString Master;
        // With no DataSet there is no master band and so no row memo. Row is HTML-escaped so an
        // expression holding <, & or quotes keeps the XML well formed, e.g. "a<b" is written as
        // "a&lt;b".
        if (!DataSet.isEmpty())
            Master = QStringLiteral(
                         "<masterdata dataset=\"%1\" height=\"20\"><memo name=\"row\" "
                         "left=\"0\" top=\"0\" width=\"700\" height=\"20\">%2</memo>"
                         "</masterdata>")
                         .arg(DataSet, Row.toHtmlEscaped());
        // The text is encoded as UTF-8 to match its own declaration, which keeps a name such as
        // GreekCompany intact.
        File.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><report><page>"
                                  "<pageheader height=\"24\">%1</pageheader>%2</page></report>")
                       .arg(Title, Master)
                       .toUtf8());
    }

    // Every memo text of the prepared pages, page by page.
    QStringList PreparedTexts() const {
        QStringList Texts;
        // Pages come in prepared order, and the list is empty when nothing has been prepared.
        for (const TPreparedPage& Page : Data->frxMAIN->PreparedReport().Pages)
            Texts << Page.Texts();
        return Texts;
    }
    // The prepared memos of one name, in order.
    QStringList Prepared(const QString& Name) const {
        QStringList Texts;
        for (const TPreparedPage& Page : Data->frxMAIN->PreparedReport().Pages)
            for (const TPreparedObject& Object : Page.Objects)
                if (Object.Name().compare(Name, Qt::CaseInsensitive) == 0) Texts << Object.Text;
        return Texts;
    }
    QString Title() const {
        const QStringList Titles = Prepared(QStringLiteral("memo2"));
        // Returns an empty string both when no memo2 was prepared and when its text is empty, so a
        // caller can't tell the two apart.
        return Titles.isEmpty() ? QString() : Titles.first();
    }
    QString LoadedTemplate() const {
        const TReportTemplate* Template = Data->frxMAIN->Template();
        // completeBaseName drops only the last suffix: "Reports/Arrivals.fr3" gives "Arrivals",
        // and "a.b.fr3" gives "a.b". The result is empty when no template is loaded.
        return Template ? QFileInfo(Template->FileName).completeBaseName() : QString();
    }
    // The pager page shown, -1 when the pager is hidden.
    int ShownPage() const {
        // isVisibleTo asks relative to Reports, so the answer doesn't depend on whether Reports
        // itself is on screen.
        return Reports->AdvOfficePager1->isVisibleTo(Reports)
                   ? Reports->AdvOfficePager1->ActivePageIndex()
                   : -1;
    }
    void Run(const char* ObjectName) {
        const TReportCommand* Command = FindReportCommand(QString::fromLatin1(ObjectName));
        // The streamed name goes into the failure message, and the ASSERT returns before a missing
        // command or an empty Run is used.
        ASSERT_TRUE(Command) << ObjectName;
        ASSERT_TRUE(Command->Run) << ObjectName;
        Command->Run();
    }

    TReportsManager* Reports = nullptr;
};
