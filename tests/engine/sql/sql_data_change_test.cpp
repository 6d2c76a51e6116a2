// INSERT, UPDATE and DELETE over a table GUESTS (ID unique, NAME, NIGHTS) of a database file,
// run through the statement processor: the rows they write and count, their syntax errors, the
// column each value goes to, and what an error leaves in the table.

#include "engine/sql/sql_data_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/components/engine_error.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/lock_types.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/definitions.h"
#include "platform/os/os_env.h"
#include "sql_test_support.h"

namespace {

// The other connection with GUESTS open there.
struct TOtherGuests : TOtherConnection {
    // Guests is a member, so it is built before this body runs; the body names its session,
    // database and table and opens it last, leaving a second open GUESTS on the other connection
    // for the whole life of the object.
    explicit TOtherGuests(const std::string& FileName) : TOtherConnection(FileName) {
        Guests.SetSessionName("Other");
        Guests.SetDatabaseName("Elsewhere");
        Guests.SetTableName("GUESTS");
        Guests.Open();
    }
    // Closing Guests in the body happens before the TOtherConnection base is destroyed, so the
    // table is shut while its connection still exists.
    ~TOtherGuests() { Guests.Close(); }
    // The table component is made without an owner, as every table component in these tests is.
    TSKNTable Guests{nullptr};
};

// The engine error code an action raises (0 when it raises none).
int32_t EngineErrorOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ESKNEngineError& E) {
        return E.ErrorCode();
    }
    return 0;
}

// Each test starts from an empty GUESTS in the database named Hotel, which the base fixture's
// set-up provides before GUESTS is made.
class SQLDataChange : public TSQLFileTest {
protected:
    // The base set-up must run first, because the table below is created in the database it opens.
    void SetUp() override {
        TSQLFileTest::SetUp();
        TSKNTable Guests(nullptr);
        Guests.SetDatabaseName("Hotel");
        Guests.SetTableName("GUESTS");
        Guests.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
        Guests.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        Guests.FieldDefs().Add("NIGHTS", TFieldType::ftInteger);
        // The unique index BYID on ID is what makes a repeated ID fail in the insert and update
        // tests below.
        Guests.IndexDefs().Add("BYID", "ID", {TIndexOption::ixUnique});
        Guests.CreateTable();
    }

    // The rows of GUESTS as "ID,NAME,NIGHTS" (a null shown as "-"), ordered by ID.
    Rows Guests() {
        TSKNTable Table(nullptr);
        Table.SetDatabaseName("Hotel");
        Table.SetTableName("GUESTS");
        Table.Open();
        Rows Result;
        for (Table.First(); !Table.Eof(); Table.Next()) {
            std::string Row;
            // Fields come in table order, ID, NAME, NIGHTS, and the comma is put only before the
            // second and later values.
            for (int i = 0; i < Table.FieldCount(); ++i) {
                TField* Field = Table.Fields()[i];
                Row += (i ? "," : "") + (Field->IsNull() ? std::string("-") : Field->AsString());
            }
            Result.push_back(Row);
        }
        Table.Close();
        // The sort is on the whole string, not on the number: a null ID "-,x,-" comes first and
        // "12,c,-" comes before "2,b,-".
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    // A second table ARCHIVE (CODE, LABEL).
    void CreateArchive() {
        TSKNTable Archive(nullptr);
        Archive.SetDatabaseName("Hotel");
        Archive.SetTableName("ARCHIVE");
        Archive.FieldDefs().Add("CODE", TFieldType::ftInteger);
        Archive.FieldDefs().Add("LABEL", TFieldType::ftString, 30);
        Archive.CreateTable();
    }

    // A statement made over Text, its lexer kept with the test.
    template <class T>
    std::unique_ptr<T> Make(const std::string& Text) {
        Lexers.push_back(std::make_unique<TSKNLexer>(Text, nullptr, true));
        Lexers.back()->GetNextCommand();
        return TSKNSQLCommand::Make<T>(Lexers.back().get(), &SQL->Query);
    }

    std::vector<std::unique_ptr<TSKNLexer>> Lexers;
};

}  // namespace

// Run returns the number of rows the statement wrote, which is the first thing each line checks.
TEST_F(SQLDataChange, InsertWritesEveryRowIntoTheColumnsItNames) {
    // Table and column names match whatever their case: guests, Guests, id and Id all reach the
    // same objects.
    EXPECT_EQ(Run("insert into guests (id, name) values (1, 'Ann'), (2, 'Bob')"), 2);
    // The list decides where each value goes: NIGHTS gets 4, NAME 'Cy' and ID 3, giving the row
    // "3,Cy,4".
    EXPECT_EQ(Run("INSERT INTO Guests (NIGHTS, name, Id) VALUES (4, 'Cy', 3)"), 1);
    // Without a list, values go by position; 2 + 5 is evaluated to 7, and the short row (null,
    // 'x') fills only ID and NAME, giving "-,x,-".
    EXPECT_EQ(Run("insert into guests values (4, 'Dee', 2 + 5), (null, 'x')"), 2);
    EXPECT_EQ(Guests(), (Rows{"-,x,-", "1,Ann,-", "2,Bob,-", "3,Cy,4", "4,Dee,7"}));

    // A parameter named id is created with the value 9, and :id in the statement takes it.
    SQL->Processor.SQLParams().AddCreated()->Name = "id";
    SQL->Processor.SQLParams().Value(0)->SetAsInteger(9);
    EXPECT_EQ(Run("insert into guests (id, name) values (:id, 'Par')"), 1);
    // "9,Par,-" is last because "9" sorts after every other leading digit here.
    EXPECT_EQ(Guests().back(), "9,Par,-");
}

TEST_F(SQLDataChange, ARowOfAnotherLengthThanTheColumnsItGoesToIsRefused) {
    struct TCase {
        const char* Text;
        const char* Message;
    };
    const TCase Cases[] = {
        // The second row would have put its one value into ID by position.
        {"insert into guests (name, nights) values ('Ann', 2), (7)",
         "Number of field names does not equal the number of field values: 2 <> 1. Found at "
         "line 1, column 54"},
        {"insert into guests (id) values (1), (2, 'Bob')",
         "Number of field names does not equal the number of field values: 1 <> 2. Found at "
         "line 1, column 37"},
        {"insert into guests (id, name) values (1)",
         "Number of field names does not equal the number of field values: 2 <> 1"},
        // Without a list, a row longer than the table has no column for its last value.
        {"insert into guests values (1, 'Ann', 2), (2, 'Bob', 3, 4)",
         "Number of field names does not equal the number of field values: 3 <> 4. Found at "
         "line 1, column 42"},
    };
    for (const TCase& Case : Cases) {
        std::string Message;
        // The code is checked for every case; the message is checked below only as a prefix.
        EXPECT_EQ(RunCode(Case.Text, &Message), ecSQLInsertValueCountMismatch) << Case.Text;
        // rfind with position 0 finds the text only at the very start, so this passes exactly when
        // Message begins with the expected text, whatever follows it.
        EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Message;
    }
    // A row checked while the statement runs comes after the rows posted before it.
    EXPECT_EQ(Guests(), Rows{"1,Ann,2"});
    // A shorter row fills the leading columns.
    EXPECT_EQ(Run("insert into guests values (5)"), 1);
    // The one value goes to ID, the first column; NAME and NIGHTS stay null.
    EXPECT_EQ(Guests(), (Rows{"1,Ann,2", "5,-,-"}));
}

