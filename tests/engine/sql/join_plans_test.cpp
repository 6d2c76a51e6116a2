// The join's plans give the same rows: a merge of two ordered sides and an index nested loop
// that reads its outer side in stored order and seeks the inner side's index, with and
// without indexes, in each order of the tables, for inner, left and right joins, over null
// keys, duplicate keys on both sides, empty sides, two key columns, a filtered inner side and
// rows changed after the index was made. The expected rows are worked out here by pairing
// every row with every row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/join_operator.h"
#include "engine/sql/select_operators.h"
#include "join_set_test_support.h"

namespace {

using TRowValues = std::vector<std::vector<TCell>>;

std::string ShownCell(const TCell& V) { return V ? std::to_string(*V) : "NULL"; }

std::string RowText(const std::vector<TCell>& Left, const std::vector<TCell>& Right,
                    size_t LeftWidth, size_t RightWidth) {
    std::string Text;
    auto Add = [&](const std::vector<TCell>& Row, size_t Width) {
        for (size_t i = 0; i < Width; ++i)
            Text += (Text.empty() ? "" : ",") + (Row.empty() ? "NULL" : ShownCell(Row[i]));
    };
    Add(Left, LeftWidth);
    Add(Right, RightWidth);
    return Text;
}

// Every pair whose first KeyCount columns are equal and not null (of the right rows that
// InnerKept keeps, when given); a left (right) join adds each left (right) row without a
// partner once with the other side null.
Rows ExpectedRows(const TRowValues& Left, const TRowValues& Right, size_t LeftWidth,
                  size_t RightWidth, size_t KeyCount, TSKNJoinType Type,
                  bool (*InnerKept)(const std::vector<TCell>&) = nullptr) {
    auto Meets = [&](const std::vector<TCell>& L, const std::vector<TCell>& R) {
        if (InnerKept && !InnerKept(R)) return false;
        for (size_t i = 0; i < KeyCount; ++i)
            if (!L[i] || !R[i] || *L[i] != *R[i]) return false;
        return true;
    };
    Rows Result;
    std::vector<bool> RightMet(Right.size(), false);
    for (const auto& L : Left) {
        bool Met = false;
        for (size_t r = 0; r < Right.size(); ++r)
            if (Meets(L, Right[r])) {
                Result.push_back(RowText(L, Right[r], LeftWidth, RightWidth));
                Met = true;
                RightMet[r] = true;
            }
        if (!Met && Type == ajtLeftOuter) Result.push_back(RowText(L, {}, LeftWidth, RightWidth));
    }
    if (Type == ajtRightOuter)
        for (size_t r = 0; r < Right.size(); ++r)
            if (!RightMet[r]) Result.push_back(RowText({}, Right[r], LeftWidth, RightWidth));
    std::sort(Result.begin(), Result.end());
    return Result;
}

class JoinPlans : public TJoinSetTest {
protected:
    // A join of tables Left and Right on the columns KeyColumns of both, in that order.
    std::unique_ptr<TSKNAOJoin> Join(const std::string& Left, const std::string& Right,
                                     const std::vector<std::string>& KeyColumns, TSKNJoinType Type,
                                     std::unique_ptr<TSKNAO> LeftAO = nullptr,
                                     std::unique_ptr<TSKNAO> RightAO = nullptr) {
        TSKNFields K1, K2;
        for (const std::string& Column : KeyColumns) {
            K1.Append(Field(Column, "", Left));
            K2.Append(Field(Column, "", Right));
        }
        return std::make_unique<TSKNAOJoin>(LeftAO ? std::move(LeftAO) : TableAO(Left),
                                            RightAO ? std::move(RightAO) : TableAO(Right), Type,
                                            false, &K1, &K2, nullptr);
    }
    static void Index(const std::string& Table, const std::string& Columns) {
        StoredTable(Table)->AddIndex(Table + "_KEYS", Columns, {}, "", "");
    }
};

// Few rows with null keys and duplicates on both sides against many rows.
TRowValues FewRows() { return {{7, 1}, {7, 2}, {NullCell, 3}, {150, 4}, {999, 5}, {0, 6}}; }
TRowValues ManyRows() {
    TRowValues Values;
    for (int i = 0; i < 300; ++i) Values.push_back({i % 4 == 3 ? TCell() : (i * 37) % 200, i});
    return Values;
}

TEST_F(JoinPlans, SeekingAndMergingGiveTheRowsOfEveryPairing) {
    struct TCase {
        const char* Name;
        TRowValues Left, Right;
        bool IndexLeft, IndexRight;
        TSKNJoinType Type;
        // The plan that a few rows against an indexed many take: the many are sought.
        bool Seeks;
    };
    const TCase Cases[] = {
        {"few against indexed many", FewRows(), ManyRows(), false, true, ajtInner, true},
        {"indexed many against few", ManyRows(), FewRows(), true, false, ajtInner, true},
        {"both indexed, few left", FewRows(), ManyRows(), true, true, ajtInner, true},
        {"left join, few left", FewRows(), ManyRows(), false, true, ajtLeftOuter, true},
        {"right join, few right", ManyRows(), FewRows(), true, false, ajtRightOuter, true},
        {"left join, many left", ManyRows(), FewRows(), false, true, ajtLeftOuter, false},
        {"right join, many right", FewRows(), ManyRows(), true, false, ajtRightOuter, false},
        {"no index", FewRows(), ManyRows(), false, false, ajtInner, false},
        {"no index, left join", ManyRows(), FewRows(), false, false, ajtLeftOuter, false},
        {"empty left", {}, ManyRows(), false, true, ajtInner, false},
        {"empty inner", FewRows(), {}, false, true, ajtLeftOuter, false},
        {"empty inner, right join", {}, FewRows(), true, false, ajtRightOuter, false},
    };
    int CaseNo = 0;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string A = "A" + std::to_string(CaseNo), B = "B" + std::to_string(CaseNo++);
        MakeTable(A, {"K", "V"}, Case.Left);
        MakeTable(B, {"K", "W"}, Case.Right);
        if (Case.IndexLeft) Index(A, "K");
        if (Case.IndexRight) Index(B, "K");
        auto J = Join(A, B, {"K"}, Case.Type);
        EXPECT_EQ(RunAll(*J), ExpectedRows(Case.Left, Case.Right, 2, 2, 1, Case.Type));
        if (Case.Seeks) {
            EXPECT_TRUE(J->SeeksInner());
        }
    }
}

