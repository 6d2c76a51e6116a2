// The record of the pages a connection took for transactions that have not committed.

#include "engine/storage/file/taken_pages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"

namespace {

// A file longer than this is no record of ours: it is left as it is.
constexpr int64_t MaximumTakenPagesFileSize = int64_t{256} << 20;

// A page taken is recorded as its number, one no longer taken as -(number + 1).
int32_t DropValue(int32_t PageNo) { return -PageNo - 1; }

void EncodeRecord(int32_t Value, uint8_t* Dest) {
    EncodeFixed32(Dest, static_cast<uint32_t>(Value));
    EncodeFixed32(Dest + 4, ~static_cast<uint32_t>(Value));
}

void EncodeHead(uint64_t Device, uint64_t Inode, uint8_t* Dest) {
    std::memcpy(Dest, SKNTakenPagesSignature, 8);
    EncodeFixed64(Dest + 8, Device);
    EncodeFixed64(Dest + 16, Inode);
}

// The pages a connection's file still has taken; False when the file is no such record of
// this database file (Stale: of another file of the name, or made and never written) or cannot
// be read. A head that never reached the disk (all zeros, with records after it: a power loss
// kept them and not the head) belongs to the database its name gives: its records count.
bool ReadTakenPages(int Handle, uint64_t Device, uint64_t Inode, std::set<int32_t>& Taken,
                    bool& Stale) {
    Stale = false;
    const int64_t Size = OSFileSize(Handle);
    if (Size < SKNTakenPagesHeadSize || Size > MaximumTakenPagesFileSize) {
        // Made and never written: a connection that died at once.
        Stale = Size >= 0 && Size < SKNTakenPagesHeadSize;
        return false;
    }
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    if (OSReadAt(Handle, Bytes.data(), Size, 0) != Size) return false;
    const bool Headless = std::all_of(Bytes.begin(), Bytes.begin() + SKNTakenPagesHeadSize,
                                      [](uint8_t Byte) { return Byte == 0; });
    if (!Headless) {
        if (std::memcmp(Bytes.data(), SKNTakenPagesSignature, 8) != 0) return false;
        if (DecodeFixed64(Bytes.data() + 8) != Device ||
            DecodeFixed64(Bytes.data() + 16) != Inode) {
            Stale = true;
            return false;
        }
    }
    for (int64_t At = SKNTakenPagesHeadSize; At + SKNTakenPagesRecordSize <= Size;
         At += SKNTakenPagesRecordSize) {
        const uint8_t* Record = Bytes.data() + At;
        const uint32_t Value = DecodeFixed32(Record);
        // A record that does not check out ends the record: what follows was never written.
        if (DecodeFixed32(Record + 4) != ~Value) break;
        const auto Signed = static_cast<int32_t>(Value);
        if (Signed >= 0)
            Taken.insert(Signed);
        else
            Taken.erase(DropValue(Signed));
    }
    return true;
}

bool IsTakenPagesFileOf(const std::string& Prefix, const std::string& FileName) {
    if (FileName.size() <= Prefix.size() || FileName.compare(0, Prefix.size(), Prefix) != 0)
        return false;
    for (size_t i = Prefix.size(); i < FileName.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(FileName[i]))) return false;
    return true;
}

}  // namespace

TSKNTakenPages::TSKNTakenPages(std::string DatabaseFileName, uint64_t Device, uint64_t Inode)
    : FDatabaseFileName(std::move(DatabaseFileName)), FDevice(Device), FInode(Inode) {}

TSKNTakenPages::~TSKNTakenPages() {
    if (FHandle < 0) return;
    // A page still taken is a transaction's that never committed: the file stays for whoever
    // opens the database next, once this handle (the sign of a live connection) is gone.
    if (FTaken.empty()) OSDeleteFile(FFileName);
    OSCloseFile(FHandle);
}

void TSKNTakenPages::RaiseNotWritten(int Error) const {
    throw ESKNException(ecTakenPagesNotWritten,
                        "Cannot write the record of taken pages '%s'. ErrorCode:%d. "
                        "ErrorMessage: %s",
                        {FFileName, Error, OSErrorMessage(Error)});
}

void TSKNTakenPages::Create() {
    std::string Unique;
    for (char C : OSNewGUIDText())
        if (std::isxdigit(static_cast<unsigned char>(C))) Unique += C;
    FFileName = FDatabaseFileName + SKNTakenPagesInfix + Unique;
    for (int Attempt = 0; Attempt < 2 && FHandle < 0; ++Attempt)
        FHandle = OSOpenFile(FFileName, TOSFileAccess::ReadWrite, TOSFileShare::DenyWrite,
                             TOSFileDisposition::CreateAlways);
    if (FHandle < 0) RaiseNotWritten(errno);
    uint8_t Head[SKNTakenPagesHeadSize];
    EncodeHead(FDevice, FInode, Head);
    if (OSWriteAt(FHandle, Head, SKNTakenPagesHeadSize, 0) != SKNTakenPagesHeadSize &&
        OSWriteAt(FHandle, Head, SKNTakenPagesHeadSize, 0) != SKNTakenPagesHeadSize) {
        const int Error = errno;
        OSDeleteFile(FFileName);
        OSCloseFile(FHandle);
        FHandle = -1;
        RaiseNotWritten(Error);
    }
    FSize = SKNTakenPagesHeadSize;
}

