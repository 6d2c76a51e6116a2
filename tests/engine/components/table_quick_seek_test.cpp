// A seek as a join makes it (SeekNearestKey, quickly) lands where the general seek lands: the
// same answer, row, bookmark and steps after it, before the first key, past the last and for
// keys that are not sought, in memory and in a file shared with another connection that
// changes rows between two seeks; where a scroll event or a data source would see the seek,
// they see it as they see the general one. A quick seek tells that the record it stood on
// holds the key itself exactly where that record's key is the integer sought, never after a
// general seek, a seek others see, or a key written cast to its column's type. A quick seek
// that reads the record it found by its ID shows what the same seek shows with the record read
// through the navigation layers, over integer and case-blind text keys with nulls and repeats,
// an empty table, a transaction and its rollback.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/storage/core/typed_value.h"
#include "engine/storage/tables/table_data.h"
#include "file_connection.h"
#include "keyed_rows_table.h"
#include "listened_pair.h"
#include "platform/db/definitions.h"
#include "switch_scope.h"
#include "temp_dir.h"

namespace {

using TRow = TKeyedRow;

std::unique_ptr<TSKNTable> OpenRows(const std::string& Database, const std::string& Name) {
    return OpenKeyedRows(Database, Name);
}

TRow Here(TSKNTable& Table) { return KeyedRowHere(Table); }

// Key is an integer key, or (Text set) a text one written into the integer column.
TSKNKeySeek Seek(TSKNTable& Table, int Key, bool Quickly, bool Null = false,
                 const char* Text = nullptr) {
    std::vector<TSKNVariant> Values(1);
    if (Text)
        Values[0].SetAsAnsiString(Text);
    else if (!Null)
        Values[0].SetAsInteger(Key);
    return Table.SeekNearestKey(Values, Quickly);
}

// The rows of ROWS: keys 0..19 twice each but 7 (once) and 13 (none); four null keys.
void FillRows(const std::string& Database) {
    TSKNTable Maker(nullptr);
    if (Database != "MEMORY") Maker.SetSessionName(Database);
    Maker.SetDatabaseName(Database);
    Maker.SetTableName("ROWS");
    Maker.FieldDefs().Add("K", TFieldType::ftInteger, 0, false);
    Maker.FieldDefs().Add("NAME", TFieldType::ftString, 12, false);
    Maker.IndexDefs().Add("BYK", "K", {});
    Maker.CreateTable();
    Maker.Open();
    for (int ID = 0; ID < 44; ++ID) {
        const int K = ID / 2;
        if (K == 13 || (K == 7 && ID % 2 == 1)) continue;
        Maker.Append();
        if (ID < 40) Maker.FieldByName("K")->SetAsInteger(K);
        Maker.FieldByName("NAME")->SetAsString("r" + std::to_string(ID));
        Maker.Post();
    }
}

// A database file made at FileName; answers FileName.
std::string MadeDatabaseFile(const std::string& FileName) {
    CreateDatabaseFile("ROWSFILE", FileName);
    return FileName;
}

// Two connections, A and B, to one file; A's database and MEMORY each hold the rows of ROWS.
class TableQuickSeekTest : public ::testing::Test {
protected:
    TableQuickSeekTest() {
        FillRows("A");
        FillRows("MEMORY");
    }