TEST_F(JoinPlans, TwoKeyColumnsAndAFilteredInnerSide) {
    // The inner side keeps only its rows with an even second value: a seek lands on the first
    // key at or after the outer one that the filter keeps.
    TRowValues Outer = {{1, 1, 10}, {1, 2, 11}, {3, 3, 12}, {NullCell, 1, 13}, {5, NullCell, 14}};
    TRowValues Inner;
    for (int i = 0; i < 400; ++i) Inner.push_back({i % 6, i % 4, i});
    for (TSKNJoinType Type : {ajtInner, ajtLeftOuter}) {
        SCOPED_TRACE(int(Type));
        const std::string A = "A" + std::to_string(int(Type)), B = "B" + std::to_string(int(Type));
        MakeTable(A, {"K", "L", "V"}, Outer);
        MakeTable(B, {"K", "L", "W"}, Inner);
        Index(B, "K;L");
        auto InnerAO = TableAO(B);
        InnerAO->SetFilter(Parse("W < 200", true));
        auto J = Join(A, B, {"K", "L"}, Type, nullptr, std::move(InnerAO));
        EXPECT_EQ(RunAll(*J),
                  ExpectedRows(Outer, Inner, 3, 3, 2, Type,
                               [](const std::vector<TCell>& Row) { return *Row[2] < 200; }));
        EXPECT_TRUE(J->SeeksInner());
    }
}

