// The commit journal: a file beside the database (its name plus "-journal") that holds, while a
// commit writes, the prior image of every page the commit overwrites, the database header as it
// was and the pages the transaction had taken, so that a commit that never finished can be
// undone. A journal counts only when it is whole: the file holds at least what its head
// announces and every checksum matches, each one salted with the journal's own random salt, so
// that what an earlier, longer journal left further on never passes for part of this one. A
// cut-short, damaged, cleared or empty journal is no journal. A journal belongs to the commit
// that started at the header State it names: one naming another State is stale. Between
// commits the file is kept with its head cleared rather than deleted (creating and deleting a
// file costs a commit many times what one small write does); it goes when the database closes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/file/database_file.h"
#include "platform/os/os_file.h"

inline constexpr char SKNJournalSuffix[] = "-journal";
inline constexpr char SKNJournalSignature[] = "SKNJRNL1";
inline constexpr int SKNJournalSignatureLength = 8;
inline constexpr uint32_t SKNJournalFormatVersion = 1;
// The fixed head: signature, version, page size, page count, State, the two counts, the salt,
// the database header and the head's checksum.
inline constexpr int SKNJournalHeadSize = 116;
// Each image record: page number, image, checksum.
inline constexpr int SKNJournalRecordOverhead = 8;

// The journal of a database file.
std::string SKNJournalFileName(const std::string& DatabaseFileName);

struct TSKNJournalHeader {
    uint16_t PageSize = 0;
    // The database header's page count and State when the commit began.
    int32_t TotalPageCount = 0;
    int32_t State = 0;
    int32_t ImageCount = 0;
    // The start value of every checksum after the head's: new for each journal.
    uint32_t Salt = 0;
    // The database header as it was when the commit began, byte for byte.
    std::array<uint8_t, SKNDatabaseHeaderSize> DBHeader{};
};
void EncodeJournalHead(const TSKNJournalHeader& Header, int32_t AllocatedCount, uint8_t* Dest);
// False when the bytes are no journal head (signature, version or checksum).
bool DecodeJournalHead(const uint8_t* Src, TSKNJournalHeader& Header, int32_t& AllocatedCount);
// The size of a whole journal with these counts.
int64_t JournalSize(uint16_t PageSize, int32_t ImageCount, int32_t AllocatedCount);

class TSKNCommitJournal {
public:
    explicit TSKNCommitJournal(const std::string& DatabaseFileName);
    // Closes the journal; never raises and never clears or deletes it.
    ~TSKNCommitJournal();
    TSKNCommitJournal(const TSKNCommitJournal&) = delete;
    TSKNCommitJournal& operator=(const TSKNCommitJournal&) = delete;

    const std::string& FileName() const { return FFileName; }
    // Whether the file is there, whatever it holds.
    bool Exists() const;

    // Writing. Create opens the journal (making the file when there is none) and writes its
    // head, with a new salt, and the page numbers the transaction took; AddImage appends the
    // prior image of one page (Header.ImageCount in all, in ascending page order); Complete
    // writes what is still buffered, with Flush durable (and its name, when the file is new)
    // before it returns. 30561 on any failure.
    void Create(const TSKNJournalHeader& Header, const std::vector<int32_t>& AllocatedPages);
    void AddImage(int32_t PageNo, const uint8_t* Image);
    void Complete(bool Flush);
    // Clears the head, which makes the journal none; answers whether there is none now (a
    // missing file counts). Never raises.
    bool Clear();
    // Closes and deletes the journal; answers whether none is left. Never raises.
    bool Remove();
    // Whether the file is absent or holds no journal head. Never raises.
    bool IsCleared() const;

    // Reading. Opens the journal and checks it whole for pages of PageSize: False when there
    // is none or it is not whole; 30562 when it is there but cannot be read.
    bool Load(uint16_t PageSize);
    const TSKNJournalHeader& Header() const { return FHeader; }
    const std::vector<int32_t>& AllocatedPages() const { return FAllocatedPages; }
    // Each prior image of a loaded journal in the order written, checked again as it is read
    // (30562 when it no longer reads as it did).
    void ForEachImage(const std::function<void(int32_t PageNo, const uint8_t* Image)>& Action);

private:
    void Close() noexcept;
    // One attempt of a step and, when it fails, one more after the handle was asked for the
    // file's size and, when it no longer answered, the journal was opened again: the rule the
    // database file's own steps follow.
    template <typename TAttempt>
    bool WithOneRetry(TAttempt Attempt);
    // Opens the journal with a new handle; False when it could not (errno ENOENT: it is not
    // there).
    bool OpenHandle(TOSFileAccess Access, TOSFileDisposition Disposition);
    void WriteBuffered();
    [[noreturn]] void RaiseNotWritten(const char* Step, int Error) const;
    [[noreturn]] void RaiseNotRead(int Error) const;
    bool ReadExactly(void* Buffer, int64_t Count, int64_t Position);
    // Reads the records in order, each checked; False at the first that is not sound.
    bool WalkImages(const std::function<void(int32_t PageNo, const uint8_t* Image)>& Action);

    std::string FFileName;
    int FHandle = -1;
    TOSFileAccess FHandleAccess = TOSFileAccess::Read;
    bool FNewFile = false;
    TSKNJournalHeader FHeader;
    std::vector<int32_t> FAllocatedPages;
    std::vector<uint8_t> FBuffer;
    int64_t FWritten = 0;
    int32_t FImagesAdded = 0;
    int32_t FLastImagePageNo = -1;
};
