// The record transfer between datasets: copies, log lines, progress reports, stopping,
// damaged source records; and the SQL export options.

#include "engine/components/record_transfer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "platform/os/exception.h"
#include "transfer_fixture.h"

namespace {

// A table whose records at the given positions (1-based) cannot be read.
class DamagedTable : public TSKNTable {
public:
    using TSKNTable::TSKNTable;
    ~DamagedTable() override { Close(); }
    // The base load runs first, and the position is checked only when it succeeds, so every other
    // result passes through; a successful load of a listed record number throws ESKNException with
    // code 1, which the transfer logs as a corrupted record.
    TGetResult LoadRecordBuffer(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
        TGetResult Result = TSKNTable::LoadRecordBuffer(Buffer, GetMode, DoCheck);
        if (Result == TGetResult::grOK && Damaged.count(Handle()->GetRecNo()) != 0)
            throw ESKNException(1, "damaged record");
        return Result;
    }
    std::set<int64_t> Damaged;
};

// Each test starts with the guest tables SRC and DST; DST also gets index BYID on ID, whose true
// flag makes a second record with ID 2 fail to post in the second test.
class RecordTransferTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        MakeGuests("SRC");
        MakeGuests("DST", {{"BYID", {"ID"}, true}});
        Source = NewTable("SRC");
        Dest = NewTable("DST");
    }
    void TearDown() override {
        Source.reset();
        Dest.reset();
        TransferFixture::TearDown();
    }

    // Opens both tables and resets Continue, because a run stopped from the progress handler
    // leaves it false; Log keeps growing across calls, so tests clear it between runs.
    bool Transfer(int32_t MaxProgress, int32_t MinProgress, bool IgnoreErrors,
                  const TSKNProgressEvent& OnProgress = nullptr) {
        Source->Open();
        Dest->Open();
        Continue = true;
        return TransferRecords(Dest.get(), Source.get(), Dest.get(), MaxProgress, MinProgress,
                               OnProgress, false, IgnoreErrors, Continue, Log);
    }

    void EmptyDest() {
        Dest->Open();
        while (!Dest->IsEmpty()) Dest->Delete();
    }

    std::unique_ptr<TSKNTable> Source;
    std::unique_ptr<TSKNTable> Dest;
    bool Continue = true;
    std::string Log;
};

// Source is left on ID 9 before the run; a successful transfer returns true with an empty log,
// puts Source back on that record and keeps the source order.
TEST_F(RecordTransferTest, CopiesEveryRecordAndKeepsTheSourcePosition) {
    AddGuests("SRC", {5, 3, 9});
    Source->Open();
    Source->Last();
    EXPECT_TRUE(Transfer(100, 0, false));
    EXPECT_EQ(Log, "");
    EXPECT_EQ(Source->FieldByName("ID")->AsInteger(), 9) << "back at the kept record";
    Dest->Close();
    EXPECT_EQ(Guests("DST"), Named({5, 3, 9}));
}

// With IgnoreErrors the duplicate ID 2 is logged once, ending in a blank line, and skipped; the
// run returns false, and IDs 1 and 3 join the existing 2.
TEST_F(RecordTransferTest, ARecordThatCannotBePostedIsLoggedAndSkippedOnlyWithIgnoreErrors) {
    AddGuests("SRC", {1, 2, 3});
    AddGuests("DST", {2});
    EXPECT_FALSE(Transfer(100, 0, true));
    const std::string Prefix =
        "Error copying table \"DST\". Record #2 was not imported due to error: ";
    ASSERT_EQ(Log.compare(0, Prefix.size(), Prefix), 0) << Log;
    EXPECT_EQ(Log.substr(Log.size() - 4), "\r\n\r\n");
    EXPECT_EQ(Log.find("Record #", Prefix.size()), std::string::npos) << "one line only";
    Dest->Close();
    EXPECT_EQ(Guests("DST", "ID"), Named({1, 2, 3}));

    // Without IgnoreErrors the failure goes on after its log line; the insert is cancelled.
    Log.clear();
    // Ordered by ID, Delete on the first record removes ID 1, and Last then Delete removes ID 3,
    // leaving only ID 2.
    Dest->SetIndexFieldNames("ID");
    Dest->Open();
    Dest->Delete();  // ID 1 copies again, ID 2 fails and ID 3 is never reached
    Dest->Last();
    Dest->Delete();
    Dest->Close();
    Dest->SetIndexFieldNames("");
    EXPECT_ANY_THROW(Transfer(100, 0, false));
    EXPECT_EQ(Log.compare(0, Prefix.size(), Prefix), 0) << Log;
    EXPECT_EQ(Dest->State(), TDataSetState::dsBrowse);
    Dest->Close();
    EXPECT_EQ(Guests("DST", "ID"), Named({1, 2}));
}