TEST_F(JoinPlans, AnInnerSideFilteredByARangeOfAnotherIndexIsNotSoughtKeyByKey) {
    // Rooms joined to the stays of some days: the inner side keeps a tenth of its rows, a
    // range of days. Where an index of the days finds them, every seek of a room would walk
    // that whole range for the room's first stay; the join reads the range once instead (an
    // inner join may seek the rooms from it). Where no index of the days does (or one leads
    // with the room), the stays are sought.
    TRowValues Rooms;
    for (int i = 0; i < 60; ++i) Rooms.push_back({i % 7 == 6 ? TCell() : i, i});
    TRowValues Stays;
    for (int i = 0; i < 4000; ++i) Stays.push_back({i % 4 == 3 ? TCell() : i * 7 % 50, i % 400, i});
    struct TCase {
        const char* Name;
        std::vector<const char*> Indexes;
        bool StaysSought;
    };
    const TCase Cases[] = {
        {"room and day", {"K", "D"}, false}, {"room then day, and day", {"K;D", "D"}, false},
        {"room only", {"K"}, true},          {"room then day only", {"K;D"}, true},
        {"day only", {"D"}, false},
    };
    auto Kept = [](const std::vector<TCell>& Row) { return *Row[1] >= 100 && *Row[1] <= 139; };
    int TableNo = 0;
    for (const TCase& Case : Cases)
        for (TSKNJoinType Type : {ajtInner, ajtLeftOuter}) {
            SCOPED_TRACE(testing::Message() << Case.Name << ", type " << int(Type));
            const std::string A = "R" + std::to_string(TableNo);
            const std::string B = "S" + std::to_string(TableNo++);
            MakeTable(A, {"K", "V"}, Rooms);
            MakeTable(B, {"K", "D", "W"}, Stays);
            int IndexNo = 0;
            for (const char* Columns : Case.Indexes)
                StoredTable(B)->AddIndex(B + "_" + std::to_string(IndexNo++), Columns, {}, "", "");
            auto StaysAO = TableAO(B);
            StaysAO->SetFilter(Parse("D >= 100 and D <= 139", true));
            auto J = Join(A, B, {"K"}, Type, nullptr, std::move(StaysAO));
            EXPECT_EQ(RunAll(*J), ExpectedRows(Rooms, Stays, 2, 3, 1, Type, Kept));
            // A left join seeks its right side, if any: the inner join may seek either.
            if (Type == ajtLeftOuter) {
                EXPECT_EQ(J->SeeksInner(), Case.StaysSought);
            }
        }
}

TEST_F(JoinPlans, AJoinChildIsSoughtFromInTheStoredTablesIndex) {
    // (A join B) join C on an indexed column of C: the inner join's rows stream as the outer
    // side, each seeking its partner in C, whichever side of the join C is written on. C holds
    // the lower half of the W values the rows of A join B have (one of them twice) and a null:
    // the outer rows come in no W order, so one past C's last key is followed by rows that
    // meet theirs.
    MakeTable(
        "A", {"K", "V"},
        {{0, 1}, {37, 2}, {74, 3}, {148, 4}, {185, 5}, {22, 6}, {NullCell, 8}, {999, 9}, {37, 10}});
    MakeTable("B", {"K", "W"}, ManyRows());
    auto Plain = Join("A", "B", {"K"}, ajtInner);
    const Rows ABRows = RunAll(*Plain);
    ASSERT_GE(ABRows.size(), 4u);
    // The lower half of the W values: an outer row above them finds no key at all.
    std::vector<int> Ws;
    for (const std::string& Row : ABRows) Ws.push_back(std::stoi(Row.substr(Row.rfind(',') + 1)));
    std::sort(Ws.begin(), Ws.end());
    TRowValues CRows = {{NullCell, 0}, {Ws[0], -1}};
    for (size_t i = 0; i < Ws.size() / 2; ++i) CRows.push_back({Ws[i], static_cast<int>(i)});
    MakeTable("C", {"W", "X"}, CRows);
    Index("C", "W");
    for (bool CLeft : {false, true})
        for (TSKNJoinType Type : {ajtInner, CLeft ? ajtRightOuter : ajtLeftOuter}) {
            SCOPED_TRACE(testing::Message() << "C left " << CLeft << ", type " << int(Type));
            TSKNFields KC, KB;
            KC.Append(Field("W", "", "C"));
            KB.Append(Field("W", "", "B"));
            auto AB = Join("A", "B", {"K"}, ajtInner);
            std::unique_ptr<TSKNAOJoin> J =
                CLeft ? std::make_unique<TSKNAOJoin>(TableAO("C"), std::move(AB), Type, false, &KC,
                                                     &KB, nullptr)
                      : std::make_unique<TSKNAOJoin>(std::move(AB), TableAO("C"), Type, false, &KB,
                                                     &KC, nullptr);
            // The rows of A join B, each joined to C by hand.
            Rows Expected;
            for (const std::string& Row : ABRows) {
                const std::string W = Row.substr(Row.rfind(',') + 1);
                bool Met = false;
                for (const auto& C : CRows)
                    if (C[0] && std::to_string(*C[0]) == W) {
                        const std::string CText =
                            std::to_string(*C[0]) + "," + std::to_string(*C[1]);
                        Expected.push_back(CLeft ? CText + "," + Row : Row + "," + CText);
                        Met = true;
                    }
                if (!Met && Type != ajtInner)
                    Expected.push_back(CLeft ? "NULL,NULL," + Row : Row + ",NULL,NULL");
            }
            std::sort(Expected.begin(), Expected.end());
            EXPECT_EQ(RunAll(*J), Expected);
            EXPECT_TRUE(J->SeeksInner());
        }
}

