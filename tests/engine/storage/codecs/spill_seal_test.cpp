// The seal of spill files: an image opens only at the place, with the size and under the stamp
// of its own write; every write takes a number of its own, and an encrypted write a key stream
// of its own, so the same bytes written twice to one place never look alike on the disk.
#include "engine/storage/codecs/spill_seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Image(int32_t Size, uint8_t Seed) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    for (size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = static_cast<uint8_t>(Seed + i * 7);
    return Bytes;
}

TEST(SpillSeal, AnImageOpensOnlyAsItWasWrittenAtItsPlace) {
    constexpr int32_t Size = 1000;
    constexpr int64_t Place = 40960;
    const struct {
        const char* Name;
        int32_t FlippedByte;  // -1: none
        int64_t Place;
        int32_t Size;
        int32_t FlippedTagByte;  // -1: none
        bool OtherWrite;         // the stamp of another write of the same bytes and place
        bool Opens;              // when encrypted; in the clear as well, but see OtherWrite
    } Cases[] = {
        {"as written", -1, Place, Size, -1, false, true},
        {"the first byte", 0, Place, Size, -1, false, false},
        {"the last byte", Size - 1, Place, Size, -1, false, false},
        {"another place", -1, Place + Size, Size, -1, false, false},
        {"cut short", -1, Place, Size - 1, -1, false, false},
        {"the tag", -1, Place, Size, 3, false, false},
        {"the stamp of another write", -1, Place, Size, -1, true, false},
    };
    for (const bool Encrypted : {false, true}) {
        for (const auto& Case : Cases) {
            SCOPED_TRACE(std::string(Case.Name) + (Encrypted ? " encrypted" : " plain"));
            TSKNSpillSeal Seal(Encrypted);
            const std::vector<uint8_t> Plain = Image(Size, 11);
            TSKNSpillStamp Stamp;
            const uint8_t* Sealed = Seal.Seal(Plain.data(), Size, Place, Stamp);
            std::vector<uint8_t> Read(Sealed, Sealed + Size);
            EXPECT_EQ(Read == Plain, !Encrypted);
            if (Case.OtherWrite) Seal.Seal(Plain.data(), Size, Place, Stamp);
            if (Case.FlippedByte >= 0) Read[static_cast<size_t>(Case.FlippedByte)] ^= 0x01;
            if (Case.FlippedTagByte >= 0) Stamp.Tag[Case.FlippedTagByte] ^= 0x80;
            // The stamp also goes through its stored form.
            uint8_t Stored[TSKNSpillStamp::StoredSize];
            Stamp.Store(Stored);
            const bool Opened =
                Seal.Open(Read.data(), Case.Size, Case.Place, TSKNSpillStamp::Load(Stored));
            // In the clear another write of the same bytes to the same place is the very same
            // image; encrypted, it is other bytes under another key stream.
            const bool Opens = Case.Opens || (Case.OtherWrite && !Encrypted);
            EXPECT_EQ(Opened, Opens);
            if (Opens) {
                EXPECT_EQ(Read, Plain);
            } else {
                // What does not open is never handed out: zeros instead.
                EXPECT_EQ(std::vector<uint8_t>(Read.begin(), Read.begin() + Case.Size),
                          std::vector<uint8_t>(static_cast<size_t>(Case.Size), 0));
            }
        }
    }
    // Nothing written opens nothing.
    TSKNSpillSeal Seal(false);
    std::vector<uint8_t> Zeros(16, 0);
    EXPECT_FALSE(Seal.Open(Zeros.data(), 16, 0, TSKNSpillStamp{}));
}

