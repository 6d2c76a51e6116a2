// INSERT, UPDATE and DELETE over a table GUESTS (ID unique, NAME, NIGHTS) of a database file,
// run through the statement processor: the rows they write and count, their syntax errors, the
// column each value goes to, and what an error leaves in the table.

#include "engine/sql/sql_data_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/db/definitions.h"
#include "temp_dir.h"

namespace {

using Rows = std::vector<std::string>;

class SQLDataChange : public ::testing::Test {
protected:
    void SetUp() override {
        Database.SetDatabaseName("Hotel");
        Database.SetDatabaseFileName(Dir.File("hotel.skn"));
        Database.CreateDatabase();
        Database.Open();
        TSKNTable Guests(nullptr);
        Guests.SetDatabaseName("Hotel");
        Guests.SetTableName("GUESTS");
        Guests.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
        Guests.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        Guests.FieldDefs().Add("NIGHTS", TFieldType::ftInteger);
        Guests.IndexDefs().Add("BYID", "ID", {TIndexOption::ixUnique});
        Guests.CreateTable();
        Query.SetDatabaseName("Hotel");
    }
    void TearDown() override {
        Processor.reset();
        Database.Close();
    }

    // Runs Text and answers the rows it affected.
    int64_t Run(const std::string& Text) {
        Processor->PrepareStatement(Text);
        Processor->ExecuteQuery();
        return Processor->RowsAffected();
    }
    int32_t RunCode(const std::string& Text, std::string* Message = nullptr) {
        Processor->PrepareStatement(Text);
        return CodeOf([&] { Processor->ExecuteQuery(); }, Message);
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
            for (int i = 0; i < Table.FieldCount(); ++i) {
                TField* Field = Table.Fields()[i];
                Row += (i ? "," : "") + (Field->IsNull() ? std::string("-") : Field->AsString());
            }
            Result.push_back(Row);
        }
        Table.Close();
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    TSKNComponentsScope Components;
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
    TSKNDatabase Database{nullptr};
    // The query component the statements run for.
    TSKNTable Query{nullptr};
    std::unique_ptr<TSKNSQLProcessor> Processor = std::make_unique<TSKNSQLProcessor>(&Query);
};

}  // namespace

TEST_F(SQLDataChange, InsertWritesEveryRowIntoTheColumnsItNames) {
    EXPECT_EQ(Run("insert into guests (id, name) values (1, 'Ann'), (2, 'Bob')"), 2);
    EXPECT_EQ(Run("INSERT INTO Guests (NIGHTS, name, Id) VALUES (4, 'Cy', 3)"), 1);
    EXPECT_EQ(Run("insert into guests values (4, 'Dee', 2 + 5), (null, 'x')"), 2);
    EXPECT_EQ(Guests(), (Rows{"-,x,-", "1,Ann,-", "2,Bob,-", "3,Cy,4", "4,Dee,7"}));

    Processor->SQLParams().AddCreated()->Name = "id";
    Processor->SQLParams().Value(0)->SetAsInteger(9);
    EXPECT_EQ(Run("insert into guests (id, name) values (:id, 'Par')"), 1);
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
        EXPECT_EQ(RunCode(Case.Text, &Message), ecSQLInsertValueCountMismatch) << Case.Text;
        EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Message;
    }
    // A row checked while the statement runs comes after the rows posted before it.
    EXPECT_EQ(Guests(), Rows{"1,Ann,2"});
    // A shorter row fills the leading columns.
    EXPECT_EQ(Run("insert into guests values (5)"), 1);
    EXPECT_EQ(Guests(), (Rows{"1,Ann,2", "5,-,-"}));
}

TEST_F(SQLDataChange, InsertSyntaxErrorsNameTheTokenAndItsPosition) {
    struct TCase {
        const char* Text;
        int32_t Code;
        const char* Message;
    };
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
        {"insert into guests (id, nights, room) values (1, 2, 3)", ecSQLInsertColumnNotFound,
         "Column 'room' not found in table 'guests'"},
    };
    for (const TCase& Case : Cases) {
        std::string Message;
        EXPECT_EQ(RunCode(Case.Text, &Message), Case.Code) << Case.Text << ": " << Message;
        if (Case.Message) {
            EXPECT_EQ(Message.rfind(Case.Message, 0), 0u) << Case.Text << " gave " << Message;
        }
    }
    EXPECT_EQ(Guests(), Rows{});
}

TEST_F(SQLDataChange, AFailingRowIsCancelledAndTheRowsBeforeItStay) {
    EXPECT_THROW(Run("insert into guests (id) values (1), (2), (1), (3)"), Exception);
    EXPECT_EQ(Guests(), (Rows{"1,-,-", "2,-,-"}));
    // The table component is not left inserting: the next statement works.
    EXPECT_EQ(Run("insert into guests (id) values (3)"), 1);
    EXPECT_EQ(Guests().size(), 3u);
}

TEST_F(SQLDataChange, AValueOrAFieldIsWrittenByTheFieldsType) {
    TSKNTable Table(nullptr);
    Table.SetDatabaseName("Hotel");
    Table.SetTableName("GUESTS");
    Table.Open();
    Table.Append();
    TSKNVariant Number(bftDouble);
    Number.SetAsDouble(12.0);
    AssignVariantToField(&Number, Table.FieldByName("ID"));
    TSKNVariant Text(bftVarchar);
    Text.SetAsAnsiString("Eve");
    AssignVariantToField(&Text, Table.FieldByName("NAME"));
    TSKNVariant Null(bftSignedInt32);
    AssignVariantToField(&Null, Table.FieldByName("NIGHTS"));
    EXPECT_EQ(CodeOf([&] { AssignVariantToField(nullptr, Table.FieldByName("NIGHTS")); }),
              ecSQLAssignNilValue);
    Table.Post();
    Table.Close();
    EXPECT_EQ(Guests(), Rows{"12,Eve,-"});
}
