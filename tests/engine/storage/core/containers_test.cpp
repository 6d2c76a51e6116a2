/*
 * Checks the storage core's small containers against plain models: the six-byte page and item ID,
 * the integer array's growth and shrink steps, the bits array's rank, select, search, resizing and
 * stream form, the record null bitmap, and unique names. Each test builds its own objects, so no
 * state passes between tests. Storage errors are read as codes through CodeOf. The bits array
 * tests compare each step with a std::vector<bool> model or a bit-by-bit walk. The last test forks
 * a child through TChildProcess and reads its name back over a pipe.
 */
#include "engine/storage/core/containers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <set>

#include "child_process.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/streams.h"
#include "error_codes.h"

// IDs order by page first, as signed values, so page -1 sorts before page 5; the encoding is the
// page in four little-endian bytes, then the item in two.
TEST(PageItemID, SixBytesOrderedByPageThenItem) {
    TSKNPageItemID A{5, 2}, B{5, 10}, C{-1, 0};
    EXPECT_LT(A, B);
    EXPECT_LT(C, A);
    uint8_t Bytes[6];
    TSKNPageItemID{0x01020304, 0x0506}.Encode(Bytes);
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 6), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5}));
    EXPECT_EQ(TSKNPageItemID::Decode(Bytes), (TSKNPageItemID{0x01020304, 0x0506}));
}

// With these arguments the growth steps are 20, 40 and 80, then stay at 100, giving capacities 20,
// 60, 140, 240, 340 and 440 over 341 appends.
TEST(IntegerArray, GrowsAndShrinksInDoublingSteps) {
    TSKNIntegerArray A(0, 10, 100);
    std::vector<int32_t> Capacities;
    for (int i = 0; i < 341; ++i) {
        A.Append(i);
        if (Capacities.empty() || Capacities.back() != A.AllocItemCount)
            Capacities.push_back(A.AllocItemCount);
    }
    EXPECT_EQ(Capacities, (std::vector<int32_t>{20, 60, 140, 240, 340, 440}));
    A.Delete(0);
    EXPECT_EQ(A.ItemCount, 340);
    EXPECT_EQ(A.AllocItemCount, 440) << "Delete never releases";
    EXPECT_EQ(A[0], 1);
    // 440 - 339 = 101 unused places, so the room shrinks to exactly 339.
    A.SetSize(339);
    EXPECT_EQ(A.AllocItemCount, 339) << "more than deAllocBy places unused: shrink";
    // 339 - 330 = 9 unused places.
    A.SetSize(330);
    EXPECT_EQ(A.AllocItemCount, 339) << "fewer than deAllocBy (now 20) unused: keep";
    A.SetSize(0);
    EXPECT_EQ(A.AllocItemCount, 0);
    // After emptying, the next append grows by 100 at once rather than starting again at 20.
    A.Append(1);
    EXPECT_EQ(A.AllocItemCount, 100) << "growth resumes from the step reached";
}

TEST(IntegerArray, InsertDeleteSearchAndMove) {
    TSKNIntegerArray A(0, 1, 100);
    for (int v : {10, 20, 30}) A.Append(v);
    // Insert at 1 shifts later items up; an index past the end, as 99 here, appends.
    A.Insert(1, 15);
    A.Insert(99, 40);
    EXPECT_EQ(std::vector<int32_t>(A.Items.begin(), A.Items.begin() + A.ItemCount),
              (std::vector<int32_t>{10, 15, 20, 30, 40}));
    EXPECT_EQ(A.IndexOf(30), 3);
    EXPECT_EQ(A.IndexOf(31), -1);
    EXPECT_TRUE(A.IsValueExists(40));
    // The item at 0 is taken out and put at 4, and the items between shift down by one.
    A.MoveTo(0, 4);
    EXPECT_EQ(std::vector<int32_t>(A.Items.begin(), A.Items.begin() + A.ItemCount),
              (std::vector<int32_t>{15, 20, 30, 40, 10}));
    TSKNIntegerArray B;
    B.Assign(A);
    EXPECT_EQ(B.ItemCount, 5);
    int32_t Out[2];
    // Two items from index 1 of the moved order: 20 and 30.
    B.CopyTo(Out, 1, 2);
    EXPECT_EQ(Out[0], 20);
    EXPECT_EQ(Out[1], 30);
}

