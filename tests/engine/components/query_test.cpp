// The query component: its SQL text and parameters, when its processor is made and freed, how
// RowsAffected and ReadOnly are settled, refresh, the master link and the provider operations.
// Most tests run the query over a recording processor (installed through the components' own
// factory) that answers a cursor over a memory table; the last ones run the query engine's.

#include "engine/components/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataset_tables.h"
#include "engine/components/database.h"
#include "engine/components/local/local_cursor.h"
#include "engine/components/session.h"
#include "engine/components/table.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "error_codes.h"
#include "platform/db/data_link.h"
#include "platform/db/db_errors.h"
#include "platform/os/text.h"
#include "switch_scope.h"
#include "temp_dir.h"
#include "test_fields.h"

namespace {

// A parameter value as a run saw it.
struct TSeenParam {
    std::string Name;
    TSKNBaseFieldType Type = bftUnknown;
    bool Null = true;
    std::string Bytes;
};

// What the recording processor does on a run, and what it saw.
struct TFakeScript {
    // A run answers a cursor over this memory table; none when empty.
    std::string TableName;
    int64_t Rows = 0;
    bool ReadOnly = false;
    bool Fails = false;
    int Made = 0;
    int Alive = 0;
    int Runs = 0;
    std::string Text;
    // The text as the query gave it to share.
    std::shared_ptr<const std::string> Shared;
    bool RequestLive = false;
    bool InMemory = false;
    bool SilentDuringRun = false;
    std::vector<TSeenParam> Params;
    // What processors left for the next one and is still held.
    int LeftoversAlive = 0;
};
TFakeScript Fake;

// What a recording processor leaves behind, counted while it lives.
class TCountedLeftover : public TSKNQueryProcessorLeftover {
public:
    TCountedLeftover() { ++Fake.LeftoversAlive; }
    ~TCountedLeftover() override { --Fake.LeftoversAlive; }
};

class TRecordingProcessor : public TSKNQueryProcessor {
public:
    explicit TRecordingProcessor(TSKNDataSet* Query) : FQuery(Query) {
        ++Fake.Made;
        ++Fake.Alive;
    }
    ~TRecordingProcessor() override { --Fake.Alive; }

    std::unique_ptr<TSKNQueryProcessorLeftover> Leave() override {
        return std::make_unique<TCountedLeftover>();
    }
    void SetRequestLive(bool Value) override { Fake.RequestLive = Value; }
    void SetInMemory(bool Value) override { Fake.InMemory = Value; }
    void PrepareStatement(const std::string& SQLText) override { Fake.Text = SQLText; }
    void PrepareSharedStatement(std::shared_ptr<const std::string> SQLText) override {
        Fake.Shared = SQLText;
        PrepareStatement(*SQLText);
    }
    TSKNCursor* OpenQuery() override {
        ++Fake.Runs;
        FCursor.reset();
        FRows = Fake.Rows;
        FReadOnly = Fake.ReadOnly;
        Fake.SilentDuringRun = FQuery->Database() && FQuery->Database()->SilentMode();
        Fake.Params.clear();
        for (const auto& Param : FParams) {
            TSeenParam Seen{Param.first, Param.second->DataType(), Param.second->IsNull(), {}};
            if (!Seen.Null)
                Seen.Bytes.assign(static_cast<const char*>(Param.second->pData()),
                                  static_cast<size_t>(Param.second->DataSize()));
            Fake.Params.push_back(Seen);
        }
        if (Fake.Fails) throw ESKNException(ecSQLStatementNotAvailable, "run failed");
        if (Fake.TableName.empty()) return nullptr;
        FCursor = std::make_unique<TSKNLocalCursor>();
        FCursor->SetSession(FQuery->Database()->Handle());
        FCursor->SetTableName(Fake.TableName);
        FCursor->SetInMemory(true);
        FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        FCursor->InternalInitFieldDefs();
        FCursor->InternalFirst();
        return FCursor.get();
    }
    void ExecuteQuery() override { OpenQuery(); }
    bool ReadOnly() const override { return FReadOnly; }
    int64_t RowsAffected() const override { return FRows; }
    void ClearParams() override { FParams.clear(); }
    TSKNVariant& AddParam(const std::string& Name) override {
        FParams.emplace_back(Name, std::make_unique<TSKNVariant>());
        return *FParams.back().second;
    }

private:
    TSKNDataSet* FQuery;
    std::unique_ptr<TSKNLocalCursor> FCursor;
    std::vector<std::pair<std::string, std::unique_ptr<TSKNVariant>>> FParams;
    int64_t FRows = 0;
    bool FReadOnly = false;
};

void SetText(TSKNQuery& Query, const std::string& Text) {
    TStringList Lines;
    Lines.SetText(Text);
    Query.SetSQL(Lines);
}

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fake = TFakeScript{};
        SetQueryProcessorFactory([](TSKNDataSet* Query) -> std::unique_ptr<TSKNQueryProcessor> {
            return std::make_unique<TRecordingProcessor>(Query);
        });
        Memory = std::make_unique<TSKNDatabase>(nullptr);
        Memory->SetDatabaseName("MEMORY");
        Memory->SetTemporary(true);
        Memory->Open();
        CreateMemoryTable(Memory->Handle(), "ROOMS",
                          {{"FLOOR", aftInteger}, {"NAME", aftString, 20}});
    }

    std::unique_ptr<TSKNQuery> NewQuery(const std::string& Text) {
        auto Query = std::make_unique<TSKNQuery>(nullptr);
        Query->SetName("Query1");
        Query->SetDatabaseName("MEMORY");
        SetText(*Query, Text);
        return Query;
    }

    // Appends rooms (FLOOR, NAME "R<floor>") through a query opened live.
    void AddRooms(const std::vector<int>& Floors) {
        Fake.TableName = "ROOMS";
        auto Filler = NewQuery("select * from rooms");
        Filler->Open();
        for (int Floor : Floors) {
            Filler->Append();
            Filler->FieldByName("FLOOR")->SetAsInteger(Floor);
            Filler->FieldByName("NAME")->SetAsString("R" + std::to_string(Floor));
            Filler->Post();
        }
    }

    // The query engine is up (the components under it) and the test's factory replaces its
    // processor.
    TSKNQueryEngineScope Engine;
    std::unique_ptr<TSKNDatabase> Memory;
};

TEST_F(QueryTest, AQuotedColonIsNoParameterAndValuesFollowTheirNames) {
    auto Query = NewQuery("select * from rooms where FLOOR = :Floor and NAME = \"R\":\"x\"");
    ASSERT_EQ(Query->ParamCount(), 1);
    EXPECT_EQ(Query->Params()[0]->Name(), "Floor");
    EXPECT_NE(Query->Text().find("FLOOR = ? and NAME = \"R\":\"x\""), std::string::npos)
        << Query->Text();
    Query->ParamByName("floor")->SetAsInteger(3);

    SetText(*Query, "select * from rooms where NAME = :Name or FLOOR = :FLOOR");
    ASSERT_EQ(Query->ParamCount(), 2);
    EXPECT_EQ(Query->Params()[0]->Name(), "Name");
    EXPECT_TRUE(Query->Params()[0]->IsNull());
    EXPECT_EQ(Query->ParamByName("Floor")->AsInteger(), 3) << "kept by name";

    // Without ParamCheck the text is taken as it is and the parameters stay.
    Query->SetParamCheck(false);
    SetText(*Query, "select * from rooms where FLOOR = :Other");
    EXPECT_EQ(Query->Text(), Query->SQL().Text());
    EXPECT_EQ(Query->ParamCount(), 2);
}

TEST_F(QueryTest, TheProcessorSharesTheLinesTextAndGetsItAnewWhereTheLinesChangedUnheard) {
    auto Query = NewQuery("update rooms set FLOOR = :f");
    Query->ExecSQL();
    ASSERT_NE(Fake.Shared, nullptr);
    EXPECT_EQ(*Fake.Shared, "update rooms set FLOOR = :f\r\n");
    const std::shared_ptr<const std::string> First = Fake.Shared;
    // Each run of the same text shares the one text the query holds.
    Query->ExecSQL();
    EXPECT_EQ(Fake.Shared, First);
    EXPECT_NE(Query->Text(), *First) << "with ParamCheck the parsed text is a text of its own";

    // Without ParamCheck the query's text is that same one.
    Query->SetParamCheck(false);
    SetText(*Query, "delete from rooms");
    Query->ExecSQL();
    EXPECT_EQ(&Query->Text(), Fake.Shared.get());

    // Lines changed in the middle of an update, unheard by the query, run as they now stand.
    Query->SQL().BeginUpdate();
    Query->SQL().SetStrings(0, "update rooms set FLOOR = 3");
    Query->ExecSQL();
    EXPECT_EQ(Fake.Text, "update rooms set FLOOR = 3\r\n");
    EXPECT_EQ(*Fake.Shared, Fake.Text);
    Query->SQL().EndUpdate();
    EXPECT_EQ(Query->Text(), "update rooms set FLOOR = 3\r\n");
}

TEST_F(QueryTest, AnOpenQuerysProcessorKeepsItsTextWhileTheLinesChangeInAnUpdate) {
    AddRooms({1, 2});
    for (const bool ParamCheck : {true, false}) {
        auto Query = NewQuery("select * from rooms");
        Query->SetParamCheck(ParamCheck);
        Query->Open();
        ASSERT_NE(Fake.Shared, nullptr);
        const std::shared_ptr<const std::string> Held = Fake.Shared;
        Query->SQL().BeginUpdate();
        Query->SQL().SetStrings(0, "select * from rooms where FLOOR = 1");
        Query->SQL().Add("order by FLOOR");
        EXPECT_EQ(*Held, "select * from rooms\r\n") << ParamCheck;
        EXPECT_TRUE(Query->Active()) << ParamCheck;
        Query->SQL().EndUpdate();
        EXPECT_FALSE(Query->Active()) << ParamCheck;
        EXPECT_EQ(*Held, "select * from rooms\r\n") << ParamCheck;
        EXPECT_EQ(Query->SQL().Text(), "select * from rooms where FLOOR = 1\r\norder by FLOOR\r\n");
    }
}

