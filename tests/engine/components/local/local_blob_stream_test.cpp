/*
 * Exercises the local BLOB stream that a cursor gets for a BLOB field. The stream owns a
 * compressed chain stream and the stream under it that holds the chain. OpenValue builds a stored
 * value the way a table object would, compressing text into an underlying stream and reopening it
 * from the resulting descriptor. The tests then check reading, writing and resizing by open mode,
 * the codes and messages of refused changes, how a damaged block passes through, the order in
 * which the two owned streams are freed, and making the stream through installed services.
 */
#include "engine/components/local/local_blob_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/tables/cursor_blob_streams.h"
#include "error_codes.h"
#include "sample_text.h"
#include "test_cursor.h"

namespace {

// The field number is only handed to the stream and read back through FieldNo; no field of the
// test cursor is reached through it.
constexpr int32_t BlobFieldNo = 3;
// The start of the refused-change messages; the native error number follows it, 10115 for a write
// and 10116 for a size change.
const std::string ReadOnlyText = "Cannot write to read only stream - Native error: ";

// Only the algorithm varies between callers; the compression mode of 6 and the block size of 64
// are the same for every value built here.
TSKNBLOBDescriptor Descriptor(TSKNCompressionAlgorithm Algorithm) {
    TSKNBLOBDescriptor D;
    D.CompressionAlgorithm = Algorithm;
    D.CompressionMode = 6;
    D.BlockSize = 64;
    return D;
}

// The stream that holds a value's compressed chain: memory, or a temporary stream that moves
// to a file past a few hundred bytes.
std::unique_ptr<TSKNStream> NewUnderlyingStream(bool SpillToFile) {
    // With a 256-byte limit, the 1000-byte text of the write test goes past memory, so the spill
    // case really reaches a file.
    if (!SpillToFile) return std::make_unique<TSKNMemoryStream>();
    auto Stream = std::make_unique<TSKNTemporaryStream>();
    Stream->SetMemoryLimit(256);
    return Stream;
}

// A value as a table object hands it to a cursor: the chain is built in an underlying stream of
// its own and reopened there from its descriptor, after BeforeOpen, when given, has seen the
// chain. An empty Value opens a new, empty value.
std::unique_ptr<TSKNLocalBLOBStream> OpenValue(
    TSKNCursor& Cursor, TSKNBLOBOpenMode Mode, const std::string& Value,
    TSKNCompressionAlgorithm Algorithm = acaZLIB, bool SpillToFile = false,
    const std::function<void(TStream&)>& BeforeOpen = {}) {
    auto Underlying = NewUnderlyingStream(SpillToFile);
    TSKNBLOBDescriptor D = Descriptor(Algorithm);
    // An empty Value means a new value: no builder runs, and the compressed stream opens with its
    // create flag set on an empty underlying stream.
    bool ToCreate = Value.empty();
    if (!ToCreate) {
        TSKNCompressedBLOBStream Builder(*Underlying, D, true, false);
        Builder.WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
        // After writing, the builder's descriptor describes the chain just built; the reopened
        // stream needs it to find the value.
        D = Builder.BLOBDescriptor();
        if (BeforeOpen) BeforeOpen(*Underlying);
        // Rewinds so the reopened compressed stream starts at the beginning of the chain, whatever
        // position the builder or BeforeOpen left.
        Underlying->SetPosition(0);
    }
    auto Compressed = std::make_unique<TSKNCompressedBLOBStream>(*Underlying, D, ToCreate, false);
    // Both streams move into the local stream, which owns them from here on.
    return std::make_unique<TSKNLocalBLOBStream>(std::move(Compressed), std::move(Underlying),
                                                 &Cursor, Mode, BlobFieldNo);
}

std::string ReadFrom(TSKNStream& Stream, int64_t From) {
    Stream.Seek(From, soBeginning);
    // Reads from From to the end, Size() - From bytes. The check on Read fails on a short read,
    // and the string's unread tail then stays zero.
    std::string Out(static_cast<size_t>(Stream.Size() - From), '\0');
    EXPECT_EQ(Stream.Read(Out.data(), static_cast<int32_t>(Out.size())),
              static_cast<int32_t>(Out.size()));
    return Out;
}

std::string ReadAll(TSKNStream& Stream) { return ReadFrom(Stream, 0); }

TEST(LocalBLOBStream, WriteModeStartsEmptyAndReadsBackWhatWasWritten) {
    TTestCursor Cursor;
    const std::string Text = CompressibleText(1000);
    for (TSKNCompressionAlgorithm Algorithm : {acaNone, acaZLIB}) {
        for (bool SpillToFile : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "algorithm " << int(Algorithm) << " spill " << SpillToFile);
            auto Stream = OpenValue(Cursor, bomWrite, "", Algorithm, SpillToFile);
            EXPECT_EQ(Stream->Size(), 0);
            EXPECT_EQ(Stream->FieldNo(), BlobFieldNo);
            EXPECT_EQ(Stream->Cursor(), &Cursor);
            EXPECT_EQ(Stream->OpenMode(), bomWrite);
            EXPECT_EQ(Stream->UserBLOBStream(), nullptr);

            // In uneven pieces, so writes cross block boundaries.
            for (size_t At = 0; At < Text.size(); At += 77) {
                std::string Piece = Text.substr(At, 77);
                ASSERT_EQ(Stream->Write(Piece.data(), static_cast<int32_t>(Piece.size())),
                          static_cast<int32_t>(Piece.size()));
            }
            EXPECT_EQ(Stream->Size(), 1000);
            EXPECT_EQ(Stream->TemporaryStream()->Size(), 1000);
            EXPECT_EQ(ReadAll(*Stream), Text);
            EXPECT_EQ(ReadFrom(*Stream, 990), Text.substr(990));
            // Seek returns the new position: 10 before the end of 1000 bytes is 990.
            EXPECT_EQ(Stream->Seek(-10, soEnd), 990);
            // The dataset's wrapper marks a change; the stream itself does not.
            EXPECT_FALSE(Stream->Modified());
        }
    }
}