TEST_F(SQLDataChange, InsertSyntaxErrorsNameTheTokenAndItsPosition) {
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
    // Each step of parsing has its own code, so the code shows where parsing stopped: before INTO,
    // at the table name, in the column list, in the values, or after them.
    const TCase Cases[] = {
        {"insert", ecSQLInsertUnexpectedEnd, "Unexpected end of SQL command found at line 1"},
        {"insert guests", ecSQLInsertIntoExpected,
         "Token 'INTO' expected, but 'guests' found at line 1, column 8"},
        {"insert into (a)", ecSQLInsertTableNameExpected,
         "Table name expected, but '(' found at line 1, column 13"},
        {"insert into memory 5", ecSQLInsertTableNameAfterMemoryExpected,
         "Table name expected, but '5' found at line 1, column 20"},
        {"insert into guests", ecSQLInsertTableNameUnexpectedEnd,
         "Unexpected end of SQL command found"},
        {"insert into 'a.skn'.select values (1)", ecSQLInsertFileTableNameExpected,
         "Table name expected, but 'select' found at line 1, column 21"},
        {"insert into guests password pw values (1)", ecSQLInsertQuotedPasswordExpected,
         "Quoted password expected (for PASSWORD \"passwordData\"), but 'pw' found"},
        {"insert into guests password 'pw'", ecSQLInsertPasswordUnexpectedEnd,
         "Unexpected end of SQL command found"},
        {"insert into guests (id, 5) values (1, 2)", ecSQLInsertColumnNameExpected,
         "Field name expected, but '5' found at line 1, column 25"},
        {"insert into guests (id name) values (1)", ecSQLInsertColumnSeparatorExpected,
         "')' or ',' symbol expected, but 'name' found at line 1, column 24"},
        {"insert into guests (id)", ecSQLInsertColumnListUnexpectedEnd,
         "Unexpected end of SQL command found"},
        {"insert into guests (id) nothing", ecSQLInsertColumnListUnexpectedEnd, nullptr},
        {"insert into guests values 1", ecSQLInsertValuesParenthesisExpected,
         "'(' symbol expected, but '1' found at line 1, column 27"},
        {"insert into guests values (1), 2", ecSQLInsertValuesParenthesisExpected,
         "'(' symbol expected, but '2' found at line 1, column 32"},
        {"insert into guests values (1, )", ecSQLInsertValueMissing,
         "Error parsing parameter ')' at line 1, column 31"},
        {"insert into guests values (1 2)", ecSQLInsertValueSeparatorExpected,
         "')' or ',' symbol expected, but '2' found at line 1, column 30"},
        {"insert into guests values (1) where", ecSQLInsertEndOfCommandExpected,
         "End of SQL command expected, but 'where' found at line 1, column 31"},
        {"insert into guests (id, nights, room) values (1, 2, 3)", ecSQLColumnNotFound,
         "Column 'room' not found in table 'guests'"},
    };
    // A case without a message checks only its code.
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Case.Text, &Message), Case.Code) << Case.Text << ": " << Message;
        if (Case.Message) {
            EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Case.Text << " gave " << Message;
        }
    }
    // No case leaves a row, not even the last, whose values are well formed but whose column room
    // does not exist in GUESTS.
    EXPECT_EQ(Guests(), Rows{});
}

TEST_F(SQLDataChange, AFailingRowIsCancelledAndTheRowsBeforeItStay) {
    // The third row repeats ID 1, which the unique index refuses; the statement stops there and
    // never reaches its fourth row.
    EXPECT_THROW(Run("insert into guests (id) values (1), (2), (1), (3)"), Exception);
    EXPECT_EQ(Guests(), (Rows{"1,-,-", "2,-,-"}));
    // The table component is not left inserting: the next statement works.
    EXPECT_EQ(Run("insert into guests (id) values (3)"), 1);
    EXPECT_EQ(Guests().size(), 3u);
}

// An error the dataset layer raises while a statement runs (a column that may not be empty
// left empty, a transaction started twice) reaches the caller as that layer's own error, with
// its message and no engine code.
TEST_F(SQLDataChange, TheDatasetLayersErrorReachesTheCallerAsItself) {
    // NOT NULL on code is the rule the first three cases break.
    Run("create table strict (code integer not null, label varchar(10))");
    Run("insert into strict values (1, 'a')");
    // This row gives the INSERT ... SELECT case a name to copy into strict with no code.
    Run("insert into guests (id, name) values (1, 'Ann')");
    const struct {
        const char* Text;
        const char* Error;
    } Cases[] = {
        {"insert into strict (label) values ('b')",
         "EDatabaseError: Field 'code' must have a value"},
        {"insert into strict values (null, 'b')", "EDatabaseError: Field 'code' must have a value"},
        {"insert into strict (label) select name from guests",
         "EDatabaseError: Field 'code' must have a value"},
        {"start transaction; start transaction",
         "EDatabaseError: Database is already within a transaction"},
    };
    // Error starts as "none", so a statement that raises nothing shows up as "none" in the failure
    // message.
    for (const auto& Case : Cases) {
        std::string Error = "none";
        try {
            Run(Case.Text);
        } catch (const ESKNException& E) {
            Error = "ESKNException " + std::to_string(E.NativeError) + ": " + E.Message();
        } catch (const Exception& E) {
            Error = std::string(E.ClassName()) + ": " + E.Message();
        }
        EXPECT_EQ(Error, Case.Error) << Case.Text;
    }
    // The last case left the first START TRANSACTION open; the rollback ends it, and strict still
    // holds only the row inserted before the cases.
    Database.Rollback();
    EXPECT_EQ(SQL->Select("select code, label from strict"), (Rows{"1,a"}));
}