TEST_F(QueryTest, TheSameTextKeepsAnOpenQueryOpenAndANewOneClosesAndUnprepares) {
    AddRooms({1, 2});
    auto Query = NewQuery("select * from rooms");
    Query->Open();
    EXPECT_EQ(Query->RecordCount(), 2);
    EXPECT_EQ(Fake.Text, "select * from rooms\r\n");
    const int Made = Fake.Made;

    TStringList Same;
    Same.Add("select * from rooms");
    Query->SetSQL(Same);
    EXPECT_TRUE(Query->Active());
    EXPECT_EQ(Fake.Made, Made);

    SetText(*Query, "select * from rooms where FLOOR = 1");
    EXPECT_FALSE(Query->Active());
    EXPECT_FALSE(Query->Prepared());
    EXPECT_EQ(Fake.Alive, 0) << "the processor and its cursor are gone";
    EXPECT_FALSE(Query->DBFlag(SKNDBFlagOpen));

    // Every open of an unprepared query runs the text anew.
    const int Runs = Fake.Runs;
    Query->Open();
    Query->Close();
    Query->Open();
    EXPECT_EQ(Fake.Runs, Runs + 2);
}

// A query that lets go of its statement is closed, keeps neither a processor nor what the last
// one left, and opens again on the same rows; prepared or not.
TEST_F(QueryTest, ReleasingTheStatementLeavesNothingKeptAndTheQueryOpensAgainAlike) {
    AddRooms({1, 2, 3});
    for (const bool Prepared : {false, true}) {
        SCOPED_TRACE(Prepared ? "prepared" : "not prepared");
        auto Query = NewQuery("select * from rooms");
        if (Prepared) Query->Prepare();
        Query->Open();
        ASSERT_EQ(Query->RecordCount(), 3);
        Query->Close();
        EXPECT_EQ(Fake.Alive + Fake.LeftoversAlive, 1) << "a closed query keeps its statement";
        Query->Open();
        Query->ReleaseStatement();
        EXPECT_FALSE(Query->Active());
        EXPECT_FALSE(Query->Prepared());
        EXPECT_EQ(Fake.Alive, 0);
        EXPECT_EQ(Fake.LeftoversAlive, 0);
        Query->Open();
        EXPECT_EQ(Query->RecordCount(), 3);
        EXPECT_EQ(Query->FieldByName("NAME")->AsString(), "R1");
    }
}

TEST_F(QueryTest, RowsAffectedComesFromTheProcessorWhilePreparedAndIsKeptAfterwards) {
    auto Query = NewQuery("update rooms set FLOOR = 2");
    EXPECT_EQ(Query->RowsAffected(), -1);
    Fake.Rows = 7;
    Query->ExecSQL();
    EXPECT_EQ(Query->RowsAffected(), 7);
    EXPECT_FALSE(Query->Prepared());
    EXPECT_EQ(Fake.Alive, 0);
    EXPECT_EQ(Query->Database(), nullptr) << "the database is let go after the run";

    Query->Prepare();
    EXPECT_EQ(Query->RowsAffected(), 0) << "a prepared query reads its new processor";
    Fake.Rows = (int64_t{1} << 32) + 5;
    Query->ExecSQL();
    EXPECT_TRUE(Query->Prepared());
    EXPECT_EQ(Query->RowsAffected(), 5) << "the low 32 bits";
    EXPECT_EQ(Fake.Made, 2) << "a prepared query keeps its processor over runs";
    Query->UnPrepare();
    EXPECT_EQ(Query->RowsAffected(), 5);
    EXPECT_EQ(Query->Database(), nullptr);

    // A query that gave a cursor knows no row count once it is closed.
    Fake.TableName = "ROOMS";
    Fake.Rows = 9;
    Query->Open();
    Query->Close();
    EXPECT_EQ(Query->RowsAffected(), -1);
}

TEST_F(QueryTest, UnpreparingAnOpenQueryClosesItWithItsCursor) {
    AddRooms({1, 2});
    Fake.TableName = "ROOMS";
    auto Query = NewQuery("select * from rooms");
    Query->Open();
    Query->UnPrepare();
    EXPECT_FALSE(Query->Active());
    EXPECT_FALSE(Query->Prepared());
    EXPECT_EQ(Fake.Alive, 0);
    EXPECT_EQ(Query->Database(), nullptr);
    Query->Open();
    EXPECT_EQ(Query->RecordCount(), 2);
}

TEST_F(QueryTest, ErrorsWithoutTextWhileOpenAndWithoutAProcessor) {
    auto Query = NewQuery("");
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Query->ExecSQL(); }, &Message), 20034);
    EXPECT_EQ(Message.rfind("No SQL statement available", 0), 0u) << Message;
    EXPECT_EQ(CodeOf([&] { Query->Open(); }), 20034);
    EXPECT_EQ(Query->Database(), nullptr) << "a failed run lets the database go";
    EXPECT_EQ(CodeOf([&] { Query->Prepare(); }), ecQueryTextTooShort);
    EXPECT_FALSE(Query->Prepared());
    EXPECT_EQ(Query->Database(), nullptr);

    Fake.TableName = "ROOMS";
    SetText(*Query, "select * from rooms");
    Query->Open();
    EXPECT_EQ(CodeOf([&] { Query->Prepare(); }), ecQueryPrepareWhileOpen);
    EXPECT_THROW(Query->ExecSQL(), EDatabaseError);
    Query->Close();
    EXPECT_FALSE(Query->Prepared()) << "the refused prepare left no hold behind";
    EXPECT_EQ(Query->Database(), nullptr);

    // A failing run leaves nothing held once the query is closed.
    Fake.Fails = true;
    EXPECT_EQ(CodeOf([&] { Query->ExecSQL(); }), ecSQLStatementNotAvailable);
    EXPECT_EQ(Fake.Alive, 0);
    EXPECT_EQ(Query->Database(), nullptr);

    SetQueryProcessorFactory(nullptr);
    EXPECT_EQ(CodeOf([&] { Query->ExecSQL(); }), ecQueryProcessorMissing);
}

TEST_F(QueryTest, ReadOnlyWhileOpenIsTheUsersOrTheResultsAndTheUsersAgainAfterAClose) {
    AddRooms({1});
    Fake.TableName = "ROOMS";
    auto Query = NewQuery("select * from rooms");
    Query->SetRequestLive(true);

    Fake.ReadOnly = true;
    Query->Open();
    EXPECT_TRUE(Query->ReadOnly());
    EXPECT_FALSE(Query->CanModify());
    EXPECT_TRUE(Fake.RequestLive);
    Query->Close();
    EXPECT_FALSE(Query->ReadOnly()) << "the result's setting does not outlive it";

    Fake.ReadOnly = false;
    Query->Open();
    EXPECT_FALSE(Query->ReadOnly());
    Query->Edit();
    Query->FieldByName("NAME")->SetAsString("Suite");
    Query->Post();
    Query->Close();

    Query->SetReadOnly(true);
    Query->Open();
    EXPECT_TRUE(Query->ReadOnly()) << "a live result does not undo the user's setting";
    Query->Close();
    EXPECT_TRUE(Query->ReadOnly());
    Query->SetReadOnly(false);

    // A live request over a read-only database gives a read-only result.
    Memory->SetReadOnly(true);
    Query->Open();
    EXPECT_TRUE(Query->ReadOnly());
    Query->Close();
    Memory->SetReadOnly(false);
    EXPECT_FALSE(Query->ReadOnly());
}

// The query's setter runs also when it is called through the dataset component.
TEST_F(QueryTest, ReadOnlySetThroughTheDataSetIsTheUsersSetting) {
    AddRooms({1});
    Fake.TableName = "ROOMS";
    auto Query = NewQuery("select * from rooms");
    TSKNDataSet& DataSet = *Query;
    DataSet.SetReadOnly(true);
    Query->Open();
    EXPECT_TRUE(Query->ReadOnly()) << "a live result does not undo the user's setting";
    Query->Close();
    DataSet.SetReadOnly(false);
    Query->Open();
    EXPECT_FALSE(Query->ReadOnly());
}

TEST_F(QueryTest, ARefreshRunsAReadOnlyQueryAgainAndALiveOneThroughItsCursor) {
    AddRooms({1});
    Fake.TableName = "ROOMS";
    auto Query = NewQuery("select * from rooms");
    Fake.ReadOnly = true;
    Query->Open();
    Fake.ReadOnly = false;
    AddRooms({2});
    Fake.ReadOnly = true;
    int Runs = Fake.Runs;
    Query->Refresh();
    EXPECT_EQ(Fake.Runs, Runs + 1);
    EXPECT_TRUE(Query->Active());
    EXPECT_EQ(Query->RecordCount(), 2);
    Query->Close();

    Fake.ReadOnly = false;
    Query->Open();
    Runs = Fake.Runs;
    Query->Refresh();
    EXPECT_EQ(Fake.Runs, Runs);
    EXPECT_TRUE(Query->Active());
}

TEST_F(QueryTest, TheRunForcesSilentModeAndRestoresIt) {
    Fake.TableName = "ROOMS";
    auto Query = NewQuery("select * from rooms");
    EXPECT_FALSE(Memory->SilentMode());
    Query->Open();
    EXPECT_TRUE(Fake.SilentDuringRun);
    EXPECT_FALSE(Memory->SilentMode());
    Query->Close();
    Fake.Fails = true;
    EXPECT_NE(CodeOf([&] { Query->Open(); }), 0);
    EXPECT_FALSE(Memory->SilentMode());
}

