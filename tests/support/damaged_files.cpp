// The damaged-file corpus and the child process that opens each file.

#include "damaged_files.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "child_process.h"
#include "engine/components/table.h"
#include "engine/storage/file/file_layout.h"
#include "engine/storage/file/internal_files.h"
#include "platform/db/fields.h"
#include "platform/db/string_list.h"
#include "platform/os/exception.h"
#include "temp_dir.h"
#include "transfer_workload.h"

namespace {

// Exit statuses of the child that opens a case.
constexpr int ReadStatus = 10;
// Statuses 10 to 13 are the outcomes OpensOrFailsCleanly accepts, and 4, 5 and 6 are failures with
// a message of their own. Any status not listed here, such as a process ended by a signal, is
// reported as a hang or a crash, told apart by the time it took.
constexpr int RepairedAtOpenStatus = 11;
constexpr int EngineErrorStatus = 12;
constexpr int RepairedAfterErrorStatus = 13;
constexpr int OtherErrorStatus = 4;          // something other than an engine error
constexpr int RepairedUnreadableStatus = 5;  // the repair said yes, the file says no
constexpr int WrongPasswordOpenedStatus = 6;
// The child arms alarm with this many seconds, and the default action of SIGALRM ends it. The
// parent compares the elapsed time with the same limit to call an unlisted status a hang rather
// than a crash.
constexpr unsigned TimeLimitSeconds = 10;

// Bytes is taken by value, so each case gets its own copy. A position at or past the end leaves
// the copy unchanged: on a 100-byte string, At 376 changes nothing, so the same offsets can be
// applied to cut-short files.
std::string WithByte(std::string Bytes, size_t At, uint8_t Value) {
    if (At < Bytes.size()) Bytes[At] = static_cast<char>(Value);
    return Bytes;
}

std::string Flipped(const std::string& Bytes, size_t At) {
    // Inverts every bit of one byte, e.g. 0x12 becomes 0xED. The bounds check comes first because
    // Bytes[At] is read before WithByte would check it.
    return At < Bytes.size() ? WithByte(Bytes, At, static_cast<uint8_t>(~Bytes[At])) : Bytes;
}

// Every field of every row of every table, in physical order and along each index.
void ReadEverything(TBankConnection& Connection) {
    TStringList Tables;
    Connection.Database().GetTablesList(Tables);
    // Each table is taken by name from the database's own list, so damage that hides a table from
    // that list also hides it from the read.
    for (int t = 0; t < Tables.Count(); ++t)
        ForEachTableOrder(Connection, Tables.Strings(t), [](const std::string&, TSKNTable& Table) {
            // The lengths are summed only so that every field is converted to a string and its
            // data really read; the total itself is thrown away.
            size_t Bytes = 0;
            for (Table.First(); !Table.Eof(); Table.Next())
                for (int i = 0; i < Table.FieldCount(); ++i)
                    Bytes += Table.Fields()[i]->AsString().size();
            (void)Bytes;
        });
}

// The child's part: opens, reads, repairs as the header of this file says; answers one of the
// statuses above.
int OpenAndRead(const std::string& FileName, const TDamagedFile& Case) {
    TBankConnection Connection(FileName, "DAMAGED", false, Case.Password);
    try {
        Connection.Open();
        // A must-fail case has no right password, so reaching this line is itself the failure.
        if (Case.MustFail) return WrongPasswordOpenedStatus;
        ReadEverything(Connection);
        // A positive repair count means the open itself repaired the file, as its header asked.
        return Connection.Repairs() > 0 ? RepairedAtOpenStatus : ReadStatus;
    } catch (const Exception&) {
        // An engine error is expected for a must-fail case. For any other case, control falls
        // through to the repair below.
        if (Case.MustFail) return EngineErrorStatus;
    } catch (const std::exception& E) {
        // A non-engine exception ends the case at once as a failure, with the case named on
        // stderr.
        std::fprintf(stderr, "%s: %s\n", Case.Name.c_str(), E.what());
        return OtherErrorStatus;
    }
    try {
        try {
            // Closing can itself raise an engine error on a damaged file. It is swallowed so that
            // the repair still runs.
            Connection.Close();
        } catch (const Exception&) {
            // What the damage left open goes with the repair.
        }
        Connection.Database().RepairDatabase();
    } catch (const Exception&) {
        // A repair that refuses the file with an engine error still counts as a clean engine
        // error.
        return EngineErrorStatus;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s (repair): %s\n", Case.Name.c_str(), E.what());
        return OtherErrorStatus;
    }
    try {
        // After a successful repair, any failure to open or read, engine error or not, means the
        // repair said yes but the file says no.
        Connection.Open();
        ReadEverything(Connection);
        return RepairedAfterErrorStatus;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s (after the repair): %s\n", Case.Name.c_str(), E.what());
        return RepairedUnreadableStatus;
    }
}

}  // namespace