TEST_F(SQLDataChange, AValueOrAFieldIsWrittenByTheFieldsType) {
    TSKNTable Table(nullptr);
    Table.SetDatabaseName("Hotel");
    Table.SetTableName("GUESTS");
    Table.Open();
    // Append starts a new row; the values below are written into it before Post.
    Table.Append();
    TSKNVariant Number(bftDouble);
    Number.SetAsDouble(12.0);
    // A double 12.0 written into the integer ID reads back as "12".
    AssignVariantToField(&Number, Table.FieldByName("ID"));
    TSKNVariant Text(bftVarchar);
    Text.SetAsAnsiString("Eve");
    AssignVariantToField(&Text, Table.FieldByName("NAME"));
    TSKNVariant Null(bftSignedInt32);
    // Null is never given a value, and the row read back shows NIGHTS empty.
    AssignVariantToField(&Null, Table.FieldByName("NIGHTS"));
    // A null pointer in place of a variant raises ecSQLAssignNilValue instead of writing anything.
    EXPECT_EQ(CodeOf([&] { AssignVariantToField(nullptr, Table.FieldByName("NIGHTS")); }),
              ecSQLAssignNilValue);
    Table.Post();
    Table.Close();
    EXPECT_EQ(Guests(), Rows{"12,Eve,-"});
}

// A single-byte text goes into a text field as the field's own Variant writing puts it there,
// whether it is plain ASCII (written as it is) or not, cut to the field's size alike.
TEST_F(SQLDataChange, ATextIsWrittenAsTheFieldsVariantWritingWritesIt) {
    // The list covers an empty text, one exactly as long as NAME's 20 characters, longer ones,
    // texts with bytes above 127, and one whose length of 9 is given so the string keeps its NUL
    // and the bytes after it, which a plain C string would drop.
    const std::string Texts[] = {"",
                                 "Ann",
                                 "a b,c'd",
                                 "exactly twenty chars",
                                 "longer than the twenty characters",
                                 "caf\xe9",
                                 "\xe9t\xe9 and more than twenty characters",
                                 std::string("nul\0after", 9)};
    TSKNTable Table(nullptr);
    Table.SetDatabaseName("Hotel");
    Table.SetTableName("GUESTS");
    Table.Open();
    // Each row gets the next ID so the unique index takes every one.
    int32_t Id = 0;
    for (const std::string& Text : Texts) {
        TSKNVariant Value(bftVarchar);
        Value.SetAsAnsiString(Text);
        Table.Append();
        Table.FieldByName("ID")->SetAsInteger(++Id);
        AssignVariantToField(&Value, Table.FieldByName("NAME"));
        // The value is read back before the field is written again, so the two writings can be
        // compared on the same row.
        const std::string Written = Table.FieldByName("NAME")->AsString();
        // Writing the same value through the field's own Variant setter must leave the same text,
        // whether it was cut, kept, or left empty.
        Table.FieldByName("NAME")->SetAsVariant(Value.AsVariant());
        EXPECT_EQ(Written, Table.FieldByName("NAME")->AsString()) << Text;
        Table.Post();
    }
    Table.Close();
    // Through a statement, the text read back is the one written.
    EXPECT_EQ(Run("insert into guests (id, name) values (100, 'Plain text'), (101, '')"), 2);
    const Rows All = Guests();
    EXPECT_NE(std::find(All.begin(), All.end(), "100,Plain text,-"), All.end());
    // An empty text leaves the field empty, as the Variant writing does (the first row above).
    EXPECT_NE(std::find(All.begin(), All.end(), "101,-,-"), All.end());
    // Row 1 was written in the loop from the empty text and reads back null as well.
    EXPECT_NE(std::find(All.begin(), All.end(), "1,-,-"), All.end());
}

TEST_F(SQLDataChange, UpdateChangesTheRowsItsConditionFinds) {
    Run("insert into guests values (1, 'Ann', 1), (2, 'Bob', 2), (3, 'Cy', 3)");
    // Rows 2 and 3 meet id > 1, so their NIGHTS become 12 and 13 and the count is 2.
    EXPECT_EQ(Run("update guests set nights = nights + 10 where id > 1"), 2);
    // The column may be qualified by the table's own name.
    EXPECT_EQ(Run("update guests set guests.name = 'Zed' where name = 'Ann'"), 1);
    EXPECT_EQ(Guests(), (Rows{"1,Zed,1", "2,Bob,12", "3,Cy,13"}));
    // Every value is read from the row as it was: the two columns swap.
    EXPECT_EQ(Run("update guests set nights = id, id = nights where id < 3"), 2);
    EXPECT_EQ(Guests(), (Rows{"1,Zed,1", "12,Bob,2", "3,Cy,13"}));
    // No row has ID 99, so the count is 0 and nothing changes.
    EXPECT_EQ(Run("update guests set name = null, nights = 0 where id = 99"), 0);
    // The alias g qualifies the column in the value; with no WHERE all three rows change and ||
    // appends the text.
    EXPECT_EQ(Run("update guests g set name = g.name || '!'"), 3);
    EXPECT_EQ(Guests(), (Rows{"1,Zed!,1", "12,Bob!,2", "3,Cy!,13"}));
}

TEST_F(SQLDataChange, UpdateSyntaxErrorsNameTheTokenAndItsPosition) {
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
    const TCase Cases[] = {
        {"update (a)", ecSQLUpdateTableNameExpected,
         "Table name expected, but '(' found at line 1, column 8"},
        {"update guests g name = 1", ecSQLUpdateSetExpected,
         "Token 'SET' expected, but 'name' found at line 1, column 17"},
        // A column is qualified by the table's name, not by its alias.
        {"update guests g set g.name = 1", ecSQLUpdateEqualsExpected,
         "Token '=' expected, but '.' found at line 1, column 22"},
        {"update guests set name 1", ecSQLUpdateEqualsExpected,
         "Token '=' expected, but '1' found at line 1, column 24"},
        {"update guests set name = 'a' nights = 1", ecSQLUpdateCommaExpected,
         "Token ',' expected, but 'nights' found at line 1, column 30"},
        {"update guests set name = 'a',", ecSQLUpdateUnexpectedEnd,
         "Unexpected end of SQL command found"},
        {"update guests set name = where id = 1", ecSQLUpdateValueExpected,
         "Value expression expected, but 'where' found at line 1, column 26"},
        {"update guests set name = 'a' where id = 1 x", ecSQLUpdateEndOfCommandExpected,
         "End of SQL command expected, but 'x' found at line 1, column 43"},
        {"update guests set room = 1", ecSQLColumnNotFound,
         "Column 'room' not found in table 'guests'"},
    };
    // Every case has a message, so both code and message prefix are checked each time.
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Case.Text, &Message), Case.Code) << Case.Text << ": " << Message;
        EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Case.Text << " gave " << Message;
    }
}