TEST(BitsArray, RankAndSelect) {
    TSKNBitsArray B;
    B.SetSize(13);
    B.SetAllBits();
    EXPECT_EQ(B.NonZeroBitCount(), 13);
    // GetBitNoByBitPosition(k) gives the number of the k-th set bit counting from 0;
    // GetBitPositionByBitNo(n) gives the count of set bits from 0 through n, less one. With bit 5
    // clear, position 5 is bit 6; bits 0-5 hold five set bits, so bit 5 maps to 4, and bit 6 maps
    // to 5.
    EXPECT_EQ(B.GetBitNoByBitPosition(12), 12);
    B.SetBit(5, false);
    EXPECT_EQ(B.GetBitNoByBitPosition(5), 6);
    EXPECT_EQ(B.GetBitPositionByBitNo(5), 4);
    EXPECT_EQ(B.GetBitPositionByBitNo(6), 5);
    // Only 12 bits remain set, so there is no position 12; 13 is past the last bit of a 13-bit
    // array and -1 is before the first.
    EXPECT_EQ(CodeOf([&] { B.GetBitNoByBitPosition(12); }), ecSetBitPositionInvalid);
    EXPECT_EQ(CodeOf([&] { B.GetBitPositionByBitNo(13); }), ecBitPositionNumberInvalid);
    EXPECT_EQ(CodeOf([&] { B.GetBit(-1); }), ecBitReadNumberInvalid);
    EXPECT_EQ(CodeOf([&] { B.SetBit(13, true); }), ecBitWriteNumberInvalid);
}

TEST(BitsArray, RankAndSelectAgreeWithAPlainModel) {
    // A fixed seed gives the same pattern on every run.
    std::mt19937 Random(7);
    TSKNBitsArray B;
    B.SetSize(1000);
    std::vector<bool> Model(1000);
    for (int i = 0; i < 3000; ++i) {
        int n = static_cast<int>(Random() % 1000);
        bool v = Random() % 3 != 0;
        B.SetBit(n, v);
        Model[static_cast<size_t>(n)] = v;
    }
    std::vector<int32_t> SetBits;
    for (int i = 0; i < 1000; ++i)
        if (Model[static_cast<size_t>(i)]) SetBits.push_back(i);
    ASSERT_EQ(B.NonZeroBitCount(), static_cast<int32_t>(SetBits.size()));
    for (size_t k = 0; k < SetBits.size(); ++k) {
        EXPECT_EQ(B.GetBitNoByBitPosition(static_cast<int32_t>(k)), SetBits[k]);
        EXPECT_EQ(B.GetBitPositionByBitNo(SetBits[k]), static_cast<int32_t>(k));
    }
    int32_t Found = -1;
    // Restarting forward finds the first set bit, restarting backward the last, and searching
    // forward from the last set bit finds nothing.
    ASSERT_TRUE(B.Find(true, true, 0, Found));
    EXPECT_EQ(Found, SetBits.front());
    ASSERT_TRUE(B.Find(true, false, 0, Found));
    EXPECT_EQ(Found, SetBits.back());
    EXPECT_FALSE(B.Find(false, true, SetBits.back(), Found));
}

