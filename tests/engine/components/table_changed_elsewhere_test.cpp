// A table that another connection to the same file changed while this connection had it
// closed (dropped and made again, renamed, restructured, indexed): in multi-user mode the
// next open sees the table as the file holds it now, and a change refused because this
// connection holds the table open leaves the table as it was; a compaction or repair waits until
// this connection has closed. The other connection is a second database object of this process
// (a session of its own) or another process.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "file_connection.h"
#include "platform/db/definitions.h"
#include "platform/os/os_env.h"
#include "temp_dir.h"

namespace {

using Rows = std::vector<std::string>;

struct TFieldSpec {
    const char* Name;
    TFieldType Type;
    int Size;
};

struct TIndexSpec {
    const char* Name;
    const char* Fields;
    TIndexOptions Options;
};

struct TTableSpec {
    std::vector<TFieldSpec> Fields;
    std::vector<TIndexSpec> Indexes;
};

bool IsBlob(TFieldType Type) { return Type == TFieldType::ftMemo || Type == TFieldType::ftBlob; }

// The text of Field in row Row of a table written by Tag: long enough in a BLOB field to take
// pages of its own.
std::string ValueOf(const TFieldSpec& Field, const std::string& Tag, int Row) {
    if (Field.Type == TFieldType::ftInteger || Field.Type == TFieldType::ftAutoInc)
        return std::to_string(Row * 10 + static_cast<int>(Tag.size()));
    std::string Text = std::to_string(Row) + "-" + Field.Name + "-" + Tag;
    if (IsBlob(Field.Type)) {
        std::string Long;
        while (Long.size() < 9000) Long += Text + ";";
        return Long;
    }
    return Text.substr(0, static_cast<size_t>(Field.Size));
}

// The rows Write gives the table, each as its fields' texts joined by "|", in row order.
Rows ExpectedRows(const TTableSpec& Spec, const std::string& Tag, int Count) {
    Rows Result;
    for (int Row = 1; Row <= Count; ++Row) {
        std::string Text;
        for (const TFieldSpec& Field : Spec.Fields)
            Text += (Text.empty() ? "" : "|") + ValueOf(Field, Tag, Row);
        Result.push_back(Text);
    }
    return Result;
}

// The rows in the order of the text of their field Column (an index on that string field).
Rows OrderedBy(Rows Result, size_t Column, bool Descending = false) {
    auto Key = [Column](const std::string& Row) {
        size_t Start = 0;
        for (size_t i = 0; i < Column; ++i) Start = Row.find('|', Start) + 1;
        return Row.substr(Start, Row.find('|', Start) - Start);
    };
    std::stable_sort(Result.begin(), Result.end(), [&](const std::string& L, const std::string& R) {
        return Descending ? Key(R) < Key(L) : Key(L) < Key(R);
    });
    return Result;
}

Rows Sorted(Rows Result) {
    std::sort(Result.begin(), Result.end());
    return Result;
}

// One connection to the database file, which sees the file as another process would, with the
// table work of these tests.
class TConnection : public TFileConnection {
public:
    using TFileConnection::TFileConnection;

    std::unique_ptr<TSKNTable> Table(const std::string& TableName) {
        auto Table = std::make_unique<TSKNTable>(nullptr);
        Table->SetSessionName(Name());
        Table->SetDatabaseName(Name());
        Table->SetTableName(TableName);
        return Table;
    }

    void Create(const std::string& TableName, const TTableSpec& Spec) {
        auto T = Table(TableName);
        for (const TFieldSpec& Field : Spec.Fields)
            T->FieldDefs().Add(Field.Name, Field.Type, Field.Size, false);
        for (const TIndexSpec& Index : Spec.Indexes)
            T->IndexDefs().Add(Index.Name, Index.Fields, Index.Options);
        T->CreateTable();
    }