TEST_F(SQLDataChange, EachRowChangesOnceWhenTheChangeMovesItAheadInTheIndexItIsReadBy) {
    Run("insert into guests (id) values (1), (2), (3)");
    // The rows are read in the order of ID: each change moves its row past those not read
    // yet, where a pass that read on while changing would meet it again.
    EXPECT_EQ(Run("update guests set id = id + 10 where id > 0 order by id"), 3);
    // Each ID grew by exactly 10, so no row was changed twice.
    EXPECT_EQ(Guests(), (Rows{"11,-,-", "12,-,-", "13,-,-"}));
    // Rows 12 and 13 meet id > 11; row 11 stays.
    EXPECT_EQ(Run("delete from guests where id > 11"), 2);
    EXPECT_EQ(Guests(), (Rows{"11,-,-"}));
}

TEST_F(SQLDataChange, AnUpdateThatFailsPartWayLeavesTheTableAsItWas) {
    // Row 12 is already there, so when row 2 becomes 12 the unique index refuses it.
    Run("insert into guests (id, name) values (1, 'a'), (2, 'b'), (12, 'c')");
    // 1 becomes 11, then 2 cannot become 12: the attempt is undone, and the error, which another
    // attempt would only meet again, is reported at once.
    TOSVirtualClockEnvironment Clock;
    {
        TOSEnvironmentScope ClockScope(Clock);
        EXPECT_THROW(Run("update guests set id = id + 10, name = 'x'"), Exception);
    }
    // Row 1 reads 1 again although it had become 11: the whole change was undone, and no name
    // became 'x'.
    EXPECT_EQ(Guests(), (Rows{"1,a,-", "12,c,-", "2,b,-"}));
    // No pause at all means the failed update was not tried again.
    EXPECT_EQ(Clock.FSleepCount, 0u);

    // Inside a transaction there is one pass, and the transaction decides what stays.
    TOSVirtualClockEnvironment InTransaction;
    {
        TOSEnvironmentScope ClockScope(InTransaction);
        Run("start transaction");
        EXPECT_THROW(Run("update guests set id = id + 10"), Exception);
        // Here row 1 stays 11 until the transaction is rolled back, since the statement itself
        // does not undo it.
        EXPECT_EQ(Guests(), (Rows{"11,a,-", "12,c,-", "2,b,-"}));
        Run("rollback");
    }
    EXPECT_EQ(InTransaction.FSleepCount, 0u);
    // After the rollback the table is as it was before the transaction.
    EXPECT_EQ(Guests(), (Rows{"1,a,-", "12,c,-", "2,b,-"}));
}

TEST_F(SQLDataChange, DeleteRemovesTheRowsItsConditionFinds) {
    // Deleting from an empty table counts 0.
    EXPECT_EQ(Run("delete from guests"), 0);
    Run("insert into guests values (1, 'Ann', 1), (2, 'Bob', 2), (3, 'Cy', 3), (4, 'Di', 4)");
    // BETWEEN includes both ends, so rows 2 and 3 go and the count is 2.
    EXPECT_EQ(Run("delete from guests g where g.nights between 2 and 3"), 2);
    EXPECT_EQ(Guests(), (Rows{"1,Ann,1", "4,Di,4"}));
    EXPECT_EQ(Run("delete from guests where name = 'nobody'"), 0);
    // Inside a transaction the transaction decides what stays.
    EXPECT_EQ(Run("start transaction; delete from guests where id = 4"), 1);
    EXPECT_EQ(Guests(), (Rows{"1,Ann,1"}));
    Run("rollback");
    // The rollback brings back row 4.
    EXPECT_EQ(Guests(), (Rows{"1,Ann,1", "4,Di,4"}));
    EXPECT_EQ(Run("delete from guests"), 2);
    EXPECT_EQ(Guests(), Rows{});

    std::string Message;
    // Each malformed DELETE is refused with its own code.
    EXPECT_EQ(RunCode("delete", &Message), ecSQLDeleteUnexpectedEnd) << Message;
    EXPECT_EQ(RunCode("delete from guests where id = 1 x", &Message),
              ecSQLDeleteEndOfCommandExpected)
        << Message;
    EXPECT_EQ(RunCode("delete guests", &Message), ecSQLFromKeywordExpected) << Message;
}