// The search for the next set bit, which passes clear words whole, finds what a walk bit by
// bit finds: from every bit, both ways, in sparse and dense bitmaps whose sizes end inside a
// word or on its edge, and in ones whose bits were set and cleared again away from those left.
// So does the search for the first bit of either value.
TEST(BitsArray, FindAgreesWithABitByBitWalk) {
    std::mt19937 Random(11);
    for (int32_t Size : {1, 63, 64, 65, 127, 128, 200, 1000, 4099}) {
        // Set bits per thousand; 0: only the ends; -1: only the middle one, after every bit was
        // set and the rest cleared; -2: none left, after the same; -3: all but the last.
        for (int Density : {0, 1, 3, 50, 999, -1, -2, -3}) {
            TSKNBitsArray B;
            B.SetSize(Size);
            if (Density < 0) B.SetAllBits();
            std::vector<bool> Model(static_cast<size_t>(Size));
            for (int32_t i = 0; i < Size; ++i) {
                const bool Set = Density == 0    ? (i == 0 || i == Size - 1)
                                 : Density == -1 ? i == Size / 2
                                 : Density == -2 ? false
                                 : Density == -3 ? i != Size - 1
                                                 : static_cast<int>(Random() % 1000) < Density;
                B.SetBit(i, Set);
                Model[static_cast<size_t>(i)] = Set;
            }
            // Reference search: walks the model from From in steps of Step and stops at either
            // end.
            auto Walk = [&](int32_t From, int32_t Step) {
                for (int32_t i = From; i >= 0 && i < Size; i += Step)
                    if (Model[static_cast<size_t>(i)]) return i;
                return -1;
            };
            auto Found = [&](bool Restart, bool Forward, int32_t Current) {
                int32_t Bit = -7;
                return B.Find(Restart, Forward, Current, Bit) ? Bit : -1;
            };
            // FindBit looks for the first bit holding Value; where no bit holds it, as true with
            // density -2, a failed search must meet the model's -1.
            for (bool Value : {true, false}) {
                int32_t First = -1;
                for (int32_t i = 0; i < Size && First < 0; ++i)
                    if (Model[static_cast<size_t>(i)] == Value) First = i;
                int32_t Bit = -7;
                EXPECT_EQ(B.FindBit(Value, Bit) ? Bit : -1, First)
                    << Size << " " << Density << " first " << Value;
            }
            EXPECT_EQ(Found(true, true, 0), Walk(0, 1)) << Size << " " << Density;
            EXPECT_EQ(Found(true, false, 0), Walk(Size - 1, -1)) << Size << " " << Density;
            // Current runs from one before the first bit to one past the last, so after -1 covers
            // the whole array forwards and before Size covers it backwards.
            for (int32_t Current = -1; Current <= Size; ++Current) {
                EXPECT_EQ(Found(false, true, Current), Walk(Current + 1, 1))
                    << Size << " " << Density << " after " << Current;
                EXPECT_EQ(Found(false, false, Current), Walk(Current - 1, -1))
                    << Size << " " << Density << " before " << Current;
            }
        }
    }
}

TEST(BitsArray, GrowthAndShrinkingKeepTheCountRight) {
    TSKNBitsArray B;
    B.SetSize(10);
    B.SetAllBits();
    B.SetSize(20);
    EXPECT_EQ(B.NonZeroBitCount(), 10) << "new bits read 0";
    EXPECT_FALSE(B.GetBit(15));
    // Shrinking to 4 drops six set bits from the count; growing back to 8 adds only clear bits.
    B.SetSize(4);
    EXPECT_EQ(B.NonZeroBitCount(), 4);
    B.SetSize(8);
    EXPECT_EQ(B.NonZeroBitCount(), 4);
    for (int i = 4; i < 8; ++i) EXPECT_FALSE(B.GetBit(i)) << "bits cut by shrinking come back as 0";
    EXPECT_EQ(B.GetBitNoByBitPosition(3), 3);
    EXPECT_EQ(B.CountSetBits(), 4);
    int32_t Found = -1;
    TSKNBitsArray Empty;
    EXPECT_FALSE(Empty.Find(true, false, 0, Found));
    EXPECT_FALSE(Empty.FindBit(false, Found));
    EXPECT_TRUE(B.FindBit(false, Found));
    // Bit 4 is the first clear one, the first bit the growth back to 8 added.
    EXPECT_EQ(Found, 4);

    // Grown one bit at a time, as a scan shows its records, then cut and grown again: the bits
    // cut away never come back, wherever the room for them was kept.
    TSKNBitsArray Scan;
    for (int i = 0; i < 5000; ++i) {
        Scan.SetSize(i + 1);
        Scan.SetBit(i, true);
    }
    EXPECT_EQ(Scan.NonZeroBitCount(), 5000);
    Scan.SetSize(100);
    Scan.SetSize(5000);
    EXPECT_EQ(Scan.NonZeroBitCount(), 100);
    EXPECT_EQ(Scan.CountSetBits(), 100);
    ASSERT_TRUE(Scan.Find(true, false, 0, Found));
    EXPECT_EQ(Found, 99) << "the last set bit is the last one kept";
}

