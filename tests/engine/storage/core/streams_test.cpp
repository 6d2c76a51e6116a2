/*
 * Exercises the engine's streams. These are a memory stream that grows and shrinks its own buffer,
 * copying and loading between streams with progress reports, and checked helpers that raise a code
 * the caller chooses. They also cover file streams with sharing and temporary files, and a
 * temporary stream that moves from memory to an unnamed file once it grows large. Contents reads a
 * whole stream and puts its position back, so a test can inspect the data without moving the
 * position a later step relies on.
 */
#include "engine/storage/core/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "error_codes.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "temp_dir.h"

namespace {

// Byte i is (i * 31 + 7) % 251, so neighbouring bytes differ and a misplaced block shows; byte 1,
// for instance, is 38.
std::string Pattern(size_t Size) {
    std::string S(Size, '\0');
    for (size_t i = 0; i < Size; ++i) S[i] = static_cast<char>((i * 31 + 7) % 251);
    return S;
}

std::string Contents(TSKNStream& S) {
    std::string Out(static_cast<size_t>(S.Size()), '\0');
    int64_t Saved = S.Position();
    S.SetPosition(0);
    if (!Out.empty()) S.ReadBuffer(Out.data(), static_cast<int32_t>(Out.size()));
    S.SetPosition(Saved);
    return Out;
}

}  // namespace

TEST(MemoryStream, GrowsByDoublingAndShrinksWithoutReallocating) {
    TSKNMemoryStream S(nullptr, 100);
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(S.AllocatedBufferSize(), 100);
    uint8_t* Before = S.Buffer();
    std::string Ten(10, 'a');
    S.Write(Ten.data(), 10);
    EXPECT_EQ(S.Size(), 10);
    EXPECT_EQ(S.Buffer(), Before) << "no reallocation";
    std::string More(200, 'b');
    // The stream now needs 210 bytes and the buffer becomes 420, twice that need; a size of zero
    // later frees the buffer, after which a 3-byte write allocates exactly 3.
    S.Write(More.data(), 200);
    EXPECT_EQ(S.Size(), 210);
    EXPECT_EQ(S.AllocatedBufferSize(), 420);
    S.SetSize(5);
    EXPECT_EQ(S.AllocatedBufferSize(), 420);
    EXPECT_EQ(S.Position(), 5) << "the position follows a smaller size";
    S.SetSize(0);
    EXPECT_EQ(S.Buffer(), nullptr);
    S.Write("xyz", 3);
    EXPECT_EQ(S.AllocatedBufferSize(), 3);
}

TEST(MemoryStream, SeekingPastTheEndAndBeforeTheStart) {
    TSKNMemoryStream S;
    S.Write("abc", 3);
    // Seeking 50 past the 3-byte end is allowed and returns 53; a read there gets nothing, and the
    // write that follows fills the gap with zeros.
    EXPECT_EQ(S.Seek(50, soEnd), 53);
    char b[4];
    EXPECT_EQ(S.Read(b, 4), 0);
    EXPECT_EQ(S.Write("z", 1), 1);
    EXPECT_EQ(S.Size(), 54);
    std::string All = Contents(S);
    EXPECT_EQ(All.substr(0, 3), "abc");
    EXPECT_EQ(All.substr(3, 50), std::string(50, '\0')) << "the gap reads as zeros";
    EXPECT_EQ(All[53], 'z');
    // A position before the start leaves the position where it was.
    S.SetPosition(10);
    EXPECT_EQ(S.Seek(-20, soCurrent), 10);
    EXPECT_EQ(S.Seek(-1, soBeginning), 10);
    // The checked helper turns the same kind of negative position into an error carrying the
    // caller's code, 777 here.
    EXPECT_EQ(CodeOf([&] { SetStreamPosition(S, 777, -5); }), 777);
}

TEST(MemoryStream, TakesOverAnEngineBlock) {
    void* Block = GlobalMemoryManager->GetMem(4);
    std::memcpy(Block, "wxyz", 4);
    // The test does not free Block; the stream takes its size, 4, from the block it is given.
    TSKNMemoryStream S(Block);
    EXPECT_EQ(S.Size(), 4);
    EXPECT_EQ(Contents(S), "wxyz");
}

TEST(EngineStream, SaveCopiesWholeStreamAndRestoresPositions) {
    TSKNMemoryStream Source, Dest;
    std::string Data = Pattern(250000);
    Source.Write(Data.data(), static_cast<int32_t>(Data.size()));
    Source.SetPosition(17);
    Dest.Write("head", 4);
    std::vector<double> Progress;
    Source.SetOnProgress([&](TSKNStream*, double P) { Progress.push_back(P); });
    // 250000 bytes span several blocks, so at least four progress reports arrive, from 0 to 100;
    // an empty source below still reports just 0 and 100.
    Source.SaveToStream(Dest);
    EXPECT_EQ(Source.Position(), 17);
    EXPECT_EQ(Dest.Position(), 4) << "the destination is left where the copy began";
    EXPECT_EQ(Contents(Dest), "head" + Data);
    ASSERT_GE(Progress.size(), 4u);
    EXPECT_EQ(Progress.front(), 0);
    EXPECT_EQ(Progress.back(), 100);

    TSKNMemoryStream Empty, Target;
    Progress.clear();
    Empty.SetOnProgress([&](TSKNStream*, double P) { Progress.push_back(P); });
    Empty.SaveToStream(Target);
    EXPECT_EQ(Progress, (std::vector<double>{0, 100}));
    EXPECT_EQ(Target.Size(), 0);

    // A block size of zero is refused in both directions, each with its own code.
    Empty.SetBlockSize(0);
    EXPECT_EQ(CodeOf([&] { Empty.SaveToStream(Target); }), ecStreamSaveBlockSizeZero);
    EXPECT_EQ(CodeOf([&] { Empty.LoadFromStream(Target); }), ecStreamLoadBlockSizeZero);
}