TEST_F(QueryTest, ParametersReachTheProcessorInTheEngineTypesOfTheirDataTypes) {
    auto Query = NewQuery(
        "update t set a = :Memo, b = :Wide, c = :Blob, d = :Picture, e = :At, f = :Count, "
        "g = :Nothing, h = :Unset, i = :Untyped");
    Query->ParamByName("Memo")->SetAsMemo("caf\xC3\xA9");
    Query->ParamByName("Wide")->SetAsWideMemo("caf\xC3\xA9");
    Query->ParamByName("Blob")->SetAsBlob({0x00, 0xFF, 0x10});
    Query->ParamByName("Picture")->SetAsBlob({0x42});
    Query->ParamByName("Picture")->SetDataType(TFieldType::ftGraphic);
    Query->ParamByName("At")->SetAsTime(0.5);
    Query->ParamByName("Count")->SetAsInteger(12);
    Query->ParamByName("Nothing")->SetDataType(TFieldType::ftInteger);
    Query->ParamByName("Untyped")->SetValue(Variant::FromInteger(4));
    Query->ParamByName("Untyped")->SetDataType(TFieldType::ftUnknown);
    Query->ExecSQL();

    ASSERT_EQ(Fake.Params.size(), 9u);
    const std::vector<TSeenParam>& P = Fake.Params;
    EXPECT_EQ(P[0].Name, "Memo");
    EXPECT_EQ(P[0].Type, bftVarchar);
    EXPECT_EQ(P[0].Bytes.substr(0, 4), Utf8ToAnsi("caf\xC3\xA9")) << "single-byte text";
    EXPECT_EQ(P[1].Type, bftWideVarchar);
    const std::u16string Wide = u"caf\u00E9";
    EXPECT_EQ(P[1].Bytes.substr(0, 8), std::string(reinterpret_cast<const char*>(Wide.data()), 8))
        << "UTF-16 text";
    EXPECT_EQ(P[2].Type, bftBlob);
    EXPECT_EQ(P[2].Bytes, std::string("\x00\xFF\x10", 3));
    EXPECT_EQ(P[3].Type, bftBlob);
    EXPECT_EQ(P[3].Bytes, "\x42");
    EXPECT_EQ(P[4].Type, bftTime);
    EXPECT_FALSE(P[4].Null);
    EXPECT_EQ(P[5].Type, bftSignedInt32);
    EXPECT_FALSE(P[5].Null);
    EXPECT_EQ(P[6].Type, bftSignedInt32) << "a null parameter of a known type";
    EXPECT_TRUE(P[6].Null);
    EXPECT_EQ(P[7].Type, bftUnknown);
    EXPECT_TRUE(P[7].Null);
    EXPECT_TRUE(P[8].Null) << "a value without a data type is not passed";
}

TEST_F(QueryTest, BytesParametersReachTheProcessorAsTheirBytes) {
    auto Query = NewQuery("update t set a = :Fixed, b = :Counted");
    for (const char* Name : {"Fixed", "Counted"}) {
        Query->ParamByName(Name)->SetValue(Variant::FromBytes({0xAB, 0xCD, 0x00, 0x7F}));
        Query->ParamByName(Name)->SetDataType(
            std::string(Name) == "Fixed" ? TFieldType::ftBytes : TFieldType::ftVarBytes);
    }
    Query->ExecSQL();

    ASSERT_EQ(Fake.Params.size(), 2u);
    for (const TSeenParam& P : Fake.Params) {
        EXPECT_FALSE(P.Null) << P.Name;
        EXPECT_EQ(P.Bytes, std::string("\xAB\xCD\x00\x7F", 4)) << P.Name;
    }
}

// Whole numbers reach the processor in the engine type of their parameter's data type, with
// the bytes of that type, whether the value's own type is that type's (handed over directly)
// or another (converted), and the same with the open shortcuts off.
TEST_F(QueryTest, WholeNumberParametersReachTheProcessorInTheirDataTypesBytes) {
    struct TCase {
        const char* What;
        Variant Value;
        TFieldType DataType;
        TSKNBaseFieldType Type;
        std::string Bytes;
    };
    const TCase Cases[] = {
        {"64-bit", Variant::FromInt64(-2), TFieldType::ftLargeint, bftSignedInt64,
         std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
        {"32-bit", Variant::FromInteger(0x01020304), TFieldType::ftInteger, bftSignedInt32,
         "\x04\x03\x02\x01"},
        {"16-bit", Variant::FromSmallint(-3), TFieldType::ftSmallint, bftSignedInt16, "\xFD\xFF"},
        {"64-bit value, 32-bit type", Variant::FromInt64(7), TFieldType::ftInteger, bftSignedInt32,
         std::string("\x07\x00\x00\x00", 4)},
        {"32-bit value, 64-bit type", Variant::FromInteger(-1), TFieldType::ftLargeint,
         bftSignedInt64, std::string(8, '\xFF')},
        {"16-bit value, 32-bit type", Variant::FromSmallint(5), TFieldType::ftInteger,
         bftSignedInt32, std::string("\x05\x00\x00\x00", 4)},
        {"32-bit value, 16-bit type", Variant::FromInteger(6), TFieldType::ftSmallint,
         bftSignedInt16, std::string("\x06\x00", 2)},
    };
    std::string Names;
    for (size_t i = 0; i < std::size(Cases); ++i)
        Names += (i == 0 ? "update t set a = :P" : ", a = :P") + std::to_string(i);
    auto Query = NewQuery(Names);
    for (size_t i = 0; i < std::size(Cases); ++i) {
        TParam* Param = Query->ParamByName("P" + std::to_string(i));
        Param->SetValue(Cases[i].Value);
        Param->SetDataType(Cases[i].DataType);
    }
    for (const bool Shortcuts : {true, false}) {
        const TSwitchScope<SKNSetKeptOpenShortcuts> Scope(Shortcuts);
        // Twice, the second over the parameter values the first run left.
        for (int Run = 0; Run < 2; ++Run) {
            Query->ExecSQL();
            ASSERT_EQ(Fake.Params.size(), std::size(Cases));
            for (size_t i = 0; i < std::size(Cases); ++i) {
                SCOPED_TRACE(std::string(Cases[i].What) + (Shortcuts ? "" : ", shortcuts off"));
                EXPECT_FALSE(Fake.Params[i].Null);
                EXPECT_EQ(Fake.Params[i].Type, Cases[i].Type);
                EXPECT_EQ(Fake.Params[i].Bytes, Cases[i].Bytes);
            }
        }
    }
}

TEST_F(QueryTest, ADetailQueryTakesItsParametersFromItsMasterAndFollowsIt) {
    AddRooms({1, 2});
    Fake.TableName = "ROOMS";
    auto Master = NewQuery("select * from rooms");
    Master->SetName("Master");
    Master->Open();
    TDataSource Source(nullptr);
    Source.SetDataSet(Master.get());

    auto Detail = NewQuery("select * from rooms where FLOOR = :FLOOR");
    Detail->SetName("Detail");
    Detail->SetDataSource(&Source);
    Detail->Open();
    ASSERT_EQ(Fake.Params.size(), 1u);
    EXPECT_EQ(Fake.Params[0].Type, bftSignedInt32);
    EXPECT_EQ(Fake.Params[0].Bytes, std::string("\x01\x00\x00\x00", 4));
    EXPECT_FALSE(Detail->ParamByName("FLOOR")->Bound());

    std::vector<TField*> MasterFields, DetailFields;
    Detail->GetDetailLinkFields(MasterFields, DetailFields);
    ASSERT_EQ(MasterFields.size(), 1u);
    EXPECT_EQ(MasterFields[0], Master->FieldByName("FLOOR"));
    ASSERT_EQ(DetailFields.size(), 1u);
    EXPECT_EQ(DetailFields[0], Detail->FieldByName("FLOOR"));

    const int Runs = Fake.Runs;
    Master->Next();
    EXPECT_EQ(Fake.Runs, Runs + 1) << "the detail reopened for the new master record";
    EXPECT_EQ(Fake.Params[0].Bytes, std::string("\x02\x00\x00\x00", 4));

    // A bound parameter keeps its own value.
    Detail->ParamByName("FLOOR")->SetAsInteger(7);
    Detail->Close();
    Detail->Open();
    EXPECT_EQ(Fake.Params[0].Bytes, std::string("\x07\x00\x00\x00", 4));
    Detail->Close();

    // The master cannot follow its own detail.
    TDataSource DetailSource(nullptr);
    DetailSource.SetDataSet(Detail.get());
    EXPECT_THROW(Master->SetDataSource(&DetailSource), EDatabaseError);
    EXPECT_EQ(Master->DataSource(), nullptr);
    Detail->SetDataSource(nullptr);
}

TEST_F(QueryTest, ProviderStatementsRunThroughAQueryOfTheirOwn) {
    auto Table = NewQuery("select * from rooms");
    TParams Params;
    Params.CreateParam(TFieldType::ftInteger, "Floor", TParamType::ptInput)->SetAsInteger(4);
    Fake.Rows = 3;
    TDataSet* ResultSet = Table.get();
    EXPECT_EQ(Table->ProviderExecuteStatementWithResult("update rooms set a = :floor", &Params,
                                                        ResultSet),
              3);
    EXPECT_EQ(ResultSet, nullptr);
    EXPECT_EQ(Fake.Text, "update rooms set a = :floor\r\n");
    ASSERT_EQ(Fake.Params.size(), 1u);
    EXPECT_EQ(Fake.Params[0].Bytes, std::string("\x04\x00\x00\x00", 4));
    EXPECT_TRUE(Fake.InMemory);
    EXPECT_EQ(Fake.Alive, 0);
    Fake.Rows = 2;
    EXPECT_EQ(Table->ProviderExecuteStatement("delete from rooms", nullptr), 2);

    // The query's own answers come from its text.
    SetText(*Table, "select a, b from \"Guest rooms\" g /* from x */ order by b desc, g.a");
    EXPECT_EQ(Table->ProviderTableName(), "Guest rooms");
    auto Order = Table->ProviderDefaultOrder();
    ASSERT_NE(Order, nullptr);
    EXPECT_EQ(Order->Fields(), "b;a");
    EXPECT_EQ(Order->DescFields(), "b");
    SetText(*Table, "select * from (select 1 from t)");
    EXPECT_EQ(Table->ProviderTableName(), "");
    EXPECT_EQ(Table->ProviderDefaultOrder(), nullptr);

    Table->ProviderSetCommandText("");
    EXPECT_EQ(Table->SQL().Text(), "select * from (select 1 from t)\r\n");
    Table->ProviderSetCommandText("select * from rooms where FLOOR = :F");
    EXPECT_EQ(Table->ParamCount(), 1);
    TParams Other;
    Other.CreateParam(TFieldType::ftString, "X", TParamType::ptInput);
    Table->ProviderSetParams(&Other);
    ASSERT_EQ(Table->ProviderParams()->Count(), 1);
    EXPECT_EQ(Table->ProviderParams()->Items(0)->Name(), "X");
}

// ---- Over the query engine's processor ----

class QueryOverEngineTest : public ::testing::Test {
protected:
    TSKNQueryEngineScope Engine;
    TTempDir Dir;
};

TEST_F(QueryOverEngineTest, StatementsRunOnTheQuerysDatabaseWithParametersByNameAndPosition) {
    TSKNDatabase Database(nullptr);
    Database.SetDatabaseName("Hotel");
    Database.SetDatabaseFileName(Dir.File("hotel.skn"));
    Database.CreateDatabase();
    Database.Open();
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("Hotel");

    SetText(Query, "start transaction");
    Query.ExecSQL();
    EXPECT_TRUE(Database.InTransaction());
    EXPECT_EQ(Query.RowsAffected(), 0);

    // A named parameter needs a value of that name; ":x" becomes one through ParamCheck.
    SetText(Query, "commit :x");
    EXPECT_EQ(Query.ParamCount(), 1);
    Query.ExecSQL();
    EXPECT_FALSE(Database.InTransaction());

    // "?" takes the parameters in order.
    Query.SetParamCheck(false);
    SetText(Query, "start transaction; rollback ?");
    Query.Params().Clear();
    EXPECT_EQ(CodeOf([&] { Query.ExecSQL(); }), ecParameterValueMissing);
    EXPECT_FALSE(Database.InTransaction()) << "the text is lexed whole before a command runs";
    Query.Params().CreateParam(TFieldType::ftInteger, "First", TParamType::ptInput);
    Query.ExecSQL();
    EXPECT_FALSE(Database.InTransaction());

    std::string Message;
    SetText(Query, "start work");
    EXPECT_EQ(CodeOf([&] { Query.ExecSQL(); }, &Message), ecSQLTransactionKeywordExpected);
    EXPECT_NE(Message.find("'work'"), std::string::npos) << Message;
    EXPECT_EQ(Query.Database(), nullptr);
}

// A real SELECT over a memory table: the result is a copy unless a live result is asked for,
// and a live one edits the stored rows.
class QueryOverSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory = DefaultSession()->OpenDatabase("MEMORY");
        CreateMemoryTable(Memory->Handle(), "ROOMS",
                          {{"STOREY", aftInteger}, {"NAME", aftString, 20}});
        AddRoom(1, "Aspen");
        AddRoom(2, "Birch");
        AddRoom(3, "Cedar");
    }
    void TearDown() override { DefaultSession()->CloseDatabase(Memory); }

    void AddRoom(int Floor, const std::string& Name) {
        TSKNTable Rooms(nullptr);
        Rooms.SetDatabaseName("MEMORY");
        Rooms.SetTableName("ROOMS");
        Rooms.Open();
        Rooms.Append();
        Rooms.FieldByName("STOREY")->SetAsInteger(Floor);
        Rooms.FieldByName("NAME")->SetAsString(Name);
        Rooms.Post();
    }
    static std::vector<std::string> Names(TDataSet& Data) {
        std::vector<std::string> Result;
        for (Data.First(); !Data.Eof(); Data.Next())
            Result.push_back(Data.FieldByName("NAME")->AsString());
        return Result;
    }
    std::string StoredName(int Floor) {
        TSKNQuery Check(nullptr);
        Check.SetDatabaseName("MEMORY");
        SetText(Check, "select NAME from rooms where STOREY = " + std::to_string(Floor));
        Check.Open();
        return Check.Fields()[0]->AsString();
    }

    TSKNQueryEngineScope Engine;
    TSKNSessionDatabase* Memory = nullptr;
};

