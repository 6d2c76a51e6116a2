// Indexes over a text column stored in 19 to 24 bytes, around the 20 bytes an index holds of a
// value in its pages: the column first, second or third in a key of one, two or three columns,
// the index made before the rows or over them, with and without case, over values that fill
// the column and values that do not. Every seek through the index on the whole key and on its
// leading columns, every live result ordered by the key (by the index itself or by a temporary
// one, with and without a WHERE an index serves), and all of it again in the compacted file
// and in a repaired one, must give what a plain sort of the rows in memory gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sql_test_support.h"

namespace {

// A text column type: its name in SQL and its size in characters; it is stored in one byte a
// character (two for a wide one) and one character more.
struct TTextColumn {
    const char* Type;
    int Characters;
    bool Wide;
};

int StoredBytes(const TTextColumn& Column) {
    return (Column.Characters + 1) * (Column.Wide ? 2 : 1);
}

void PrintTo(const TTextColumn& Column, std::ostream* Out) {
    *Out << Column.Type << "(" << Column.Characters << "), " << StoredBytes(Column) << " bytes";
}

using TText = std::optional<std::string>;

// A row of a table: ID, the text A and the numbers N and M.
struct TRow {
    int ID = 0;
    TText A;
    int N = 0;
    int M = 0;
};

// The columns of a key, in key order.
using TLayout = std::vector<char>;

const TLayout Layouts[] = {{'A'},           {'A', 'N'},      {'N', 'A'},
                           {'A', 'N', 'M'}, {'N', 'A', 'M'}, {'N', 'M', 'A'}};

// Texts as the column orders them: by their letters without case first, the first letter
// that differs only in case settling the rest (lower case first); a null before every text.
int CompareTexts(const TText& Left, const TText& Right) {
    if (!Left || !Right) return static_cast<int>(Left.has_value()) - Right.has_value();
    auto Lower = [](std::string Text) {
        for (char& Letter : Text) Letter = static_cast<char>(std::tolower(Letter));
        return Text;
    };
    const int Folded = Lower(*Left).compare(Lower(*Right));
    if (Folded != 0) return Folded;
    for (size_t i = 0; i < Left->size(); ++i)
        if ((*Left)[i] != (*Right)[i]) return std::islower((*Left)[i]) ? -1 : 1;
    return 0;
}

int CompareColumn(const TRow& Left, const TRow& Right, char Column) {
    if (Column == 'A') return CompareTexts(Left.A, Right.A);
    const int L = Column == 'N' ? Left.N : Left.M;
    const int R = Column == 'N' ? Right.N : Right.M;
    return (L > R) - (L < R);
}

std::string Shown(const TRow& Row, char Column) {
    if (Column == 'A') return Row.A ? *Row.A : "null";
    return std::to_string(Column == 'N' ? Row.N : Row.M);
}

// The row's values of the given columns as a result shows them.
std::string Shown(const TRow& Row, const TLayout& Columns) {
    std::string Text;
    for (const char Column : Columns) Text += (Text.empty() ? "" : ",") + Shown(Row, Column);
    return Text;
}

std::string Joined(const TLayout& Columns, const char* Between, const char* After = "") {
    std::string Text;
    for (size_t i = 0; i < Columns.size(); ++i)
        Text += (i ? Between : "") + std::string(1, Columns[i]) + After;
    return Text;
}

// The rows of a table: every text beside every pair of numbers, and a few keys twice. The texts:
// ones of the column's full size sharing every character but the last, one a character
// shorter, short ones differing in case, and a null. The rows go in an order of their own, so
// that in every key the records' order differs from the keys' order.
std::vector<TRow> RowsFor(const TTextColumn& Column) {
    const std::string Prefix = std::string("qrstuvwxyzabcdefghijklmn")
                                   .substr(0, static_cast<size_t>(Column.Characters - 1));
    const TText Texts[] = {std::nullopt, "x",          "X",          "y",
                           Prefix,       Prefix + "a", Prefix + "B", Prefix + "b"};
    std::vector<TRow> Made;
    auto Add = [&](int Combination) {
        Made.push_back({static_cast<int>(Made.size()) + 1, Texts[Combination % 8],
                        30 + 23 * ((Combination / 8) % 3), Combination / 24});
    };
    for (int i = 0; i < 48; ++i) Add(i * 29 % 48);
    for (const int Combination : {7, 6, 15, 47}) Add(Combination);
    return Made;
}

class CutTextKeys : public TSQLFileTest, public ::testing::WithParamInterface<TTextColumn> {
protected:
    // One table of the column's rows with one index: the layout's columns, the text without
    // case or with it, made before the rows are inserted or after.
    struct TTable {
        std::string Name;
        TLayout Layout;
        bool CaseInsensitive = false;
        bool IndexFirst = false;
    };

