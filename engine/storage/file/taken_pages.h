// The pages a connection has taken for transactions that have not committed, kept in a file
// beside the database (its name, "-taken-" and a unique part) so that a process that dies with
// such transactions open leaves word of them: whoever next opens the database for writing, or
// undoes a commit that died, gives them back. The file names the database file it belongs to
// (device and inode) and then holds records in order, each a page taken or a page no longer the
// connection's (given back, or handed to a commit, whose journal answers for it from then on);
// a record that a kill cut short at the end is no record. While its connection lives the file
// is held against every other writer, so no exclusive opener gets it: one that gets it has found
// a dead connection's (a live one's may be read). A page is recorded as taken before the maps
// say so, and as no longer the connection's before it is given back, so a kill never leaves a
// page in use that no record names; a record may name a page its connection never got, and
// whoever gives a dead connection's pages back leaves those a live connection has taken.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

inline constexpr char SKNTakenPagesInfix[] = "-taken-";
inline constexpr char SKNTakenPagesSignature[] = "SKNTAKN1";
// Signature, device and inode.
inline constexpr int SKNTakenPagesHeadSize = 24;
// A record: the value and its complement.
inline constexpr int SKNTakenPagesRecordSize = 8;

class TSKNTakenPages {
public:
    // For the database file of that name and identity; nothing is made before the first Take.
    TSKNTakenPages(std::string DatabaseFileName, uint64_t Device, uint64_t Inode);
    // Closes the file, deleting it when it records nothing taken; never raises.
    ~TSKNTakenPages();
    TSKNTakenPages(const TSKNTakenPages&) = delete;
    TSKNTakenPages& operator=(const TSKNTakenPages&) = delete;

    // Records a page taken (30564 when it cannot be written).
    void Take(int32_t PageNo);
    // Records the pages taken together, in one write.
    void Take(const std::vector<int32_t>& Pages);
    // Records those of the pages that are taken as no longer the connection's (30564 when it
    // cannot be written); with none left the file is cut back to its head.
    void Drop(const std::vector<int32_t>& Pages);
    // Deletes the file and forgets every page: for a record that can no longer be kept true.
    // Never raises.
    void Abandon() noexcept;
    bool IsTaken(int32_t PageNo) const { return FTaken.count(PageNo) != 0; }
    size_t TakenCount() const { return FTaken.size(); }
    std::vector<int32_t> TakenPages() const { return {FTaken.begin(), FTaken.end()}; }
    // The file, empty before the first Take.
    const std::string& FileName() const { return FFileName; }

    // Every file of a dead connection of the database: GiveBack gets the pages it still has
    // taken that no live connection's file names, then the file goes; a file of another
    // database file of this name (one that has taken its place since) goes as it is, and so does
    // one whose head never reached the disk, once its records are given back. A live
    // connection's file, one that cannot be read, and the files of other users are left.
    // GiveBack decides which pages a record may still claim (after a power loss, a record may
    // have kept what its connection took and lost that it was committed since). Raises what
    // GiveBack raises (the file then stays).
    static void CollectDead(const std::string& DatabaseFileName, uint64_t Device, uint64_t Inode,
                            const std::function<void(const std::vector<int32_t>&)>& GiveBack);
    // The pages the live connections of the database have taken and not yet committed (every
    // record that a live connection holds, read as it stands). A record that cannot be read is
    // passed by.
    static std::set<int32_t> LivePages(const std::string& DatabaseFileName, uint64_t Device,
                                       uint64_t Inode);

private:
    void Create();
    void Append(const std::vector<int32_t>& Values);
    [[noreturn]] void RaiseNotWritten(int Error) const;

    std::string FDatabaseFileName;
    uint64_t FDevice;
    uint64_t FInode;
    std::string FFileName;
    int FHandle = -1;
    int64_t FSize = 0;
    std::set<int32_t> FTaken;
    std::vector<uint8_t> FBuffer;
};
