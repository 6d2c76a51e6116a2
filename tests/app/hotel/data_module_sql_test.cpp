// The binding helper and the transaction helper: values never become SQL text, and a piece of
// work inside another joins its transaction, so an inner failure undoes the whole once.

#include "app/hotel/stay_statements.h"
#include "engine/storage/core/errors.h"
#include "platform/db/db_errors.h"
#include "platform/os/exception.h"
#include "platform/ui/db_controls.h"
#include "tests/app/shell/hotel_test_support.h"

namespace {

class TTransactionHelperTest : public TDemoDatabaseTest {
protected:
    void Insert(const std::string& Code) {
        ExecuteSQL(Query, "INSERT INTO GuestDetails (GuestCode) VALUES (:code)", {{"code", Code}});
    }
    TShownRows Codes() {
        return Select(
            "SELECT GuestCode FROM GuestDetails WHERE GuestCode <> 'BLOCKED' ORDER BY GuestCode");
    }
};

TEST_F(TTransactionHelperTest, CommitsWhatItStarted) {
    RunInTransaction(Database, [&] {
        EXPECT_TRUE(Database.InTransaction());
        Insert("000001");
    });
    EXPECT_FALSE(Database.InTransaction());
    EXPECT_EQ(Codes(), TShownRows{"000001"});
}

TEST_F(TTransactionHelperTest, InnerWorkJoinsTheOuterTransaction) {
    RunInTransaction(Database, [&] {
        Insert("000001");
        RunInTransaction(Database, [&] { Insert("000002"); });
        // The inner run did not commit: the outer transaction is still open.
        EXPECT_TRUE(Database.InTransaction());
    });
    EXPECT_EQ(Codes(), (TShownRows{"000001", "000002"}));
}

TEST_F(TTransactionHelperTest, AnInnerErrorRollsTheWholeBackOnceAndReachesTheCaller) {
    Insert("000000");
    int Caught = 0;
    try {
        RunInTransaction(Database, [&] {
            Insert("000001");
            RunInTransaction(Database, [&] {
                Insert("000002");
                throw Exception("inner failure");
            });
        });
    } catch (const Exception& Error) {
        ++Caught;
        EXPECT_EQ(Error.Message(), "inner failure");
    }
    EXPECT_EQ(Caught, 1);
    EXPECT_FALSE(Database.InTransaction());
    EXPECT_EQ(Codes(), TShownRows{"000000"});
}

// Work that ends the transaction itself and then fails: the helper must not roll back outside
// a transaction (engine error 20229), so the caller sees the work's own error.
TEST_F(TTransactionHelperTest, AnErrorWithNoTransactionOpenRaisesTheWorksError) {
    try {
        RunInTransaction(Database, [&] {
            Insert("000001");
            Database.Rollback();
            throw Exception("work failed");
        });
        FAIL() << "no error";
    } catch (const ESKNException& Error) {
        FAIL() << "engine error " << Error.NativeError;
    } catch (const Exception& Error) {
        EXPECT_EQ(Error.Message(), "work failed");
    }
    EXPECT_FALSE(Database.InTransaction());
    EXPECT_EQ(Codes(), TShownRows{});
}

// A failing statement inside the work: the helper undoes the rows written before it.
TEST_F(TTransactionHelperTest, AFailingStatementUndoesTheWork) {
    EXPECT_THROW(RunInTransaction(Database,
                                  [&] {
                                      Insert("000001");
                                      Insert("000001");  // the guest code is unique
                                  }),
                 std::exception);
    EXPECT_FALSE(Database.InTransaction());
    EXPECT_EQ(Codes(), TShownRows{});
}

TEST_F(TDemoDatabaseTest, TheBindingHelperRefusesMissingAndUnknownParameters) {
    EXPECT_THROW(BindSQL(Query, "SELECT * FROM GuestDetails WHERE GuestCode = :code"),
                 EDatabaseError);
    EXPECT_THROW(BindSQL(Query, "SELECT * FROM GuestDetails", {{"code", "x"}}), EDatabaseError);
    // A value bound for an earlier text is not reused by the next text of the same name.
    OpenSQL(Query, "SELECT GuestCode FROM GuestDetails WHERE GuestCode = :code",
            {{"code", "BLOCKED"}});
    EXPECT_EQ(Query.RecordCount(), 1);
    EXPECT_THROW(BindSQL(Query, "SELECT LastName FROM GuestDetails WHERE GuestCode = :code"),
                 EDatabaseError);
}

TEST_F(TDemoDatabaseTest, ANullValueStoresNull) {
    ExecuteSQL(Query, "INSERT INTO GuestDetails (GuestCode, LastName) VALUES (:code, :name)",
               {{"code", "000009"}, {"name", TSQLValue::Null()}});
    EXPECT_EQ(Select("SELECT GuestCode FROM GuestDetails WHERE LastName = \"\""),
              TShownRows{"000009"});
}

// What a query opened again on another statement shows in the controls over it: its record
// and whether the record may be changed there (a join is read-only, a table's rows are live),
// the same told once as told of the close and the open; an open that fails leaves the
// controls showing nothing.
TEST_F(TDemoDatabaseTest, AQueryOpenedAgainShowsItsControlsWhatACloseAndAnOpenShowThem) {
    for (const char* Room : {"101", "102"})
        InsertStayRow(Query, {{"GuestCode", "BLOCKED"}, {"RoomNumber", Room}});
    const std::vector<std::string> IDs =
        Select("SELECT ID FROM GuestReservations ORDER BY ID DESC");
    ASSERT_GE(IDs.size(), 2u);
    const int32_t Second = std::stoi(IDs[0]);
    const int32_t First = std::stoi(IDs[1]);

    // Counts what the controls over the query are told.
    struct TCounted : TDataLink {
        int Told = 0;
        void ActiveChanged() override { ++Told; }
        void LayoutChanged() override { ++Told; }
        void DataSetChanged() override { ++Told; }
    };
    const std::string Stay = "SELECT * FROM GuestReservations WHERE ID = :ID";
    const std::string Joined =
        "SELECT r.*, g.LastName FROM GuestReservations r JOIN GuestDetails g ON r.GuestCode = "
        "g.GuestCode WHERE r.ID = :ID";
    const struct {
        std::string Text;
        TSQLBindings Values;
        bool Editing = false;  // the record shown is being edited when the query opens again
    } Opens[] = {
        {Stay, {{"ID", First}}},          {Joined, {{"ID", Second}}}, {Stay, {{"ID", Second}}},
        {Stay, {{"ID", First}}, true},    {Stay, {{"ID", 0}}},        {Joined, {{"ID", First}}},
        {"SELECT * FROM NoSuchTable", {}}};
    Query.SetRequestLive(true);
    std::vector<TShownRows> Shown;
    std::vector<int> Told;
    for (bool Once : {false, true}) {
        SCOPED_TRACE(Once ? "told once" : "told of the close and the open");
        SetReopenTellsControlsOnce(Once);
        const int64_t Before = ReopenTellsControlsOnceRuns();
        TDataSource Source(nullptr);
        Source.SetDataSet(&Query);
        TDBEdit Edit;
        Edit.SetDataSource(&Source);
        Edit.SetDataField("RoomNumber");
        TCounted Counted;
        Counted.SetDataSource(&Source);
        TShownRows Steps;
        for (const auto& Open : Opens) {
            if (Open.Editing) {
                Query.Edit();
                Query.FieldByName("RoomNumber")->SetAsString("999");
            }
            try {
                OpenSQL(Query, Open.Text, Open.Values);
            } catch (const std::exception&) {
                Steps.push_back("failed");
            }
            Steps.push_back(S(Edit.text()) + (Edit.isReadOnly() ? " read-only" : " live") +
                            (Query.Active() ? "" : " closed"));
        }
        Shown.push_back(Steps);
        Told.push_back(Counted.Told);
        EXPECT_EQ(ReopenTellsControlsOnceRuns() - Before, Once ? 5 : 0);
        // The edit was dropped, not written.
        EXPECT_EQ(
            Select("SELECT RoomNumber FROM GuestReservations WHERE ID = :ID", {{"ID", Second}}),
            TShownRows{"102"});
        Query.Close();
        Counted.SetDataSource(nullptr);
        Edit.SetDataSource(nullptr);
    }
    EXPECT_EQ(Shown[0], (TShownRows{"101 live", "102 read-only", "102 live", "101 live", " live",
                                    "101 read-only", "failed", " read-only closed"}));
    EXPECT_EQ(Shown[1], Shown[0]);
    EXPECT_LT(Told[1], Told[0]);
    SetReopenTellsControlsOnce(true);
}

}  // namespace
