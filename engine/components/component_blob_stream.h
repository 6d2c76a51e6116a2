// The stream a BLOB field of a dataset component reads and writes through. It holds no bytes:
// every read, write, seek and size change goes to the cursor's BLOB stream for the field, which
// the dataset opens when this stream is made and closes when it goes. A stream that changed the
// value (a write of at least one byte, or a size change that took effect) marks the field
// modified and tells the dataset when it goes; a stream that changed nothing leaves both alone.
#pragma once

#include <cstdint>

#include "engine/components/local/local_blob_stream.h"
#include "engine/storage/core/streams.h"
#include "platform/db/db_types.h"

class TBlobField;
class TField;

// How a BLOB stream reaches its dataset: the dataset component implements it.
class TSKNBLOBStreamDataSet {
public:
    virtual bool ReadOnly() const = 0;
    // The cursor's BLOB stream for the dataset's field of that name, opened in Mode; nullptr
    // when there is none. The dataset keeps it until CloseBlob.
    virtual TSKNLocalBLOBStream* CreateCursorBlobStream(TField* Field, TBlobStreamMode Mode) = 0;
    // Closes (and frees) the field's cursor BLOB stream, writing a changed value back.
    virtual void CloseBlob(TField* Field) = 0;
    // Tells the dataset's data sources that the field changed (the field-changed data event).
    virtual void BlobFieldChanged(TField* Field) = 0;

protected:
    ~TSKNBLOBStreamDataSet() = default;
};

class TSKNBLOBStream : public TSKNStream {
public:
    // A writing mode (bmWrite, bmReadWrite) on a read-only dataset raises 10106 "Dataset is in
    // read only mode" before anything is opened; bmWrite starts the value empty.
    // REQUIRES: Field and DataSet outlive the stream; Field belongs to DataSet.
    TSKNBLOBStream(TBlobField& Field, TBlobStreamMode Mode, TSKNBLOBStreamDataSet& DataSet);
    // Lets the dataset close the cursor's stream, then, when the value changed, marks the field
    // modified and tells the dataset; an error of that notice goes to the application's
    // exception handler.
    ~TSKNBLOBStream() override;

    // Without a cursor stream: reads, writes and seeks move nothing and answer 0.
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;
    // Cuts the value at the position.
    void Truncate();

    TSKNLocalBLOBStream* BLOBStream() const { return FBLOBStream; }
    // The bytes of the compressed chain that holds the value; 0 without a cursor stream.
    int64_t CompressedSize() const;

private:
    TBlobField* FField;
    TSKNBLOBStreamDataSet* FDataSet;
    TSKNLocalBLOBStream* FBLOBStream = nullptr;
};