    void MakeTable(const TTable& Table) {
        Run("create table " + Table.Name + " (ID integer, A " + GetParam().Type + "(" +
            std::to_string(GetParam().Characters) + "), N integer, M integer)");
        std::string Columns;
        for (const char Column : Table.Layout)
            Columns += (Columns.empty() ? "" : ", ") + std::string(1, Column) +
                       (Column == 'A' && Table.CaseInsensitive ? " nocase" : "");
        const std::string Index =
            "create index " + Table.Name + "_KEY on " + Table.Name + " (" + Columns + ")";
        if (Table.IndexFirst) Run(Index);
        std::string Values;
        for (const TRow& Row : TableRows)
            Values += std::string(Values.empty() ? "" : ", ") + "(" + std::to_string(Row.ID) +
                      ", " + (Row.A ? "'" + *Row.A + "'" : "null") + ", " + std::to_string(Row.N) +
                      ", " + std::to_string(Row.M) + ")";
        Run("insert into " + Table.Name + " values " + Values);
        if (!Table.IndexFirst) Run(Index);
    }

    // Binds the row's values of the columns to p1, p2, ... in turn.
    static void Bind(TSKNQuery& Query, const TRow& Row, const TLayout& Columns) {
        for (size_t i = 0; i < Columns.size(); ++i) {
            TParam* Param = Query.ParamByName("p" + std::to_string(i + 1));
            if (Columns[i] == 'A')
                Param->SetAsString(*Row.A);
            else
                Param->SetAsInteger(Columns[i] == 'N' ? Row.N : Row.M);
        }
    }

    // What the query shows for each key row's values of Columns against the rows whose values
    // of those columns equal them (by the IDs, in any order).
    void CheckSeeks(const std::string& Text, const TLayout& Columns, const std::vector<TRow>& Keys,
                    const std::string& Step) {
        auto Query = PreparedQuery("Hotel", Text);
        std::set<std::string> Done;
        for (const TRow& Key : Keys) {
            const bool ByText = std::find(Columns.begin(), Columns.end(), 'A') != Columns.end();
            if ((ByText && !Key.A) || !Done.insert(Shown(Key, Columns)).second) continue;
            Rows Expected;
            for (const TRow& Row : TableRows)
                if (std::all_of(Columns.begin(), Columns.end(),
                                [&](char Column) { return CompareColumn(Row, Key, Column) == 0; }))
                    Expected.push_back(std::to_string(Row.ID));
            Rows Got;
            try {
                Bind(*Query, Key, Columns);
                Query->Open();
                Got = ShownRows(*Query);
            } catch (const std::exception& Error) {
                Got.push_back(std::string("error ") + Error.what());
            }
            Query->Close();
            std::sort(Expected.begin(), Expected.end());
            std::sort(Got.begin(), Got.end());
            EXPECT_EQ(Got, Expected) << Step << ": " << Text << " with " << Shown(Key, Columns);
        }
    }

    // What a live result of Text shows (Bound binding its parameters), or the error it gave.
    Rows Live(const std::string& Text, const TRow* Bound = nullptr,
              const TLayout& BoundColumns = {}) {
        Rows Got;
        try {
            auto Query = PreparedQuery("Hotel", Text, true);
            if (Bound) Bind(*Query, *Bound, BoundColumns);
            Query->Open();
            EXPECT_TRUE(Query->CanModify()) << Text;
            Got = ShownRows(*Query, "null");
            Query->Close();
        } catch (const std::exception& Error) {
            Got.push_back(std::string("error ") + Error.what());
        }
        return Got;
    }