    void Write(const std::string& TableName, const TTableSpec& Spec, const std::string& Tag,
               int Count) {
        auto T = Table(TableName);
        T->Open();
        for (int Row = 1; Row <= Count; ++Row) {
            T->Append();
            for (const TFieldSpec& Field : Spec.Fields)
                if (Field.Type != TFieldType::ftAutoInc)
                    T->FieldByName(Field.Name)->SetAsString(ValueOf(Field, Tag, Row));
            T->Post();
        }
        T->Close();
    }
};

// Every row of an open table in its order, as ExpectedRows shows them.
Rows ReadOpen(TSKNTable& Table) {
    Rows Result;
    for (Table.First(); !Table.Eof(); Table.Next()) {
        std::string Text;
        for (int i = 0; i < Table.FieldCount(); ++i)
            Text += (i ? "|" : "") + Table.Fields()[i]->AsString();
        Result.push_back(Text);
    }
    return Result;
}

Rows Read(TSKNTable& Table) {
    Table.Open();
    Rows Result = ReadOpen(Table);
    Table.Close();
    return Result;
}

const TTableSpec Plain{{{"ID", TFieldType::ftInteger, 0}, {"NAME", TFieldType::ftString, 20}}, {}};
const TTableSpec Indexed{{{"ID", TFieldType::ftInteger, 0}, {"NAME", TFieldType::ftString, 20}},
                         {{"PK", "ID", {TIndexOption::ixPrimary}}, {"BYNAME", "NAME", {}}}};
const TTableSpec Wider{{{"CODE", TFieldType::ftString, 12},
                        {"ID", TFieldType::ftInteger, 0},
                        {"NIGHTS", TFieldType::ftInteger, 0},
                        {"REMARK", TFieldType::ftString, 40}},
                       {{"BYCODE", "CODE", {TIndexOption::ixUnique}}, {"BYNIGHTS", "NIGHTS", {}}}};
const TTableSpec WithBlobs{{{"ID", TFieldType::ftInteger, 0},
                            {"NOTE", TFieldType::ftMemo, 0},
                            {"PICTURE", TFieldType::ftBlob, 0}},
                           {{"PK", "ID", {TIndexOption::ixPrimary}}}};

struct TRecreateCase {
    const char* Name;
    TTableSpec Before;
    TTableSpec After;
};

const std::vector<TRecreateCase> RecreateCases = {
    {"same definition, no index", Plain, Plain},
    {"same definition, indexes", Indexed, Indexed},
    {"another definition, indexes", Indexed, Wider},
    {"indexes dropped", Indexed, Plain},
    {"BLOBs before", WithBlobs, Indexed},
    {"BLOBs after", Plain, WithBlobs},
    {"BLOBs both", WithBlobs, WithBlobs},
};

class TableChangedElsewhere : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabaseFile("Creator", FileName); }

    // Every row of the table as the connection reads it (through Index when given).
    static Rows ReadTable(TConnection& Connection, const std::string& TableName,
                          const std::string& Index = "") {
        auto Table = Connection.Table(TableName);
        if (!Index.empty()) Table->SetIndexName(Index);
        return Read(*Table);
    }

    TTempDir Dir;
    TSKNComponentsScope Components;
    std::string FileName = Dir.File("hotel.skn");
};

}  // namespace

// Each round writes as many rows as the round before, so the new table's change counter runs
// through the numbers the old one had, over the pages the old one left.
TEST_F(TableChangedElsewhere, ATableDroppedAndMadeAgainByAnotherConnectionOpensAsItIsNow) {
    constexpr int Count = 30;
    TConnection A("A", FileName);
    TConnection B("B", FileName);
    TTableSpec Last = RecreateCases.back().After;
    std::string Tag = "first";
    A.Create("T", Last);
    A.Write("T", Last, Tag, Count);
    auto Kept = A.Table("T");
    for (int Round = 0; Round < 2; ++Round) {
        for (const TRecreateCase& Case : RecreateCases) {
            SCOPED_TRACE(std::string(Case.Name) + ", round " + std::to_string(Round));
            Kept->FieldDefs().Clear();
            ASSERT_EQ(Read(*Kept), ExpectedRows(Last, Tag, Count));

            B.Table("T")->DeleteTable();
            B.Create("T", Case.After);
            Tag = "b" + std::to_string(Round) + Case.Name;
            B.Write("T", Case.After, Tag, Count);
            Last = Case.After;

            EXPECT_EQ(ReadTable(A, "T"), ExpectedRows(Last, Tag, Count));
            if (!Last.Indexes.empty()) {
                EXPECT_EQ(Sorted(ReadTable(A, "T", Last.Indexes[0].Name)),
                          Sorted(ExpectedRows(Last, Tag, Count)));
            }
        }
    }
}

