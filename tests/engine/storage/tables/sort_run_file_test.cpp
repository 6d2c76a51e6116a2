// The side file of a spilled sort: runs of any length (none, one record, a block's worth and
// one more, several blocks) read back as they were written, in the order given; bytes damaged
// anywhere in a block, or a file cut short, are found before a record of the block is used.

#include "engine/storage/tables/sort_run_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/streams.h"
#include "error_codes.h"
#include "temp_dir.h"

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

}  // namespace