    void CheckTable(const TTable& Table, const std::string& Step) {
        const TLayout& Layout = Table.Layout;
        std::vector<TRow> Sorted = TableRows;
        std::stable_sort(Sorted.begin(), Sorted.end(), [&](const TRow& L, const TRow& R) {
            for (const char Column : Layout)
                if (const int Order = CompareColumn(L, R, Column)) return Order < 0;
            return false;
        });

        // Seeks on the whole key and on each run of its leading columns, over every key the
        // rows hold and keys of none.
        std::vector<TRow> Keys = TableRows;
        const auto Characters = static_cast<size_t>(GetParam().Characters);
        for (const TRow& Row : TableRows) {
            TRow Absent = Row;
            Absent.A = Row.A ? *Row.A : "Y";
            if (Row.A && Absent.A->size() < Characters)
                *Absent.A += "c";
            else if (Row.A)
                Absent.A->back() = 'c';
            Absent.N += 1;
            Keys.push_back(Absent);
        }
        for (size_t Count = 1; Count <= Layout.size(); ++Count) {
            const TLayout Leading(Layout.begin(),
                                  Layout.begin() + static_cast<std::ptrdiff_t>(Count));
            std::string Where;
            for (size_t i = 0; i < Count; ++i)
                Where +=
                    std::string(i ? " and " : "") + Leading[i] + " = :p" + std::to_string(i + 1);
            CheckSeeks("select ID from " + Table.Name + " where " + Where, Leading, Keys, Step);
        }

        // A live result in the key's order: its own index's, or a temporary index's where the
        // index ignores case; and a temporary index with the ID after the key, alone and under
        // a WHERE that an index serves.
        const std::string OrderBy = " order by " + Joined(Layout, ", ");
        Rows Expected;
        for (const TRow& Row : Sorted) Expected.push_back(Shown(Row, Layout));
        EXPECT_EQ(Live("select " + Joined(Layout, ", ") + " from " + Table.Name + OrderBy),
                  Expected)
            << Step;
        Rows ExpectedIDs;
        for (const TRow& Row : Sorted) ExpectedIDs.push_back(std::to_string(Row.ID));
        EXPECT_EQ(Live("select ID from " + Table.Name + OrderBy + ", ID"), ExpectedIDs) << Step;
        const TLayout First(1, Layout.front());
        for (const char* Text : {"X", "B", "b"}) {
            const TRow& Key =
                *std::find_if(TableRows.begin(), TableRows.end(),
                              [&](const TRow& Row) { return Row.A && Row.A->back() == *Text; });
            Rows Within;
            for (const TRow& Row : Sorted)
                if (CompareColumn(Row, Key, Layout.front()) == 0)
                    Within.push_back(std::to_string(Row.ID));
            EXPECT_EQ(Live("select ID from " + Table.Name + " where " + Layout.front() + " = :p1" +
                               OrderBy + ", ID",
                           &Key, First),
                      Within)
                << Step << ": " << Shown(Key, First);
        }
    }

    void CheckAll(const std::string& Step) {
        for (const TTable& Table : Tables) {
            SCOPED_TRACE(Table.Name);
            CheckTable(Table, Step);
        }
    }

    // Runs Copy over the closed file, then opens it again.
    template <typename TCopy>
    void Reopened(TCopy Copy) {
        SQL.reset();
        Database.Close();
        Copy();
        Database.Open();
        SQL = std::make_unique<TSQLRunner>("Hotel");
    }

    std::vector<TRow> TableRows = RowsFor(GetParam());
    std::vector<TTable> Tables;
};

TEST_P(CutTextKeys, SeeksAndLiveOrdersFollowTheRowsInTheFileAndItsCopies) {
    int Number = 0;
    for (const TLayout& Layout : Layouts)
        for (const bool CaseInsensitive : {false, true})
            for (const bool IndexFirst : {false, true}) {
                Tables.push_back(
                    {"T" + std::to_string(++Number), Layout, CaseInsensitive, IndexFirst});
                MakeTable(Tables.back());
            }
    CheckAll("as made");
    Reopened([&] { EXPECT_TRUE(Database.CompactDatabase()); });
    CheckAll("compacted");
    Reopened([&] { EXPECT_EQ(Database.RepairDatabase(), ""); });
    CheckAll("repaired");
}

std::string ColumnName(const ::testing::TestParamInfo<TTextColumn>& Info) {
    return std::string(Info.param.Type) + std::to_string(Info.param.Characters) + "_" +
           std::to_string(StoredBytes(Info.param)) + "Bytes";
}

INSTANTIATE_TEST_SUITE_P(
    StorageSizes, CutTextKeys,
    ::testing::Values(TTextColumn{"char", 18, false}, TTextColumn{"char", 19, false},
                      TTextColumn{"char", 20, false}, TTextColumn{"char", 21, false},
                      TTextColumn{"char", 22, false}, TTextColumn{"char", 23, false},
                      TTextColumn{"varchar", 18, false}, TTextColumn{"varchar", 19, false},
                      TTextColumn{"varchar", 20, false}, TTextColumn{"varchar", 21, false},
                      TTextColumn{"varchar", 22, false}, TTextColumn{"varchar", 23, false},
                      TTextColumn{"widechar", 9, true}, TTextColumn{"widechar", 10, true},
                      TTextColumn{"widechar", 11, true}, TTextColumn{"widestring", 9, true},
                      TTextColumn{"widestring", 10, true}, TTextColumn{"widestring", 11, true}),
    ColumnName);

}  // namespace