TEST(LocalBLOBStream, ReadModeReadsTheValueAndRefusesEveryChange) {
    TTestCursor Cursor;
    const std::string Text = CompressibleText(500, 7);
    auto Stream = OpenValue(Cursor, bomRead, Text);
    EXPECT_EQ(Stream->Size(), 500);
    EXPECT_EQ(ReadAll(*Stream), Text);

    // Seeking is allowed; a refused change leaves size, position and bytes as they were.
    EXPECT_EQ(Stream->Seek(100, soBeginning), 100);
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Stream->Write("x", 1); }, &Message),
              ecReadOnlyStreamWriteOrBLOBFieldAlreadyOpened);
    EXPECT_EQ(Message, ReadOnlyText + "10115");
    // Every new size is refused, including 0, a shrink to 100, 500 (which equals the current size)
    // and growth to 5000.
    for (int64_t NewSize : {int64_t{0}, int64_t{100}, int64_t{500}, int64_t{5000}}) {
        Message.clear();
        EXPECT_EQ(CodeOf([&] { Stream->SetSize(NewSize); }, &Message), ecReadOnlyStreamSizeChange)
            << NewSize;
        EXPECT_EQ(Message, ReadOnlyText + "10116");
    }
    EXPECT_EQ(Stream->Position(), 100);
    EXPECT_EQ(Stream->Size(), 500);
    EXPECT_EQ(Stream->TemporaryStream()->Size(), 500);
    EXPECT_EQ(ReadAll(*Stream), Text);
}

TEST(LocalBLOBStream, ReadWriteModeChangesTheStoredValue) {
    TTestCursor Cursor;
    const std::string Text = CompressibleText(500, 9);
    auto Stream = OpenValue(Cursor, bomReadWrite, Text);
    EXPECT_EQ(ReadAll(*Stream), Text);

    // Shrinking to 130 cuts the value, and a write at the end then appends, giving 138 bytes.
    Stream->SetSize(130);
    EXPECT_EQ(Stream->Size(), 130);
    Stream->Seek(0, soEnd);
    Stream->WriteBuffer("checkout", 8);
    EXPECT_EQ(ReadAll(*Stream), Text.substr(0, 130) + "checkout");

    // Growing fills with zeros.
    Stream->SetSize(140);
    // Growing from 138 to 140 adds two zero bytes, read from position 138.
    EXPECT_EQ(ReadFrom(*Stream, 138), std::string(2, '\0'));
}

TEST(LocalBLOBStream, ReadOnlyModeSetLaterRefusesWrites) {
    TTestCursor Cursor;
    auto Stream = OpenValue(Cursor, bomWrite, "");
    Stream->WriteBuffer("abc", 3);
    // The mode can still change after opening: writes are refused from here on, and the bytes
    // already written stay readable.
    Stream->SetOpenMode(bomRead);
    EXPECT_EQ(CodeOf([&] { Stream->Write("d", 1); }),
              ecReadOnlyStreamWriteOrBLOBFieldAlreadyOpened);
    EXPECT_EQ(ReadAll(*Stream), "abc");
}

TEST(LocalBLOBStream, FailuresOfTheTemporaryStreamPassThrough) {
    TTestCursor Cursor;
    const std::string Text = CompressibleText(300, 5);
    // A spoilt checksum in the first block's header: the value opens, the block reads as
    // damaged.
    auto Stream = OpenValue(Cursor, bomRead, Text, acaZLIB, false, [](TStream& Chain) {
        uint8_t Byte = 0;
        Chain.Seek(8, soBeginning);
        Chain.ReadBuffer(&Byte, 1);
        Byte ^= 0x5A;
        Chain.Seek(8, soBeginning);
        Chain.WriteBuffer(&Byte, 1);
    });

    std::string Out(10, '\0');
    Stream->Seek(0, soBeginning);
    EXPECT_EQ(CodeOf([&] { Stream->Read(Out.data(), 10); }), ecBLOBBlockChecksumMismatch);
}