TSoundBankFiles TSoundBankFiles::Make(const std::string& Folder) {
    TSoundBankFiles Files;
    Files.Plain = Folder + "/sound.skn";
    Files.Encrypted = Folder + "/sound-encrypted.skn";
    for (const std::string& Name : {Files.Plain, Files.Encrypted}) {
        // Both files are built the same way; only the encrypted one gets the password.
        const std::string Password = Name == Files.Encrypted ? Files.Password : "";
        TBank::Create(Name, Password);
        TBankConnection Connection(Name, "SOUND", false, Password);
        Connection.Open();
        // The generator is reseeded with 5 for each file, so both files get the same 30 transfers
        // and the corpus is the same on every run.
        std::mt19937 Choices(5);
        for (int64_t N = 1; N <= 30; ++N) {
            // A is drawn on its own line because the order in which function arguments are
            // evaluated is unspecified. Drawing it first fixes which of the two draws is which.
            const uint32_t A = Choices();
            TBank::RandomTransfer(Connection, N, A, Choices(), false);
        }
        // Removing two of the thirty ledger rows means the corpus starts from a file that also
        // holds deletions.
        Connection.Exec("delete from LEDGER where N = 3 or N = 14");
        Connection.Close();
    }
    return Files;
}

std::vector<TDamagedFile> DamagedFileCorpus(const TSoundBankFiles& Sound, bool EveryPage) {
    std::vector<TDamagedFile> Cases;
    const std::string Plain = ReadWholeFile(Sound.Plain);
    const std::string Encrypted = ReadWholeFile(Sound.Encrypted);
    // The page size comes from the plain file's header only. The encrypted cases below use it too.
    const TSKNDBHeader Header = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Plain.data()));
    const size_t PageSize = Header.PageSize;
    // Integer division counts whole pages only. A file holding 10.5 pages after SKNFirstPageOffset
    // gives 10, so no page case reads past the end.
    const size_t Pages = (Plain.size() - SKNFirstPageOffset) / PageSize;
    // Cases added through Add never have MustFail set. Secret only chooses whether the case is
    // opened with the password.
    auto Add = [&](std::string Name, std::string Bytes, bool Secret = false) {
        Cases.push_back({std::move(Name), std::move(Bytes), Secret ? Sound.Password : "", false});
    };

    // Cut short: in each header area, inside the first page, at a page boundary, one byte off.
    for (size_t Length : {size_t{0}, size_t{10}, size_t{40}, size_t{SKNCryptoHeaderOffset + 100},
                          size_t{SKNLockedBytesOffset + 5}, size_t{SKNFirstPageOffset},
                          SKNFirstPageOffset + PageSize / 2, SKNFirstPageOffset + PageSize * 3,
                          Plain.size() / 2, Plain.size() - PageSize, Plain.size() - 1})
        Add("cut to " + std::to_string(Length) + " bytes", Plain.substr(0, Length));

    // The database header field by field, then the crypto header, the lock area and the last
    // object ID.
    const std::vector<std::pair<const char*, size_t>> HeaderFields = {
        {"signature", 0},         {"header size", 16},         {"version", 20},
        {"version sign", 25},     {"page size", 26},           {"page size high", 27},
        {"extent pages", 28},     {"total pages", 30},         {"total pages high", 33},
        {"last used page", 34},   {"last page high", 37},      {"state", 38},
        {"commit state", 42},     {"encrypted", 43},           {"crypto header size", 76},
        {"crypto algorithm", 78}, {"crypto mode", 79},         {"locked bytes size", 356},
        {"last object ID", 376},  {"last object ID high", 379}};
    // Each listed offset gives three cases: its bits inverted, set to zero, and set to 0x7F.
    for (const auto& [Field, At] : HeaderFields) {
        Add("header " + std::string(Field) + " flipped", Flipped(Plain, At));
        Add("header " + std::string(Field) + " zero", WithByte(Plain, At, 0));
        Add("header " + std::string(Field) + " 0x7F", WithByte(Plain, At, 0x7F));
    }

    // Each page: its header fields and its data at a few points, named by its kind.
    std::map<std::string, int> PagesOfKind;
    for (size_t Page = 0; Page < Pages; ++Page) {
        const size_t Start = SKNFirstPageOffset + Page * PageSize;
        // The page type is read little-endian from bytes 8 and 9 of the page: bytes 0x03 and 0x00
        // give type 3.
        const auto Type = static_cast<uint16_t>(static_cast<uint8_t>(Plain[Start + 8]) |
                                                static_cast<uint8_t>(Plain[Start + 9]) << 8);
        const std::string Kind = Type < SKNPageTypeCount ? GetPageTypeName(Type) : "unknown";
        // Unless EveryPage is set, only the first two pages of each kind get cases; the third and
        // later pages of that kind are skipped.
        if (!EveryPage && ++PagesOfKind[Kind] > 2) continue;
        const std::string Where = "page " + std::to_string(Page) + " (" + Kind + ") ";
        Add(Where + "signature", Flipped(Plain, Start + PageHeaderSignatureOffset));
        Add(Where + "state", Flipped(Plain, Start + PageHeaderStateOffset));
        Add(Where + "type", WithByte(Plain, Start + PageHeaderPageTypeOffset, 10));
        Add(Where + "next page", Flipped(Plain, Start + PageHeaderNextPageNoOffset + 1));
        Add(Where + "next page sign",
            WithByte(Plain, Start + PageHeaderNextPageNoOffset + 3, 0x80));
        Add(Where + "object ID", Flipped(Plain, Start + PageHeaderObjectIDOffset));
        Add(Where + "record ID", Flipped(Plain, Start + PageHeaderRecordIDOffset));
        // The data offsets are a few fixed points near the start, plus the middle and the last
        // byte of the page's data area, since the data area ends at PageSize - SKNPageHeaderSize -
        // 1.
        for (size_t Offset :
             {size_t{0}, size_t{1}, size_t{4}, size_t{5}, size_t{8}, size_t{13}, size_t{20},
              size_t{33}, PageSize / 2 - SKNPageHeaderSize, PageSize - SKNPageHeaderSize - 1})
            Add(Where + "data +" + std::to_string(Offset),
                Flipped(Plain, Start + SKNPageHeaderSize + Offset));
        Add(Where + "data high counts",
            WithByte(WithByte(Plain, Start + SKNPageHeaderSize + 3, 0x7F),
                     Start + SKNPageHeaderSize + 7, 0x7F));
    }

    // Internal files whose headers claim sizes no sound file has (the system directory, the
    // table list, a table's metadata and most-updated file): each is refused before anything is
    // allocated by it. And an index entry whose key no longer sorts where it stands.
    auto Put32 = [](std::string Bytes, size_t At, uint32_t Value) {
        // Value is written little-endian, so 0x7FFFFFF0 becomes F0 FF FF 7F. Because each byte
        // goes through WithByte, bytes past the end are dropped silently.
        for (int i = 0; i < 4; ++i) Bytes = WithByte(Bytes, At + i, (Value >> (8 * i)) & 0xFF);
        return Bytes;
    };
    // Counts pages per type, so that at most two index pages and one page of each of the four
    // internal types get cases.
    std::map<uint16_t, int> InternalPages;
    for (size_t Page = 0; Page < Pages; ++Page) {
        const size_t Start = SKNFirstPageOffset + Page * PageSize;
        const auto Type = static_cast<uint16_t>(static_cast<uint8_t>(Plain[Start + 8]) |
                                                static_cast<uint8_t>(Plain[Start + 9]) << 8);
        const size_t Data = Start + SKNPageHeaderSize;
        const std::string Where = "page " + std::to_string(Page) + " (" +
                                  (Type < SKNPageTypeCount ? GetPageTypeName(Type) : "") + ") ";
        // The continue keeps the first two index pages out of the test below. A third index page
        // falls through to that test and is skipped there, as its type is not one of the four.
        if (Type == ptTableIndex && ++InternalPages[Type] <= 2) {
            Add(Where + "entry key changed", Flipped(Plain, Data + PageSize / 4));
            continue;
        }
        if ((Type != ptFileSystemDirectory && Type != ptTableList && Type != ptTableMetaData &&
             Type != ptTableMostUpdated) ||
            ++InternalPages[Type] > 1)
            continue;
        // Three cases per page: 0x7FFFFFF0 at data +1 alone, then at both data +1 and data +5,
        // then SKNMaxInternalFileSize + 1 at both.
        Add(Where + "stored size 2 GiB", Put32(Plain, Data + 1, 0x7FFFFFF0));
        Add(Where + "both sizes 2 GiB",
            Put32(Put32(Plain, Data + 1, 0x7FFFFFF0), Data + 5, 0x7FFFFFF0));
        Add(Where + "sizes past the limit",
            Put32(Put32(Plain, Data + 1, SKNMaxInternalFileSize + 1), Data + 5,
                  SKNMaxInternalFileSize + 1));
    }

    // The encrypted file: no password, a wrong one, and damage under the right one.
    Cases.push_back({"encrypted, no password", Encrypted, "", true});
    // Must-fail cases are pushed directly because Add always clears MustFail. Offsets 43 and 78
    // below are the encrypted and crypto algorithm fields of the header table above.
    Cases.push_back({"encrypted, wrong password", Encrypted, "Night Desk 8", true});
    Cases.push_back({"encrypted, password in other case", Encrypted, "night desk 7", true});
    for (size_t At :
         {size_t{43}, size_t{78}, size_t{100}, size_t{300}, SKNFirstPageOffset + PageSize + 50,
          SKNFirstPageOffset + PageSize * 5 + 8, Encrypted.size() - 20})
        Add("encrypted, byte " + std::to_string(At) + " flipped", Flipped(Encrypted, At), true);
    // Cutting off half a page leaves the encrypted file ending inside a page.
    Add("encrypted, cut short", Encrypted.substr(0, Encrypted.size() - PageSize / 2), true);
    return Cases;
}