TEST_F(QueryOverSelectTest, ParametersByNameAndPositionSelectTheRows) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "select * from rooms where STOREY > :Low order by STOREY desc");
    Query.ParamByName("Low")->SetAsInteger(1);
    Query.Open();
    EXPECT_EQ(Names(Query), (std::vector<std::string>{"Cedar", "Birch"}));
    Query.Close();
    EXPECT_EQ(Query.RowsAffected(), -1);

    Query.SetParamCheck(false);
    SetText(Query, "select NAME from rooms where STOREY = ? or NAME = ?");
    Query.Params().Clear();
    Query.Params().CreateParam(TFieldType::ftInteger, "A", TParamType::ptInput)->SetAsInteger(1);
    Query.Params()
        .CreateParam(TFieldType::ftString, "B", TParamType::ptInput)
        ->SetAsString("Cedar");
    Query.Open();
    EXPECT_EQ(Names(Query), (std::vector<std::string>{"Aspen", "Cedar"}));
}

TEST_F(QueryOverSelectTest, OnlyALiveResultEditsTheStoredRows) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "select * from rooms where STOREY = 2");
    Query.Open();
    EXPECT_TRUE(Query.ReadOnly()) << "without a live request the result is a copy";
    EXPECT_FALSE(Query.CanModify());
    Query.Close();
    EXPECT_FALSE(Query.ReadOnly());

    Query.SetRequestLive(true);
    Query.Open();
    EXPECT_FALSE(Query.ReadOnly());
    Query.Edit();
    Query.FieldByName("NAME")->SetAsString("Beech");
    Query.Post();
    Query.Close();
    EXPECT_EQ(StoredName(2), "Beech");

    // A computed column makes the result read-only even when asked for live.
    SetText(Query, "select STOREY * 10 as TEN, NAME from rooms");
    Query.Open();
    EXPECT_TRUE(Query.ReadOnly());
    Query.Close();

    dynamic_cast<TSKNDatabase&>(*Memory).SetReadOnly(true);
    SetText(Query, "select * from rooms");
    Query.Open();
    EXPECT_TRUE(Query.ReadOnly()) << "a live request over a read-only database";
    Query.Close();
    dynamic_cast<TSKNDatabase&>(*Memory).SetReadOnly(false);
}

TEST_F(QueryOverSelectTest, RowsAffectedOfRealInsertsAndUpdatesPreparedOrNot) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "insert into rooms values (4, 'Elm'), (5, 'Fir')");
    Query.ExecSQL();
    EXPECT_EQ(Query.RowsAffected(), 2);
    EXPECT_FALSE(Query.Prepared());

    SetText(Query, "insert into rooms values (:S, 'Gum')");
    Query.Prepare();
    EXPECT_EQ(Query.RowsAffected(), 0);
    for (int Storey : {6, 7}) {
        Query.ParamByName("S")->SetAsInteger(Storey);
        Query.ExecSQL();
        EXPECT_EQ(Query.RowsAffected(), 1);
    }
    Query.UnPrepare();
    EXPECT_EQ(Query.RowsAffected(), 1);
    EXPECT_EQ(StoredName(7), "Gum");

    SetText(Query, "update rooms set NAME = 'Yew' where STOREY > 3");
    Query.ExecSQL();
    EXPECT_EQ(Query.RowsAffected(), 4);
    EXPECT_EQ(StoredName(5), "Yew");
}

// A provider's statement with "?" alone takes the given parameters in their order.
TEST_F(QueryOverSelectTest, ProviderStatementsGivePositionalParametersTheirValuesInOrder) {
    TSKNQuery Provider(nullptr);
    Provider.SetDatabaseName("MEMORY");
    TParams Params;
    Params.CreateParam(TFieldType::ftInteger, "", TParamType::ptInput)->SetAsInteger(8);
    Params.CreateParam(TFieldType::ftString, "", TParamType::ptInput)->SetAsString("Oak");
    EXPECT_EQ(Provider.ProviderExecuteStatement("insert into rooms values (?, ?)", &Params), 1);
    EXPECT_EQ(StoredName(8), "Oak");
    Params.Items(0)->SetAsString("Pine");
    Params.Items(1)->SetAsInteger(8);
    EXPECT_EQ(
        Provider.ProviderExecuteStatement("update rooms set NAME = ? where STOREY = ?", &Params),
        1);
    EXPECT_EQ(StoredName(8), "Pine");
}

// A text parameter keeps every character on its way into a wide column and in a condition on
// one, whether it was set as a text or as a wide text.
TEST_F(QueryOverSelectTest, GreekTextParametersReachAWideColumnWhole) {
    CreateMemoryTable(Memory->Handle(), "GUESTS",
                      {{"ID", aftInteger}, {"NAME", aftWideString, 40}});
    const std::string Greek = "Αθήνα Παπαδοπούλου", Other = "Ωρωπός Δήμου";
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    auto StoredGuest = [&](int ID) {
        TSKNQuery Check(nullptr);
        Check.SetDatabaseName("MEMORY");
        SetText(Check, "select NAME from guests where ID = " + std::to_string(ID));
        Check.Open();
        return Check.Eof() ? std::string("<none>") : Check.Fields()[0]->AsString();
    };
    auto FoundBy = [&](bool Wide, const std::string& Name) {
        SetText(Query, "select ID from guests where NAME = :N order by ID");
        if (Wide)
            Query.ParamByName("N")->SetAsWideString(Name);
        else
            Query.ParamByName("N")->SetAsString(Name);
        Query.Open();
        std::vector<int> IDs;
        for (; !Query.Eof(); Query.Next()) IDs.push_back(Query.Fields()[0]->AsInteger());
        Query.Close();
        return IDs;
    };

    SetText(Query, "insert into guests values (:I, :N)");
    Query.ParamByName("I")->SetAsInteger(1);
    Query.ParamByName("N")->SetAsString(Greek);
    Query.ExecSQL();
    Query.ParamByName("I")->SetAsInteger(2);
    Query.ParamByName("N")->SetAsWideString(Greek);
    Query.ExecSQL();
    EXPECT_EQ(StoredGuest(1), Greek);
    EXPECT_EQ(StoredGuest(2), Greek);
    for (bool Wide : {false, true}) EXPECT_EQ(FoundBy(Wide, Greek), (std::vector<int>{1, 2}));

    for (bool Wide : {false, true}) {
        SCOPED_TRACE(Wide ? "wide" : "text");
        SetText(Query, "update guests set NAME = :N where ID = :I");
        if (Wide)
            Query.ParamByName("N")->SetAsWideString(Other);
        else
            Query.ParamByName("N")->SetAsString(Other);
        Query.ParamByName("I")->SetAsInteger(Wide ? 2 : 1);
        Query.ExecSQL();
        EXPECT_EQ(Query.RowsAffected(), 1);
        EXPECT_EQ(StoredGuest(Wide ? 2 : 1), Other);
    }
    EXPECT_EQ(FoundBy(false, Other), (std::vector<int>{1, 2}));
    EXPECT_EQ(FoundBy(true, Greek), (std::vector<int>{}));
}