// Streams that note in a shared log when they go.
class TLoggedMemoryStream : public TSKNMemoryStream {
public:
    TLoggedMemoryStream(std::vector<std::string>& Log, std::string Name)
        : FLog(Log), FName(std::move(Name)) {}
    ~TLoggedMemoryStream() override { FLog.push_back(FName); }

private:
    std::vector<std::string>& FLog;
    std::string FName;
};

class TLoggedCompressedStream : public TSKNCompressedBLOBStream {
public:
    TLoggedCompressedStream(std::vector<std::string>& Log, std::string Name, TStream& Stream)
        : TSKNCompressedBLOBStream(Stream, Descriptor(acaZLIB), true, false),
          FLog(Log),
          FName(std::move(Name)) {}
    ~TLoggedCompressedStream() override { FLog.push_back(FName); }

private:
    std::vector<std::string>& FLog;
    std::string FName;
};

std::unique_ptr<TSKNLocalBLOBStream> LoggedStream(std::vector<std::string>& Log, TSKNCursor& Cursor,
                                                  const std::string& Suffix) {
    // Under is made first because Compressed keeps a reference to it; the local stream must free
    // the compressed stream before the one under it.
    auto Under = std::make_unique<TLoggedMemoryStream>(Log, "under" + Suffix);
    auto Compressed = std::make_unique<TLoggedCompressedStream>(Log, "compressed" + Suffix, *Under);
    return std::make_unique<TSKNLocalBLOBStream>(std::move(Compressed), std::move(Under), &Cursor,
                                                 bomWrite, BlobFieldNo);
}

TEST(LocalBLOBStream, FreesTheCompressedStreamThenTheStreamUnderIt) {
    TTestCursor Cursor;
    std::vector<std::string> Log;
    auto Stream = LoggedStream(Log, Cursor, "1");
    Stream->WriteBuffer("night audit", 11);

    // Replacing the pair frees the old one at once, in the same order.
    auto Under = std::make_unique<TLoggedMemoryStream>(Log, "under2");
    auto Compressed = std::make_unique<TLoggedCompressedStream>(Log, "compressed2", *Under);
    // Replacing the pair frees the old pair at once, the compressed stream first, and starts from
    // an empty value.
    Stream->SetTemporaryStream(std::move(Compressed), std::move(Under));
    EXPECT_EQ(Log, (std::vector<std::string>{"compressed1", "under1"}));
    EXPECT_EQ(Stream->Size(), 0);
    Stream->WriteBuffer("late", 4);
    EXPECT_EQ(ReadAll(*Stream), "late");

    // Freeing the local stream frees the second pair in the same order, which shows it owns
    // whatever pair it holds last.
    Stream.reset();
    EXPECT_EQ(Log, (std::vector<std::string>{"compressed1", "under1", "compressed2", "under2"}));
}

}  // namespace

namespace {

// A table object makes the stream through the services it owns, without knowing its kind.
TEST(LocalBLOBStream, TableObjectsMakeItOnceInstalled) {
    TTestCursor Cursor;
    // Make builds a fresh pair on each call and goes through CreateCursorBLOBStream, which reaches
    // the local stream type only through the installed services.
    auto Make = [&] {
        auto Under = std::make_unique<TSKNMemoryStream>();
        auto Compressed =
            std::make_unique<TSKNCompressedBLOBStream>(*Under, Descriptor(acaZLIB), true, false);
        return CreateCursorBLOBStream(std::move(Compressed), std::move(Under), &Cursor,
                                      bomReadWrite, BlobFieldNo);
    };
    // With the services removed, creation fails with ecCursorBLOBStreamsNotAvailable and native
    // error 30780.
    RemoveLocalBLOBStreamServices();
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Make(); }, &Message), ecCursorBLOBStreamsNotAvailable);
    EXPECT_EQ(Message, "Cursor BLOB streams are not available - Native error: 30780");

    InstallLocalBLOBStreamServices();
    std::unique_ptr<TSKNStream> Stream = Make();
    auto* Local = dynamic_cast<TSKNLocalBLOBStream*>(Stream.get());
    ASSERT_NE(Local, nullptr);
    EXPECT_EQ(Local->OpenMode(), bomReadWrite);
    EXPECT_EQ(Local->FieldNo(), BlobFieldNo);
    Stream->WriteBuffer("suite", 5);
    // Through the services, the value stream of a local stream is its temporary stream. A plain
    // memory stream gives null, and so does the local stream once the services are removed.
    TSKNStream* Value = CursorBLOBTemporaryStream(*Stream);
    ASSERT_EQ(Value, Local->TemporaryStream());
    EXPECT_EQ(Value->Size(), 5);
    TSKNMemoryStream Other;
    EXPECT_EQ(CursorBLOBTemporaryStream(Other), nullptr);
    RemoveLocalBLOBStreamServices();
    EXPECT_EQ(CursorBLOBTemporaryStream(*Stream), nullptr);
}

}  // namespace
