// The one operating-system handle of an open database file: open, create, close, reads and
// writes at 64-bit positions, size, flush, byte-range locks and the signature search.
// Operations that demand an open file raise 30376 on a closed one. Each I/O operation
// survives one broken handle: when an attempt fails and the handle no longer answers, the
// file is opened again by name and the attempt is made once more; a lock, an unlock or a lock
// test gets there only when it failed for a lost handle or medium, never for a conflict or a
// range not held. Byte-range
// locks belong to a handle, so a handle opened again holds none of the old one's: once that
// happened to a handle that held any, the connection counts as lost and every operation but
// CloseFile raises 30539 until the file is closed. Counts above 2^31-1 are refused, never cut.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/file/storage_options.h"
#include "platform/os/os_file.h"

enum TSKNAccessMode : uint8_t { amReadOnly = 0, amReadWrite = 1 };
enum TSKNShareMode : uint8_t { smExclusive = 0, smShareDenyNone = 1, smShareDenyWrite = 2 };

// The database signature and the size of the header that starts with it.
inline constexpr char SKNDatabaseSignature[] = "SKARNEL0DATABASE";
inline constexpr int SKNDatabaseSignatureLength = 16;
inline constexpr int SKNDatabaseHeaderSize = 76;

class TSKNDatabaseFile {
public:
    // The re-open waits come from Options (not owned; it must outlive this object), the defaults
    // when it is nullptr.
    explicit TSKNDatabaseFile(const TSKNStorageOptions* Options = nullptr);
    ~TSKNDatabaseFile();
    TSKNDatabaseFile(const TSKNDatabaseFile&) = delete;
    TSKNDatabaseFile& operator=(const TSKNDatabaseFile&) = delete;

    // Replaces a file of that name, unless another handle has it open: then 30361 with the
    // share check's error (EBUSY) and the file stays as it is.
    void CreateAndOpenFile(const std::string& FileName);
    void OpenFile(const std::string& FileName, TSKNAccessMode AccessMode, TSKNShareMode ShareMode);
    void CloseFile();
    void DeleteFile(const std::string& FileName);
    void RenameFile(const std::string& OldFileName, const std::string& NewFileName);
    // Moves this file to NewFileName in one step, replacing what that name held (30378 when it
    // cannot); the handle and its locks stay valid and the file goes by the new name from now.
    void ReplaceFile(const std::string& NewFileName);
    // Flushes the folder of the file, so its name survives a crash of the system (30379).
    void FlushFolder();
    void OpenFileForDesignTime();
    void CloseFileForDesignTime();
    // Tests the handle and opens the file again when it no longer answers, up to the options'
    // ReopenTryCount times with ReopenDelayMS between the openings. Never raises. False, and the
    // connection lost, when the old handle held byte-range locks (whether or not the file
    // opened again); False at once on a lost connection.
    bool ReopenDatabaseFile();

    void SetPosition(int64_t Position);
    int64_t GetPosition();
    void SetSize(int64_t Size);
    int64_t GetSize();

    // Reads Count bytes at Position. A read that ends at the end of the file succeeds and
    // leaves the rest of Buffer as it was.
    bool ReadBuffer(void* Buffer, int64_t Count, int64_t Position);
    void ReadBuffer(void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode);
    // Reads all Count bytes at Position: False when the read fails or the file ends before
    // them, without asking the file's size (Buffer may then be partly filled).
    bool ReadWholeBuffer(void* Buffer, int64_t Count, int64_t Position);
    // Reads up to Count bytes at Position: the bytes read (fewer only where the file ends), or
    // -1 when the read fails.
    int64_t ReadAvailable(void* Buffer, int64_t Count, int64_t Position);
    // The same into Count places in turn (a page's buffer each, say), in one read.
    int64_t ReadAvailableInto(const TOSReadPlace* Places, int Count, int64_t Position);
    // Writes all Count bytes at Position or raises ErrorCode (30372 for a positioning failure
    // when ErrorCode is 0).
    void WriteBuffer(const void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode);
    void FlushFileBuffers();

    bool LockByte(int64_t Offset, int32_t Count);
    bool UnlockByte(int64_t Offset, int32_t Count);
    // Whether any handle holds a lock on the byte or on any byte of the region, this object
    // included. The test takes nothing, so it never makes another handle's lock fail; a region
    // whose state cannot be learnt reads as locked, an empty one as free.
    bool IsByteLocked(int64_t Offset);
    bool IsRegionLocked(int64_t Offset, int32_t Count);
    // Finds the database header: at 0, or at the first offset where the signature is followed
    // by a header size of 76. The file position is left as it was.
    bool FindSignature(int64_t& Offset);

    const std::string& FileName() const { return FFileName; }
    bool IsOpened() const { return FIsOpened; }
    bool WasCriticalError() const { return FWasCriticalError; }
    // The handle was opened again after its locks had gone with the old one.
    bool ConnectionLost() const { return FConnectionLost; }
    // 30539 on a lost connection.
    void CheckConnection() const;
    TSKNAccessMode AccessMode() const { return FAccessMode; }
    TSKNShareMode ShareMode() const { return FShareMode; }
    const TSKNStorageOptions& Options() const { return *LOptions; }
    // Changes whenever the object gets another handle (an open, a create or a re-open), so
    // whoever keeps copies of what the file holds can tell that they may be stale.
    uint64_t HandleGeneration() const { return FHandleGeneration; }
    // The device and inode of the open file; False when closed or the system cannot tell.
    bool Identity(uint64_t& Device, uint64_t& Inode) const;

private:
    // 30376 on a closed file, 30539 on a lost connection.
    void CheckOpened(const char* Operation) const;
    void CheckNotClosed(const char* Operation) const;
    void CheckClosed(const char* Operation) const;
    int OpenHandle();
    bool Seek(int64_t Position);
    void SeekOrRaise(int64_t Position, int32_t ErrorCode);
    bool TryRead(void* Buffer, int64_t Count, int64_t Position, int& SystemError);
    bool TryLock(bool Unlock, int64_t Offset, int32_t Count);
    // One attempt; for a lost handle or medium the re-open step and one more.
    bool LockOrUnlock(bool Unlock, int64_t Offset, int32_t Count);
    int64_t SizeForMessage();

    std::string FFileName;
    TSKNAccessMode FAccessMode = amReadWrite;
    TSKNShareMode FShareMode = smShareDenyNone;
    uint32_t FAttrFlags = 134217856;
    int FHandle = -1;
    bool FIsOpened = false;
    int32_t DesignOpenCount = 0;
    bool FWasCriticalError = false;
    bool FConnectionLost = false;
    int64_t FPosition = 0;
    const TSKNStorageOptions* LOptions;
    uint64_t FHandleGeneration = 0;
};
