// Seeks of one table by its index, one after another, as a join makes them: each lands where a
// seek from the root of the index lands, whether its key lies in the page of entries the last
// seek or step read or elsewhere, in memory and in a file, and after rows changed between two
// seeks through another table of the same connection or through another connection (rows taken
// away from the part of the index the last seek read, and others put in).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/components_startup.h"
#include "engine/components/database.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/storage/core/typed_value.h"
#include "file_connection.h"
#include "listened_pair.h"
#include "platform/db/definitions.h"
#include "temp_dir.h"

namespace {

using TKeyRow = std::pair<std::optional<int>, int>;  // (K, ID)

std::unique_ptr<TSKNTable> OpenKeys(const std::string& Session, const std::string& Database,
                                    const std::string& Name) {
    auto Table = std::make_unique<TSKNTable>(nullptr);
    Table->SetName(Name);
    if (!Session.empty()) Table->SetSessionName(Session);
    Table->SetDatabaseName(Database);
    Table->SetTableName("KEYS");
    Table->SetIndexName("BYKID");
    Table->Open();
    return Table;
}

void MakeKeys(const std::string& Session, const std::string& Database) {
    TSKNTable Maker(nullptr);
    if (!Session.empty()) Maker.SetSessionName(Session);
    Maker.SetDatabaseName(Database);
    Maker.SetTableName("KEYS");
    Maker.FieldDefs().Add("K", TFieldType::ftInteger, 0, false);
    Maker.FieldDefs().Add("ID", TFieldType::ftInteger, 0, false);
    Maker.IndexDefs().Add("BYKID", "K;ID", {});
    Maker.CreateTable();
}

TKeyRow Here(TSKNTable& Table) {
    TField* K = Table.FieldByName("K");
    return {K->IsNull() ? std::nullopt : std::optional<int>(K->AsInteger()),
            Table.FieldByName("ID")->AsInteger()};
}

TSKNKeySeek Seek(TSKNTable& Table, int K) {
    std::vector<TSKNVariant> Key(1);
    Key[0].SetAsInteger(K);
    return Table.SeekNearestKey(Key);
}

// The rows of the model from the first whose K is at or after From, at most Count of them.
std::vector<TKeyRow> Tail(std::vector<TKeyRow> Model, int From, size_t Count) {
    std::sort(Model.begin(), Model.end());
    std::erase_if(Model, [From](const TKeyRow& Row) { return !Row.first || *Row.first < From; });
    if (Model.size() > Count) Model.resize(Count);
    return Model;
}

// Seeks every key of Keys in turn, each followed by a few steps, and compares what the table
// shows with the model.
void CheckSeeks(TSKNTable& Reader, const std::vector<TKeyRow>& Model,
                const std::vector<int>& Keys) {
    for (int K : Keys) {
        SCOPED_TRACE("seek " + std::to_string(K));
        const std::vector<TKeyRow> Expected = Tail(Model, K, 3);
        if (Expected.empty()) {
            EXPECT_EQ(Seek(Reader, K), TSKNKeySeek::PastEnd);
            continue;
        }
        ASSERT_EQ(Seek(Reader, K), TSKNKeySeek::Found);
        std::vector<TKeyRow> Seen;
        for (; !Reader.Eof() && Seen.size() < Expected.size(); Reader.Next())
            Seen.push_back(Here(Reader));
        ASSERT_EQ(Seen, Expected);
    }
}

std::vector<int> Ascending(int From, int To) {
    std::vector<int> Keys;
    for (int K = From; K <= To; ++K) Keys.push_back(K);
    return Keys;
}

class TableSeekNearTest : public ::testing::Test {
protected:
    TSKNComponentsScope Components;
};

TEST_F(TableSeekNearTest, SeeksInTurnLandWhereSeeksFromTheRootLandAfterRowsChangeBetweenThem) {
    TTempDir Dir;
    const std::string FileName = Dir.File("keys.skn");
    CreateDatabaseFile("KEYSFILE", FileName);
    TFileConnection A("A", FileName);
    TFileConnection B("B", FileName);
    MakeKeys("A", "A");
    MakeKeys("", "MEMORY");
    struct TCase {
        const char* Name;
        std::string ReaderSession, ReaderDatabase, ChangerSession, ChangerDatabase;
    };
    const std::vector<TCase> Cases = {
        {"memory, another table", "", "MEMORY", "", "MEMORY"},
        {"file, another table", "A", "A", "A", "A"},
        {"file, another connection", "A", "A", "B", "B"},
    };
    constexpr int Rows = 3000;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        auto Reader = OpenKeys(Case.ReaderSession, Case.ReaderDatabase, "Reader");
        auto Changer = OpenKeys(Case.ChangerSession, Case.ChangerDatabase, "Changer");
        std::vector<TKeyRow> Model;
        auto Add = [&](std::optional<int> K, int ID) {
            Changer->Append();
            if (K) Changer->FieldByName("K")->SetAsInteger(*K);
            Changer->FieldByName("ID")->SetAsInteger(ID);
            Changer->Post();
            Model.emplace_back(K, ID);
        };
        // Rows of K from..to (inclusive) go.
        auto Remove = [&](int From, int To) {
            while (Seek(*Changer, From) == TSKNKeySeek::Found && Here(*Changer).first <= To)
                Changer->Delete();
            std::erase_if(Model, [&](const TKeyRow& Row) {
                return Row.first && *Row.first >= From && *Row.first <= To;
            });
        };
        // Pairs of rows share a key (the index orders them by ID), some keys are null: enough
        // rows for many pages of entries.
        for (int ID = 1; ID <= Rows; ++ID)
            Add(ID % 97 == 0 ? std::nullopt : std::optional<int>(ID / 2), ID);
        const int Last = Rows / 2;
        CheckSeeks(*Reader, Model, Ascending(-1, Last + 1));
        std::vector<int> Down = Ascending(-1, Last + 1);
        std::reverse(Down.begin(), Down.end());
        CheckSeeks(*Reader, Model, Down);
        std::vector<int> Scattered;
        for (int i = 0; i < 400; ++i) Scattered.push_back(i * 7919 % (Last + 3) - 1);
        CheckSeeks(*Reader, Model, Scattered);

        // The reader stands in the middle of rows that go: the part of the index it read is
        // given up, then filled again with other rows.
        CheckSeeks(*Reader, Model, {650});
        Remove(300, 1000);
        CheckSeeks(*Reader, Model, Ascending(600, 700));
        CheckSeeks(*Reader, Model, {650});
        for (int ID = Rows + 1; ID <= Rows + 600; ++ID) Add(ID / 3 % 400 + 500, ID);
        CheckSeeks(*Reader, Model, Ascending(480, 1010));
        CheckSeeks(*Reader, Model, Scattered);
        // A row put in just after the one sought is found by the next seek.
        CheckSeeks(*Reader, Model, {1100});
        Add(1100, -1);
        CheckSeeks(*Reader, Model, {1100, 1101});

        Remove(-1, Last + 1);
        CheckSeeks(*Reader, Model, {0, 5});
        Reader->Close();
        Changer->Close();
        // The next case starts from an empty table.
        for (Changer->Open(); !Changer->IsEmpty();) Changer->Delete();
    }
}