TEST_F(QueryOverSelectTest, RefreshRunsAReadOnlySelectAgain) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "select * from rooms order by STOREY");
    Query.Open();
    ASSERT_TRUE(Query.ReadOnly());
    AddRoom(4, "Elm");
    EXPECT_EQ(Query.RecordCount(), 3) << "the copy does not see the new row";
    Query.Refresh();
    EXPECT_TRUE(Query.Active());
    EXPECT_EQ(Names(Query), (std::vector<std::string>{"Aspen", "Birch", "Cedar", "Elm"}));
}

}  // namespace

namespace {

// The engine-side field definitions of an open query, one "name:type:size" line a field, then
// the names of its engine and restructure lists.
std::string EngineDefsOf(TSKNQuery& Query) {
    std::string Text;
    const TSKNAdvFieldDefs& Adv = Query.AdvFieldDefs();
    for (int32_t i = 0; i < Adv.Count(); ++i)
        Text += Adv.GetDef(i)->Name + ":" + std::to_string(int(Adv.GetDef(i)->DataType)) + ":" +
                std::to_string(Adv.GetDef(i)->Size) + "\n";
    Text += "engine";
    for (int32_t i = 0; i < Query.SKNFieldDefs()->GetCount(); ++i)
        Text += " " + Query.SKNFieldDefs()->GetFieldDef(i)->Name();
    Text += "\nrestructure";
    for (int32_t i = 0; i < Query.RestructureFieldDefs().Count(); ++i)
        Text += " " + Query.RestructureFieldDefs().GetDef(i)->Name;
    return Text;
}

// What the open fills from the query's cursor as it is now.
std::string EngineDefsOfCursor(TSKNQuery& Query) {
    TSKNCursor& Cursor = *Query.Handle();
    TSKNAdvFieldDefs Adv;
    EngineDefsToAdvFieldDefs(*Cursor.VisibleFieldDefs(), *Cursor.FieldDefs(),
                             *Cursor.ConstraintDefs(), Adv);
    std::string Text;
    for (int32_t i = 0; i < Adv.Count(); ++i)
        Text += Adv.GetDef(i)->Name + ":" + std::to_string(int(Adv.GetDef(i)->DataType)) + ":" +
                std::to_string(Adv.GetDef(i)->Size) + "\n";
    Text += "engine";
    for (int32_t i = 0; i < Cursor.VisibleFieldDefs()->GetCount(); ++i)
        Text += " " + Cursor.VisibleFieldDefs()->GetFieldDef(i)->Name();
    Text += "\nrestructure";
    for (int32_t i = 0; i < Adv.Count(); ++i) Text += " " + Adv.GetDef(i)->Name;
    return Text;
}

}  // namespace

// The engine-side definitions of a query are filled when first asked for: each open shows its
// own result's, asked or not in the runs before, and a closed query shows none.
TEST_F(QueryOverSelectTest, EngineFieldDefinitionsAreThoseOfTheOpenRunsResult) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "select * from rooms where STOREY >= :F");
    Query.Prepare();
    Query.ParamByName("F")->SetAsInteger(2);
    Query.Open();
    const std::string First = EngineDefsOf(Query);
    EXPECT_EQ(First, EngineDefsOfCursor(Query));
    EXPECT_NE(First.find("STOREY:"), std::string::npos) << First;
    EXPECT_NE(First.find("NAME:"), std::string::npos) << First;
    EXPECT_NE(First.find("engine STOREY NAME\nrestructure STOREY NAME"), std::string::npos)
        << First;
    Query.Close();
    EXPECT_EQ(Query.AdvFieldDefs().Count(), 0);
    EXPECT_EQ(Query.SKNFieldDefs()->GetCount(), 0);
    EXPECT_EQ(Query.RestructureFieldDefs().Count(), 2) << "the restructure list outlives the open";

    // Opened again, not asked, closed: the next open after a change of the table shows the
    // changed result.
    Query.Open();
    EXPECT_EQ(Names(Query), (std::vector<std::string>{"Birch", "Cedar"}));
    Query.Close();
    EXPECT_EQ(Query.RestructureFieldDefs().Count(), 2);
    EXPECT_EQ(Query.RestructureFieldDefs().GetDef(1)->Name, "NAME");
    {
        TSKNQuery Alter(nullptr);
        Alter.SetDatabaseName("MEMORY");
        SetText(Alter, "alter table rooms add (ZONE integer)");
        Alter.ExecSQL();
    }
    Query.Open();
    const std::string Altered = EngineDefsOf(Query);
    EXPECT_EQ(Altered, EngineDefsOfCursor(Query));
    EXPECT_NE(Altered.find("engine STOREY NAME ZONE\nrestructure STOREY NAME ZONE"),
              std::string::npos)
        << Altered;
    EXPECT_EQ(Query.FieldCount(), 3);
    Query.Close();
    // Closed unasked after a run of another definition: the restructure list is that run's.
    Query.Open();
    Query.Close();
    EXPECT_EQ(Query.RestructureFieldDefs().Count(), 3);

    // Another text on the same query: its own columns.
    SetText(Query, "select NAME from rooms");
    Query.Open();
    EXPECT_EQ(EngineDefsOf(Query), EngineDefsOfCursor(Query));
    EXPECT_EQ(Query.AdvFieldDefs().Count(), 1);
    EXPECT_EQ(Query.AdvFieldDefs().GetDef(0)->Name, "NAME");
    Query.Close();
    SetText(Query, "select STOREY, NAME from rooms");
    Query.Open();
    Query.Close();
    EXPECT_EQ(Query.RestructureFieldDefs().Count(), 2);
}

// A prepared query run again over an unchanged result shows the same field definitions; a
// column whose size changed in between shows the new ones, in its definitions and its field.
TEST_F(QueryOverSelectTest, FieldDefinitionsFollowTheResultsColumnsFromRunToRun) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "select NAME, STOREY from rooms where STOREY <= :F");
    Query.Prepare();
    const auto Shape = [&] {
        std::string Text;
        for (int i = 0; i < Query.FieldDefs().Count(); ++i) {
            const TFieldDef* Def = Query.FieldDefs()[i];
            Text += Def->Name() + ":" + std::to_string(Def->Size()) + ":" +
                    std::to_string(Def->FieldNo()) + (Def->Required() ? ":required" : "") + " ";
        }
        return Text + "field size " + std::to_string(Query.FieldByName("NAME")->Size());
    };
    const auto Alter = [&](const std::string& SQL) {
        TSKNQuery Other(nullptr);
        Other.SetDatabaseName("MEMORY");
        SetText(Other, SQL);
        Other.ExecSQL();
    };
    for (int Floor = 1; Floor <= 2; ++Floor) {
        Query.ParamByName("F")->SetAsInteger(Floor);
        Query.Open();
        EXPECT_EQ(Shape(), "NAME:20:1 STOREY:0:2 field size 20");
        EXPECT_EQ(Query.RecordCount(), Floor);
        Query.Close();
    }
    Alter("alter table rooms modify (NAME varchar(40))");
    Query.Open();
    EXPECT_EQ(Shape(), "NAME:40:1 STOREY:0:2 field size 40");
    EXPECT_EQ(Names(Query), (std::vector<std::string>{"Aspen", "Birch"}));
    Query.Close();
    Alter("alter table rooms modify (NAME varchar(30))");
    Query.Open();
    EXPECT_EQ(Shape(), "NAME:30:1 STOREY:0:2 field size 30");
}

// A kept query over text, BLOB and numeric columns with nulls: each run, with the fields of the
// last run serving again or made anew, gives what a query prepared for that run alone gives.
class QueryKeptRunsTest : public QueryOverSelectTest {
protected:
    void SetUp() override {
        QueryOverSelectTest::SetUp();
        Run("create table NOTES (ID integer, GRP integer, NAME varchar(20), BODY memo, "
            "PIC blob, WIDE widestring(10), AMOUNT float, primary key (ID))");
        Run("insert into NOTES values (1, 1, 'one', 'first body', 'AB', 'w1', 1.5)");
        Run("insert into NOTES values (2, 1, null, null, null, null, null)");
        Run("insert into NOTES values (3, 2, 'three', 'third body', 'CD', 'w3', 3.25)");
        Run("insert into NOTES values (4, 2, 'four', '', null, 'w4', -4)");
        for (int Id = 5; Id <= 60; ++Id)
            Run("insert into NOTES values (" + std::to_string(Id) + ", 3, 'n" + std::to_string(Id) +
                "', 'b" + std::to_string(Id) + "', null, null, " + std::to_string(Id) + ")");
    }
    void Run(const std::string& SQL) {
        TSKNQuery Other(nullptr);
        Other.SetDatabaseName("MEMORY");
        SetText(Other, SQL);
        Other.ExecSQL();
    }
    // Every row's record number and every field's name, nullness and text.
    static std::string Rows(TSKNQuery& Query) {
        std::string Text = std::to_string(Query.RecordCount()) + " rows;";
        for (int i = 0; i < Query.FieldCount(); ++i)
            Text += " " + Query.Fields()[i]->FieldName() + ":" +
                    std::to_string(static_cast<int>(Query.Fields()[i]->DataType()));
        for (Query.First(); !Query.Eof(); Query.Next()) {
            Text += "\n" + std::to_string(Query.RecNo()) + ":";
            for (int i = 0; i < Query.FieldCount(); ++i) {
                const TField* Field = Query.Fields()[i];
                Text += Field->IsNull() ? " <null>" : " " + Field->AsString();
            }
        }
        return Text;
    }
    std::string FreshRows(const std::string& SQL, const Variant& Value) {
        TSKNQuery Fresh(nullptr);
        Fresh.SetDatabaseName("MEMORY");
        SetText(Fresh, SQL);
        Fresh.ParamByName("G")->SetValue(Value);
        Fresh.Open();
        return Rows(Fresh);
    }
};