std::vector<TDamagedFile> RandomlyDamagedFiles(const TSoundBankFiles& Sound, int Count,
                                               uint32_t Seed) {
    std::vector<TDamagedFile> Cases;
    const std::string Plain = ReadWholeFile(Sound.Plain);
    const std::string Encrypted = ReadWholeFile(Sound.Encrypted);
    const size_t PageSize = DecodeDBHeader(reinterpret_cast<const uint8_t*>(Plain.data())).PageSize;
    std::mt19937 Random(Seed);
    for (int i = 0; i < Count; ++i) {
        // Every eighth case starts from the encrypted file: cases 7, 15, 23 and so on.
        const bool Secret = i % 8 == 7;
        std::string Bytes = Secret ? Encrypted : Plain;
        std::string Name = "random case " + std::to_string(i) + ":";
        const int Changes = 1 + static_cast<int>(Random() % 4);
        for (int c = 0; c < Changes; ++c) {
            // Half the changes land in the headers and the page headers, where the counts are.
            size_t At = Random() % Bytes.size();
            if (Random() % 2 == 0) {
                const size_t Page = Random() % 40;
                // With the coin's half, one time in three the byte is anywhere before the first
                // page; otherwise it is one of the first 48 bytes of one of the first 40 page
                // slots. The modulo that follows keeps the position inside a file with fewer
                // pages.
                At = Random() % 3 == 0 ? Random() % SKNFirstPageOffset
                                       : SKNFirstPageOffset + Page * PageSize + Random() % 48;
                At %= Bytes.size();
            }
            const auto Value = static_cast<uint8_t>(Random());
            Bytes[At] = static_cast<char>(Value);
            Name += " byte " + std::to_string(At) + "=" + std::to_string(Value);
        }
        // Cases 9, 19, 29 and so on are also cut, to a length drawn below the current size. The
        // result is always shorter and may be empty.
        if (i % 10 == 9) {
            Bytes.resize(Random() % Bytes.size());
            Name += " cut to " + std::to_string(Bytes.size());
        }
        // The name lists every byte changed and any cut, so a failing case can be rebuilt from its
        // message alone.
        Cases.push_back({std::move(Name), std::move(Bytes), Secret ? Sound.Password : "", false});
    }
    return Cases;
}