TEST_F(JoinPlans, RowsChangedAfterTheIndexWasMadeAreMet) {
    TRowValues Outer = FewRows();
    TRowValues Inner = ManyRows();
    MakeTable("A", {"K", "V"}, Outer);
    MakeTable("B", {"K", "W"}, Inner);
    Index("B", "K");
    auto J = Join("A", "B", {"K"}, ajtInner);
    EXPECT_EQ(RunAll(*J), ExpectedRows(Outer, Inner, 2, 2, 1, ajtInner));
    // New partners for the outer keys 999 and 7, and the rows of key 150 gone.
    TSKNTable Changer(nullptr);
    Changer.SetDatabaseName("MEMORY");
    Changer.SetTableName("B");
    Changer.Open();
    for (const std::vector<TCell>& Row : TRowValues{{999, 1000}, {7, 1001}}) {
        Changer.Append();
        Changer.FieldByName("K")->SetAsInteger(*Row[0]);
        Changer.FieldByName("W")->SetAsInteger(*Row[1]);
        Changer.Post();
        Inner.push_back(Row);
    }
    for (Changer.First(); !Changer.Eof();) {
        if (!Changer.FieldByName("K")->IsNull() && Changer.FieldByName("K")->AsInteger() == 150)
            Changer.Delete();
        else
            Changer.Next();
    }
    std::erase_if(Inner, [](const std::vector<TCell>& Row) { return Row[0] && *Row[0] == 150; });
    Changer.Close();
    auto Again = Join("A", "B", {"K"}, ajtInner);
    const Rows Result = RunAll(*Again);
    EXPECT_EQ(Result, ExpectedRows(Outer, Inner, 2, 2, 1, ajtInner));
    EXPECT_TRUE(Again->SeeksInner());
}

TEST_F(JoinPlans, AUniqueInnerKeyIsSoughtOncePerOuterRowAndNeverStepped) {
    // The inner side's unique index over exactly the key: each outer row seeks its one
    // partner and the inner side is not stepped past it. Outer keys repeat, are null, lie
    // between, below and above the inner keys, which are many, so that seeking them wins.
    TRowValues Inner = {{NullCell, -1}};
    for (int i = 0; i < 2000; ++i) Inner.push_back({i * 3, i});
    const TRowValues Outer = {{3, 1},   {3, 2}, {NullCell, 3}, {4, 4},   {297, 5},
                              {300, 6}, {0, 7}, {-5, 8},       {150, 9}, {150, 10}};
    // The same inner rows under a unique index over two columns, joined on the first only: a
    // key then meets several rows, every one of them.
    TRowValues Pairs;
    for (int i = 0; i < 2000; ++i) Pairs.push_back({i % 300 * 10, i});
    int CaseNo = 0;
    for (TSKNJoinType Type : {ajtInner, ajtLeftOuter}) {
        SCOPED_TRACE(int(Type));
        const std::string O = "O" + std::to_string(CaseNo), U = "U" + std::to_string(CaseNo),
                          P = "P" + std::to_string(CaseNo++);
        MakeTable(O, {"K", "V"}, Outer);
        MakeTable(U, {"K", "W"}, Inner);
        MakeTable(P, {"K", "W"}, Pairs);
        StoredTable(U)->AddIndex(U + "_K", "K", {TIndexOption::ixUnique}, "", "");
        StoredTable(P)->AddIndex(P + "_KW", "K;W", {TIndexOption::ixUnique}, "", "");
        auto J = Join(O, U, {"K"}, Type);
        EXPECT_EQ(RunAll(*J), ExpectedRows(Outer, Inner, 2, 2, 1, Type));
        EXPECT_TRUE(J->SeeksInner());
        // One seek (a null key: one return to the start) and one step per outer row.
        EXPECT_LE(J->RowsRead(), 2 * static_cast<int64_t>(Outer.size()) + 1);
        auto Several = Join(O, P, {"K"}, Type);
        EXPECT_EQ(RunAll(*Several), ExpectedRows(Outer, Pairs, 2, 2, 1, Type));
        EXPECT_TRUE(Several->SeeksInner());
    }
}

