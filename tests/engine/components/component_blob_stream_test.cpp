/*
 * Tests the component-level BLOB stream against a fake dataset that hands out a local BLOB stream
 * over a zlib-compressed chain held in memory. Each test builds a TSKNBLOBStream for the fixture's
 * field in one mode, works on it and lets it leave scope. On closing, the fake copies the cursor
 * stream's bytes back into Stored only if that stream was marked modified. Counts of opens, closes
 * and change notices, together with the field's Modified flag, show which dataset calls the stream
 * made. Switches on the fake drive the failure paths: read-only, no cursor stream, reading-only
 * opening and a throwing change notice.
 */
#include "engine/components/component_blob_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "error_codes.h"
#include "platform/db/component.h"
#include "platform/db/db_errors.h"
#include "platform/db/fields.h"
#include "sample_text.h"
#include "test_cursor.h"

namespace {

// The fake sets this block size on every cursor stream. The read test checks that the component
// stream reports it, not the chain's 256.
constexpr int32_t CursorStreamBlockSize = 4096;

// A dataset as the BLOB stream sees it: one BLOB value, opened as a cursor opens it (a local
// BLOB stream over a zlib-compressed chain in memory) and stored back on closing when the
// cursor's stream was marked changed.
class TFakeBLOBDataSet : public TSKNBLOBStreamDataSet {
public:
    bool ReadOnly() const override { return IsReadOnly; }

    TSKNLocalBLOBStream* CreateCursorBlobStream(TField* Field, TBlobStreamMode Mode) override {
        ++Opens;
        if (NoCursorStream) return nullptr;
        EXPECT_EQ(Field, &ExpectedField);
        EXPECT_EQ(Open, nullptr);
        auto Underlying = std::make_unique<TSKNMemoryStream>();
        TSKNBLOBDescriptor Descriptor;
        Descriptor.CompressionAlgorithm = acaZLIB;
        Descriptor.CompressionMode = 6;
        Descriptor.BlockSize = 256;
        // With a value stored, a builder first compresses it into Underlying and hands back the
        // descriptor that writing filled in. The rewind to 0 lets the chain be reopened from its
        // start. With nothing stored, the chain is created fresh.
        const bool ToCreate = Stored.empty();
        if (!ToCreate) {
            TSKNCompressedBLOBStream Builder(*Underlying, Descriptor, true, false);
            Builder.WriteBuffer(Stored.data(), static_cast<int32_t>(Stored.size()));
            Descriptor = Builder.BLOBDescriptor();
            Underlying->SetPosition(0);
        }
        auto Compressed =
            std::make_unique<TSKNCompressedBLOBStream>(*Underlying, Descriptor, ToCreate, false);
        // OpenAsRead forces bomRead whatever was asked. For example, bmWrite with OpenAsRead opens
        // for reading, so the emptying that write mode needs then fails.
        const TSKNBLOBOpenMode OpenMode = Mode == TBlobStreamMode::bmRead || OpenAsRead ? bomRead
                                          : Mode == TBlobStreamMode::bmWrite            ? bomWrite
                                                                             : bomReadWrite;
        Open = std::make_unique<TSKNLocalBLOBStream>(std::move(Compressed), std::move(Underlying),
                                                     &Cursor, OpenMode, 2);
        Open->SetBlockSize(CursorStreamBlockSize);
        return Open.get();
    }

    // The component stream must already have detached itself, so UserBLOBStream is null before the
    // close. Bytes are copied back only when modified, so reading alone leaves Stored as it was.
    void CloseBlob(TField* Field) override {
        ++Closes;
        EXPECT_EQ(Field, &ExpectedField);
        ASSERT_NE(Open, nullptr);
        EXPECT_EQ(Open->UserBLOBStream(), nullptr);
        if (Open->Modified()) {
            Stored.assign(static_cast<size_t>(Open->Size()), '\0');
            Open->SetPosition(0);
            Open->ReadBuffer(Stored.data(), static_cast<int32_t>(Stored.size()));
        }
        Open.reset();
    }

    // Counts every change notice. Throwing here lets a test see where the error ends up.
    void BlobFieldChanged(TField* Field) override {
        EXPECT_EQ(Field, &ExpectedField);
        ++Changes;
        if (!ChangeError.empty()) throw EDatabaseError(ChangeError);
    }

    // Field is declared before DataSet in the fixture, so this reference is bound to a constructed
    // field.
    TBlobField& ExpectedField;
    explicit TFakeBLOBDataSet(TBlobField& Field) : ExpectedField(Field) {}