// A range of an index (both ends, one end, an end with IS NOT NULL) finds, changes and removes
// the rows the same WHERE finds in a table without the index: null keys, which every range
// bounded from above lets through, and repeated keys included.
TEST_F(SQLDataChange, ARangeOfAnIndexChangesTheRowsTheSameWhereFindsWithoutTheIndex) {
    // The three tables are the same except that KEYED has an ascending index on K and KEYED_DESC a
    // descending one; PLAIN has no index and is the reference.
    for (const char* Table : {"KEYED", "PLAIN", "KEYED_DESC"})
        Run(std::string("create table ") + Table + " (ID integer, K integer, V integer)");
    Run("create index KEYED_K on KEYED (K)");
    Run("create index KEYED_DESC_K on KEYED_DESC (K desc)");
    // K is Id % 9 except where Id is a multiple of 6, where it is null: Id 7 gets 7, Id 9 gets 0,
    // Id 12 gets null, and Ids 1, 10, 19 and 28 all get 1, so keys repeat.
    for (int Id = 1; Id <= 30; ++Id) {
        // Ids 6, 12, 18, 24 and 30 get a null key, five rows in all.
        const std::string K = Id % 6 == 0 ? "null" : std::to_string(Id % 9);
        for (const char* Table : {"KEYED", "PLAIN", "KEYED_DESC"})
            Run(std::string("insert into ") + Table + " values (" + std::to_string(Id) + ", " + K +
                ", " + std::to_string(Id * 10) + ")");
    }
    // Nulls are shown as "-" so whole tables can be compared row by row.
    auto Contents = [&](const std::string& Table) {
        return SQL->Select("select id, k, v from " + Table + " order by id", "-");
    };
    // The conditions bound K from both ends, from one end, add IS NOT NULL, mix in another column,
    // or give an empty range such as k >= 8 and k <= 0; whatever PLAIN finds is the expected
    // answer.
    const char* const Wheres[] = {
        "k >= 3 and k <= 6",
        "k <= 6 and k > 2",
        "2 <= k and 5 >= k",
        "k < 4",
        "k <= 4 and k < 7",
        "k is not null and k <= 3",
        "k < 5 and k = 4",
        "k >= 3 and k <= null",
        "k <= 7 and k >= 7 and v > 100",
        "k >= 8 and k <= 0",
        "(k >= 1 and v < 200) and k <= 2",
    };
    for (const char* Where : Wheres) {
        const std::string Ids = " where " + std::string(Where);
        // PLAIN's rows, found without an index, are the expectation for both indexed tables.
        const Rows Plain = SQL->Select("select id from PLAIN" + Ids + " order by id");
        for (const char* Table : {"KEYED", "KEYED_DESC"})
            EXPECT_EQ(SQL->Select(std::string("select id from ") + Table + Ids + " order by id"),
                      Plain)
                << Table << Ids;
        // PLAIN is changed first; its count is what the indexed tables must also report.
        const int64_t Changed = Run("update PLAIN set v = v + 1" + Ids);
        EXPECT_EQ(Changed, static_cast<int64_t>(Plain.size())) << Where;
        for (const char* Table : {"KEYED", "KEYED_DESC"}) {
            EXPECT_EQ(Run(std::string("update ") + Table + " set v = v + 1" + Ids), Changed)
                << Table << Ids;
            // V was raised by 1 in each changed row, so a row changed twice or missed in an
            // indexed table shows as a V that differs from PLAIN.
            EXPECT_EQ(Contents(Table), Contents("PLAIN")) << Table << Ids;
        }
    }
    // Inside a transaction, and a change of the key itself.
    Run("start transaction");
    for (const char* Table : {"PLAIN", "KEYED", "KEYED_DESC"})
        Run(std::string("update ") + Table + " set k = k + 3 where k >= 2 and k <= 5");
    Run("commit");
    // The last condition, k <= 8, takes every row that still has a key, since no key is above 8 by
    // then.
    for (const char* Where : {"k > 4 and k <= 7", "k is not null and k < 3", "k <= 8"}) {
        const std::string Ids = " where " + std::string(Where);
        // PLAIN's count is the expectation for the same DELETE on the indexed tables.
        const int64_t Removed = Run("delete from PLAIN" + Ids);
        for (const char* Table : {"KEYED", "KEYED_DESC"}) {
            EXPECT_EQ(Run(std::string("delete from ") + Table + Ids), Removed) << Table << Ids;
            EXPECT_EQ(Contents(Table), Contents("PLAIN")) << Table << Ids;
        }
    }
    // Only the rows without a key are left.
    EXPECT_EQ(SQL->Select("select count(*) from KEYED where k is null"), (Rows{"5"}));
    EXPECT_EQ(SQL->Select("select count(*) from KEYED"), (Rows{"5"}));
}

TEST_F(SQLDataChange, InsertCopiesTheRowsOfAQuery) {
    CreateArchive();
    // An empty GUESTS copies nothing and counts 0.
    EXPECT_EQ(Run("insert into archive select id, name from guests"), 0);
    Run("insert into guests values (1, 'Ann', 1), (2, 'Bob', 2), (3, 'Cy', 3)");
    // IDs 2 and 3 meet id > 1, so two rows are copied.
    EXPECT_EQ(Run("insert into archive select id, name from guests where id > 1"), 2);
    // The list is in reverse order, so NAME goes to LABEL and NIGHTS * 10 to CODE, giving
    // "10,Ann"; the query may stand in parentheses.
    EXPECT_EQ(Run("insert into archive (label, code) (select name, nights * 10 from guests "
                  "where id = 1)"),
              1);
    // A query over the target itself reads the rows that were there before.
    EXPECT_EQ(Run("insert into guests (id, nights) select id + 10, nights from guests"), 3);
    // The count was 3, not 6: rows 11 to 13 were not read again as source rows.
    EXPECT_EQ(Guests(), (Rows{"1,Ann,1", "11,-,1", "12,-,2", "13,-,3", "2,Bob,2", "3,Cy,3"}));

    // ARCHIVE is read through its own component, CODE as field 0 and LABEL as field 1.
    TSKNTable Archive(nullptr);
    Archive.SetDatabaseName("Hotel");
    Archive.SetTableName("ARCHIVE");
    Archive.Open();
    Rows Archived;
    for (Archive.First(); !Archive.Eof(); Archive.Next())
        Archived.push_back(Archive.Fields()[0]->AsString() + "," + Archive.Fields()[1]->AsString());
    Archive.Close();
    std::sort(Archived.begin(), Archived.end());
    // Rows 2 and 3 came from the second statement, "10,Ann" from the third.
    EXPECT_EQ(Archived, (Rows{"10,Ann", "2,Bob", "3,Cy"}));

    std::string Message;
    // One column named, two columns in the query, so the counts 1 and 2 differ.
    EXPECT_EQ(RunCode("insert into archive (code) select id, name from guests", &Message),
              ecSQLInsertValueCountMismatch);
    // Column 28 is where the word select starts in the statement.
    EXPECT_EQ(Message.rfind("Number of field names does not equal the number of field values: "
                            "1 <> 2. Found at line 1, column 28",
                            0),
              0u)
        << Message;
    // The stray x keeps the query's closing parenthesis from being found.
    EXPECT_EQ(RunCode("insert into archive (select id from guests g x)", &Message),
              ecSQLQueryParenthesisMissing);
}