TEST_F(JoinPlans, ALargeOuterSideSeeksTheUniqueKeysItsKeyCacheHolds) {
    // Twice as many outer rows as inner ones, whose keys come round again: the key cache holds
    // every inner key, so that each is sought once and the repeats are answered from it, which
    // is cheaper than ordering the outer side for a merge. Without the cache, or where the
    // inner index is not unique (the cache is not used), the sides are merged. The rows are
    // those of the merge either way: outer keys null, repeated or without a partner, an inner
    // row with a null key, and each join type whose outer side is the large one.
    TRowValues Inner = {{NullCell, -1}};
    for (int i = 0; i < 10000; ++i)
        if (i % 13 != 5) Inner.push_back({i, i});
    TRowValues Outer;
    for (int i = 0; i < 20000; ++i) Outer.push_back({i % 97 == 0 ? TCell() : i % 10500, i});
    struct TCase {
        const char* Name;
        TSKNJoinType Type;
        bool Unique;
        bool CacheOn;
        bool Seeks;
    };
    const TCase Cases[] = {
        {"inner join, unique inner key", ajtInner, true, true, true},
        {"left join, unique inner key", ajtLeftOuter, true, true, true},
        {"right join, unique inner key", ajtRightOuter, true, true, true},
        {"inner join, the key cache off", ajtInner, true, false, false},
        {"left join, the key cache off", ajtLeftOuter, true, false, false},
        {"inner join, inner key not unique", ajtInner, false, true, false},
    };
    // Every row of the join's result (RunAll shows a thousand at most), sorted.
    auto EveryRow = [](TSKNAO& AO) {
        std::vector<TSKNSelectListItem> All;
        AO.SetResultFields(All, false);
        AO.Execute(true, nullptr, nullptr);
        return Sorted(ShownRows(*AO.ResultDataset(), "NULL", SIZE_MAX));
    };
    int CaseNo = 0;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string O = "O" + std::to_string(CaseNo), I = "I" + std::to_string(CaseNo++);
        MakeTable(O, {"K", "V"}, Outer);
        MakeTable(I, {"K", "W"}, Inner);
        StoredTable(I)->AddIndex(
            I + "_K", "K", Case.Unique ? TIndexOptions{TIndexOption::ixUnique} : TIndexOptions{},
            "", "");
        const bool Right = Case.Type == ajtRightOuter;
        Rows Planned, Merged;
        {
            std::optional<TSwitchedOff> Off;
            if (!Case.CacheOn) Off.emplace(SKNJoinInnerCache);
            auto J = Right ? Join(I, O, {"K"}, Case.Type) : Join(O, I, {"K"}, Case.Type);
            Planned = EveryRow(*J);
            EXPECT_EQ(J->SeeksInner(), Case.Seeks);
        }
        {
            // The merge, from the rules that know nothing of the cache.
            const TSwitchedOff Off(SKNJoinInnerCache);
            auto J = Right ? Join(I, O, {"K"}, Case.Type) : Join(O, I, {"K"}, Case.Type);
            Merged = EveryRow(*J);
            EXPECT_FALSE(J->SeeksInner());
        }
        EXPECT_EQ(Planned, Merged);
        // Each outer row meets its one partner where the key is not null and the inner side
        // holds it; an outer join keeps the others too.
        size_t Met = 0;
        for (const auto& Row : Outer)
            if (Row[0] && *Row[0] < 10000 && *Row[0] % 13 != 5) ++Met;
        EXPECT_EQ(Planned.size(), Case.Type == ajtInner ? Met : Outer.size());
    }
}

