// Columns named with letters beyond ASCII that the database's code page holds: a statement names
// them in UTF-8 while the engine keeps them in the code page, and every statement finds them by
// the name as written, in a file table and in a memory table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_scope.h"
#include "platform/db/fields.h"
#include "sql_test_support.h"

namespace {

class SQLNationalColumnNames : public TSQLFileTest {
protected:
    // The field names of the last statement's result, space-separated.
    std::string ResultNames() {
        TDataSet* Data = SQL->Result();
        std::string Names;
        for (int i = 0; Data && i < Data->FieldCount(); ++i)
            Names += (i ? " " : "") + Data->Fields()[i]->FieldName();
        return Names;
    }
};

// Selected by name, through *, in a condition, an order, under an alias and across a join, a
// column named in the code page's letters reads back its values and shows its name as written.
TEST_F(SQLNationalColumnNames, AreFoundByTheNameAsWritten) {
    struct TCase {
        const char* CodePage;
        std::string Name;   // UTF-8
        std::string Alias;  // UTF-8
    };
    const std::vector<TCase> Cases = {
        {"windows-1252",
         "Gr\xc3\xb6\xc3\x9f"
         "e",
         "M\xc3\xa4\xc3\x9f"},
        {"windows-1253", "\xce\x91\xce\xb2", "\xce\x93\xcf\x89"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.CodePage);
        const TCodePageScope CodePage(Case.CodePage);
        for (const char* Kind : {"", "memory "}) {
            SCOPED_TRACE(*Kind ? "memory" : "file");
            const std::string T = std::string(Kind) + "t";
            const std::string N = Case.Name;
            Run("create table " + T + " (id integer, " + N + " integer)");
            Run("insert into " + T + " values (1, 20)");
            Run("insert into " + T + " values (2, 10)");
            Run("insert into " + T + " values (3, 30)");
            struct TQuery {
                std::string Text;
                std::string Names;
                Rows Values;
            };
            const std::vector<TQuery> Queries = {
                {"select " + N + " from " + T + " order by id", N, {"20", "10", "30"}},
                {"select * from " + T + " order by id", "id " + N, {"1,20", "2,10", "3,30"}},
                {"select id from " + T + " where " + N + " = 10", "id", {"2"}},
                {"select id from " + T + " order by " + N, "id", {"2", "1", "3"}},
                {"select " + N + " as " + Case.Alias + " from " + T + " where id = 3",
                 Case.Alias,
                 {"30"}},
                {"select id " + Case.Alias + " from " + T + " order by " + Case.Alias + " desc",
                 Case.Alias,
                 {"3", "2", "1"}},
                {"select a.id, b." + N + " from " + T + " a join " + T +
                     " b on a.id = b.id where b." + N + " > 15 order by a.id",
                 "id " + N,
                 {"1,20", "3,30"}},
                {"select a.id from " + T + " a join " + T + " b on a." + N +
                     " = b.id * 20 order by a.id",
                 "id",
                 {"1"}},
            };
            for (const TQuery& Query : Queries) {
                SCOPED_TRACE(Query.Text);
                std::string Message;
                if (RunCode(Query.Text, &Message) != 0) {
                    ADD_FAILURE() << Message;
                    continue;
                }
                EXPECT_EQ(ResultNames(), Query.Names);
                EXPECT_EQ(SQL->Select(Query.Text, "null"), Query.Values);
            }
            Run("update " + T + " set " + N + " = " + N + " + 1 where " + N + " < 25");
            EXPECT_EQ(SQL->Select("select " + N + " from " + T + " order by id"),
                      (Rows{"21", "11", "30"}));
            Run("drop table " + T);
        }
    }
}

}  // namespace
