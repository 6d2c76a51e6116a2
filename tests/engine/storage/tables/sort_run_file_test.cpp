// The side file of a spilled sort: runs of any length (none, one record, a block's worth and
// one more, several blocks) read back as they were written, in the order given; bytes damaged
// anywhere in a block, or a file cut short, are found before a record of the block is used.
// The merge of runs, each ordered as a spilled sort orders it, gives the order of one plain
// sort of all the records, whatever the run count and the key.

#include "engine/storage/tables/sort_run_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/keys.h"
#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/containers.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "error_codes.h"
#include "temp_dir.h"
#include "test_fields.h"

namespace {

constexpr int32_t RecordSize = 700;

// The entries of Folder, and the open files of this process that were made there (unlinked
// ones included).
int32_t FolderEntries(const std::string& Folder) {
    int32_t Count = 0;
    DIR* Dir = opendir(Folder.c_str());
    if (Dir == nullptr) return -1;
    while (dirent* Entry = readdir(Dir))
        if (std::string(Entry->d_name) != "." && std::string(Entry->d_name) != "..") ++Count;
    closedir(Dir);
    return Count;
}

int32_t OpenFilesIn(const std::string& Folder) {
    int32_t Count = 0;
    DIR* Dir = opendir("/proc/self/fd");
    if (Dir == nullptr) return -1;
    while (dirent* Entry = readdir(Dir)) {
        char Target[4096];
        const std::string Link = std::string("/proc/self/fd/") + Entry->d_name;
        const ssize_t Length = readlink(Link.c_str(), Target, sizeof Target - 1);
        if (Length > 0 && std::string(Target, static_cast<size_t>(Length)).rfind(Folder, 0) == 0)
            ++Count;
    }
    closedir(Dir);
    return Count;
}

std::vector<uint8_t> RecordOf(int64_t No) {
    std::vector<uint8_t> Record(RecordSize);
    for (int32_t i = 0; i < RecordSize; ++i) Record[i] = static_cast<uint8_t>(No * 31 + i * 7);
    return Record;
}

struct TWritten {
    std::unique_ptr<TSKNSortRunFile> Runs;
    TSKNFileStream* File = nullptr;
    std::vector<std::vector<int64_t>> Expected;
};

// Writes one run per count, each in a reversed order of its own records.
TWritten WriteRuns(const std::string& Folder, const std::vector<int64_t>& Counts) {
    TWritten Written;
    auto File = std::make_unique<TSKNFileStream>(Folder + "/runs", fmCreate, true);
    Written.File = File.get();
    Written.Runs = std::make_unique<TSKNSortRunFile>(std::move(File), RecordSize);
    int64_t Next = 0;
    for (const int64_t Count : Counts) {
        std::vector<uint8_t> Records;
        std::vector<uint32_t> Order;
        std::vector<int64_t> Shown;
        for (int64_t i = 0; i < Count; ++i) {
            const std::vector<uint8_t> Record = RecordOf(Next + i);
            Records.insert(Records.end(), Record.begin(), Record.end());
            Order.push_back(static_cast<uint32_t>(Count - 1 - i));
            Shown.push_back(Next + Count - 1 - i);
        }
        Written.Runs->AddRun(Records.data(), Order.data(), Count);
        Written.Expected.push_back(Shown);
        Next += Count;
    }
    return Written;
}

std::vector<int64_t> ReadRun(TSKNSortRunFile& Runs, int32_t Run, int64_t FirstNo) {
    std::vector<int64_t> Shown;
    TSKNSortRunFile::TReader Reader(Runs, Run);
    for (const uint8_t* Record = Reader.Next(); Record != nullptr; Record = Reader.Next()) {
        // The record's number from its bytes: the one among the run's that matches.
        int64_t No = -1;
        for (int64_t Candidate = FirstNo; Candidate < FirstNo + Runs.RunRecordCount(Run);
             ++Candidate)
            if (std::vector<uint8_t>(Record, Record + RecordSize) == RecordOf(Candidate))
                No = Candidate;
        Shown.push_back(No);
    }
    return Shown;
}

TEST(SortRunFile, RunsReadBackAsTheyWereWrittenInTheOrderGiven) {
    TTempDir Dir;
    const int64_t Block = std::max(SKNSortRunBlockBytes / RecordSize, 1);
    const std::vector<int64_t> Counts = {3, 0, 1, Block, Block + 1, 3 * Block + 5, 2};
    TWritten Written = WriteRuns(Dir.Path(), Counts);
    ASSERT_EQ(Written.Runs->RunCount(), static_cast<int32_t>(Counts.size()));
    // The side file has no name in the folder and goes with its object.
    EXPECT_EQ(FolderEntries(Dir.Path()), 0);
    EXPECT_EQ(OpenFilesIn(Dir.Path()), 1);
    int64_t First = 0;
    for (int32_t Run = 0; Run < Written.Runs->RunCount(); ++Run) {
        SCOPED_TRACE(Run);
        EXPECT_EQ(Written.Runs->RunRecordCount(Run), Counts[static_cast<size_t>(Run)]);
        EXPECT_EQ(ReadRun(*Written.Runs, Run, First), Written.Expected[static_cast<size_t>(Run)]);
        First += Counts[static_cast<size_t>(Run)];
    }
    Written.Runs.reset();
    EXPECT_EQ(OpenFilesIn(Dir.Path()), 0);
}

TEST(SortRunFile, DamagedOrMissingBytesAreFoundBeforeARecordIsUsed) {
    TTempDir Dir;
    const int64_t Block = std::max(SKNSortRunBlockBytes / RecordSize, 1);
    const int64_t BlockBytes = Block * RecordSize + SKNSortRunBlockTrailer;
    // Run 0: two full blocks and a short one; run 1: one short block.
    const std::vector<int64_t> Counts = {2 * Block + 3, 4};
    const int64_t Run1 = 2 * BlockBytes + 3 * RecordSize + SKNSortRunBlockTrailer;
    const struct {
        const char* Name;
        int64_t Offset;  // a byte turned over; -1 none
        int64_t CutTo;   // the file cut to this size; -1 not cut
        int32_t Run;
        int64_t GoodRecords;  // the records read before the damage is found
    } Cases[] = {
        {"the first record", 0, -1, 0, 0},
        {"the last record of the first block", BlockBytes - SKNSortRunBlockTrailer - 1, -1, 0, 0},
        {"the count of a block", BlockBytes - SKNSortRunBlockTrailer, -1, 0, 0},
        {"the checksum of a block", BlockBytes - 1, -1, 0, 0},
        {"the second block", BlockBytes + 5, -1, 0, Block},
        {"the short last block", 2 * BlockBytes + 2, -1, 0, 2 * Block},
        {"the second run", Run1 + 3, -1, 1, 0},
        {"the trailer of the second run", Run1 + 4 * RecordSize + 6, -1, 1, 0},
        {"the file cut inside a block", -1, BlockBytes + 100, 0, Block},
        {"the file cut before the last trailer", -1, Run1 + 4 * RecordSize, 1, 0},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TWritten Written = WriteRuns(Dir.Path(), Counts);
        const int Handle = Written.File->Handle();
        if (Case.Offset >= 0) {
            uint8_t Byte = 0;
            ASSERT_EQ(pread(Handle, &Byte, 1, Case.Offset), 1);
            Byte ^= 0x5a;
            ASSERT_EQ(pwrite(Handle, &Byte, 1, Case.Offset), 1);
        }
        if (Case.CutTo >= 0) {
            ASSERT_EQ(ftruncate(Handle, Case.CutTo), 0);
        }
        TSKNSortRunFile::TReader Reader(*Written.Runs, Case.Run);
        int64_t Good = 0;
        const int32_t Code = CodeOf([&] {
            while (Reader.Next() != nullptr) ++Good;
        });
        EXPECT_EQ(Code, ecSortRunsNotRead);
        EXPECT_EQ(Good, Case.GoodRecords);
    }
}

// ---- The merge of sorted runs ----------------------------------------------------------------

// Records of two integers (few values, repeated, some null) and a text in both cases; the
// keys are read from the fields alone.
class TOrderTable : public TSKNKeyTable {
public:
    TOrderTable()
        : FFields(MakeFieldDefs({{"A", aftInteger}, {"B", aftInteger}, {"T", aftString, 12}})) {}
    const TSKNFieldDefs* KeyFieldDefs() const override { return FFields.get(); }
    int32_t KeyRecordBufferSize() const override { return FFields->GetMemoryRecordBufferSize(); }
    void GetRecordBuffer(int32_t, TSKNNavigationInfo& Info) override {
        Info.GetRecordResult = grrError;
    }