class SQLJoinPlans : public TJoinSetSQLTest {};

TEST_F(SQLJoinPlans, IndexesChangeNoRowOfAnyJoin) {
    // The same statements before and after the tables get indexes on their keys.
    MakeTable("A", {"K", "L", "V"},
              {{1, 1, 10}, {1, 2, 11}, {2, 1, 12}, {NullCell, 1, 13}, {4, 4, 14}});
    std::vector<std::vector<TCell>> Many;
    for (int i = 0; i < 200; ++i) Many.push_back({i % 50, i % 3, i});
    Many.push_back({NullCell, 1, 999});
    MakeTable("B", {"K", "L", "W"}, Many);
    const std::vector<std::string> Statements = {
        "select * from A join B on A.K = B.K",
        "select * from B join A on B.K = A.K",
        "select * from A left join B on A.K = B.K and A.L = B.L",
        "select * from B right join A on B.K = A.K and B.L = A.L",
        "select * from A left join B on A.K = B.K and B.W > 100",
        "select * from A, B where A.K = B.K and A.L = B.L and B.W < 150",
        "select count(*), sum(B.W) from A join B on B.K = A.K",
    };
    std::vector<Rows> Before;
    for (const std::string& Text : Statements) Before.push_back(RunSorted(Text));
    StoredTable("B")->AddIndex("B_KL", "K;L", {}, "", "");
    StoredTable("A")->AddIndex("A_K", "K", {}, "", "");
    for (size_t i = 0; i < Statements.size(); ++i) {
        SCOPED_TRACE(Statements[i]);
        EXPECT_FALSE(Before[i].empty());
        EXPECT_EQ(RunSorted(Statements[i]), Before[i]);
    }
}

TEST_F(SQLJoinPlans, AUniqueKeyChangesNoRowOfAnyJoin) {
    // The same statements before and after the inner table gets a unique index or a primary
    // key over its key: a partner the further condition refuses, null keys, repeated outer
    // keys.
    MakeTable("O", {"K", "V"},
              {{1, 10}, {1, 11}, {2, 12}, {NullCell, 13}, {4, 14}, {99, 15}, {7, 16}});
    std::vector<std::vector<TCell>> Unique = {{NullCell, 0}};
    for (int i = 0; i < 60; ++i) Unique.push_back({i * 2, i});
    MakeTable("U", {"K", "W"}, Unique);
    MakeTable("Q", {"K", "W"}, std::vector<std::vector<TCell>>(Unique.begin() + 1, Unique.end()));
    const std::vector<std::string> Statements = {
        "select * from O join U on O.K = U.K",
        "select * from U join O on U.K = O.K",
        "select * from O left join U on O.K = U.K and U.W > 1",
        "select * from U right join O on U.K = O.K and U.W <> 2",
        "select * from O join U on O.K = U.K join Q on Q.K = U.W",
        "select count(*), sum(U.W) from O join U on U.K = O.K",
    };
    std::vector<Rows> Before;
    for (const std::string& Text : Statements) Before.push_back(RunSorted(Text));
    StoredTable("U")->AddIndex("U_K", "K", {TIndexOption::ixUnique}, "", "");
    StoredTable("Q")->AddIndex("Q_K", "K", {TIndexOption::ixPrimary}, "", "");
    for (size_t i = 0; i < Statements.size(); ++i) {
        SCOPED_TRACE(Statements[i]);
        EXPECT_FALSE(Before[i].empty());
        EXPECT_EQ(RunSorted(Statements[i]), Before[i]);
    }
}

