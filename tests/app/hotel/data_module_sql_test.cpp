// The binding helper and the transaction helper: values never become SQL text, and a piece of
// work inside another joins its transaction, so an inner failure undoes the whole once.

#include "engine/storage/core/errors.h"
#include "platform/db/db_errors.h"
#include "platform/os/exception.h"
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

}  // namespace