// NUMS declares NAME as an integer, so copying NAME fails for that field alone: the record is
// posted with NAME null, and the logged field error makes the run return false.
TEST_F(RecordTransferTest, AFieldThatCannotBeCopiedIsClearedAndLogged) {
    MakeTable("NUMS", {{"ID", aftInteger}, {"NAME", aftInteger}});
    Dest = NewTable("NUMS");
    AddGuests("SRC", {7});
    EXPECT_FALSE(Transfer(100, 0, true));
    EXPECT_EQ(Log.rfind("Error copying table \"NUMS\". Record #1, field 'NAME' was copied with "
                        "Null value due to error: ",
                        0),
              0u)
        << Log;
    Dest->First();
    EXPECT_EQ(Dest->FieldByName("ID")->AsInteger(), 7);
    EXPECT_TRUE(Dest->FieldByName("NAME")->IsNull());
}

// The expected values match percent = copied * 100 / 1000, rounded, reported every 11 records from
// the first: 12 copied gives 1.2, so 1, and 56 gives 5.6, so 6; the last report comes at 991 = 1 +
// 90 * 11, which makes 91 in all.
TEST_F(RecordTransferTest, ProgressIsReportedEveryStepOfTheBand) {
    std::vector<int> IDs;
    for (int i = 1; i <= 1000; ++i) IDs.push_back(i);
    AddGuests("SRC", IDs);
    std::vector<std::pair<int, int>> Reports;  // (records copied, percent)
    EXPECT_TRUE(Transfer(100, 0, false, [&](TObject* Sender, int32_t Percent, bool& Go) {
        EXPECT_EQ(Sender, Source.get());
        EXPECT_TRUE(Go);
        Reports.emplace_back(Dest->RecordCount(), Percent);
    }));
    ASSERT_EQ(Reports.size(), 91u);  // after records 1, 12, 23, ... 991
    const std::vector<std::pair<int, int>> First = {{1, 0},  {12, 1}, {23, 2},
                                                    {34, 3}, {45, 4}, {56, 6}};
    const std::vector<std::pair<int, int>> Start(Reports.begin(), Reports.begin() + 6);
    EXPECT_EQ(Start, First) << "4.5 rounds to the even 4";
    EXPECT_EQ(Reports.back(), std::make_pair(991, 99));
}

// With both ends of the band at 0, each of the four records is reported, always at 0 percent.
TEST_F(RecordTransferTest, AnEmptyBandReportsAfterEveryRecordAndStoppingEndsTheTransfer) {
    AddGuests("SRC", {1, 2, 3, 4});
    std::vector<int> Percents;
    EXPECT_TRUE(Transfer(0, 0, false,
                         [&](TObject*, int32_t Percent, bool&) { Percents.push_back(Percent); }));
    EXPECT_EQ(Percents, std::vector<int>({0, 0, 0, 0}));

    EmptyDest();
    // Clearing Go at the first report stops the run after one record: the termination line is
    // logged, Continue is written back as false and the run returns false.
    EXPECT_FALSE(Transfer(100, 0, false, [&](TObject*, int32_t, bool& Go) { Go = false; }));
    EXPECT_EQ(Log, "Terminated by User.\r\n");
    EXPECT_FALSE(Continue);
    EXPECT_EQ(Dest->RecordCount(), 1);
}

TEST_F(RecordTransferTest, DamagedRecordsAreSkippedAndAnUnreadableTailEndsTheTransfer) {
    AddGuests("SRC", {1, 2, 3, 4, 5, 6});
    auto Damaged = std::make_unique<DamagedTable>(nullptr);
    Damaged->SetName("Damaged");
    Damaged->SetDatabaseName("MEMORY");
    Damaged->SetTableName("SRC");
    Damaged->Damaged = {3};
    Source = std::move(Damaged);
    // Record 3 throws on load; with IgnoreErrors it is logged as corrupted and skipped, the other
    // five are copied and the run returns false.
    EXPECT_FALSE(Transfer(100, 0, true));
    EXPECT_EQ(Log, "Record #3 corrupted and skipped.\r\n");
    Dest->Close();
    EXPECT_EQ(Guests("DST"), Named({1, 2, 4, 5, 6}));

    // The last records cannot be read: the transfer ends instead of copying one record forever.
    Log.clear();
    Source->Close();
    EmptyDest();
    static_cast<DamagedTable&>(*Source).Damaged = {5, 6};
    EXPECT_FALSE(Transfer(100, 0, true));
    EXPECT_EQ(Log, "Record #5 corrupted and skipped.\r\nRecord #6 corrupted and skipped.\r\n");
    Dest->Close();
    EXPECT_EQ(Guests("DST"), Named({1, 2, 3, 4}));
}