TEST_F(TableChangedElsewhere, ATableDroppedAndMadeAgainByAnotherProcessOpensAsItIsNow) {
    constexpr int Count = 30;
    TConnection A("A", FileName);
    for (const TRecreateCase& Case : RecreateCases) {
        SCOPED_TRACE(Case.Name);
        A.Create("T", Case.Before);
        A.Write("T", Case.Before, "old", Count);
        EXPECT_EQ(ReadTable(A, "T"), ExpectedRows(Case.Before, "old", Count));

        const int Status = TChildProcess::Run([&] {
            TConnection B("B", FileName);
            B.Table("T")->DeleteTable();
            B.Create("T", Case.After);
            B.Write("T", Case.After, "new", Count);
        });
        ASSERT_EQ(Status, 0);

        EXPECT_EQ(ReadTable(A, "T"), ExpectedRows(Case.After, "new", Count));
        A.Table("T")->DeleteTable();
    }
}

// Changes of a table's definitions or of all its rows that another connection makes while
// this one has the table closed; the table count their changes on from where they were, or
// starts them again.
TEST_F(TableChangedElsewhere, DefinitionsChangedByAnotherConnectionAreReadAgain) {
    constexpr int Count = 30;
    struct TCase {
        const char* Name;
        // What B does to T (made as Indexed with Count rows "old").
        std::function<void(TConnection&)> Change;
        // The index A reads T through afterwards ("" for none), and the rows it must see.
        const char* Index;
        std::function<Rows()> Expected;
    };
    const std::vector<TCase> Cases = {
        {"renamed, and another made under the name",
         [](TConnection& B) {
             B.Table("T")->RenameTable("U");
             B.Create("T", Indexed);
             B.Write("T", Indexed, "new", Count);
         },
         "BYNAME", [] { return OrderedBy(ExpectedRows(Indexed, "new", Count), 1); }},
        {"emptied and written again",
         [](TConnection& B) {
             B.Table("T")->EmptyTable();
             B.Write("T", Indexed, "new", Count);
         },
         "PK", [] { return ExpectedRows(Indexed, "new", Count); }},
        {"an index dropped and another added",
         [](TConnection& B) {
             auto T = B.Table("T");
             T->DeleteIndex("BYNAME");
             T->AddIndex("BYNAMEDESC", "NAME", {TIndexOption::ixDescending});
         },
         "BYNAMEDESC", [] { return OrderedBy(ExpectedRows(Indexed, "old", Count), 1, true); }},
        {"restructured",
         [](TConnection& B) {
             auto T = B.Table("T");
             T->FieldDefs().Update();
             T->IndexDefs().Update();
             T->RestructureFieldDefs().Find("NAME")->Size = 30;
             ASSERT_TRUE(T->RestructureTable());
             B.Table("T")->EmptyTable();
             B.Write("T", Indexed, "again", Count);
         },
         "BYNAME", [] { return OrderedBy(ExpectedRows(Indexed, "again", Count), 1); }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TConnection A("A", FileName);
        TConnection B("B", FileName);
        A.Create("T", Indexed);
        A.Write("T", Indexed, "old", Count);
        EXPECT_EQ(ReadTable(A, "T", "BYNAME"), OrderedBy(ExpectedRows(Indexed, "old", Count), 1));
        EXPECT_EQ(ReadTable(A, "T", "PK"), ExpectedRows(Indexed, "old", Count));

        Case.Change(B);
        EXPECT_EQ(ReadTable(A, "T", Case.Index), Case.Expected());
        EXPECT_EQ(ReadTable(A, "T"), ReadTable(B, "T"));
        B.Table("T")->DeleteTable();
        if (A.Database().TableExists("U")) B.Table("U")->DeleteTable();
    }
}

// A table that this connection holds open cannot be dropped, renamed, emptied or given
// another index by another connection: the other one gets the engine's refusal and the table
// stays as it was, for this connection and for the other.
TEST_F(TableChangedElsewhere, AChangeOfATableHeldOpenHereIsRefusedAndChangesNothing) {
    TOSVirtualClockEnvironment Clock;
    TOSEnvironmentScope Scope(Clock);
    constexpr int Count = 20;
    struct TCase {
        const char* Name;
        std::function<void(TSKNTable&)> Change;
        int32_t Refusal;
    };
    const std::vector<TCase> Cases = {
        {"drop", [](TSKNTable& T) { T.DeleteTable(); }, ecTableOpenByAnotherUser},
        {"rename", [](TSKNTable& T) { T.RenameTable("U"); }, ecTableOpenByAnotherUser},
        {"empty", [](TSKNTable& T) { T.EmptyTable(); }, ecTableOpenByAnotherUser},
        {"add index", [](TSKNTable& T) { T.AddIndex("BYID", "ID", {}); },
         ecTableAddIndexNotExclusive},
    };
    TConnection A("A", FileName);
    TConnection B("B", FileName);
    A.Create("T", WithBlobs);
    A.Write("T", WithBlobs, "kept", Count);
    auto Holder = A.Table("T");
    Holder->Open();
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Other = B.Table("T");
        EXPECT_EQ(CodeOf([&] { Case.Change(*Other); }), Case.Refusal);
        EXPECT_EQ(ReadOpen(*Holder), ExpectedRows(WithBlobs, "kept", Count));
        EXPECT_EQ(ReadTable(B, "T"), ExpectedRows(WithBlobs, "kept", Count));
        EXPECT_FALSE(B.Database().TableExists("U"));
    }
    // Once this connection lets go, the drop goes through.
    Holder->Close();
    B.Table("T")->DeleteTable();
    EXPECT_FALSE(A.Database().TableExists("T"));
}