void TSKNTakenPages::Append(const std::vector<int32_t>& Values) {
    FBuffer.resize(Values.size() * SKNTakenPagesRecordSize);
    for (size_t i = 0; i < Values.size(); ++i)
        EncodeRecord(Values[i], FBuffer.data() + i * SKNTakenPagesRecordSize);
    const auto Count = static_cast<int64_t>(FBuffer.size());
    // A fault that passes costs nothing: the write is made once more, as every step of the
    // database file and its journal is.
    if (OSWriteAt(FHandle, FBuffer.data(), Count, FSize) != Count &&
        OSWriteAt(FHandle, FBuffer.data(), Count, FSize) != Count) {
        const int Error = errno;
        // What a failed write left past the end is cut off again, so no half record stands
        // before the next one.
        OSTruncate(FHandle, FSize);
        RaiseNotWritten(Error);
    }
    FSize += Count;
}

void TSKNTakenPages::Abandon() noexcept {
    FTaken.clear();
    if (FHandle < 0) return;
    OSDeleteFile(FFileName);
    OSCloseFile(FHandle);
    FHandle = -1;
}

void TSKNTakenPages::Take(int32_t PageNo) {
    if (FHandle < 0) Create();
    Append({PageNo});
    FTaken.insert(PageNo);
}

void TSKNTakenPages::Take(const std::vector<int32_t>& Pages) {
    if (FHandle < 0) Create();
    Append(Pages);
    FTaken.insert(Pages.begin(), Pages.end());
}

void TSKNTakenPages::Drop(const std::vector<int32_t>& Pages) {
    std::vector<int32_t> Values;
    for (int32_t PageNo : Pages)
        if (FTaken.count(PageNo) != 0) Values.push_back(DropValue(PageNo));
    if (Values.empty()) return;
    Append(Values);
    for (int32_t PageNo : Pages) FTaken.erase(PageNo);
    // Nothing taken: the records go, and the file stays small however long the connection lives.
    if (FTaken.empty() && OSTruncate(FHandle, SKNTakenPagesHeadSize)) FSize = SKNTakenPagesHeadSize;
}

namespace {

struct TDeadRecord {
    std::string Name;
    int Handle;
};

// Every record of the database's connections: those of dead connections, held (so nobody
// else gives the same pages back) and open in Dead, and the pages the live ones have taken.
std::set<int32_t> SortTakenPagesFiles(const std::string& DatabaseFileName, uint64_t Device,
                                      uint64_t Inode, std::vector<TDeadRecord>* Dead) {
    const std::string Prefix = DatabaseFileName + SKNTakenPagesInfix;
    std::set<int32_t> Live;
    for (const std::string& Name : OSOwnFilesStartingWith(Prefix)) {
        if (!IsTakenPagesFileOf(Prefix, Name)) continue;
        // A live connection holds its file against every other writer.
        if (Dead != nullptr) {
            const int Handle = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::Exclusive,
                                          TOSFileDisposition::OpenExisting);
            if (Handle >= 0) {
                Dead->push_back({Name, Handle});
                continue;
            }
        }
        const int Reader = OSOpenFile(Name, TOSFileAccess::Read, TOSFileShare::DenyNone,
                                      TOSFileDisposition::OpenExisting);
        if (Reader < 0) continue;
        std::set<int32_t> Taken;
        bool Stale = false;
        if (ReadTakenPages(Reader, Device, Inode, Taken, Stale)) Live.merge(Taken);
        OSCloseFile(Reader);
    }
    return Live;
}

}  // namespace

std::set<int32_t> TSKNTakenPages::LivePages(const std::string& DatabaseFileName, uint64_t Device,
                                            uint64_t Inode) {
    return SortTakenPagesFiles(DatabaseFileName, Device, Inode, nullptr);
}

void TSKNTakenPages::CollectDead(const std::string& DatabaseFileName, uint64_t Device,
                                 uint64_t Inode,
                                 const std::function<void(const std::vector<int32_t>&)>& GiveBack) {
    std::vector<TDeadRecord> Dead;
    struct TCloseAll {
        std::vector<TDeadRecord>& Files;
        ~TCloseAll() {
            for (const TDeadRecord& File : Files) OSCloseFile(File.Handle);
        }
    } CloseAll{Dead};
    // What live connections have taken is theirs, whatever a dead record says of the same pages:
    // a connection that died between its record and the maps named a page it never got.
    const std::set<int32_t> Live = SortTakenPagesFiles(DatabaseFileName, Device, Inode, &Dead);
    for (const TDeadRecord& File : Dead) {
        std::set<int32_t> Taken;
        bool Stale = false;
        if (!ReadTakenPages(File.Handle, Device, Inode, Taken, Stale)) {
            if (Stale) OSDeleteFile(File.Name);
            continue;
        }
        std::vector<int32_t> Pages;
        std::set_difference(Taken.begin(), Taken.end(), Live.begin(), Live.end(),
                            std::back_inserter(Pages));
        if (!Pages.empty()) GiveBack(Pages);
        OSDeleteFile(File.Name);
    }
}