TEST_F(SQLDataChange, AChangeWaitsABoundedTimeForATableAnotherSessionLocks) {
    // The database is reopened in multi-user mode so another session can hold a lock on GUESTS.
    Database.Close();
    Database.SetMultiUser(true);
    Database.Open();
    Run("insert into guests (id) values (1), (2)");
    // The second session opens the same file under its own names.
    auto Other = std::make_unique<TOtherGuests>(Dir.File("hotel.skn"));
    TSKNTable& Holder = Other->Guests;
    // Readers may go on; writers must wait.
    ASSERT_TRUE(Holder.Handle()->LockTable(ltS, 1, 0, false));

    // The statements are made directly, not run through Run, so their Waits can be set before they
    // execute.
    auto Update = Make<TSKNSQLUpdate>("update guests set id = id + 1");
    auto Delete = Make<TSKNSQLDelete>("delete from guests");
    auto Insert = Make<TSKNSQLInsert>("insert into guests (id) select id + 5 from guests");
    // UPDATE and DELETE pause 5 ms after each of their four tries; INSERT's is the table's own
    // wait, as long as four pauses of 2 + Random(2) ms would be.
    struct TCase {
        TSKNSQLCommand* Statement;
        TSKNDataChangeWaits* Waits;
        int32_t Code;
        uint64_t LeastMS;
        uint64_t MostMS;
    };
    // UPDATE and DELETE make four pauses of exactly 5 ms, so 20 is both the least and the most;
    // INSERT's wait is bounded by 8 and 12.
    const TCase Cases[] = {{Update.get(), &Update->Waits, ecSQLDataChangeTableLocked, 20, 20},
                           {Delete.get(), &Delete->Waits, ecSQLDataChangeTableLocked, 20, 20},
                           {Insert.get(), &Insert->Waits, ecSQLInsertTableLocked, 8, 12}};
    for (const TCase& Case : Cases) {
        // INSERT's Waits are set too, although its time is bounded differently.
        Case.Waits->LockTries = 4;
        Case.Waits->LockDelayMS = 5;
        // A new clock for each case, so FSleptMilliseconds counts only this statement's waits.
        TOSVirtualClockEnvironment Clock;
        TOSEnvironmentScope ClockScope(Clock);
        bool ReadOnly = false;
        std::string Message;
        EXPECT_EQ(CodeOf(
                      [&] {
                          Case.Statement->ExecSQL(&SQL->Query, true, false, ReadOnly, nullptr,
                                                  nullptr);
                      },
                      &Message),
                  Case.Code)
            << Message;
        // Each refusal is reported with a message that begins "Table is locked".
        EXPECT_EQ(Message.rfind("Table is locked", 0), 0u) << Message;
        EXPECT_GE(Clock.FSleptMilliseconds, Case.LeastMS);
        EXPECT_LE(Clock.FSleptMilliseconds, Case.MostMS);
    }
    // The lock is released and the other session closed before the table is read again.
    Holder.Handle()->UnlockTable(ltS, true);
    Other.reset();
    // Neither ID changed and no copied row was added: all three statements failed.
    EXPECT_EQ(Guests(), (Rows{"1,-,-", "2,-,-"}));
}

TEST_F(SQLDataChange, AChangeWhoseQueryGivesACopyOfTheRowsIsRefused) {
    Run("insert into guests values (1, 'Ann', 1), (2, 'Bob', 2)");
    struct TCase {
        const char* Text;
        int32_t Code;
    };
    // A derived table or a GROUP BY gives a copy of the rows instead of the stored table, so there
    // is nothing to delete or change.
    const TCase Cases[] = {
        {"delete from (select * from guests) g", ecSQLDeleteNotStoredTable},
        {"delete from (select * from guests where id = 1) g", ecSQLDeleteNotStoredTable},
        {"delete from guests where id > 0 group by id, name, nights", ecSQLDeleteNotStoredTable},
        {"update guests set name = 'x' where id > 0 group by id, name, nights",
         ecSQLUpdateNotStoredTable},
    };
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Case.Text, &Message), Case.Code) << Case.Text << ": " << Message;
        // Each refused statement leaves the affected count at 0.
        EXPECT_EQ(SQL->Processor.RowsAffected(), 0);
    }
    // The two rows are unchanged after all the refusals.
    EXPECT_EQ(Guests(), (Rows{"1,Ann,1", "2,Bob,2"}));
}

TEST_F(SQLDataChange, UpdateSetsAListOfColumnsFromTheRowOfASubquery) {
    CreateArchive();
    // ARCHIVE has codes 2 and 3 matching guests, and 30 matching none.
    Run("insert into archive values (2, 'Bee'), (3, 'Sea'), (30, 'Other')");
    Run("insert into guests values (1, 'Ann', 1), (2, 'Bob', 2), (3, 'Cy', 3)");
    // Each row reads the subquery's row for its own ID; a row without one gets nulls.
    EXPECT_EQ(Run("update guests set (name, guests.nights) = "
                  "((select label, code * 10 from archive where archive.code = guests.id))"),
              3);
    // Row 1 has no archive row with code 1, so both columns became null; rows 2 and 3 got their
    // label and code * 10.
    EXPECT_EQ(Guests(), (Rows{"1,-,-", "2,Bee,20", "3,Sea,30"}));
    // MAX(code) is 30, so row 1's NIGHTS becomes 30.
    EXPECT_EQ(Run("update guests set (nights) = (select max(code) from archive) where id = 1"), 1);
    // "1,-,30" is first because it sorts before "2" and "3".
    EXPECT_EQ(Guests().front(), "1,-,30");

    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
    // The cases cover the column list, the missing =, a value that is not parenthesised, an
    // unclosed query, and text after the row value.
    const TCase Cases[] = {
        {"update guests set (name nights) = (select 1, 2 from archive)",
         ecSQLUpdateRowColumnsParenthesisExpected,
         "Token ')' expected, but 'nights' found at line 1, column 25"},
        {"update guests set (name) (select label from archive)", ecSQLUpdateRowEqualsExpected,
         "Token '=' expected, but '(' found at line 1, column 26"},
        {"update guests set (name) = 'x'", ecSQLUpdateValueExpected,
         "Value expression expected, but 'x' found at line 1, column 28"},
        {"update guests set (name) = (select label from archive a b)", ecSQLQueryParenthesisMissing,
         "Missing symbol ')' at line 1, column 57"},
        {"update guests set (name) = (select label from archive) nights = 1",
         ecSQLUpdateWhereExpected,
         "Token 'WHERE' expected, but 'nights' found at line 1, column 56"},
    };
    // Code and message prefix are checked for each case.
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Case.Text, &Message), Case.Code) << Case.Text << ": " << Message;
        EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Case.Text << " gave " << Message;
    }
}

TEST_F(SQLDataChange, StatementsOnATableOfAnotherFile) {
    const std::string Other = Dir.File("archive.skn");
    {
        // The component lives only in this block, so it is gone before statements use the new
        // file.
        TSKNDatabase Archive(nullptr);
        Archive.SetDatabaseName("Archive");
        Archive.SetDatabaseFileName(Other);
        Archive.CreateDatabase();
    }
    // A quoted file name followed by a dot names table Old inside that file.
    const std::string Old = "'" + Other + "'.Old";
    Run("create table " + Old + " (a integer, b varchar(10))");
    EXPECT_EQ(Run("insert into " + Old + " values (1, 'x'), (2, 'y'), (3, 'z')"), 3);
    // Rows 2 and 3 meet a >= 2, and the alias o is accepted after the file table's name.
    EXPECT_EQ(Run("update " + Old + " o set b = 'w' where a >= 2"), 2);
    // Rows 2 and 3 now have b = 'w' and are removed.
    EXPECT_EQ(Run("delete from " + Old + " where b = 'w'"), 2);
    // Only (1, 'x') is left in Old, and it is copied into GUESTS as "1,x,-".
    EXPECT_EQ(Run("insert into guests (id, name) select a, b from " + Old), 1);
    EXPECT_EQ(Guests(), Rows{"1,x,-"});
}

