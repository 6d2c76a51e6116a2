// Tables of "MEMORY" and "TEMP" for the tests of the local cursor as the dataset drives it:
// a connected local session of each database, tables created from a small spec through a
// maintenance cursor, and opened cursors with their own current and edit record buffers that
// read records the way the dataset does (the record identifier and flag 0 into the buffer).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/local/local_cursor.h"
#include "engine/components/local/local_session.h"
#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/field_defs.h"
#include "engine/storage/core/index_defs.h"
#include "engine_databases.h"
#include "platform/os/stream.h"
#include "test_fields.h"
#include "test_index_defs.h"

// A table's definitions: the fields, unique indexes over one column each, and constraints.
struct TLocalTableSpec {
    std::vector<TTestField> Fields = {{"ID", aftInteger}, {"NAME", aftString, 20}};
    std::vector<std::string> UniqueColumns;
    std::string NotNullColumn;
    std::string CheckColumn;  // at most 100
};

// A cursor as the dataset uses it: its own current and edit record buffers.
struct TDatasetCursor {
    std::unique_ptr<TSKNLocalCursor> Cursor;
    std::vector<uint8_t> Current;
    std::vector<uint8_t> Edit;

    TSKNLocalCursor* operator->() const { return Cursor.get(); }
    uint8_t* Buffer() { return Current.data(); }

    void SetInteger(int32_t FieldNo, int32_t Value) {
        TSKNVariant V;
        V.SetAsInteger(Value);
        Cursor->SetFieldValue(V, FieldNo, true);
    }
    void SetText(int32_t FieldNo, const std::string& Value) {
        TSKNVariant V;
        V.SetAsAnsiString(Value);
        Cursor->SetFieldValue(V, FieldNo, true);
    }
    std::string Text(int32_t FieldNo) {
        TSKNVariant V;
        Cursor->GetFieldValue(V, FieldNo, true);
        return V.IsNull() ? "<null>" : V.AsAnsiString();
    }
    int32_t Integer(int32_t FieldNo) {
        TSKNVariant V;
        Cursor->GetFieldValue(V, FieldNo, true);
        return V.IsNull() ? -1 : V.AsInteger();
    }

    // A new record with the fields' defaults, posted after Fill: the code the post left.
    template <typename TFill>
    int32_t Insert(TFill Fill) {
        Cursor->InternalInitRecord(Buffer(), true);
        Cursor->InternalInsert();
        Fill();
        Cursor->InternalPost(true);
        return Cursor->ErrorCode();
    }
    int32_t InsertRow(int32_t ID, const std::string& Name) {
        return Insert([&] {
            SetInteger(0, ID);
            SetText(1, Name);
        });
    }
    // Reads a record as the dataset does: its identifier and flag 0 go into the buffer.
    bool Read(TSKNGetRecordMode Mode) {
        if (Cursor->GetRecordBuffer(Mode) != grrOK) return false;
        Cursor->CurrentRecordID.Encode(Buffer() + Cursor->BookmarkOffset());
        Buffer()[Cursor->BookmarkOffset() + TSKNPageItemID::StoredSize] = 0;
        return true;
    }
    // Moves to the record whose first field is ID (physical order).
    bool MoveTo(int32_t ID) {
        Cursor->InternalFirst();
        while (Read(grmNext))
            if (Integer(0) == ID) return true;
        return false;
    }
    // Starts editing as the dataset does: EditRecordBuffer keeps the record as found.
    int32_t BeginEdit() {
        Edit = Current;
        Cursor->SetEditRecordBuffer(Edit.data());
        Cursor->InternalEdit();
        return Cursor->ErrorCode();
    }
    int32_t Post() {
        Cursor->InternalPost(false);
        return Cursor->ErrorCode();
    }
    int32_t Delete() {
        Cursor->InternalDelete();
        return Cursor->ErrorCode();
    }
    // "ID:NAME" of every record in physical order.
    std::vector<std::string> Rows() {
        std::vector<std::string> Out;
        Cursor->InternalFirst();
        while (Read(grmNext)) Out.push_back(std::to_string(Integer(0)) + ":" + Text(1));
        return Out;
    }
};