    std::vector<uint8_t> Records(int32_t Count) const {
        const auto Size = static_cast<size_t>(KeyRecordBufferSize());
        std::vector<uint8_t> All;
        static const char* const Texts[] = {"pear", "Apple", "apple", "fig", "Pear"};
        for (int32_t No = 0; No < Count; ++No) {
            std::vector<uint8_t> Record = NullRecord(*FFields);
            const int32_t A = No * 37 % 7 - 3;
            const int32_t B = No * 13 % 5 - 2;
            std::memcpy(Record.data() + FFields->GetFieldDef(0)->MemoryOffset(), &A, 4);
            std::memcpy(Record.data() + FFields->GetFieldDef(1)->MemoryOffset(), &B, 4);
            const char* Text = Texts[No * 3 % 5];
            std::memcpy(Record.data() + FFields->GetFieldDef(2)->MemoryOffset(), Text,
                        std::strlen(Text) + 1);
            SetFieldNull(No % 11 == 0, 0, Record.data());
            SetFieldNull(No % 9 == 0, 1, Record.data());
            SetFieldNull(false, 2, Record.data());
            // The record's number in the text's last bytes tells equal keys apart.
            std::memcpy(Record.data() + FFields->GetFieldDef(2)->MemoryOffset() + 8, &No, 4);
            Record.resize(Size);
            All.insert(All.end(), Record.begin(), Record.end());
        }
        return All;
    }

private:
    std::unique_ptr<TSKNFieldDefs> FFields;
};

struct TOrderColumn {
    const char* Field;
    bool Descending;
    bool CaseInsensitive;
};

std::unique_ptr<TSKNRecordKeyRef> OrderKey(TOrderTable& Table,
                                           const std::vector<TOrderColumn>& Columns) {
    TSKNIndexDef Def;
    Def.SetColumnCount(static_cast<int32_t>(Columns.size()));
    for (size_t i = 0; i < Columns.size(); ++i) {
        TSKNIndexColumn* Column = Def.GetIndexColumn(static_cast<int32_t>(i));
        Column->SetFieldName(Columns[i].Field);
        Column->SetDescending(Columns[i].Descending);
        Column->SetCaseInsensitive(Columns[i].CaseInsensitive);
    }
    auto Key = std::make_unique<TSKNRecordKeyRef>();
    Key->Assign(Def, &Table);
    return Key;
}

// Each key with every run length: one run shorter than its length or exactly of it, two, a
// power of two runs and one more, dozens. The runs are each put in order by OrderRecords and
// merged, by the tournament and by the heap; both give the order of one stable sort of all the
// records by their full keys (equal keys in the order the records came), and OrderRecords
// over all of them gives it too.
TEST(SortRunMerge, MergedRunsGiveTheOrderOfOnePlainSortOfAllTheRecords) {
    TTempDir Dir;
    TOrderTable Table;
    const size_t Size = static_cast<size_t>(Table.KeyRecordBufferSize());
    const std::vector<std::vector<TOrderColumn>> Keys = {
        {{"A", false, false}},
        {{"A", true, false}},
        {{"A", false, false}, {"B", false, false}},
        {{"A", true, false}, {"B", false, false}},
        {{"A", false, false}, {"B", true, false}, {"T", false, true}},
        {{"B", false, false}, {"T", true, false}, {"A", false, false}},
        {{"A", false, false}, {"T", false, true}},
        {{"T", false, true}, {"A", true, false}},
        {{"T", true, false}},
    };
    const struct {
        int32_t Count;
        int32_t RunLength;
    } Shapes[] = {{10, 16},  {16, 16},  {17, 16},  {600, 300}, {600, 299}, {600, 100},
                  {512, 16}, {528, 16}, {600, 31}, {1000, 7},  {1000, 1}};
    for (size_t KeyNo = 0; KeyNo < Keys.size(); ++KeyNo) {
        for (const auto& Shape : Shapes) {
            SCOPED_TRACE("key " + std::to_string(KeyNo) + ", " + std::to_string(Shape.Count) +
                         " records in runs of " + std::to_string(Shape.RunLength));
            const std::unique_ptr<TSKNRecordKeyRef> Key = OrderKey(Table, Keys[KeyNo]);
            const std::vector<uint8_t> Records = Table.Records(Shape.Count);
            const auto KeySize = static_cast<size_t>(Key->FullKeySize());
            std::vector<uint8_t> FullKeys(static_cast<size_t>(Shape.Count) * KeySize);
            for (size_t No = 0; No < static_cast<size_t>(Shape.Count); ++No)
                Key->MakeFullKeyFromRecordBuffer(Records.data() + No * Size,
                                                 FullKeys.data() + No * KeySize);
            std::vector<uint32_t> Expected(static_cast<size_t>(Shape.Count));
            for (size_t No = 0; No < Expected.size(); ++No)
                Expected[No] = static_cast<uint32_t>(No);
            std::stable_sort(Expected.begin(), Expected.end(), [&](uint32_t A, uint32_t B) {
                return Key->CompareFullKeys(FullKeys.data() + A * KeySize,
                                            FullKeys.data() + B * KeySize) < 0;
            });
            std::vector<uint32_t> Whole;
            TSKNBTreeRecordIndex::OrderRecords(*Key, Records.data(), Size,
                                               static_cast<uint32_t>(Shape.Count), Whole);
            EXPECT_EQ(Whole, Expected);
            for (const bool Tournament : {true, false}) {
                SCOPED_TRACE(Tournament ? "tournament" : "heap");
                auto Runs = std::make_unique<TSKNSortRunFile>(
                    std::make_unique<TSKNFileStream>(Dir.Path() + "/runs", fmCreate, true),
                    static_cast<int32_t>(Size));
                for (int32_t First = 0; First < Shape.Count; First += Shape.RunLength) {
                    const int32_t Count = std::min(Shape.RunLength, Shape.Count - First);
                    std::vector<uint32_t> Order;
                    TSKNBTreeRecordIndex::OrderRecords(
                        *Key, Records.data() + static_cast<size_t>(First) * Size, Size,
                        static_cast<uint32_t>(Count), Order);
                    Runs->AddRun(Records.data() + static_cast<size_t>(First) * Size, Order.data(),
                                 Count);
                }
                SKNSetSortRunLoserTree(Tournament);
                TSKNSortRunMerge Merge(std::move(Runs), OrderKey(Table, Keys[KeyNo]));
                // Twice over: a restart gives it all again.
                for (int Round = 0; Round < 2; ++Round) {
                    std::vector<uint32_t> Merged;
                    for (const uint8_t* Record = Merge.Next(); Record; Record = Merge.Next()) {
                        int32_t No = -1;
                        std::memcpy(
                            &No, Record + Table.KeyFieldDefs()->GetFieldDef(2)->MemoryOffset() + 8,
                            4);
                        Merged.push_back(static_cast<uint32_t>(No));
                    }
                    EXPECT_EQ(Merged, Expected);
                    EXPECT_EQ(Merge.Next(), nullptr);
                    Merge.Restart();
                }
                SKNSetSortRunLoserTree(true);
            }
        }
    }
}

}  // namespace