// An emptied bits array filled again (small ones keep their room, large ones let it go) reads
// only the bits set since, wherever the old ones were.
TEST(BitsArray, EmptiedAndFilledAgainReadsOnlyTheNewBits) {
    for (int32_t Size : {1, 64, 1000, 600000}) {
        TSKNBitsArray B;
        B.SetSize(Size);
        B.SetAllBits();
        B.SetSize(0);
        EXPECT_EQ(B.Size(), 0);
        EXPECT_EQ(B.NonZeroBitCount(), 0);
        int32_t Found = -1;
        EXPECT_FALSE(B.Find(true, true, 0, Found)) << Size;
        B.SetSize(Size);
        EXPECT_EQ(B.NonZeroBitCount(), 0) << Size;
        EXPECT_EQ(B.CountSetBits(), 0) << Size;
        EXPECT_FALSE(B.Find(true, true, 0, Found)) << Size;
        EXPECT_FALSE(B.Find(true, false, 0, Found)) << Size;
        B.SetBit(Size / 2, true);
        ASSERT_TRUE(B.Find(true, true, 0, Found)) << Size;
        EXPECT_EQ(Found, Size / 2);
        ASSERT_TRUE(B.Find(true, false, 0, Found)) << Size;
        EXPECT_EQ(Found, Size / 2);
        EXPECT_EQ(B.GetBitNoByBitPosition(0), Size / 2);
        // Grown bit by bit from empty, as a scan shows its records.
        B.SetSize(0);
        // Every third bit below min(Size, 300) is set, so the count is (min(Size, 300) + 2) / 3: 1
        // for Size 1, 22 for 64, 100 for the larger sizes.
        for (int32_t i = 0; i < std::min(Size, 300); i += 3) {
            B.SetSize(i + 1);
            B.SetBit(i, true);
        }
        EXPECT_EQ(B.CountSetBits(), B.NonZeroBitCount()) << Size;
        EXPECT_EQ(B.NonZeroBitCount(), (std::min(Size, 300) + 2) / 3) << Size;
    }
}