// The text of a stream read from its start.
inline std::string StreamText(TStream& Stream) {
    std::string Text(static_cast<size_t>(Stream.Size()), '\0');
    Stream.SetPosition(0);
    if (!Text.empty()) Stream.ReadBuffer(Text.data(), static_cast<int32_t>(Text.size()));
    return Text;
}

class TLocalCursorTables : public ::testing::Test {
protected:
    TLocalCursorTables() : Memory(Connect("MEMORY")), Temp(Connect("TEMP")) {}

    static std::unique_ptr<TSKNLocalSession> Connect(const std::string& DatabaseName) {
        auto Session = std::make_unique<TSKNLocalSession>();
        Session->SetDatabaseName(DatabaseName);
        Session->SetConnected(true);
        return Session;
    }

    TSKNLocalSession* SessionOf(bool Temporary) const {
        return Temporary ? Temp.get() : Memory.get();
    }

    // A cursor of the session: of "TEMP" a temporary one, of a database file a lasting one.
    std::unique_ptr<TSKNLocalCursor> NewCursor(const std::string& Name, TSKNLocalSession* Session) {
        auto Cursor = std::make_unique<TSKNLocalCursor>();
        Cursor->SetSession(Session);
        Cursor->SetTableName(Name);
        Cursor->SetInMemory(Session == Memory.get());
        Cursor->SetTemporary(Session == Temp.get());
        Cursor->SetDisableTempFiles(true);
        return Cursor;
    }
    std::unique_ptr<TSKNLocalCursor> NewCursor(const std::string& Name, bool Temporary) {
        return NewCursor(Name, SessionOf(Temporary));
    }

    void Create(const std::string& Name, const TLocalTableSpec& Spec = {}, bool Temporary = false) {
        CreateIn(SessionOf(Temporary), Name, Spec);
    }
    void CreateIn(TSKNLocalSession* Session, const std::string& Name,
                  const TLocalTableSpec& Spec = {}) {
        auto Fields = MakeFieldDefs(Spec.Fields);
        TSKNIndexDefs Indexes;
        TSKNConstraintDefs Constraints;
        if (!Spec.NotNullColumn.empty())
            Constraints.AddNotNull()->SetColumnName(Spec.NotNullColumn);
        if (!Spec.CheckColumn.empty()) {
            TSKNConstraintDefCheck* Check = Constraints.AddCheck();
            Check->SetColumnName(Spec.CheckColumn);
            Check->MaxValue().SetAsInteger(100);
        }
        NewCursor(Name, Session)->CreateTable(Fields.get(), &Indexes, &Constraints);
        // A unique index added to a lasting table brings its unique constraint.
        for (const std::string& Column : Spec.UniqueColumns) {
            TDatasetCursor Adding = OpenIn(Session, Name);
            Adding->AddIndex(MakeIndexDef("U_" + Column, {Column}, true).get());
        }
    }

    TDatasetCursor Open(const std::string& Name, bool Temporary = false) {
        return OpenIn(SessionOf(Temporary), Name);
    }
    TDatasetCursor OpenIn(TSKNLocalSession* Session, const std::string& Name) {
        TDatasetCursor D;
        D.Cursor = NewCursor(Name, Session);
        D.Cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        D.Cursor->InternalInitFieldDefs();
        D.Current.assign(static_cast<size_t>(D.Cursor->RecordBufferSize()), 0);
        D.Cursor->SetCurrentRecordBuffer(D.Buffer());
        return D;
    }

    TEngineDatabases Databases;
    std::unique_ptr<TSKNLocalSession> Memory;
    std::unique_ptr<TSKNLocalSession> Temp;
};