TEST(EngineStream, LoadTakesAPieceOfTheSource) {
    TSKNMemoryStream Source, Dest;
    std::string Data = Pattern(1000);
    Source.Write(Data.data(), 1000);
    Dest.Write("old", 3);
    // The destination's old bytes are replaced by the 300 bytes from offset 100; a count of 0
    // leaves it empty, and 200 bytes from 900 run past the 1000-byte end.
    Dest.LoadFromStreamWithPosition(Source, 100, 300);
    EXPECT_EQ(Contents(Dest), Data.substr(100, 300));
    Dest.LoadFromStreamWithPosition(Source, 10, 0);
    EXPECT_EQ(Dest.Size(), 0);
    EXPECT_EQ(CodeOf([&] { Dest.LoadFromStreamWithPosition(Source, 900, 200); }),
              ecStreamLoadNotRead);
}

TEST(EngineStream, CheckedRoutinesRaiseTheCallersCode) {
    TSKNMemoryStream S;
    S.Write("ab", 2);
    S.SetPosition(0);
    char Buffer[8];
    try {
        // Asking 5 bytes where 2 remain raises with NativeError set to the given code and a
        // message giving the position, size, requested size and bytes read.
        ReadStreamBuffer(Buffer, 5, S, 4242);
        FAIL();
    } catch (const ESKNException& E) {
        EXPECT_EQ(E.NativeError, 4242);
        EXPECT_EQ(E.Message(),
                  "Cannot read from stream. Position = 0, Stream size = 2, Block size = 5, "
                  "Bytes Read = 2 - Native error:  4242");
    }
    SetStreamPosition(S, 1, 100);  // past the end is allowed
    EXPECT_EQ(S.Position(), 100);
}

TEST(FileStream, CreateOpenSizeAndTemporaryFiles) {
    TTempDir Dir;
    std::string Name = Dir.File("f.bin");
    {
        TSKNFileStream F(Name, fmCreate, false);
        F.Write("0123456789", 10);
        F.SetPosition(8);
        F.SetSize(4);
        EXPECT_EQ(F.Position(), 4) << "a smaller size moves the position";
        F.SetPosition(2);
        F.SetSize(6);
        EXPECT_EQ(F.Position(), 2) << "a larger size keeps it";
        EXPECT_EQ(F.Size(), 6);
    }
    // Only the first four bytes are compared, since the two added by growing to 6 are not
    // asserted.
    EXPECT_EQ(ReadWholeFile(Name).substr(0, 4), "0123");
    {
        TSKNFileStream Reader(Name, fmOpenRead | fmShareDenyWrite, false);
        // The reader denies writing to others, so a second open that asks to write fails.
        EXPECT_EQ(
            CodeOf([&] { TSKNFileStream Writer(Name, fmOpenReadWrite | fmShareDenyNone, false); }),
            ecFileStreamNotOpened);
    }
    // A file cannot be created inside a directory that does not exist.
    EXPECT_EQ(CodeOf([&] { TSKNFileStream Missing(Dir.File("nope/x"), fmCreate, false); }),
              ecFileStreamNotCreated);
    std::string TempName = GetTemporaryFileName();
    EXPECT_NE(TempName.find("/SKN"), std::string::npos);
    {
        // The third argument true makes a temporary file: its name is gone from the disk while the
        // stream still writes to it.
        TSKNFileStream Temp(TempName, fmCreate, true);
        EXPECT_FALSE(OSFileExists(TempName)) << "a temporary file leaves no name behind";
        Temp.Write("abc", 3);
        EXPECT_EQ(Temp.Size(), 3);
    }
    TSKNMemoryStream M;
    M.LoadFromFile(Name);
    EXPECT_EQ(M.Size(), 6);
    M.SaveToFile(Dir.File("copy.bin"));
    EXPECT_EQ(ReadWholeFile(Dir.File("copy.bin")), ReadWholeFile(Name));
}

TEST(TemporaryStream, SpillsToAFilePastOneMegabyteKeepingContentAndPosition) {
    TSKNTemporaryStream T;
    std::string Data = Pattern(1048576);
    T.Write(Data.data(), static_cast<int32_t>(Data.size()));
    EXPECT_TRUE(T.InMemory()) << "exactly the limit stays in memory";
    // The size, not the position, is compared: a 1-byte overwrite inside moves it too.
    T.SetPosition(1000);
    // This one-byte write moves the data to a file with no name on disk; the position, 1001, and
    // every byte, the overwritten one included, carry over.
    T.Write("X", 1);
    EXPECT_FALSE(T.InMemory());
    ASSERT_NE(T.FileStream(), nullptr);
    EXPECT_EQ(T.MemoryStream(), nullptr);
    EXPECT_FALSE(OSFileExists(T.FileName()));
    EXPECT_EQ(T.Position(), 1001) << "the position is carried over";
    Data[1000] = 'X';
    EXPECT_EQ(Contents(T), Data);
    T.SetPosition(static_cast<int64_t>(Data.size()));
    T.Write("Y", 1);
    EXPECT_EQ(Contents(T), Data + "Y");
    T.SetSize(10);
    EXPECT_FALSE(T.InMemory()) << "never moves back";

    // Passing true keeps the stream in memory however large it grows, here 10 bytes past the
    // limit.
    TSKNTemporaryStream Pinned(true);
    Pinned.Write(Data.data(), static_cast<int32_t>(Data.size()));
    Pinned.Write(Data.data(), 10);
    EXPECT_TRUE(Pinned.InMemory());
    EXPECT_EQ(Pinned.Size(), static_cast<int64_t>(Data.size()) + 10);
}