TEST(SpillSeal, AChangedByteAnywhereInAWriteInTheClearIsFoundEitherWay) {
    // Sizes around the quarters' whole words, and a byte changed at each end of each quarter.
    for (const bool InLanes : {true, false}) {
        SKNSpillSealLanes = InLanes;
        TSKNSpillSeal Seal(false);
        EXPECT_TRUE(InLanes || !Seal.InLanes());
        // A seal keeps the way it was made with whatever the switch says afterwards.
        SKNSpillSealLanes = !InLanes;
        for (const int32_t Size : {0, 1, 7, 8, 31, 32, 33, 63, 64, 65, 1000, 4101}) {
            SCOPED_TRACE(std::to_string(Size) + (InLanes ? " by quarters" : " whole"));
            const std::vector<uint8_t> Plain = Image(Size, 29);
            TSKNSpillStamp Stamp;
            Seal.Seal(Plain.data(), Size, 8192, Stamp);
            // The quarters fill the tag; the whole write takes its first four bytes.
            const bool RestZero =
                std::all_of(Stamp.Tag + 4, Stamp.Tag + 16, [](uint8_t B) { return B == 0; });
            EXPECT_EQ(RestZero, !Seal.InLanes());
            std::vector<uint8_t> Read = Plain;
            EXPECT_TRUE(Seal.Open(Read.data(), Size, 8192, Stamp));
            EXPECT_EQ(Read, Plain);
            const int32_t Quarter = Size / 32 * 8;
            for (const int32_t At :
                 {0, Quarter - 1, Quarter, 2 * Quarter - 1, 2 * Quarter, 3 * Quarter - 1,
                  3 * Quarter, 4 * Quarter - 1, 4 * Quarter, Size - 1}) {
                if (At < 0 || At >= Size) continue;
                Read = Plain;
                Read[static_cast<size_t>(At)] ^= 0x40;
                EXPECT_FALSE(Seal.Open(Read.data(), Size, 8192, Stamp)) << "byte " << At;
            }
        }
    }
    SKNSpillSealLanes = true;
    EXPECT_FALSE(TSKNSpillSeal(true).InLanes());
}

TEST(SpillSeal, EveryWriteOfOnePlaceTakesAKeyStreamOfItsOwn) {
    constexpr int32_t Size = 4096;
    for (const bool Encrypted : {false, true}) {
        SCOPED_TRACE(Encrypted);
        TSKNSpillSeal Seal(Encrypted);
        TSKNSpillSeal Other(Encrypted);
        const std::vector<uint8_t> First = Image(Size, 1);
        std::vector<uint8_t> Second = First;
        Second[100] ^= 0xFF;
        Second[3000] ^= 0x0F;
        TSKNSpillStamp A, B, C, D;
        const uint8_t* Bytes = Seal.Seal(First.data(), Size, 7, A);
        const std::vector<uint8_t> SealedFirst(Bytes, Bytes + Size);
        Bytes = Seal.Seal(Second.data(), Size, 7, B);
        const std::vector<uint8_t> SealedSecond(Bytes, Bytes + Size);
        Bytes = Seal.Seal(First.data(), Size, 7, C);
        const std::vector<uint8_t> SealedAgain(Bytes, Bytes + Size);
        std::vector<uint8_t> InPlace = First;
        Other.SealInPlace(InPlace.data(), Size, 7, D);
        // Write numbers are never given twice, by one seal or by two.
        EXPECT_NE(A.Write, B.Write);
        EXPECT_NE(A.Write, C.Write);
        EXPECT_NE(C.Write, D.Write);
        // Two images of one place: their difference on the disk is not the difference of
        // what they hold, and the same image twice is not the same bytes twice.
        std::vector<uint8_t> DiskDifference(Size), PlainDifference(Size);
        for (size_t i = 0; i < static_cast<size_t>(Size); ++i) {
            DiskDifference[i] = SealedFirst[i] ^ SealedSecond[i];
            PlainDifference[i] = First[i] ^ Second[i];
        }
        EXPECT_EQ(DiskDifference == PlainDifference, !Encrypted);
        EXPECT_EQ(SealedAgain == SealedFirst, !Encrypted);
        EXPECT_EQ(InPlace == SealedFirst, !Encrypted);
        // Each opens with its own stamp, and with no other.
        std::vector<uint8_t> Read = SealedAgain;
        EXPECT_TRUE(Seal.Open(Read.data(), Size, 7, C));
        EXPECT_EQ(Read, First);
        Read = InPlace;
        EXPECT_TRUE(Seal.Open(Read.data(), Size, 7, D));
        EXPECT_EQ(Read, First);
        // An earlier image of the place opens only under its own stamp (in the clear the same
        // bytes are the same image).
        Read = SealedFirst;
        EXPECT_EQ(Seal.Open(Read.data(), Size, 7, C), !Encrypted);
        Read = SealedFirst;
        EXPECT_FALSE(Seal.Open(Read.data(), Size, 7, B));
    }
}

}  // namespace