TEST_F(QueryKeptRunsTest, EachRunGivesTheRowsOfAQueryPreparedForIt) {
    const std::string SQL = "select * from NOTES where GRP = :G or (:G is null and ID = 2)";
    struct TCase {
        const char* What;
        Variant Value;
        int Rows;
    };
    const TCase Cases[] = {
        {"two rows, one all nulls", Variant(1), 2},  {"no rows", Variant(9), 0},
        {"a null value", Variant::Null(), 1},        {"many rows", Variant(3), 56},
        {"rows with text and BLOBs", Variant(2), 2}, {"no rows again", Variant(0), 0},
        {"the first value again", Variant(1), 2}};
    for (const bool Keeps : {true, false}) {
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("MEMORY");
        Query.SetKeepsDefaultFields(Keeps);
        SetText(Query, SQL);
        Query.Prepare();
        for (int Round = 0; Round < 2; ++Round)
            for (const TCase& Case : Cases) {
                SCOPED_TRACE(std::string(Case.What) + (Keeps ? ", fields kept" : ", fields anew"));
                Query.ParamByName("G")->SetValue(Case.Value);
                Query.Open();
                EXPECT_EQ(Query.RecordCount(), Case.Rows);
                EXPECT_EQ(Rows(Query), FreshRows(SQL, Case.Value));
                Query.Close();
                EXPECT_EQ(Query.FieldCount(), 0) << "a closed query shows no fields";
                EXPECT_EQ(Query.FindField("NAME"), nullptr);
            }
    }
}

// Fields serve the next run only as they were made: one a caller changed, or one whose column
// changed, gives way to a new field; a component the query owns hears of every field as ever.
TEST_F(QueryKeptRunsTest, TheFieldsOfARunServeTheNextOnlyAsTheyWereMade) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "select ID, NAME, BODY from NOTES where GRP = :G");
    Query.Prepare();
    const auto Open = [&](int Group) {
        Query.ParamByName("G")->SetAsInteger(Group);
        Query.Open();
    };
    Open(1);
    TField* Name = Query.FieldByName("NAME");
    Query.Close();
    Open(2);
    ASSERT_EQ(Query.FieldByName("NAME"), Name) << "the field of the last run serves again";
    EXPECT_EQ(Name->DataSet(), &Query);
    EXPECT_EQ(Name->Index(), 1);
    EXPECT_EQ(Name->AsString(), "three") << "a kept field reads the new run's rows";
    EXPECT_EQ(Name->Size(), 20);

    // Whatever a caller set on a field is gone at the next run, as with a new field.
    struct TChange {
        const char* What;
        std::function<void(TField&)> Change;
        std::function<bool(const TField&)> AsNew;
    };
    const TChange Changes[] = {
        {"display label", [](TField& F) { F.SetDisplayLabel("Label"); },
         [](const TField& F) { return F.DisplayLabel().empty(); }},
        {"visible", [](TField& F) { F.SetVisible(false); },
         [](const TField& F) { return F.Visible(); }},
        {"read only", [](TField& F) { F.SetReadOnly(true); },
         [](const TField& F) { return !F.ReadOnly(); }},
        {"required", [](TField& F) { F.SetRequired(true); },
         [](const TField& F) { return !F.Required(); }},
        {"change event", [](TField& F) { F.OnChange = [](TField*) {}; },
         [](const TField& F) { return !F.OnChange; }},
        {"validate event", [](TField& F) { F.OnValidate = [](TField*) {}; },
         [](const TField& F) { return !F.OnValidate; }},
        {"component name", [](TField& F) { F.SetName("QueryName"); },
         [](const TField& F) { return F.Name().empty(); }},
        {"order", [](TField& F) { F.SetIndex(0); }, [](const TField& F) { return F.Index() == 1; }},
    };
    for (const TChange& Case : Changes) {
        SCOPED_TRACE(Case.What);
        Case.Change(*Query.FieldByName("NAME"));
        Query.Close();
        Open(1);
        TField* Again = Query.FieldByName("NAME");
        EXPECT_TRUE(Case.AsNew(*Again));
        EXPECT_EQ(Query.Fields()[1], Again);
        EXPECT_EQ(Again->AsString(), "one");
        Query.Close();
        Open(2);
    }

    // A column that changed: the field follows it.
    Query.Close();
    Run("alter table NOTES modify (NAME varchar(40))");
    Open(2);
    EXPECT_EQ(Query.FieldByName("NAME")->Size(), 40);
    EXPECT_EQ(Query.FieldByName("NAME")->AsString(), "three");
    Query.Close();

    // A component of the query's own hears of the fields made and freed, as ever.
    class TListener : public TComponent {
    public:
        using TComponent::TComponent;
        int Heard = 0;

    protected:
        void Notification(TComponent* AComponent, TOperation Operation) override {
            if (AComponent != this) ++Heard;
            TComponent::Notification(AComponent, Operation);
        }
    };
    int HeardPerRun[2] = {0, 0};
    for (const bool Keeps : {true, false}) {
        TSKNQuery Owner(nullptr);
        Owner.SetDatabaseName("MEMORY");
        Owner.SetKeepsDefaultFields(Keeps);
        SetText(Owner, "select ID, NAME, BODY from NOTES where GRP = :G");
        auto* Listener = new TListener(&Owner);
        for (const int Group : {1, 2}) {
            Owner.ParamByName("G")->SetAsInteger(Group);
            Owner.Open();
            Owner.Close();
        }
        HeardPerRun[Keeps ? 0 : 1] = Listener->Heard;
        delete Listener;
    }
    EXPECT_EQ(HeardPerRun[0], HeardPerRun[1]);
    EXPECT_EQ(HeardPerRun[0], 12) << "three fields made and freed twice";
}

// A kept query shows, run after run, with the open shortcuts what it shows without them and
// what a query prepared for the run alone shows: through whole-number parameters of each type,
// field definitions a caller edited between runs (renamed, renumbered, resized), a column added
// and one dropped (the result's shape changes), with a field taken before the runs; and, for a
// query with fields of its own, calculated and lookup fields beside the data fields.
TEST_F(QueryKeptRunsTest, TheOpenShortcutsShowWhatTheGeneralWayShows) {
    const std::string SQL = "select * from KEPT where ID = :G";
    const std::string OwnSQL = "select ID, GRP, NAME from KEPT where ID = :G";
    struct TStep {
        const char* What;
        std::function<void(TSKNQuery&)> Before;  // the kept query is closed
        std::function<void(TParam&)> Bind;
        bool FieldsServe;  // the fields of the last run serve this one (the same shape)
    };
    const auto Nothing = [](TSKNQuery&) {};
    const auto Int = [](int32_t Value) { return [Value](TParam& P) { P.SetAsInteger(Value); }; };
    const auto Large = [](int64_t Value) { return [Value](TParam& P) { P.SetAsLargeInt(Value); }; };
    // A parameter of another type plans the statement anew; runs with the same type keep the
    // result's definitions, which the shortcuts then take as they are.
    const TStep Steps[] = {
        {"32-bit parameter", Nothing, Int(1), false},
        {"32-bit parameter again", Nothing, Int(2), true},
        {"64-bit parameter", Nothing, Large(3), true},
        {"64-bit parameter again", Nothing, Large(4), true},
        {"null parameter", Nothing, [](TParam& P) { P.Clear(); }, true},
        {"no such key", Nothing, Int(99), true},
        {"32-bit parameter once more", Nothing, Int(5), true},
        {"definition renamed", [](TSKNQuery& Q) { Q.FieldDefs().Items(2)->SetName("RENAMED"); },
         Int(6), true},
        {"definition renumbered", [](TSKNQuery& Q) { Q.FieldDefs().Items(0)->SetFieldNo(3); },
         Int(7), true},
        {"definition resized", [](TSKNQuery& Q) { Q.FieldDefs().Items(2)->SetSize(2); }, Int(1),
         true},
        {"column added",
         [&](TSKNQuery&) {
             Run("alter table KEPT add (ZONE integer)");
             Run("update KEPT set ZONE = ID * 10");
         },
         Int(2), false},
        {"column dropped", [&](TSKNQuery&) { Run("alter table KEPT drop (NAME)"); }, Int(3), false},
        {"nothing changed", Nothing, Int(4), true},
    };
    // Field definitions as the query holds them.
    const auto Defs = [](TSKNQuery& Query) {
        std::string Text = " defs:";
        for (int i = 0; i < Query.FieldDefs().Count(); ++i) {
            const TFieldDef& Def = *Query.FieldDefs()[i];
            Text += " " + Def.Name() + ":" + std::to_string(static_cast<int>(Def.DataType())) +
                    ":" + std::to_string(Def.Size()) + ":" + std::to_string(Def.FieldNo());
        }
        return Text;
    };
    // A query with fields of its own: the data fields, TWICE (calculated) and GROUPNAME
    // (looked up in GROUPS).
    const auto OwnFields = [](TSKNQuery& Query, TDataSet& Groups) {
        Query.FieldDefs().Clear();
        Query.FieldDefs().Update();
        for (int i = 0; i < Query.FieldDefs().Count(); ++i)
            Query.FieldDefs().Items(i)->CreateField(&Query);
        auto* Twice = new TIntegerField(&Query);
        Twice->SetFieldName("TWICE");
        Twice->SetFieldKind(TFieldKind::fkCalculated);
        Twice->SetDataSet(&Query);
        auto* GroupName = new TStringField(&Query);
        GroupName->SetFieldName("GROUPNAME");
        GroupName->SetFieldKind(TFieldKind::fkLookup);
        GroupName->SetLookupDataSet(&Groups);
        GroupName->SetKeyFields("GRP");
        GroupName->SetLookupKeyFields("GRP");
        GroupName->SetLookupResultField("LABEL");
        GroupName->SetDataSet(&Query);
        Query.OnCalcFields = [](TDataSet* Sender) {
            const TField* ID = Sender->FieldByName("ID");
            if (!ID->IsNull()) Sender->FieldByName("TWICE")->SetAsInteger(ID->AsInteger() * 2);
        };
    };
    const auto Transcript = [&](bool Shortcuts) {
        const TSwitchScope<SKNSetKeptOpenShortcuts> Scope(Shortcuts);
        Run("create table KEPT (ID integer, GRP integer, NAME varchar(20), AMOUNT float, "
            "STAY date, primary key (ID))");
        Run("create table GROUPS (GRP integer, LABEL varchar(10), primary key (GRP))");
        Run("insert into GROUPS values (1, 'first')");
        Run("insert into GROUPS values (2, 'second')");
        for (int ID = 1; ID <= 7; ++ID)
            Run("insert into KEPT values (" + std::to_string(ID) + ", " + std::to_string(ID % 3) +
                ", " + (ID == 4 ? std::string("null") : "'name" + std::to_string(ID) + "'") + ", " +
                (ID == 5 ? std::string("null") : std::to_string(ID) + ".25") + ", date '2026-12-0" +
                std::to_string(ID) + "')");
        std::vector<std::string> Shown;
        {
            TSKNTable Groups(nullptr);
            Groups.SetDatabaseName("MEMORY");
            Groups.SetTableName("GROUPS");
            Groups.Open();
            TSKNQuery Query(nullptr);
            Query.SetDatabaseName("MEMORY");
            SetText(Query, SQL);
            Query.Prepare();
            TSKNQuery Own(nullptr);
            Own.SetDatabaseName("MEMORY");
            SetText(Own, OwnSQL);
            Own.Prepare();
            Own.ParamByName("G")->SetAsInteger(1);
            OwnFields(Own, Groups);
            TField* Taken = nullptr;
            for (const TStep& Step : Steps) {
                SCOPED_TRACE(std::string(Step.What) + (Shortcuts ? "" : ", shortcuts off"));
                Step.Before(Query);
                Step.Bind(*Query.ParamByName("G"));
                Query.Open();
                // A field taken at an earlier run of the same shape reads this run.
                std::string Text = Rows(Query) + Defs(Query);
                if (Step.FieldsServe) {
                    EXPECT_EQ(Query.FindField("GRP"), Taken);
                    Text += " taken: " + (Query.Eof() ? std::string("eof") : Taken->AsString());
                }
                Taken = Query.FieldByName("GRP");
                TSKNQuery Fresh(nullptr);
                Fresh.SetDatabaseName("MEMORY");
                SetText(Fresh, SQL);
                Step.Bind(*Fresh.ParamByName("G"));
                Fresh.Open();
                EXPECT_EQ(Rows(Query), Rows(Fresh)) << "a query prepared for the run alone";
                Query.Close();
                // The query with fields of its own runs with the same value.
                // (Its NAME field finds no column once the column is dropped.)
                try {
                    Step.Bind(*Own.ParamByName("G"));
                    Own.Open();
                    Text += "\n" + Rows(Own);
                } catch (const std::exception& Error) {
                    Text += std::string("\nerror ") + Error.what();
                }
                Own.Close();
                Shown.push_back(Text);
            }
        }
        Run("drop table KEPT");
        Run("drop table GROUPS");
        return Shown;
    };
    const std::vector<std::string> With = Transcript(true);
    const std::vector<std::string> Without = Transcript(false);
    ASSERT_EQ(With.size(), std::size(Steps));
    for (size_t i = 0; i < With.size(); ++i) EXPECT_EQ(With[i], Without[i]) << Steps[i].What;
}

