// The dataset component's BLOB stream.

#include "engine/components/component_blob_stream.h"

#include "engine/storage/codecs/compressed_blob_stream.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/component.h"
#include "platform/db/fields.h"

TSKNBLOBStream::TSKNBLOBStream(TBlobField& Field, TBlobStreamMode Mode,
                               TSKNBLOBStreamDataSet& DataSet)
    : FField(&Field), FDataSet(&DataSet) {
    // The read-only check comes before the cursor stream is created, so a refused writing mode
    // leaves nothing open to close.
    if (Mode != TBlobStreamMode::bmRead && DataSet.ReadOnly())
        throw ESKNException(ecBLOBStreamDataSetReadOnly, "Dataset is in read only mode");
    FBLOBStream = DataSet.CreateCursorBlobStream(&Field, Mode);
    // When the dataset returns no cursor stream, this object stays empty: reads, writes and seeks
    // answer 0 and the destructor does nothing.
    if (!FBLOBStream) return;
    FBlockSize = FBLOBStream->BlockSize();
    // Links the cursor stream back to this object; the destructor and the failure path below undo
    // the link before closing.
    FBLOBStream->SetUserBLOBStream(this);
    if (Mode != TBlobStreamMode::bmWrite) return;
    try {
        Truncate();
    } catch (...) {
        // No destructor runs for a stream that failed to open: let go of the cursor's stream.
        FBLOBStream->SetUserBLOBStream(nullptr);
        FBLOBStream = nullptr;
        DataSet.CloseBlob(&Field);
        throw;
    }
}

TSKNBLOBStream::~TSKNBLOBStream() {
    if (!FBLOBStream) return;
    // Modified is read before CloseBlob, because CloseBlob frees the cursor stream.
    FModified = FBLOBStream->Modified();
    FBLOBStream->SetUserBLOBStream(nullptr);
    FBLOBStream = nullptr;
    // A value that could not be closed was not stored: the field is left as it was.
    try {
        FDataSet->CloseBlob(FField);
    } catch (...) {
        ApplicationHandleException(FField);
        return;
    }
    // Only a stream whose cursor stream reports a change marks the field and notifies the dataset.
    if (!FModified) return;
    FField->SetModified(true);
    try {
        FDataSet->BlobFieldChanged(FField);
    } catch (...) {
        ApplicationHandleException(FField);
    }
}

int32_t TSKNBLOBStream::Read(void* Buffer, int32_t Count) {
    return FBLOBStream ? FBLOBStream->Read(Buffer, Count) : 0;
}

int32_t TSKNBLOBStream::Write(const void* Buffer, int32_t Count) {
    if (!FBLOBStream) return 0;
    const int32_t Written = FBLOBStream->Write(Buffer, Count);
    // A write that stores no bytes leaves the modified flag as it was.
    if (Written > 0) FBLOBStream->SetModified(true);
    return Written;
}

int64_t TSKNBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    return FBLOBStream ? FBLOBStream->Seek(Offset, Origin) : 0;
}

void TSKNBLOBStream::SetSize(int64_t NewSize) {
    if (!FBLOBStream) return;
    FBLOBStream->SetSize(NewSize);
    // The change counts only if the cursor stream reports the asked size afterwards; SetSize(10)
    // on a stream that stays at 20 marks nothing.
    if (FBLOBStream->Size() == NewSize) FBLOBStream->SetModified(true);
}

void TSKNBLOBStream::Truncate() { SetSize(Position()); }

int64_t TSKNBLOBStream::CompressedSize() const {
    if (!FBLOBStream) return 0;
    const auto* Compressed =
        dynamic_cast<const TSKNCompressedBLOBStream*>(FBLOBStream->TemporaryStream());
    // Answers 0 when the temporary stream is not a compressed one.
    return Compressed ? Compressed->CompressedSize() : 0;
}