// A var bytes value keeps every byte up to its column's full size, written by INSERT or through
// the table component, in a file table and a memory table; so does a fixed bytes value.
TEST_F(SQLDataChange, BytesValuesKeepEveryByteUpToTheColumnsFullSize) {
    using Bytes = std::vector<uint8_t>;
    // Full fills the four-byte columns; Short is one byte short of them.
    const Bytes Full{0xDE, 0xAD, 0xBE, 0xEF};
    const Bytes Short{0xDE, 0xAD, 0xBE};
    // The same checks run once in the file database and once in MEMORY; in SQL the memory table is
    // named with a memory prefix, while the component opens it as Codes under database MEMORY.
    for (const std::string Owner : {"Hotel", "MEMORY"}) {
        SCOPED_TRACE(Owner);
        const std::string Table = Owner == "MEMORY" ? "memory Codes" : "Codes";
        // W is wider than V, so a value copied from V into W must arrive unchanged.
        Run("create table " + Table + " (id integer, v varbytes(4), b bytes(4), w varbytes(8))");
        Run("insert into " + Table +
            " values (1, MimeToBin('3q2+7w=='), MimeToBin('3q2+7w=='), "
            "MimeToBin('3q2+7w=='))");
        // Row 2 writes a shorter value and leaves W null.
        Run("insert into " + Table + " values (2, MimeToBin('3q2+'), MimeToBin('3q2+'), null)");
        // Rows 1 and 2 are copied as 11 and 12, with W taken from V.
        Run("insert into " + Table + " (id, v, b, w) select id + 10, v, b, v from " + Table);
        {
            TSKNTable Codes(nullptr);
            Codes.SetDatabaseName(Owner);
            Codes.SetTableName("Codes");
            Codes.Open();
            // Rows 21 to 24 are written through the component, into V and B only; W is left unset
            // for them.
            for (const auto& [ID, Value] : std::vector<std::pair<int, Bytes>>{
                     {21, Full}, {22, Short}, {23, {0x00, 0xFF, 0x00, 0xFF}}, {24, {}}}) {
                Codes.Append();
                Codes.FieldByName("ID")->SetAsInteger(ID);
                Codes.FieldByName("V")->SetAsBytes(Value);
                Codes.FieldByName("B")->SetAsBytes(Value);
                Codes.Post();
            }
        }
        TDataSet* Result = nullptr;
        // Row runs the SELECT and keeps its result for the helpers below; it gives false when no
        // row is found, so the ASSERTs stop before a missing row is read.
        const auto Row = [&](int ID) {
            SQL->Exec("select v, b, w from " + Table + " where id = " + std::to_string(ID));
            Result = SQL->Result();
            return Result && !Result->Eof();
        };
        const auto V = [&] { return Result->FieldByName("v")->AsBytes(); };
        const auto B = [&] { return Result->FieldByName("b")->AsBytes(); };
        const auto W = [&] { return Result->FieldByName("w")->AsBytes(); };
        // Rows 1, 11 and 21 must hold Full in V and B; W is checked only where it was written, not
        // for row 21.
        for (int ID : {1, 11, 21}) {
            SCOPED_TRACE(ID);
            ASSERT_TRUE(Row(ID));
            EXPECT_EQ(V(), Full);
            EXPECT_EQ(B(), Full);
            if (ID != 21) {
                EXPECT_EQ(W(), Full);
            }
        }
        // The shorter value stays short in V, and B is filled out with a zero byte to its fixed
        // size of 4.
        for (int ID : {2, 12, 22}) {
            SCOPED_TRACE(ID);
            ASSERT_TRUE(Row(ID));
            EXPECT_EQ(V(), Short);
            EXPECT_EQ(B(), (Bytes{0xDE, 0xAD, 0xBE, 0x00})) << "a fixed value fills its size";
        }
        // A value with zero bytes among the others reads back byte for byte.
        ASSERT_TRUE(Row(23));
        EXPECT_EQ(V(), (Bytes{0x00, 0xFF, 0x00, 0xFF}));
        // An empty value reads back empty.
        ASSERT_TRUE(Row(24));
        EXPECT_EQ(V(), Bytes{});
        // The table is dropped so the next pass can create it again under the same name.
        Run("drop table " + Table);
    }
}