// A query run as the windows run it, its text set again before each run, gets a new result
// cursor each run: it takes the definitions of one made from the same table definitions and
// projection for those it showed, and so shows, closed and open, what it shows when each run
// converts them again, across the columns, defaults, NOT NULL and keys another connection
// changes between runs.
TEST_F(QueryKeptRunsTest, DefinitionsOfTheSameSourceShowWhatDefinitionsConvertedAgainShow) {
    const char* const Changes[] = {
        "",
        "",
        "alter table DEFS add (ZONE integer)",
        "",
        "alter table DEFS modify (NAME varchar(20) not null)",
        "",
        "alter table DEFS modify (NAME varchar(30) default 'n')",
        "create unique index ByName on DEFS (NAME)",
        "",
        "alter table DEFS drop (AMOUNT)",
        "",
    };
    // Each text, and whether its runs take the definitions as shown: those of a result that is
    // one cursor over the table, run again (others are tables of their own, made again each
    // run, and texts taking turns show other fields each run).
    // Texts apart by "|" take turns, one a run.
    const std::pair<const char*, bool> Texts[] = {
        {"select * from DEFS where ID = :G", true},
        {"select NAME, ID from DEFS where ID >= :G", true},
        {"select NAME, ID from DEFS where ID >= :G|select ID, NAME from DEFS where ID >= :G|"
         "select * from DEFS where ID >= :G",
         false},
        {"select ID as K, NAME, NAME as K from DEFS where ID >= :G", false},
    };
    // The rows, then the field definitions and the restructure definitions once closed.
    const auto Shown = [](TSKNQuery& Query) {
        std::string Text = Rows(Query) + "\ndefs:";
        for (int i = 0; i < Query.FieldDefs().Count(); ++i) {
            const TFieldDef& Def = *Query.FieldDefs()[i];
            Text += " " + Def.Name() + ":" + std::to_string(static_cast<int>(Def.DataType())) +
                    ":" + std::to_string(Def.Size()) + ":" + std::to_string(Def.Required());
        }
        Query.Close();
        Text += "\nrestructure:";
        const TSKNAdvFieldDefs& Defs = std::as_const(Query).RestructureFieldDefs();
        for (int i = 0; i < Defs.Count(); ++i) {
            const TSKNAdvFieldDef& Def = *Defs.GetDef(i);
            Text += " " + Def.Name + ":" + std::to_string(static_cast<int>(Def.DataType)) + ":" +
                    std::to_string(Def.Size) + ":" + std::to_string(Def.Required) + ":" +
                    (Def.DefaultValue.IsNull() ? "-" : Def.DefaultValue.AsAnsiString());
        }
        return Text;
    };
    const auto Transcript = [&](bool KnownBySource, const std::string& SQL) {
        SKNDefinitionsKnownBySource.store(KnownBySource);
        Run("create table DEFS (ID integer, NAME varchar(20), AMOUNT float, primary key (ID))");
        for (int ID = 1; ID <= 4; ++ID)
            Run("insert into DEFS values (" + std::to_string(ID) + ", 'name" + std::to_string(ID) +
                "', " + std::to_string(ID) + ".5)");
        const int64_t Before = SKNDefinitionsKnownBySourceRuns;
        std::vector<std::string> Lines;
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("MEMORY");
        Query.SetRequestLive(true);
        std::vector<std::string> Turns;
        for (size_t From = 0; From <= SQL.size();) {
            const size_t Bar = std::min(SQL.find('|', From), SQL.size());
            Turns.push_back(SQL.substr(From, Bar - From));
            From = Bar + 1;
        }
        int Key = 1;
        for (const char* Change : Changes) {
            if (*Change != '\0') Run(Change);
            Query.Close();
            SetText(Query, Turns[static_cast<size_t>(Key) % Turns.size()]);
            Query.ParamByName("G")->SetAsInteger(Key++ % 4 + 1);
            Query.Open();
            Lines.push_back(std::string(Change) + "\n" + Shown(Query));
        }
        Run("drop table DEFS");
        SKNDefinitionsKnownBySource.store(true);
        return std::make_pair(Lines, SKNDefinitionsKnownBySourceRuns - Before);
    };
    for (const auto& [SQL, OneCursor] : Texts) {
        SCOPED_TRACE(SQL);
        const auto [With, Taken] = Transcript(true, SQL);
        const auto [Without, NotTaken] = Transcript(false, SQL);
        ASSERT_EQ(With.size(), Without.size());
        for (size_t i = 0; i < With.size(); ++i) EXPECT_EQ(With[i], Without[i]);
        if (OneCursor) {
            EXPECT_GT(Taken, 0) << "runs after no change take the definitions as shown";
        }
        EXPECT_EQ(NotTaken, 0);
    }
}

// A kept query sees the columns another connection's ALTER TABLE added or dropped, in its
// field definitions and its fields.
TEST_F(QueryKeptRunsTest, AKeptQuerySeesTheColumnsAnotherConnectionChanged) {
    TSKNQuery Query(nullptr);
    Query.SetDatabaseName("MEMORY");
    SetText(Query, "select * from NOTES where ID = :G");
    Query.Prepare();
    const auto Names = [&] {
        std::string Text;
        for (int i = 0; i < Query.FieldCount(); ++i) Text += Query.Fields()[i]->FieldName() + " ";
        return Text;
    };
    Query.ParamByName("G")->SetAsInteger(1);
    Query.Open();
    EXPECT_EQ(Names(), "ID GRP NAME BODY PIC WIDE AMOUNT ");
    Query.Close();
    Run("alter table NOTES add (ZONE integer)");
    Run("update NOTES set ZONE = ID * 10");
    Query.ParamByName("G")->SetAsInteger(3);
    Query.Open();
    EXPECT_EQ(Names(), "ID GRP NAME BODY PIC WIDE AMOUNT ZONE ");
    EXPECT_EQ(Query.FieldByName("ZONE")->AsInteger(), 30);
    EXPECT_EQ(Query.FieldByName("BODY")->AsString(), "third body");
    Query.Close();
    Run("alter table NOTES drop (BODY)");
    Query.ParamByName("G")->SetAsInteger(4);
    Query.Open();
    EXPECT_EQ(Names(), "ID GRP NAME PIC WIDE AMOUNT ZONE ");
    EXPECT_EQ(Query.FieldByName("ZONE")->AsInteger(), 40);
    EXPECT_EQ(Query.FieldByName("AMOUNT")->AsInteger(), -4);
}

// A query that counts the records it loads.
class TCountingQuery : public TSKNQuery {
public:
    using TSKNQuery::TSKNQuery;
    int Loads = 0;
    TGetResult LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
        ++Loads;
        return TSKNQuery::LoadRecordBuffer(Buffer, GetMode, DoCheck);
    }
};