    bool IsReadOnly = false;
    bool NoCursorStream = false;
    // The cursor opens every value for reading only, whatever the mode asked for.
    bool OpenAsRead = false;
    std::string ChangeError;
    std::string Stored;
    std::unique_ptr<TSKNLocalBLOBStream> Open;
    int Opens = 0;
    int Closes = 0;
    int Changes = 0;

private:
    TTestCursor Cursor;
};

// Collects the messages the application's exception handler is given while it lives.
class THandledErrors {
public:
    // The handler lives only as long as this object. The destructor clears it, so later tests
    // never append to a destroyed vector.
    THandledErrors() {
        SetApplicationExceptionHandler(
            [this](TObject*, const std::exception& E) { Messages.push_back(E.what()); });
    }
    ~THandledErrors() { SetApplicationExceptionHandler(nullptr); }
    std::vector<std::string> Messages;
};

// Reads the whole stream from position 0 and expects the full count back.
std::string ReadAll(TStream& Stream) {
    std::string Out(static_cast<size_t>(Stream.Size()), '\0');
    Stream.SetPosition(0);
    EXPECT_EQ(Stream.Read(Out.data(), static_cast<int32_t>(Out.size())),
              static_cast<int32_t>(Out.size()));
    return Out;
}

class ComponentBLOBStream : public testing::Test {
protected:
    TBlobField Field{nullptr};
    TFakeBLOBDataSet DataSet{Field};
    // 3000 compressible characters, so the compressed chain must come out smaller than the value.
    const std::string Text = CompressibleText(3000);
};

TEST_F(ComponentBLOBStream, WritingOnAReadOnlyDataSetFailsBeforeAnythingIsOpened) {
    DataSet.IsReadOnly = true;
    DataSet.Stored = Text;
    // Both writing modes fail while the stream is constructed, before the dataset is asked for a
    // cursor stream, so Opens stays 0.
    for (TBlobStreamMode Mode : {TBlobStreamMode::bmWrite, TBlobStreamMode::bmReadWrite}) {
        std::string Message;
        EXPECT_EQ(CodeOf([&] { TSKNBLOBStream Stream(Field, Mode, DataSet); }, &Message),
                  ecBLOBStreamDataSetReadOnly);
        EXPECT_EQ(Message, "Dataset is in read only mode - Native error: 10106");
    }
    EXPECT_EQ(DataSet.Opens, 0);
    EXPECT_EQ(DataSet.Closes, 0);

    // Reading is allowed, and changes nothing.
    {
        TSKNBLOBStream Stream(Field, TBlobStreamMode::bmRead, DataSet);
        EXPECT_EQ(ReadAll(Stream), Text);
        EXPECT_EQ(Stream.BlockSize(), CursorStreamBlockSize);
        EXPECT_EQ(Stream.BLOBStream(), DataSet.Open.get());
        EXPECT_EQ(DataSet.Open->UserBLOBStream(), &Stream);
        // The compressed chain of the value, its 20-byte block headers included.
        const auto* Chain =
            dynamic_cast<TSKNCompressedBLOBStream*>(DataSet.Open->TemporaryStream());
        ASSERT_NE(Chain, nullptr);
        EXPECT_EQ(Stream.CompressedSize(), Chain->CompressedStream()->Size());
        EXPECT_GT(Stream.CompressedSize(), 0);
        EXPECT_LT(Stream.CompressedSize(), 3000);
    }
    EXPECT_EQ(DataSet.Closes, 1);
    EXPECT_EQ(DataSet.Changes, 0);
    EXPECT_FALSE(Field.Modified());
    EXPECT_EQ(DataSet.Stored, Text);
}

// The change is reported only when the stream closes. Inside the scope, Closes is 0 and the field
// is not yet modified.
TEST_F(ComponentBLOBStream, WriteModeStartsEmptyAndClosingReportsTheChange) {
    DataSet.Stored = Text;
    {
        TSKNBLOBStream Stream(Field, TBlobStreamMode::bmWrite, DataSet);
        EXPECT_EQ(Stream.Size(), 0);
        EXPECT_EQ(Stream.Position(), 0);
        Stream.WriteBuffer("checked in", 10);
        EXPECT_EQ(ReadAll(Stream), "checked in");
        EXPECT_EQ(DataSet.Closes, 0);
        EXPECT_FALSE(Field.Modified());
    }
    EXPECT_EQ(DataSet.Stored, "checked in");
    EXPECT_TRUE(Field.Modified());
    EXPECT_EQ(DataSet.Changes, 1);

    // Opening for writing alone empties the value: that too is a change.
    Field.SetModified(false);
    { TSKNBLOBStream Stream(Field, TBlobStreamMode::bmWrite, DataSet); }
    EXPECT_EQ(DataSet.Stored, "");
    EXPECT_TRUE(Field.Modified());
    EXPECT_EQ(DataSet.Changes, 2);
}

TEST_F(ComponentBLOBStream, WritingNothingLeavesTheValueUnchanged) {
    DataSet.Stored = Text;
    {
        TSKNBLOBStream Stream(Field, TBlobStreamMode::bmReadWrite, DataSet);
        Stream.Seek(100, soBeginning);
        // A zero-byte write returns 0 and marks nothing, so closing sends no change notice.
        EXPECT_EQ(Stream.Write("x", 0), 0);
        EXPECT_EQ(Stream.Size(), 3000);
        // A size change the stream cannot make is no change either.
        DataSet.Open->SetOpenMode(bomRead);
        EXPECT_EQ(CodeOf([&] { Stream.SetSize(10); }), ecReadOnlyStreamSizeChange);
        DataSet.Open->SetOpenMode(bomReadWrite);
    }
    EXPECT_EQ(DataSet.Closes, 1);
    EXPECT_EQ(DataSet.Changes, 0);
    EXPECT_FALSE(Field.Modified());
    EXPECT_EQ(DataSet.Stored, Text);
}

TEST_F(ComponentBLOBStream, SizeChangesAndTruncateChangeTheValue) {
    DataSet.Stored = Text;
    {
        TSKNBLOBStream Stream(Field, TBlobStreamMode::bmReadWrite, DataSet);
        Stream.SetSize(2000);
        EXPECT_EQ(Stream.Size(), 2000);
        // Seeking 500 back from the end of 2000 bytes gives 1500, and Truncate cuts the value at
        // that position.
        EXPECT_EQ(Stream.Seek(-500, soEnd), 1500);
        Stream.Truncate();
        EXPECT_EQ(Stream.Size(), 1500);
    }
    EXPECT_EQ(DataSet.Stored, Text.substr(0, 1500));
    EXPECT_EQ(DataSet.Changes, 1);
    EXPECT_TRUE(Field.Modified());
}

// The exception thrown by the change notice does not escape the stream's scope; it reaches the
// installed handler. The value is still stored and the field still modified.
TEST_F(ComponentBLOBStream, AnErrorOfTheChangeNoticeGoesToTheApplicationHandler) {
    THandledErrors Handled;
    DataSet.ChangeError = "Grid refused the change";
    {
        TSKNBLOBStream Stream(Field, TBlobStreamMode::bmReadWrite, DataSet);
        Stream.WriteBuffer("late checkout", 13);
    }
    EXPECT_EQ(Handled.Messages, (std::vector<std::string>{"Grid refused the change"}));
    EXPECT_EQ(DataSet.Stored, "late checkout");
    EXPECT_TRUE(Field.Modified());
}

// With the cursor stream opened for reading, write mode's emptying fails. The stream still closes
// the cursor stream it was given: one open, one close, nothing left open.
TEST_F(ComponentBLOBStream, AStreamThatFailsToOpenClosesTheCursorsStream) {
    DataSet.Stored = Text;
    DataSet.OpenAsRead = true;
    EXPECT_EQ(CodeOf([&] { TSKNBLOBStream Stream(Field, TBlobStreamMode::bmWrite, DataSet); }),
              ecReadOnlyStreamSizeChange);
    EXPECT_EQ(DataSet.Opens, 1);
    EXPECT_EQ(DataSet.Closes, 1);
    EXPECT_EQ(DataSet.Open, nullptr);
    EXPECT_EQ(DataSet.Changes, 0);
    EXPECT_FALSE(Field.Modified());
    EXPECT_EQ(DataSet.Stored, Text);
}

// A null cursor stream turns every operation into a no-op returning 0. No close is made and no
// change is reported.
TEST_F(ComponentBLOBStream, WithoutACursorStreamNothingMoves) {
    DataSet.NoCursorStream = true;
    {
        TSKNBLOBStream Stream(Field, TBlobStreamMode::bmWrite, DataSet);
        char Buffer[4] = {};
        EXPECT_EQ(Stream.Write("abcd", 4), 0);
        EXPECT_EQ(Stream.Read(Buffer, 4), 0);
        EXPECT_EQ(Stream.Seek(10, soBeginning), 0);
        EXPECT_EQ(Stream.CompressedSize(), 0);
        EXPECT_EQ(Stream.BLOBStream(), nullptr);
    }
    EXPECT_EQ(DataSet.Opens, 1);
    EXPECT_EQ(DataSet.Closes, 0);
    EXPECT_FALSE(Field.Modified());
}

}  // namespace