// Outside a transaction UPDATE tries its whole change again only after a lock conflict with
// another session. An error of its own (a key taken, a value of the wrong type, a column that
// may not be empty left empty) would only come again: it is reported at once.
TEST_F(SQLDataChange, OnlyALockConflictIsTriedAgain) {
    Run("create table strict (code integer not null, label varchar(10))");
    Run("insert into strict values (1, 'a')");
    Run("insert into guests values (1, 'Ann', 1), (2, 'Bob', 2), (12, 'Cy', 3)");
    // Before is compared at the end to show no case left a change.
    const Rows Before = Guests();
    const struct {
        const char* Name;
        const char* Text;
    } Cases[] = {{"a key taken", "update guests set id = id + 10"},
                 {"a value of the wrong type", "update guests set nights = 'many'"},
                 {"an empty value where none may be", "update strict set code = null"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The statement is made directly so it runs with the attempts and pauses it has by
        // default.
        auto Update = Make<TSKNSQLUpdate>(Case.Text);
        // The virtual clock counts any pause between attempts; none is expected.
        TOSVirtualClockEnvironment Clock;
        TOSEnvironmentScope ClockScope(Clock);
        bool ReadOnly = false;
        EXPECT_THROW(Update->ExecSQL(&SQL->Query, true, false, ReadOnly, nullptr, nullptr),
                     Exception);
        EXPECT_EQ(Clock.FSleepCount, 0u);
    }
    // The first case had changed row 1 to 11 before meeting ID 12; that change was undone.
    EXPECT_EQ(Guests(), Before);
    // strict still holds code 1.
    EXPECT_EQ(SQL->Select("select code from strict"), (Rows{"1"}));

    // A record another session edits is a lock conflict: each attempt waits for the record
    // lock, and the attempts and the pauses between them are the statement's to set.
    Database.Close();
    Database.SetMultiUser(true);
    Database.Open();
    TOtherGuests Other(Dir.File("hotel.skn"));
    // The loop moves to the row with ID 2, which Before shows is there.
    for (Other.Guests.First(); Other.Guests.FieldByName("ID")->AsInteger() != 2;)
        Other.Guests.Next();
    // Editing the row keeps it locked for as long as the other session stays in edit.
    Other.Guests.Edit();
    auto Update = Make<TSKNSQLUpdate>("update guests set nights = 5");
    // Three attempts, with a 7 ms pause between them.
    Update->Waits.UpdateAttempts = 3;
    Update->Waits.UpdateAttemptPauseMS = 7;
    // Only sleeps of exactly 7 ms are counted, so other waits inside each attempt do not add to
    // the count.
    struct TAttemptPauses : TOSVirtualClockEnvironment {
        void Sleep(uint32_t Milliseconds) override {
            TOSVirtualClockEnvironment::Sleep(Milliseconds);
            Counted += Milliseconds == 7;
        }
        int Counted = 0;
    } Clock;
    {
        TOSEnvironmentScope ClockScope(Clock);
        bool ReadOnly = false;
        EXPECT_EQ(EngineErrorOf([&] {
                      Update->ExecSQL(&SQL->Query, true, false, ReadOnly, nullptr, nullptr);
                  }),
                  cecRecordLocked);
    }
    // Three attempts leave two pauses between them, the last attempt being followed by none.
    EXPECT_EQ(Clock.Counted, 2) << "a pause after each attempt but the last";
    // Cancel ends the edit and releases the record.
    Other.Guests.Cancel();
    // NIGHTS is 5 in no row: the locked update changed nothing.
    EXPECT_EQ(Guests(), Before);
}

// Another process changes a row in its transaction and commits while this process's statement,
// which read the row before, waits to change it. The statement reads the row again once it can
// lock it and asks its WHERE again: it changes the row as it now stands when it still meets the
// WHERE, and passes it over when it no longer does or is gone. No "record was modified".
TEST_F(SQLDataChange, AStatementMeetingARowChangedSinceItReadItReadsItAgain) {
    Run("insert into guests values (1, 'Ann', 1), (2, 'Bob', 2), (3, 'Cy', 3)");
    // The file's bytes with the three rows are kept so each case can restore exactly the same
    // start.
    const std::string Template = ReadWholeFile(Dir.File("hotel.skn"));
    Database.Close();
    // Multi-user mode is set while the database is closed and takes effect when each case opens
    // it.
    Database.SetMultiUser(true);
    struct TCase {
        const char* Name;
        const char* OtherChange;  // committed while the statement waits for row 1
        const char* Statement;
        bool InTransaction;
        int64_t RowsAffected;
        Rows After;
    };
    // Worked through: the first case's other change makes row 1's NIGHTS 11, and the statement,
    // reading it again, adds 1 to that to make 12; in the second, NIGHTS 50 no longer meets nights
    // < 10, so only two rows change.
    const TCase Cases[] = {
        {"an update of the changed row",
         "update guests set nights = nights + 10 where id = 1",
         "update guests set nights = nights + 1 where id = 1",
         true,
         1,
         {"1,Ann,12", "2,Bob,2", "3,Cy,3"}},
        {"an update whose WHERE the change ended",
         "update guests set nights = 50 where id = 1",
         "update guests set name = 'x' where nights < 10",
         true,
         2,
         {"1,Ann,50", "2,x,2", "3,x,3"}},
        {"an update of a row deleted meanwhile",
         "delete from guests where id = 1",
         "update guests set nights = 0",
         true,
         2,
         {"2,Bob,0", "3,Cy,0"}},
        {"a delete of the changed row",
         "update guests set name = 'Zed' where id = 1",
         "delete from guests where nights < 10",
         true,
         3,
         {}},
        {"a delete whose WHERE the change ended",
         "update guests set nights = 50 where id = 1",
         "delete from guests where nights < 10",
         true,
         2,
         {"1,Ann,50"}},
        {"an update outside a transaction",
         "update guests set nights = nights + 10 where id = 1",
         "update guests set nights = nights + 1",
         false,
         3,
         {"1,Ann,12", "2,Bob,3", "3,Cy,4"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The file is reset before the other process opens it, so every case starts with rows 1, 2
        // and 3.
        WriteWholeFile(Dir.File("hotel.skn"), Template);
        // The other process holds its change, uncommitted, until this one waits.
        TChildProcess Other([&](TChildProcess& Parent) {
            TSKNDatabase OtherDatabase(nullptr);
            OtherDatabase.SetDatabaseName("Other");
            OtherDatabase.SetDatabaseFileName(Dir.File("hotel.skn"));
            OtherDatabase.SetMultiUser(true);
            OtherDatabase.Open();
            {
                TSQLRunner Runner("Other");
                Runner.Exec("start transaction");
                Runner.Exec(Case.OtherChange);
                Parent.Send('u');
                if (Parent.Receive() != 'c') return 1;
                Runner.Exec("commit");
                Parent.Send('d');
            }
            OtherDatabase.Close();
            return 0;
        });
        // This process opens the database only once the child's uncommitted change is in place, so
        // the statement meets it.
        ASSERT_EQ(Other.Receive(), 'u');
        Database.Open();
        // A new runner is made for the reopened database.
        SQL = std::make_unique<TSQLRunner>("Hotel");
        if (Case.InTransaction) Run("start transaction");
        // The statement's first pause lets the other process commit.
        struct TCommitAtFirstPause : TOSVirtualClockEnvironment {
            explicit TCommitAtFirstPause(TChildProcess& Committer) : FCommitter(Committer) {}
            void Sleep(uint32_t Milliseconds) override {
                TOSVirtualClockEnvironment::Sleep(Milliseconds);
                if (Committed) return;
                Committed = true;
                FCommitter.Send('c');
                // Done is true only if the child confirmed its commit, which shows the statement
                // did pause for it.
                Done = FCommitter.Receive() == 'd';
            }
            TChildProcess& FCommitter;
            bool Committed = false;
            bool Done = false;
        } Clock(Other);
        // -1 stays if Run raises, so a failure shows as an impossible count.
        int64_t RowsAffected = -1;
        {
            TOSEnvironmentScope ClockScope(Clock);
            // No engine error is expected at all; any other exception leaves the lambda and fails
            // the test.
            EXPECT_EQ(EngineErrorOf([&] { RowsAffected = Run(Case.Statement); }), 0);
        }
        EXPECT_TRUE(Clock.Done) << "the statement never waited for the other's change";
        // The statement's own transaction is committed before the rows are read.
        if (Case.InTransaction) Run("commit");
        EXPECT_EQ(RowsAffected, Case.RowsAffected);
        EXPECT_EQ(Guests(), Case.After);
        // The child must exit with 0, which it does only after getting 'c' and committing.
        EXPECT_EQ(Other.Wait(), 0);
        // The runner is released before the database is closed, so the next case makes both again.
        SQL.reset();
        Database.Close();
        // The loop stops at the first failing case, since later cases would start from the state
        // it left.
        ASSERT_FALSE(HasFailure());
    }
    // The database is opened and SQL set again, as they were when the test began.
    Database.Open();
    SQL = std::make_unique<TSQLRunner>("Hotel");
}