TEST_F(SQLJoinPlans, OuterRowsSeekAcrossManyPagesOfTheInnerIndexInAnyOrder) {
    // Outer keys that rise, fall or jump about, each seeking its partners among many inner
    // rows (pages of index entries, duplicates, nulls, keys without partners): the rows with
    // the index are those without it.
    std::vector<std::vector<TCell>> Inner;
    for (int i = 0; i < 3000; ++i) Inner.push_back({i % 41 == 0 ? TCell() : i / 3 * 2, i});
    MakeTable("I", {"K", "W"}, Inner);
    std::vector<std::vector<TCell>> Rising, Falling, Jumping;
    for (int i = 0; i < 1100; ++i) {
        Rising.push_back({i % 37 == 0 ? TCell() : i, i});
        Falling.push_back({1100 - i, i});
        Jumping.push_back({i * 7919 % 2100 - 50, i});
    }
    MakeTable("R", {"K", "V"}, Rising);
    MakeTable("F", {"K", "V"}, Falling);
    MakeTable("J", {"K", "V"}, Jumping);
    std::vector<std::string> Statements;
    for (const char* Outer : {"R", "F", "J"}) {
        const std::string O = Outer;
        Statements.push_back("select " + O + ".V, I.W from " + O + " join I on I.K = " + O + ".K");
        Statements.push_back("select " + O + ".V, I.W from " + O + " left join I on I.K = " + O +
                             ".K and I.W > 1500");
        Statements.push_back("select count(*), sum(I.W) from " + O + " join I on I.K = " + O +
                             ".K");
    }
    std::vector<Rows> Before;
    for (const std::string& Text : Statements) Before.push_back(RunSorted(Text));
    StoredTable("I")->AddIndex("I_K", "K", {}, "", "");
    for (size_t i = 0; i < Statements.size(); ++i) {
        SCOPED_TRACE(Statements[i]);
        EXPECT_GE(Before[i].size(), i % 3 == 2 ? 1u : 500u);
        EXPECT_EQ(RunSorted(Statements[i]), Before[i]);
    }
}

TEST_F(SQLJoinPlans, AggregatesOverJoinsReadTheRowsTheJoinGives) {
    // An aggregate over all rows reads the join's rows as they are made; the same FROM and
    // WHERE without the aggregate give the rows copied into a result, counted and summed here.
    MakeTable("A", {"K", "V"}, {{1, 5}, {1, 9}, {2, 1}, {NullCell, 4}, {3, 7}, {8, 2}});
    std::vector<std::vector<TCell>> Many;
    for (int i = 0; i < 120; ++i) Many.push_back({i % 10, i % 6, i});
    Many.push_back({NullCell, 1, 500});
    MakeTable("B", {"K", "C", "W"}, Many);
    MakeTable("C", {"ID", "X"}, {{0, 100}, {1, 200}, {2, 300}, {3, 400}, {NullCell, 900}});
    StoredTable("C")->AddIndex("C_ID", "ID", {}, "", "");
    const std::vector<std::string> Sources = {
        "from A join B on A.K = B.K",
        "from A join B on A.K = B.K where A.V < B.W",
        "from A left join B on A.K = B.K where B.W > 50 or B.W is null",
        "from A join B on A.K = B.K join C on C.ID = B.C",
        "from A join B on A.K = B.K left join C on C.ID = B.C",
        "from C right join B on C.ID = B.C join A on A.K = B.K",
        "from A join B on A.K = B.K join C on C.ID = B.C where C.X > A.V * 30",
        "from A join B on A.K = B.K where A.K = 99",
    };
    for (const std::string& From : Sources) {
        SCOPED_TRACE(From);
        const Rows Values = Run("select B.W " + From);
        int64_t Sum = 0;
        for (const std::string& TCell : Values) Sum += TCell == "NULL" ? 0 : std::stoll(TCell);
        const std::string Expected =
            std::to_string(Values.size()) + "," + (Values.empty() ? "NULL" : std::to_string(Sum));
        EXPECT_EQ(Run("select count(*), sum(coalesce(B.W, 0)) " + From), Rows{Expected});
        EXPECT_EQ(Run("select count(*) " + From), Rows{std::to_string(Values.size())});
    }
}

}  // namespace