// A guest table's provider quotes with a backtick and supports SQL; ProviderInTransaction is false
// while the table has no open cursor.
TEST_F(RecordTransferTest, ProviderTransactionsAndUpdates) {
    EXPECT_EQ(Source->ProviderQuoteChar(), "`");
    EXPECT_TRUE(Source->ProviderIsSQLBased() && Source->ProviderIsSQLSupported());
    EXPECT_FALSE(Source->ProviderInTransaction()) << "no cursor";

    AddGuests("SRC", {1, 2});
    Source->Open();
    Source->ProviderStartTransaction();
    EXPECT_TRUE(Source->DBFlag(SKNDBFlagProviderTransaction));
    EXPECT_TRUE(Source->ProviderInTransaction());
    Source->Append();
    Source->FieldByName("ID")->SetAsInteger(3);
    Source->Post();
    // After ending with true the flag is cleared and the appended ID 3 stays; ending with false
    // after a start with no change between leaves the count at 3.
    Source->ProviderEndTransaction(true);
    EXPECT_FALSE(Source->DBFlag(SKNDBFlagProviderTransaction));
    EXPECT_FALSE(Source->ProviderInTransaction());
    Source->ProviderStartTransaction();
    Source->ProviderEndTransaction(false);
    EXPECT_FALSE(Source->DBFlag(SKNDBFlagProviderTransaction));
    EXPECT_FALSE(Source->ProviderInTransaction());
    EXPECT_EQ(Source->RecordCount(), 3);

    // Without an OnUpdateRecord handler this returns false; with one, the handler gets the given
    // dataset as Delta and uaFail as its starting action, and the call returns true for uaApplied
    // and false for uaSkip.
    EXPECT_FALSE(Source->ProviderUpdateRecord(TUpdateKind::ukInsert, Dest.get()));
    TDataSet* Seen = nullptr;
    TUpdateAction Answer = TUpdateAction::uaApplied;
    Source->OnUpdateRecord = [&](TDataSet* Delta, TUpdateKind Kind, TUpdateAction& Action) {
        Seen = Delta;
        EXPECT_EQ(Kind, TUpdateKind::ukDelete);
        EXPECT_EQ(Action, TUpdateAction::uaFail);
        Action = Answer;
    };
    EXPECT_TRUE(Source->ProviderUpdateRecord(TUpdateKind::ukDelete, Dest.get()));
    EXPECT_EQ(Seen, Dest.get());
    Answer = TUpdateAction::uaSkip;
    EXPECT_FALSE(Source->ProviderUpdateRecord(TUpdateKind::ukDelete, Dest.get()));
}

// Structure and AddDropTable start true and the other three flags false; Assign copies all five
// from another options object, while a plain TPersistent source throws EConvertError and leaves
// them alone.
TEST(ExportToSqlOptionsTest, DefaultsAndAssignment) {
    TSKNExportToSqlOptions Defaults;
    EXPECT_TRUE(Defaults.Structure);
    EXPECT_TRUE(Defaults.AddDropTable);
    EXPECT_FALSE(Defaults.BlobSettings || Defaults.Data || Defaults.FieldNamesInInserts);

    TSKNExportToSqlOptions Other;
    Other.Structure = false;
    Other.AddDropTable = false;
    Other.BlobSettings = true;
    Other.Data = true;
    Other.FieldNamesInInserts = true;
    Defaults.Assign(&Other);
    EXPECT_FALSE(Defaults.Structure || Defaults.AddDropTable);
    EXPECT_TRUE(Defaults.BlobSettings && Defaults.Data && Defaults.FieldNamesInInserts);

    TPersistent Stranger;
    EXPECT_THROW(Defaults.Assign(&Stranger), EConvertError);
    EXPECT_TRUE(Defaults.Data) << "a refused source changes nothing";
}

}  // namespace

TEST(TransferGroupsTest, WideRecordsGoInSmallerTransactionsThatKeepTheirPagesInMemory) {
    // Half of the 4 MiB a transaction keeps its changed pages in, over the record's bytes.
    struct TCase {
        int64_t RecordBytes;
        int32_t Records;
    };
    // 2 MiB is 2097152 bytes, so 2048 gives 1024, 3000 gives 699 after truncation and 513 gives
    // 4088; 512 and 100 are held at SKNTransferRecordsPerTransaction, as are 0 and negative sizes,
    // and 1 MiB gives 2, expected as SKNFewestTransferRecordsPerTransaction.
    const TCase Cases[] = {
        {0, SKNTransferRecordsPerTransaction},
        {-5, SKNTransferRecordsPerTransaction},
        {100, SKNTransferRecordsPerTransaction},
        {512, SKNTransferRecordsPerTransaction},
        {513, 4088},
        {2048, 1024},
        {3000, 699},
        {int64_t{1} << 20, SKNFewestTransferRecordsPerTransaction},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(SKNTransferRecordsPerTransactionFor(Case.RecordBytes), Case.Records)
            << Case.RecordBytes;
}
