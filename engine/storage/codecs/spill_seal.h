// The seal of what the temporary engine writes to its spill files (spilled records, spilled
// index pages, a sort's runs): every write is checked when it is read back, and when the files
// are encrypted it is encrypted and authenticated as one message of its own.
// Invariants: every seal in the process takes a write number no other write took (counted
// from 1), and an encrypted write uses its number as the nonce under the process's key, so no
// two writes ever share a key stream; the stamp binds the bytes to their place, their size and
// their write, so an image moved, cut or written earlier does not open.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

struct evp_cipher_ctx_st;

// Whether a seal made for writes in the clear checks each quarter of a write with the
// processor's CRC-32C where the processor has one (true, the default), or the whole write with
// one CRC-32 (the plain way, kept for comparing the two). A seal keeps the way it was made
// with, so its stamps open under it whatever the switch says later.
extern std::atomic<bool> SKNSpillSealLanes;
// How many seals were made so, and side-file checksums (SKNSpillChecksum) taken so.
extern constinit thread_local int64_t SKNSpillSealLanesRuns;

// Whether checksums of spilled bytes may now be taken by quarters with the processor's CRC-32C
// (the processor has one and the switch is on). A file takes its way once, when it is made,
// so that what it wrote checks under the way it was written with.
bool SKNSpillChecksumsInLanes();
// A salted checksum of HeadSize bytes of Header, then Size bytes of Image, for a file of this
// process only: in lanes, four CRC-32Cs of the quarters folded into one by a CRC-32C of them;
// otherwise one CRC-32 of them all.
uint32_t SKNSpillChecksum(bool InLanes, uint32_t Salt, const uint8_t* Header, int32_t HeadSize,
                          const uint8_t* Image, int32_t Size);

// What opens one write again: its number (0 for nothing written) and its tag (an AES-GCM tag
// when encrypted; otherwise four salted CRC-32Cs, one of each quarter of the bytes, or a salted
// CRC-32 of all of them in the first four bytes and zeros). Kept in memory beside
// the place written, or stored after it as StoredSize bytes.
struct TSKNSpillStamp {
    static constexpr int32_t StoredSize = 24;
    uint64_t Write = 0;
    uint8_t Tag[16] = {};

    // Write (8 bytes, little-endian), then the tag.
    void Store(uint8_t* To) const;
    static TSKNSpillStamp Load(const uint8_t* From);
};

class TSKNSpillSeal {
public:
    explicit TSKNSpillSeal(bool Encrypted = false);
    ~TSKNSpillSeal();
    TSKNSpillSeal(const TSKNSpillSeal&) = delete;
    TSKNSpillSeal& operator=(const TSKNSpillSeal&) = delete;

    bool Encrypted() const { return FEncrypted; }
    // Whether writes in the clear are checked by quarters with the processor's CRC-32C.
    bool InLanes() const { return FInLanes; }

    // Seals Size bytes of Image that go to Place (a byte offset or a page number, as the
    // caller counts) and gives the bytes to write: Image itself in the clear, otherwise the
    // seal's own buffer, valid up to the next call. Stamp receives what opens them again.
    // Image is left as it was. 30999 when the cipher fails.
    const uint8_t* Seal(const uint8_t* Image, int32_t Size, int64_t Place, TSKNSpillStamp& Stamp);
    // The same in place: Image holds the bytes to write afterwards.
    void SealInPlace(uint8_t* Image, int32_t Size, int64_t Place, TSKNSpillStamp& Stamp);
    // Checks Size bytes read back from Place against the stamp of their write and makes them
    // plain in place. False when they are not what was written there (or nothing was); Image
    // is zeros then.
    bool Open(uint8_t* Image, int32_t Size, int64_t Place, const TSKNSpillStamp& Stamp) const;

private:
    void SealInto(const uint8_t* Image, uint8_t* Out, int32_t Size, int64_t Place,
                  TSKNSpillStamp& Stamp);
    bool Authenticated(uint8_t* Image, int32_t Size, int64_t Place,
                       const TSKNSpillStamp& Stamp) const;

    bool FEncrypted;
    // Written in the clear, checked by quarters with the processor's CRC-32C.
    bool FInLanes;
    // The contexts of the process's key, made on first use.
    evp_cipher_ctx_st* FEncoder = nullptr;
    mutable evp_cipher_ctx_st* FDecoder = nullptr;
    std::vector<uint8_t> FSealed;
};