// Emptying and shrinking clear only the bytes bits were set in: whatever way the bits came
// (one by one, all at once, from a stream, before a growth or a shrink), a bits array reads
// what a plain model of it reads after every step, with room kept or let go.
TEST(BitsArray, EmptyingAndShrinkingClearEveryWayOfSettingBits) {
    struct TStep {
        char Kind;  // 'z' SetSize, '1' / '0' SetBit, 'a' SetAllBits, 'l' load Bits of Size
        int32_t Size;
        std::vector<int32_t> Bits;
    };
    auto Z = [](int32_t Size) { return TStep{'z', Size, {}}; };
    auto On = [](int32_t Bit) { return TStep{'1', 0, {Bit}}; };
    auto Off = [](int32_t Bit) { return TStep{'0', 0, {Bit}}; };
    const TStep All{'a', 0, {}};
    // Each case grows back over ground set earlier, so a byte left set by an earlier step would
    // show as a stray bit; sizes up to 9000000 cover arrays that let their room go.
    const std::vector<std::vector<TStep>> Cases = {
        {Z(1000), All, Z(0), Z(1000)},
        {Z(20), All, Z(13), Z(20)},
        {Z(600000), On(599999), On(3), Z(0), Z(600000)},
        {Z(9000000), On(8999999), On(17), Z(0), Z(9000000), On(4000000), Z(0), Z(9000000)},
        {Z(5000), On(10), On(4000), Z(3000), Z(5000)},
        {Z(700000), On(5), Z(0), TStep{'l', 700000, {1, 650000}}, Z(0), Z(700000)},
        {Z(100), On(50), Off(50), On(70), Z(0), Z(100)},
        {Z(10), On(9), Z(100000), On(99999), Z(0), Z(100000)},
        {Z(64000), On(100), On(60000), Z(50000), On(40000), Z(0), Z(64000)},
        {Z(300), All, Off(0), Off(299), Z(150), Z(0), Z(300), On(7), Z(0), Z(300)},
    };
    for (size_t c = 0; c < Cases.size(); ++c) {
        TSKNBitsArray B;
        std::vector<bool> Model;
        for (size_t s = 0; s < Cases[c].size(); ++s) {
            const TStep& Step = Cases[c][s];
            switch (Step.Kind) {
                case 'z':
                    B.SetSize(Step.Size);
                    Model.resize(static_cast<size_t>(Step.Size), false);
                    break;
                case '1':
                case '0':
                    B.SetBit(Step.Bits[0], Step.Kind == '1');
                    Model[static_cast<size_t>(Step.Bits[0])] = Step.Kind == '1';
                    break;
                case 'a':
                    B.SetAllBits();
                    Model.assign(Model.size(), true);
                    break;
                case 'l': {
                    // A separate array is saved and loaded, so B takes the stored size and bits in
                    // place of what it held.
                    TSKNBitsArray Stored;
                    Stored.SetSize(Step.Size);
                    Model.assign(static_cast<size_t>(Step.Size), false);
                    for (int32_t Bit : Step.Bits) {
                        Stored.SetBit(Bit, true);
                        Model[static_cast<size_t>(Bit)] = true;
                    }
                    TSKNMemoryStream S;
                    Stored.SaveToStream(S);
                    S.SetPosition(0);
                    B.LoadFromStream(S);
                    break;
                }
            }
            std::vector<int32_t> Expected;
            for (size_t i = 0; i < Model.size(); ++i)
                if (Model[i]) Expected.push_back(static_cast<int32_t>(i));
            std::vector<int32_t> Read;
            int32_t Found = -1;
            // Restart on the first call, then each search goes on from the bit last found, reading
            // every set bit in order.
            for (bool Restart = true; B.Find(Restart, true, Found, Found); Restart = false)
                Read.push_back(Found);
            const std::string Where = "case " + std::to_string(c) + " step " + std::to_string(s);
            ASSERT_EQ(B.Size(), static_cast<int32_t>(Model.size())) << Where;
            EXPECT_EQ(Read, Expected) << Where;
            EXPECT_EQ(B.NonZeroBitCount(), static_cast<int32_t>(Expected.size())) << Where;
            EXPECT_EQ(B.CountSetBits(), static_cast<int32_t>(Expected.size())) << Where;
        }
    }
}

TEST(BitsArray, StreamFormRoundTripsAndIsChecked) {
    TSKNMemoryStream S;
    TSKNBitsArray Empty;
    Empty.SaveToStream(S);
    EXPECT_EQ(S.Size(), 8) << "two zero counts, no bits";

    TSKNBitsArray B;
    B.SetSize(13);
    B.SetBit(0, true);
    B.SetBit(12, true);
    TSKNMemoryStream T;
    B.SaveToStream(T);
    // The form is the bit count and the set-bit count, four little-endian bytes each, then one
    // byte per eight bits: 13 bits take 2 bytes, bit 0 is 0x01 in the first and bit 12 is 0x10 in
    // the second.
    ASSERT_EQ(T.Size(), 10);
    const uint8_t* Bytes = T.Buffer();
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 10),
              (std::vector<uint8_t>{13, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x10}));
    T.SetPosition(0);
    TSKNBitsArray C;
    C.LoadFromStream(T);
    EXPECT_EQ(C.Size(), 13);
    EXPECT_EQ(C.NonZeroBitCount(), 2);
    EXPECT_TRUE(C.GetBit(12));

    // Damaged forms: a short stream, a count that disagrees with the bits.
    TSKNMemoryStream Short;
    // Nine bytes lose the second bits byte.
    Short.Write(Bytes, 9);
    Short.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { C.LoadFromStream(Short); }), ecStoredBitsInvalid);
    TSKNMemoryStream Lying;
    // The stored set-bit count says 5 while the bits hold 2.
    uint8_t Bad[10] = {13, 0, 0, 0, 5, 0, 0, 0, 0x01, 0x10};
    Lying.Write(Bad, 10);
    Lying.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { C.LoadFromStream(Lying); }), ecStoredBitsInvalid);
    TSKNMemoryStream Negative;
    // A bit count of -1 has its own code, apart from bits that disagree with their counts.
    uint8_t Neg[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    Negative.Write(Neg, 8);
    Negative.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { C.LoadFromStream(Negative); }), ecStoredBitCountsInvalid);
}