// A compaction or repair of the file needs it to itself: while this connection is open another
// one's is refused and this one reads on; once this one has closed, the compacted or repaired
// file is what it finds when it opens again.
TEST_F(TableChangedElsewhere, ACompactionOrRepairElsewhereWaitsUntilThisConnectionHasClosed) {
    constexpr int Count = 25;
    struct TCase {
        const char* Name;
        std::function<void(TSKNDatabase&)> Run;
        // The refusal while another connection has the file open.
        int32_t Refusal;
    };
    const std::vector<TCase> Cases = {
        {"compact", [](TSKNDatabase& Database) { Database.CompactDatabase(); }, ecFileNotOpened},
        {"repair", [](TSKNDatabase& Database) { Database.RepairDatabase(); },
         ecRepairWorkingCopyFailed},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto A = std::make_unique<TConnection>("A", FileName);
        A->Create("T", WithBlobs);
        A->Write("T", WithBlobs, "kept", Count);
        A->Create("GONE", Indexed);
        A->Write("GONE", Indexed, "gone", Count);
        A->Table("GONE")->DeleteTable();
        EXPECT_EQ(ReadTable(*A, "T"), ExpectedRows(WithBlobs, "kept", Count));
        {
            TConnection B("B", FileName);
            B.Database().Close();
            std::string Message;
            EXPECT_EQ(CodeOf([&] { Case.Run(B.Database()); }, &Message), Case.Refusal);
            EXPECT_NE(Message.find("hotel.skn"), std::string::npos) << Message;
            B.Database().Open();
        }
        EXPECT_EQ(ReadTable(*A, "T"), ExpectedRows(WithBlobs, "kept", Count));
        A.reset();
        {
            TSKNSession Session(nullptr);
            Session.SetSessionName("B");
            TSKNDatabase B(nullptr);
            B.SetSessionName("B");
            B.SetDatabaseName("B");
            B.SetDatabaseFileName(FileName);
            B.SetMultiUser(true);
            EXPECT_EQ(CodeOf([&] { Case.Run(B); }), 0);
        }
        A = std::make_unique<TConnection>("A", FileName);
        EXPECT_EQ(ReadTable(*A, "T"), ExpectedRows(WithBlobs, "kept", Count));
        A->Table("T")->DeleteTable();
    }
}