::testing::AssertionResult OpensOrFailsCleanly(const TDamagedFile& Case, std::string& Outcome) {
    // A folder of its own: a repair leaves its copies beside the file.
    TTempDir Own;
    // Each case gets its own folder, so repair copies from one case never meet another.
    const std::string FileName = Own.File("damaged.skn");
    WriteWholeFile(FileName, Case.Bytes);
    const auto Start = std::chrono::steady_clock::now();
    const int Status = TChildProcess::Run([&] {
        // The alarm is armed inside the child only; the test process itself is never interrupted.
        alarm(TimeLimitSeconds);
        return OpenAndRead(FileName, Case);
    });
    const auto Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // Only these four statuses count as success, and each maps to the outcome text the caller
    // counts.
    static const std::map<int, std::string> Sound = {
        {ReadStatus, "read"},
        {RepairedAtOpenStatus, "repaired"},
        {RepairedAfterErrorStatus, "repaired and read"},
        {EngineErrorStatus, "engine error"}};
    if (const auto Found = Sound.find(Status); Found != Sound.end()) {
        Outcome = Found->second;
        return ::testing::AssertionSuccess();
    }
    if (Status == OtherErrorStatus)
        return ::testing::AssertionFailure() << Case.Name << ": not an engine error";
    if (Status == RepairedUnreadableStatus)
        return ::testing::AssertionFailure()
               << Case.Name << ": the repair succeeded, the repaired file cannot be read";
    if (Status == WrongPasswordOpenedStatus)
        return ::testing::AssertionFailure() << Case.Name << ": the file opened";
    // With no listed status, an elapsed time at or above the limit is blamed on the alarm (a
    // hang), and a shorter one on a crash.
    return ::testing::AssertionFailure()
           << Case.Name << ": the child ended with status " << Status << " after " << Seconds
           << " s" << (Seconds >= TimeLimitSeconds ? " (it hung)" : " (it crashed)");
}

std::map<std::string, int> CheckDamagedFiles(const std::vector<TDamagedFile>& Cases) {
    std::map<std::string, int> Outcomes;
    // EXPECT_TRUE records a failure but goes on, so every case runs. Only cases that ended well
    // are counted, so failed cases appear in no outcome.
    for (const TDamagedFile& Case : Cases) {
        std::string Outcome;
        const ::testing::AssertionResult Clean = OpensOrFailsCleanly(Case, Outcome);
        EXPECT_TRUE(Clean);
        if (Clean) ++Outcomes[Outcome];
    }
    return Outcomes;
}
