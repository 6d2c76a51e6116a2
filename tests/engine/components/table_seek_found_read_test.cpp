// A seek as a join makes it (SeekNearestKey, quickly) reads the record it found by its ID and
// seeks through the path kept with the cursor's position cache: it shows what the same seek
// shows with the record read through the navigation layers, key for key and step for step
// after it, over integer and case-blind text keys with nulls and repeats, an empty table, in
// memory and in a file, inside a transaction and after its rollback, and while another
// connection changes rows between two seeks.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/storage/core/typed_value.h"
#include "engine/storage/tables/table_data.h"
#include "file_connection.h"
#include "platform/db/definitions.h"
#include "temp_dir.h"

namespace {

// (K, NAME, ID)
using TRow = std::tuple<std::optional<int>, std::string, int>;

std::unique_ptr<TSKNTable> OpenRows(const std::string& Database, const std::string& Name,
                                    const std::string& Index) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetName(Name);
    if (Database != "MEMORY") Table->SetSessionName(Database);
    Table->SetDatabaseName(Database);
    Table->SetTableName("ROWS");
    Table->SetIndexName(Index);
    Table->Open();
    return Table;
}

void MakeRows(const std::string& Database) {
    TSKNTable Maker(nullptr);
    if (Database != "MEMORY") Maker.SetSessionName(Database);
    Maker.SetDatabaseName(Database);
    Maker.SetTableName("ROWS");
    Maker.FieldDefs().Add("K", TFieldType::ftInteger, 0, false);
    Maker.FieldDefs().Add("NAME", TFieldType::ftString, 12, false);
    Maker.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
    Maker.IndexDefs().Add("BYK", "K", {});
    Maker.IndexDefs().Add("BYNAME", "NAME", {TIndexOption::ixCaseInsensitive});
    Maker.CreateTable();
}

TRow Here(TSKNTable& Table) {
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

class SeekFoundRead {
public:
    explicit SeekFoundRead(bool Value) { SKNSetFoundRecordReadDirectly(Value); }
    ~SeekFoundRead() { SKNSetFoundRecordReadDirectly(true); }
    SeekFoundRead(const SeekFoundRead&) = delete;
    SeekFoundRead& operator=(const SeekFoundRead&) = delete;
};

// A quick seek of Key (an integer, or a text where Text is set) with the record found read
// directly (Direct) or through the navigation layers.
TSKNKeySeek Seek(TSKNTable& Table, bool Direct, int Key, const char* Text, bool* KeyEqual) {
    SeekFoundRead Switch(Direct);
    std::vector<TSKNVariant> Values(1);
    if (Text)
        Values[0].SetAsAnsiString(Text);
    else
        Values[0].SetAsInteger(Key);
    return Table.SeekNearestKey(Values, true, KeyEqual);
}

class TableSeekFoundReadTest : public ::testing::Test {
protected:
    TableSeekFoundReadTest() {
        MakeRows("A");
        MakeRows("MEMORY");
    }

    TSKNComponentsScope Components;
    TTempDir Dir;
    const std::string FileName = [this] {
        const std::string Name = Dir.File("rows.skn");
        CreateDatabaseFile("ROWSFILE", Name);
        return Name;
    }();
    TFileConnection A{"A", FileName};
    TFileConnection B{"B", FileName};
};

TEST_F(TableSeekFoundReadTest, DirectReadsShowWhatTheGeneralReadShows) {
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
        auto Direct = OpenRows(Case.Database, "Direct", Case.Index);
        auto General = OpenRows(Case.Database, "General", Case.Index);
        auto Changer = OpenRows(Case.Changer, "Changer", "BYK");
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
                const TSKNKeySeek Answer = Seek(*Direct, true, Key, Text, &DirectEqual);
                ASSERT_EQ(Answer, Seek(*General, false, Key, Text, &GeneralEqual));
                ASSERT_EQ(DirectEqual, GeneralEqual);
                ASSERT_EQ(Direct->Eof(), General->Eof());
                if (Answer != TSKNKeySeek::Found || General->Eof()) continue;
                ASSERT_EQ(Here(*Direct), Here(*General));
                for (int Moves = 0; Moves < 3 && !General->Eof(); ++Moves) {
                    Direct->StepNext();
                    General->StepNext();
                    ASSERT_EQ(Direct->Eof(), General->Eof());
                    if (!General->Eof()) {
                        ASSERT_EQ(Here(*Direct), Here(*General));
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
        while (Seek(*Changer, false, 200, nullptr, nullptr) == TSKNKeySeek::Found &&
               !Changer->Eof() && std::get<0>(Here(*Changer)) < 500)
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