    TSKNComponentsScope Components;
    TTempDir Dir;
    const std::string FileName = MadeDatabaseFile(Dir.File("rows.skn"));
    TFileConnection A{"A", FileName};
    TFileConnection B{"B", FileName};
};

TEST_F(TableQuickSeekTest, QuickSeeksLandWhereGeneralSeeksLandAndNotifyWhoeverListens) {
    struct TCase {
        const char* Name;
        std::string Database;
        std::string Changer;  // the database another table changes rows through
        bool ScrollEvent;
        bool DataSource;
    };
    const std::vector<TCase> Cases = {
        {"memory, nobody listens", "MEMORY", "MEMORY", false, false},
        {"file, nobody listens", "A", "B", false, false},
        {"file, a scroll event", "A", "B", true, false},
        {"memory, a data source", "MEMORY", "MEMORY", false, true},
        {"file, a data source", "A", "B", false, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Quick = OpenRows(Case.Database, "Quick");
        auto Plain = OpenRows(Case.Database, "Plain");
        auto Changer = OpenRows(Case.Changer, "Changer");
        TListenedPair Seen(*Quick, *Plain, Case.ScrollEvent, Case.DataSource);
        struct TSeek {
            int Key;
            bool Null;
            const char* Text;
        };
        // Keys found, repeated, missing (13), below the first, past the last, a null, a text
        // that is not an integer and one that is.
        const std::vector<TSeek> Seeks = {
            {5, false, nullptr},  {7, false, nullptr},  {13, false, nullptr}, {-3, false, nullptr},
            {19, false, nullptr}, {25, false, nullptr}, {2, false, nullptr},  {0, true, nullptr},
            {0, false, "abc"},    {0, false, "11"}};
        auto CheckAll = [&](const std::string& Step) {
            SCOPED_TRACE(Step);
            for (const TSeek& S : Seeks) {
                SCOPED_TRACE("seek " + std::to_string(S.Key) + (S.Null ? " null" : "") +
                             (S.Text ? std::string(" '") + S.Text + "'" : ""));
                Seen.QuickSeen = Seen.PlainSeen = 0;
                const TSKNKeySeek Answer = Seek(*Quick, S.Key, true, S.Null, S.Text);
                ASSERT_EQ(Answer, Seek(*Plain, S.Key, false, S.Null, S.Text));
                EXPECT_EQ(Seen.QuickSeen, Seen.PlainSeen);
                ASSERT_EQ(Quick->Eof(), Plain->Eof());
                if (Answer != TSKNKeySeek::Found || Plain->Eof()) continue;
                ASSERT_EQ(Here(*Quick), Here(*Plain));
                // The bookmark leads back to the row; the steps after it show the same rows.
                const TBookmark Mark = Quick->GetBookmark();
                Quick->StepNext();
                Quick->GotoBookmark(Mark);
                ASSERT_EQ(Here(*Quick), Here(*Plain));
                for (int Moves = 0; Moves < 3 && !Plain->Eof(); ++Moves) {
                    Quick->StepNext();
                    Plain->Next();
                    ASSERT_EQ(Quick->Eof(), Plain->Eof());
                    if (!Plain->Eof()) {
                        ASSERT_EQ(Here(*Quick), Here(*Plain));
                    }
                }
            }
        };
        CheckAll("first");
        // Rows taken away and put in between two seeks, by another table or connection.
        while (Seek(*Changer, 5, false) == TSKNKeySeek::Found && Here(*Changer).first == 5)
            Changer->Delete();
        for (int K : {13, 13, 25, -3}) {
            Changer->Append();
            Changer->FieldByName("K")->SetAsInteger(K);
            Changer->FieldByName("NAME")->SetAsString("new" + std::to_string(K));
            Changer->Post();
        }
        ASSERT_EQ(Seek(*Changer, 7, false), TSKNKeySeek::Found);
        Changer->Edit();
        Changer->FieldByName("NAME")->SetAsString("changed");
        Changer->Post();
        CheckAll("rows changed");
        Seen.StopListening();
        Quick->Close();
        Plain->Close();
        // The next case starts from the rows as they were.
        while (Seek(*Changer, 13, false) == TSKNKeySeek::Found && Here(*Changer).first == 13)
            Changer->Delete();
        for (int K : {25, -3}) {
            ASSERT_EQ(Seek(*Changer, K, false), TSKNKeySeek::Found);
            Changer->Delete();
        }
        for (int ID : {10, 11}) {
            Changer->Append();
            Changer->FieldByName("K")->SetAsInteger(5);
            Changer->FieldByName("NAME")->SetAsString("r" + std::to_string(ID));
            Changer->Post();
        }
        ASSERT_EQ(Seek(*Changer, 7, false), TSKNKeySeek::Found);
        Changer->Edit();
        Changer->FieldByName("NAME")->SetAsString("r14");
        Changer->Post();
    }
}

TEST_F(TableQuickSeekTest, KeyEqualOnlyWhereTheRecordFoundHoldsTheIntegerSought) {
    struct TSeek {
        int Key;
        bool Null;
        const char* Text;
        bool Quickly;
    };
    // Keys found, repeated, missing (13: the seek stands on 14), below the first, past the
    // last, a null, texts (an integer's digits, written cast), and general seeks.
    const std::vector<TSeek> Seeks = {
        {5, false, nullptr, true},  {7, false, nullptr, true},   {13, false, nullptr, true},
        {-3, false, nullptr, true}, {19, false, nullptr, true},  {25, false, nullptr, true},
        {0, true, nullptr, true},   {0, false, "11", true},      {0, false, "abc", true},
        {5, false, nullptr, false}, {13, false, nullptr, false}, {0, false, "11", false}};
    struct TCase {
        const char* Name;
        std::string Database;
        std::string Changer;
        bool ScrollEvent;  // someone sees the seek: it is made the general way
    };
    for (const TCase& Case : std::vector<TCase>{{"memory", "MEMORY", "MEMORY", false},
                                                {"file", "A", "B", false},
                                                {"file, a scroll event", "A", "B", true}}) {
        SCOPED_TRACE(Case.Name);
        auto Table = OpenRows(Case.Database, "Table");
        auto Other = OpenRows(Case.Database, "Other");
        auto Changer = OpenRows(Case.Changer, "Changer");
        TListenedPair Seen(*Table, *Other, Case.ScrollEvent, false);
        auto CheckAll = [&](const std::string& Step) {
            SCOPED_TRACE(Step);
            for (const TSeek& S : Seeks) {
                SCOPED_TRACE("seek " + std::to_string(S.Key) + (S.Null ? " null" : "") +
                             (S.Text ? std::string(" '") + S.Text + "'" : "") +
                             (S.Quickly ? " quickly" : ""));
                std::vector<TSKNVariant> Values(1);
                if (S.Text)
                    Values[0].SetAsAnsiString(S.Text);
                else if (!S.Null)
                    Values[0].SetAsInteger(S.Key);
                bool KeyEqual = true;
                const TSKNKeySeek Answer = Table->SeekNearestKey(Values, S.Quickly, &KeyEqual);
                // The same seek without the question lands on the same row.
                ASSERT_EQ(Seek(*Other, S.Key, S.Quickly, S.Null, S.Text), Answer);
                const bool Stands = Answer == TSKNKeySeek::Found && !Table->Eof();
                if (Stands) {
                    ASSERT_EQ(Here(*Table), Here(*Other));
                }
                const bool Holds = Stands && Here(*Table).first == std::optional<int>(S.Key);
                EXPECT_EQ(KeyEqual, Holds && !S.Text && S.Quickly && !Case.ScrollEvent);
            }
        };
        CheckAll("first");
        // Rows taken away, added and changed by another table or connection between seeks.
        while (Seek(*Changer, 5, false) == TSKNKeySeek::Found && Here(*Changer).first == 5)
            Changer->Delete();
        ASSERT_EQ(Seek(*Changer, 19, false), TSKNKeySeek::Found);
        Changer->Edit();
        Changer->FieldByName("K")->SetAsInteger(13);
        Changer->Post();
        CheckAll("rows changed");
        // Inside a transaction of the table's own connection, and after its rollback.
        TSKNDatabase* Own = Case.Database == "A" ? &A.Database() : nullptr;
        if (Own) {
            Own->StartTransaction();
            ASSERT_EQ(Seek(*Table, 7, false), TSKNKeySeek::Found);
            Table->Delete();
            Table->Append();
            Table->FieldByName("K")->SetAsInteger(5);
            Table->FieldByName("NAME")->SetAsString("t5");
            Table->Post();
            CheckAll("in a transaction");
            Own->Rollback();
            CheckAll("rolled back");
        }
        Seen.StopListening();
        Table->Close();
        Other->Close();
        Changer->Close();
    }
}

// The rows of FOUND: (K, NAME, ID).
using TFoundRow = std::tuple<std::optional<int>, std::string, int>;

std::unique_ptr<TSKNTable> OpenFound(const std::string& Database, const std::string& Name,
                                     const std::string& Index) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetName(Name);
    if (Database != "MEMORY") Table->SetSessionName(Database);
    Table->SetDatabaseName(Database);
    Table->SetTableName("FOUND");
    Table->SetIndexName(Index);
    Table->Open();
    return Table;
}

void MakeFound(const std::string& Database) {
    TSKNTable Maker(nullptr);
    if (Database != "MEMORY") Maker.SetSessionName(Database);
    Maker.SetDatabaseName(Database);
    Maker.SetTableName("FOUND");
    Maker.FieldDefs().Add("K", TFieldType::ftInteger, 0, false);
    Maker.FieldDefs().Add("NAME", TFieldType::ftString, 12, false);
    Maker.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
    Maker.IndexDefs().Add("BYK", "K", {});
    Maker.IndexDefs().Add("BYNAME", "NAME", {TIndexOption::ixCaseInsensitive});
    Maker.CreateTable();
}

TFoundRow HereFound(TSKNTable& Table) {
    TField* K = Table.FieldByName("K");
    return {K->IsNull() ? std::nullopt : std::optional<int>(K->AsInteger()),
            Table.FieldByName("NAME")->AsString(), Table.FieldByName("ID")->AsInteger()};
}

// The name of row ID: repeats in other cases of letters, every fifth one null.
std::optional<std::string> NameOf(int ID) {
    if (ID % 5 == 0) return std::nullopt;
    const std::string Name = "n" + std::to_string(ID % 37);
    return ID % 2 ? Name : "N" + Name.substr(1);
}

using SeekFoundRead = TSwitchScope<SKNSetFoundRecordReadDirectly>;

// A quick seek of Key (an integer, or a text where Text is set) with the record found read
// directly (Direct) or through the navigation layers.
TSKNKeySeek SeekFound(TSKNTable& Table, bool Direct, int Key, const char* Text, bool* KeyEqual) {
    SeekFoundRead Switch(Direct);
    std::vector<TSKNVariant> Values(1);
    if (Text)
        Values[0].SetAsAnsiString(Text);
    else
        Values[0].SetAsInteger(Key);
    return Table.SeekNearestKey(Values, true, KeyEqual);
}

TEST_F(TableQuickSeekTest, DirectReadsOfTheRecordFoundShowWhatTheGeneralReadShows) {
    MakeFound("A");
    MakeFound("MEMORY");
    struct TCase {
        const char* Name;
        std::string Database;
        std::string Changer;  // the database another table changes rows through
        std::string Index;
        bool InTransaction;  // the rows change inside a transaction of the reader's connection
    };
    const std::vector<TCase> Cases = {
        {"memory, integer key", "MEMORY", "MEMORY", "BYK", false},
        {"file, integer key, another connection", "A", "B", "BYK", false},
        {"file, text key, another connection", "A", "B", "BYNAME", false},
        {"file, integer key, a transaction", "A", "A", "BYK", true},
        {"file, text key, a transaction", "A", "A", "BYNAME", true},
    };
    const std::vector<const char*> Texts = {"n1", "N1",  "n10", "N36", "n4", "a",
                                            "zz", "n2x", "n",   "N20", "n9", "n30"};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Direct = OpenFound(Case.Database, "Direct", Case.Index);
        auto General = OpenFound(Case.Database, "General", Case.Index);
        auto Changer = OpenFound(Case.Changer, "Changer", "BYK");
        const bool TextKey = Case.Index == "BYNAME";
        auto Add = [&](int ID) {
            Changer->Append();
            if (ID % 11 != 0) Changer->FieldByName("K")->SetAsInteger(ID / 3);
            if (const std::optional<std::string> Name = NameOf(ID))
                Changer->FieldByName("NAME")->SetAsString(*Name);
            Changer->FieldByName("ID")->SetAsInteger(ID);
            Changer->Post();
        };
        // Every key of the table and around it, in order (as a join seeks them), then back and
        // scattered; each seek followed by a few steps.
        auto CheckAll = [&](const std::string& Step, int Last) {
            SCOPED_TRACE(Step);
            std::vector<int> Keys;
            for (int K = -2; K <= Last + 2; ++K) Keys.push_back(K);
            for (int K = Last + 2; K >= -2; K -= 3) Keys.push_back(K);
            for (int i = 0; i < 60; ++i) Keys.push_back(i * 7919 % (Last + 5) - 2);
            const size_t Count = TextKey ? Texts.size() * 3 : Keys.size();
            for (size_t i = 0; i < Count; ++i) {
                const char* Text = TextKey ? Texts[i % Texts.size()] : nullptr;
                const int Key = TextKey ? 0 : Keys[i];
                SCOPED_TRACE(Text ? std::string("seek '") + Text + "'"
                                  : "seek " + std::to_string(Key));
                bool DirectEqual = false;
                bool GeneralEqual = false;
                const TSKNKeySeek Answer = SeekFound(*Direct, true, Key, Text, &DirectEqual);
                ASSERT_EQ(Answer, SeekFound(*General, false, Key, Text, &GeneralEqual));
                ASSERT_EQ(DirectEqual, GeneralEqual);
                ASSERT_EQ(Direct->Eof(), General->Eof());
                if (Answer != TSKNKeySeek::Found || General->Eof()) continue;
                ASSERT_EQ(HereFound(*Direct), HereFound(*General));
                for (int Moves = 0; Moves < 3 && !General->Eof(); ++Moves) {
                    Direct->StepNext();
                    General->StepNext();
                    ASSERT_EQ(Direct->Eof(), General->Eof());
                    if (!General->Eof()) {
                        ASSERT_EQ(HereFound(*Direct), HereFound(*General));
                    }
                }
            }
        };
        CheckAll("empty table", 5);
        // Enough rows for many pages of entries.
        constexpr int Rows = 2400;
        for (int ID = 1; ID <= Rows; ++ID) Add(ID);
        const int Last = Rows / 3;
        CheckAll("filled", Last);
        if (Case.InTransaction) A.Database().StartTransaction();
        // Rows go from the part of the index the last seeks read, others come in.
        while (SeekFound(*Changer, false, 200, nullptr, nullptr) == TSKNKeySeek::Found &&
               !Changer->Eof() && std::get<0>(HereFound(*Changer)) < 500)
            Changer->Delete();
        for (int ID = Rows + 1; ID <= Rows + 300; ++ID) Add(ID % 400 + 1);
        CheckAll("changed", Last);
        if (Case.InTransaction) {
            A.Database().Rollback();
            CheckAll("rolled back", Last);
        }
        Direct->Close();
        General->Close();
        // The next case starts from an empty table.
        for (Changer->First(); !Changer->IsEmpty();) Changer->Delete();
        Changer->Close();
    }
}

}  // namespace