TEST(NullBitmap, BitsAreLeastSignificantFirst) {
    uint8_t Record[2] = {0, 0};
    // Field n's flag is bit n % 8 of byte n / 8, so field 9 is 0x02 in the second byte.
    SetFieldNull(true, 0, Record);
    SetFieldNull(true, 9, Record);
    EXPECT_EQ(Record[0], 0x01);
    EXPECT_EQ(Record[1], 0x02);
    EXPECT_TRUE(IsFieldNull(9, Record));
    EXPECT_FALSE(IsFieldNull(8, Record));
    SetFieldNull(false, 9, Record);
    EXPECT_EQ(Record[1], 0);
}

TEST(UniqueNames, PrefixAndDistinctBracedGUIDs) {
    std::set<std::string> Names;
    for (int i = 0; i < 100; ++i) {
        std::string N = MakeUniqueName("TMP_");
        // The prefix and a braced 38-character GUID: 42 characters with a four-character prefix.
        ASSERT_EQ(N.size(), 4u + 38u);
        EXPECT_EQ(N.substr(0, 5), "TMP_{");
        EXPECT_TRUE(Names.insert(N).second);
    }
}

TEST(UniqueNames, HexDigitsOfAVersionFourGUIDAndManyDistinctNamesInOneThread) {
    std::set<std::string> Names;
    for (int i = 0; i < 20000; ++i) {
        const std::string N = MakeUniqueName("T");
        ASSERT_EQ(N.size(), 1u + 38u);
        // After the one-character prefix and the brace at 1, positions 2-37 hold the GUID: hyphens
        // at 10, 15, 20 and 25, upper-case hex elsewhere, version digit 4 at 16 and a variant
        // digit of 8, 9, A or B at 21.
        for (size_t c = 2; c < 38; ++c) {
            if (c == 10 || c == 15 || c == 20 || c == 25)
                ASSERT_EQ(N[c], '-') << N;
            else
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(N[c])) &&
                            !std::islower(static_cast<unsigned char>(N[c])))
                    << N;
        }
        EXPECT_EQ(N[16], '4') << N;
        EXPECT_NE(std::string("89AB").find(N[21]), std::string::npos) << N;
        ASSERT_TRUE(Names.insert(N).second) << N;
    }
}

// A child process starts with a copy of its parent's memory: its names must still differ from
// the parent's, or two processes would make the same temporary file.
TEST(UniqueNames, AChildProcessNeverRepeatsItsParentsNames) {
    (void)MakeUniqueName("P");
    // The parent makes a name before forking; the child's name is then compared with the parent's
    // next one, which a copied generator state would repeat.
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const int Status = TChildProcess::Run([&] {
        const std::string Name = MakeUniqueName("P");
        // The child's exit status is 0 only if its whole name went into the pipe.
        return write(Pipe[1], Name.data(), Name.size()) == static_cast<ssize_t>(Name.size()) ? 0
                                                                                             : 1;
    });
    // The parent closes its write end, so the read below cannot wait for more if the child wrote
    // nothing.
    close(Pipe[1]);
    ASSERT_EQ(Status, 0);
    char Buffer[64] = {};
    const ssize_t Read = read(Pipe[0], Buffer, sizeof Buffer);
    close(Pipe[0]);
    // 39 bytes: the one-character prefix and the 38-character braced GUID.
    ASSERT_EQ(Read, 39);
    EXPECT_NE(std::string(Buffer, 39), MakeUniqueName("P"));
}