// First right after the open of a kept query keeps the rows the open read where they are a
// result of the query's own (they change only when it runs again): another connection's change
// between the open and First shows as it shows without the shortcuts. A live query, a filter
// and a calculated field make First read again.
TEST_F(QueryKeptRunsTest, FirstAfterTheOpenReadsAgainOnlyRowsThatMayHaveChanged) {
    struct TCase {
        const char* What;
        std::string SQL;
        bool Live;
        std::function<void(TSKNQuery&, int&)> Setup;
        bool Keeps;  // First reads nothing with the shortcuts
    };
    const auto Plain = [](TSKNQuery&, int&) {};
    const auto Filter = [](TSKNQuery& Q, int&) {
        Q.SetOnFilterRecord(
            [](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->AsInteger() % 2 == 1; });
        Q.SetFiltered(true);
    };
    const auto Calculated = [](TSKNQuery& Q, int& Calculations) {
        Q.FieldDefs().Update();
        for (int i = 0; i < Q.FieldDefs().Count(); ++i) Q.FieldDefs().Items(i)->CreateField(&Q);
        auto* Twice = new TIntegerField(&Q);
        Twice->SetFieldName("TWICE");
        Twice->SetFieldKind(TFieldKind::fkCalculated);
        Twice->SetDataSet(&Q);
        Q.OnCalcFields = [&Calculations](TDataSet* D) {
            ++Calculations;
            D->FieldByName("TWICE")->SetAsInteger(D->FieldByName("ID")->AsInteger() * 2);
        };
    };
    const TCase Cases[] = {
        {"a key lookup", "select ID, NAME from NOTES where ID = :G", false, Plain, true},
        {"rows of a group", "select ID, NAME from NOTES where GRP = :G", false, Plain, true},
        {"a live query", "select * from NOTES where GRP = :G", true, Plain, false},
        {"the whole table", "select * from NOTES", false, Plain, true},
        {"a filter", "select ID, NAME from NOTES where GRP = :G", false, Filter, false},
        {"a calculated field", "select ID, NAME from NOTES where GRP = :G", false, Calculated,
         false},
    };
    for (const TCase& Case : Cases) {
        std::vector<std::string> Shown[2];
        for (const bool Shortcuts : {false, true}) {
            SCOPED_TRACE(std::string(Case.What) + (Shortcuts ? "" : ", shortcuts off"));
            const TSwitchScope<SKNSetKeptOpenShortcuts> Scope(Shortcuts);
            Run("update NOTES set NAME = 'n' || cast(ID as varchar(5))");
            TCountingQuery Query(nullptr);
            Query.SetDatabaseName("MEMORY");
            Query.SetRequestLive(Case.Live);
            SetText(Query, Case.SQL);
            Query.Prepare();
            int Calculations = 0;
            TParam* Group = Query.Params().FindParam("G");
            if (Group != nullptr) Group->SetAsInteger(3);
            Case.Setup(Query, Calculations);
            for (const int Value : {3, 3, 9, 3}) {
                if (Group != nullptr) Group->SetAsInteger(Value);
                Query.Open();
                // Another connection changes the first rows between the open and First.
                Run("update NOTES set NAME = 'changed' where ID <= 6");
                const int Loads = Query.Loads;
                Calculations = 0;
                Query.First();
                const int FirstLoads = Query.Loads - Loads;
                if (Shortcuts && Case.Keeps)
                    EXPECT_EQ(FirstLoads, 0) << "the rows the open read serve";
                else
                    EXPECT_GT(FirstLoads, 0);
                std::string Text =
                    Query.Eof() ? std::string("eof") : Query.FieldByName("NAME")->AsString();
                Text += " calculations " + std::to_string(Calculations) + "\n" + Rows(Query);
                Shown[Shortcuts].push_back(Text);
                Query.Close();
                Run("update NOTES set NAME = 'n' || cast(ID as varchar(5))");
            }
        }
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(Shown[1], Shown[0]);
    }
}

// A kept query's opens make no key buffers with the shortcuts (it neither seeks by key nor
// sets ranges); a table's opens make them as ever, and its key searches work.
TEST_F(QueryKeptRunsTest, AQueryGoesWithoutKeyBuffersATableKeepsThem) {
    for (const bool Shortcuts : {false, true}) {
        SCOPED_TRACE(Shortcuts ? "shortcuts on" : "shortcuts off");
        const TSwitchScope<SKNSetKeptOpenShortcuts> Scope(Shortcuts);
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("MEMORY");
        SetText(Query, "select ID, NAME from NOTES where ID = :G");
        Query.Prepare();
        for (const int ID : {1, 3}) {
            Query.ParamByName("G")->SetAsInteger(ID);
            Query.Open();
            for (int i = 0; i < SKNKeyBufferCount; ++i)
                EXPECT_EQ(Query.KeyBuffers(i) == nullptr, Shortcuts) << "key buffer " << i;
            EXPECT_EQ(Query.FieldByName("ID")->AsInteger(), ID);
            Query.Close();
        }
        TSKNTable Notes(nullptr);
        Notes.SetDatabaseName("MEMORY");
        Notes.SetTableName("NOTES");
        Notes.SetIndexFieldNames("ID");
        Notes.Open();
        for (int i = 0; i < SKNKeyBufferCount; ++i) EXPECT_NE(Notes.KeyBuffers(i), nullptr);
        ASSERT_TRUE(Notes.FindKey({Variant(3)}));
        EXPECT_EQ(Notes.FieldByName("NAME")->AsString(), "three");
    }
}

// A field a caller changed during a run is kept aside at the close with the shortcuts, and the
// next open, which checks every kept field, makes new ones: the run after shows what it shows
// without the shortcuts. A field someone asked to hear of being freed is freed at the close
// either way, and that one hears of it then.
TEST_F(QueryKeptRunsTest, AFieldChangedDuringARunGivesWayAtTheNextOpen) {
    class TListener : public TComponent {
    public:
        using TComponent::TComponent;
        int Heard = 0;

    protected:
        void Notification(TComponent* AComponent, TOperation Operation) override {
            if (AComponent != this && Operation == TOperation::opRemove) ++Heard;
            TComponent::Notification(AComponent, Operation);
        }
    };
    std::vector<std::string> Shown[2];
    for (const bool Shortcuts : {false, true}) {
        SCOPED_TRACE(Shortcuts ? "shortcuts on" : "shortcuts off");
        const TSwitchScope<SKNSetKeptOpenShortcuts> Scope(Shortcuts);
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("MEMORY");
        SetText(Query, "select ID, NAME, BODY from NOTES where GRP = :G");
        Query.Prepare();
        Query.ParamByName("G")->SetAsInteger(1);
        Query.Open();
        Query.FieldByName("NAME")->SetDisplayLabel("Label");
        Query.Close();
        // Kept aside with the shortcuts; freed at the close without them.
        EXPECT_EQ(Query.ComponentCount(), Shortcuts ? 3 : 0);
        Query.ParamByName("G")->SetAsInteger(2);
        Query.Open();
        TField* Name = Query.FieldByName("NAME");
        Shown[Shortcuts].push_back("label '" + Name->DisplayLabel() + "' " + Rows(Query));
        EXPECT_EQ(Query.ComponentCount(), 3);

        TListener Listener(nullptr);
        Name->FreeNotification(&Listener);
        Query.Close();
        EXPECT_EQ(Listener.Heard, 1) << "the field went at the close";
        EXPECT_EQ(Query.ComponentCount(), 0);
        Query.Open();
        Shown[Shortcuts].push_back(Rows(Query));
        Query.Close();
    }
    EXPECT_EQ(Shown[1], Shown[0]);
}

// A kept query closed without its definitions asked for leaves the restructure list a query
// prepared for that run alone leaves: over the same result again, after a caller changed the
// list, after another connection changed the table, with a parameter of another type, over a
// live result whose table has not-null columns.
TEST_F(QueryKeptRunsTest, EachCloseLeavesTheRestructureListOfAQueryPreparedForItsRun) {
    const auto Restructure = [](const TSKNQuery& Query) {
        std::string Text;
        const TSKNAdvFieldDefs& Defs = Query.RestructureFieldDefs();
        for (int32_t i = 0; i < Defs.Count(); ++i) {
            const TSKNAdvFieldDef& Def = *Defs.GetDef(i);
            Text += Def.Name + ":" + std::to_string(static_cast<int>(Def.DataType)) + ":" +
                    std::to_string(Def.Size) + (Def.Required ? ":required " : " ");
        }
        return Text;
    };
    // A prepared live query holds its table open: it lets go of it for the change.
    const auto Alter = [&](TSKNQuery& Query, const std::string& Change) {
        if (Query.RequestLive()) Query.UnPrepare();
        Run(Change);
    };
    struct TCase {
        const char* What;
        std::function<void(TSKNQuery&)> Before;
        Variant Value;
    };
    const TCase Cases[] = {
        {"the first run", [](TSKNQuery&) {}, Variant(1)},
        {"the same result again", [](TSKNQuery&) {}, Variant(1)},
        {"a null value", [](TSKNQuery&) {}, Variant::Null()},
        {"a caller changed the list",
         [](TSKNQuery& Query) { Query.RestructureFieldDefs().GetDef(1)->Name = "CHANGED"; },
         Variant(1)},
        {"a caller emptied the list",
         [](TSKNQuery& Query) { Query.RestructureFieldDefs().Clear(); }, Variant(1)},
        {"another connection added a column",
         [&](TSKNQuery& Query) { Alter(Query, "alter table TAGS add (SHADE integer)"); },
         Variant(1)},
        {"the same result after the change", [](TSKNQuery&) {}, Variant(1)},
        {"another connection widened a column",
         [&](TSKNQuery& Query) { Alter(Query, "alter table TAGS modify (NAME varchar(30))"); },
         Variant(1)},
        {"a large integer parameter", [](TSKNQuery&) {}, Variant(int64_t{1})},
        {"a float parameter", [](TSKNQuery&) {}, Variant(1.0)},
        {"the first value again", [](TSKNQuery&) {}, Variant(1)},
    };
    for (const bool Live : {false, true}) {
        Run("create table TAGS (ID integer not null, GRP integer, NAME varchar(10) not null, "
            "primary key (ID))");
        Run("insert into TAGS values (1, 1, 'red')");
        Run("insert into TAGS values (2, null, 'blue')");
        Run("insert into TAGS values (3, 1, 'green')");
        const std::string SQL = "select * from TAGS where GRP = :G or (:G is null and GRP is null)";
        TSKNQuery Query(nullptr);
        Query.SetDatabaseName("MEMORY");
        Query.SetRequestLive(Live);
        SetText(Query, SQL);
        Query.Prepare();
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(std::string(Case.What) + (Live ? ", live" : ", copied"));
            Case.Before(Query);
            Query.ParamByName("G")->SetValue(Case.Value);
            Query.Open();
            Query.Close();
            TSKNQuery Fresh(nullptr);
            Fresh.SetDatabaseName("MEMORY");
            Fresh.SetRequestLive(Live);
            SetText(Fresh, SQL);
            Fresh.ParamByName("G")->SetValue(Case.Value);
            Fresh.Open();
            Fresh.Close();
            EXPECT_EQ(Restructure(std::as_const(Query)), Restructure(std::as_const(Fresh)));
        }
        EXPECT_NE(Restructure(std::as_const(Query)).find("NAME:"), std::string::npos);
        Query.UnPrepare();
        Run("drop table TAGS");
    }
}