// A step as a join makes it (StepNext) shows what Next shows, row for row, to the end and past
// it; where a scroll event or a data source would see the step, they see it as they see Next.
TEST_F(TableSeekNearTest, QuickStepsShowWhatNextShowsAndNotifyWhoeverListens) {
    MakeKeys("", "MEMORY");
    {
        auto Maker = OpenKeys("", "MEMORY", "Maker");
        for (int ID = 1; ID <= 40; ++ID) {
            Maker->Append();
            if (ID % 7 != 0) Maker->FieldByName("K")->SetAsInteger(ID % 5);
            Maker->FieldByName("ID")->SetAsInteger(ID);
            Maker->Post();
        }
    }
    struct TCase {
        const char* Name;
        bool ScrollEvent;
        bool DataSource;
    };
    for (const TCase& Case : std::vector<TCase>{{"nobody listens", false, false},
                                                {"a scroll event", true, false},
                                                {"a data source", false, true}}) {
        SCOPED_TRACE(Case.Name);
        auto Quick = OpenKeys("", "MEMORY", "Quick");
        auto Plain = OpenKeys("", "MEMORY", "Plain");
        TListenedPair Seen(*Quick, *Plain, Case.ScrollEvent, Case.DataSource);
        // From a seek, and from the first row; each time two steps past the end.
        for (int From : {3, -1}) {
            if (From < 0) {
                Quick->First();
                Plain->First();
            } else {
                ASSERT_EQ(Seek(*Quick, From), TSKNKeySeek::Found);
                ASSERT_EQ(Seek(*Plain, From), TSKNKeySeek::Found);
            }
            Seen.QuickSeen = Seen.PlainSeen = 0;
            int Steps = 0;
            for (int PastEnd = 0; PastEnd < 2; Steps++) {
                ASSERT_EQ(Quick->Eof(), Plain->Eof()) << "step " << Steps;
                ASSERT_EQ(Quick->Bof(), Plain->Bof()) << "step " << Steps;
                if (Plain->Eof())
                    ++PastEnd;
                else
                    ASSERT_EQ(Here(*Quick), Here(*Plain)) << "step " << Steps;
                Quick->StepNext();
                Plain->Next();
            }
            EXPECT_GT(Steps, 10);
            EXPECT_EQ(Seen.QuickSeen, Seen.PlainSeen);
            if (Case.ScrollEvent || Case.DataSource) {
                EXPECT_GT(Seen.QuickSeen, 10);
            }
        }
        Seen.StopListening();
    }
}

}  // namespace
