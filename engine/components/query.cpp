// The query component.

#include "engine/components/query.h"

#include <chrono>
#include <utility>

#include "engine/components/installed_hook.h"
#include "engine/components/query_trace.h"
#include "engine/storage/core/coding.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "engine/storage/core/typed_value.h"
#include "platform/db/data_link.h"
#include "platform/db/db_errors.h"
#include "platform/os/text.h"

namespace {

constexpr const char* SNoSQLStatement = "No SQL statement available";
// A quoted colon stands in for this while the text is searched for parameters.
constexpr const char* SQuotedColon = "\":\"";
constexpr const char* SCutColon = "\"<cut colon>\"";

TSKNInstalledHook<TSKNQueryProcessorFactory>& InstalledFactory() {
    static TSKNInstalledHook<TSKNQueryProcessorFactory> Factory;
    return Factory;
}

std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
    for (size_t Pos = Text.find(From); Pos != std::string::npos;
         Pos = Text.find(From, Pos + To.size()))
        Text.replace(Pos, From.size(), To);
    return Text;
}

// The engine's base type of a dataset field type (30289 for a type the engine lacks).
TSKNBaseFieldType BaseTypeOf(TFieldType DataType) { return FieldTypeToBaseFieldType(DataType); }

// Whether a parameter's text is single-byte text of the code page as it stands: ASCII
// characters but NUL, each of which the code page reads as itself (a code page of one byte a
// character with its table at hand). Such a text is what the way through wide text would
// make of it, without the conversions.
bool ReadsAsItselfInCodePage(std::string_view Text) {
    if (Text.empty()) return false;
    for (const char Character : Text) {
        const auto Byte = static_cast<unsigned char>(Character);
        if (Byte == 0 || Byte >= 0x80) return false;
    }
    return AnsiBytesReadAsThemselves(Text);
}

// A whole number whose variant type is that of the base type the value was cleared to, stored
// as SetAsVariant would store it (the same bytes, type and null flag) without its dispatch and
// conversions; false, with nothing done, for any other value.
bool PassWholeNumber(TSKNVariant& Value, const Variant& Source, TSKNBaseFieldType Base) {
    uint8_t Image[8];
    int32_t Size = 0;
    switch (Source.VarType()) {
        case varInt64:
            if (Base != bftSignedInt64) return false;
            EncodeFixed64(Image, static_cast<uint64_t>(Source.AsInt64()));
            Size = 8;
            break;
        case varInteger:
            if (Base != bftSignedInt32) return false;
            EncodeFixed32(Image, static_cast<uint32_t>(Source.AsInteger()));
            Size = 4;
            break;
        case varSmallint:
            if (Base != bftSignedInt16) return false;
            EncodeFixed16(Image, static_cast<uint16_t>(Source.AsSmallint()));
            Size = 2;
            break;
        default:
            return false;
    }
    Value.SetData(Image, Size, Base, true);
    return true;
}

using TraceClock = std::chrono::steady_clock;

// Writes a run to the statement trace: its time since Start, its text, parameters and rows.
void TraceRun(const std::string& SQLText, const TParams& Params, bool ForOpen, bool RequestLive,
              TSKNQueryProcessor& Processor, TSKNCursor* Cursor, TraceClock::time_point Start) {
    TSKNQueryTraceRun Traced;
    Traced.Micros =
        std::chrono::duration_cast<std::chrono::microseconds>(TraceClock::now() - Start).count();
    Traced.SQL = &SQLText;
    Traced.Params = &Params;
    Traced.Open = ForOpen;
    Traced.RequestLive = RequestLive;
    if (!ForOpen) {
        Traced.Rows = Processor.RowsAffected();
    } else if (Cursor != nullptr) {
        Traced.Live = !Processor.ReadOnly();
        // A result table made for this run holds its count; a live result would be read.
        if (Cursor->Temporary()) Traced.Rows = Cursor->GetRecordCount();
    } else {
        Traced.Rows = 0;
    }
    SKNQueryTraceWrite(Traced);
}

}  // namespace

void SetQueryProcessorFactory(TSKNQueryProcessorFactory Factory) {
    InstalledFactory().Set(std::move(Factory));
}

bool QueryProcessorFactoryInstalled() { return static_cast<bool>(InstalledFactory().Get()); }

// ---- Life ----------------------------------------------------------------------------------

TSKNQuery::TSKNQuery(TComponent* AOwner)
    : TSKNDataSet(AOwner),
      FSQL(std::make_unique<TSKNQueryLines>()),
      FParams(std::make_unique<TParams>(this)),
      FDataLink(std::make_unique<TSKNQueryDataLink>(this)) {
    FSQL->OnChange = [this](TObject*) { SQLTextChanged(); };
    FDeferEngineFieldDefs = true;
}

TSKNQuery::~TSKNQuery() {
    try {
        CloseForDatabase();
    } catch (...) {
    }
    FSQL->OnChange = nullptr;
    FDataLink->SetDataSource(nullptr);
    FStmtHandle.reset();
    FLeftover.reset();
}

// ---- The SQL text --------------------------------------------------------------------------

void TSKNQuery::SetSQL(const TStrings& Value) {
    // The texts are compared, not made, unless their lengths agree: a script is not copied
    // twice to learn that it changed.
    if (Value.TextSize() == FSQL->TextSize() && Value.TextEquals(*FSQL->SharedText())) return;
    CloseForDatabase();
    FSQL->BeginUpdate();
    try {
        FSQL->Assign(&Value);
    } catch (...) {
        FSQL->EndUpdate();
        throw;
    }
    FSQL->EndUpdate();
}

void TSKNQuery::SQLTextChanged() {
    std::shared_ptr<const std::string> SQLTextHeld = FSQL->SharedText();
    const std::string& SQLText = *SQLTextHeld;
    if (IsReading()) {
        // The parameters come with the stored form of the component.
        FText = std::make_shared<const std::string>(FParams->ParseSQL(SQLText, false));
        return;
    }
    CloseForDatabase();
    FSQLBinary.clear();
    if (FParamCheck) {
        // A colon between double quotes is text, not the start of a parameter's name.
        TParams Found(this);
        const std::string Parsed =
            Found.ParseSQL(ReplaceAll(SQLText, SQuotedColon, SCutColon), true);
        FText = std::make_shared<const std::string>(ReplaceAll(Parsed, SCutColon, SQuotedColon));
        Found.AssignValues(*FParams);
        FParams->Clear();
        FParams->Assign(&Found);
    } else {
        FText = std::move(SQLTextHeld);
    }
    DataEvent(TDataEvent::dePropertyChange, 0);
}

// ---- Preparing -----------------------------------------------------------------------------

void TSKNQuery::SetPrepared(bool Value) {
    if (Value)
        Prepare();
    else
        UnPrepare();
}

void TSKNQuery::Prepare() {
    const bool WasHeld = DBFlag(SKNDBFlagPrepared);
    SetDBFlag(SKNDBFlagPrepared, true);
    try {
        ChangePrepared(true);
    } catch (...) {
        // A prepare that failed does not hold the database: the query is no more prepared
        // than it was.
        if (!WasHeld) SetDBFlag(SKNDBFlagPrepared, false);
        throw;
    }
}

void TSKNQuery::UnPrepare() {
    ChangePrepared(false);
    SetDBFlag(SKNDBFlagPrepared, false);
}

void TSKNQuery::ChangePrepared(bool Value) {
    if (Handle() != nullptr) {
        if (Value)
            throw ESKNException(ecQueryPrepareWhileOpen,
                                "Cannot perform this operation on an open dataset");
        // The cursor is the processor's and goes with it: an open query closes first, so the
        // dataset never shows records of a cursor that is gone.
        if (Active())
            Close();
        else
            DestroyHandle();
    }
    if (Value == FPrepared) return;
    if (Value) {
        FRowsAffected = -1;
        FCheckRowsAffected = true;
        if (FSQL->TextSize() < 2) throw ESKNException(ecQueryTextTooShort, SNoSQLStatement);
        // The lines' text is shared with the processor, not copied; lines changed without a
        // word (in the middle of an update) are run as they now stand.
        CreateProcessor(FSQL->SharedText());
    } else {
        if (FCheckRowsAffected) FRowsAffected = RowsAffected();
        FreeProcessor();
    }
    FPrepared = Value;
}

void TSKNQuery::CreateProcessor(std::shared_ptr<const std::string> SQLText) {
    const TSKNQueryProcessorFactory Factory = InstalledFactory().Get();
    if (!Factory)
        throw ESKNException(ecQueryProcessorMissing,
                            "No SQL processor is installed: the query engine is not started");
    std::unique_ptr<TSKNQueryProcessor> Processor = Factory(this);
    Processor->TakeUpLeftover(std::move(FLeftover));
    Processor->SetRequestLive(FRequestLive);
    Processor->SetInMemory(InMemory());
    Processor->PrepareSharedStatement(std::move(SQLText));
    FStmtHandle = std::move(Processor);
}

void TSKNQuery::FreeProcessor() {
    if (!FStmtHandle) return;
    std::unique_ptr<TSKNQueryProcessorLeftover> Leftover = FStmtHandle->Leave();
    FStmtHandle.reset();
    FLeftover = std::move(Leftover);
}

// ---- Running -------------------------------------------------------------------------------

void TSKNQuery::SetReadOnly(bool Value) {
    TSKNDataSet::SetReadOnly(Value);
    FUserReadOnly = Value;
}

TSKNCursor* TSKNQuery::OpenOrExec(bool ForOpen) {
    if (FSQL->Count() == 0)
        throw ESKNException(ecIndexChildRightLinkInvalidOrQueryWithoutSQL, SNoSQLStatement);
    ChangePrepared(true);
    if (GetDataSource() != nullptr) SetParamsFromMaster();
    // The statement trace, when on, gets the run's time, text, parameters and rows.
    const bool Traced = SKNQueryTraceOn();
    const TraceClock::time_point Start = Traced ? TraceClock::now() : TraceClock::time_point();
    TSKNCursor* Cursor = RunProcessor(ForOpen);
    if (Traced)
        TraceRun(*FSQL->SharedText(), *FParams, ForOpen, FRequestLive, *FStmtHandle, Cursor, Start);
    FCheckRowsAffected = Cursor == nullptr;
    return Cursor;
}

void TSKNQuery::PassParams() {
    FStmtHandle->ClearParams();
    for (int i = 0; i < FParams->Count(); ++i) {
        const TParam* Param = FParams->Items(i);
        TSKNVariant& Value = FStmtHandle->AddParam(Param->Name());
        const TFieldType DataType = Param->DataType();
        if (DataType == TFieldType::ftUnknown) continue;
        const TSKNBaseFieldType Base = BaseTypeOf(DataType);
        Value.Clear(Base);
        if (Param->IsNull()) continue;
        switch (DataType) {
            case TFieldType::ftTime:
                Value.SetAsTTime(Param->AsDateTime());
                break;
            case TFieldType::ftBlob:
            case TFieldType::ftGraphic:
            case TFieldType::ftBytes:
            case TFieldType::ftVarBytes: {
                const std::vector<uint8_t> Bytes = Param->AsBlob();
                Value.SetData(Bytes.data(), static_cast<int32_t>(Bytes.size()), bftBlob, true);
                break;
            }
            case TFieldType::ftString:
            case TFieldType::ftMemo:
            case TFieldType::ftFmtMemo:
                // Single-byte text where the code page holds every character; otherwise wide
                // text, so that a wide column gets the characters the code page lacks.
                if (const std::string Text = Param->AsString(); ReadsAsItselfInCodePage(Text)) {
                    Value.Clear(bftVarchar);
                    Value.SetAsAnsiString(Text);
                    break;
                }
                Value.Clear(bftWideVarchar);
                Value.SetAsWideString(Utf8ToWide(Param->AsString()));
                Value.TryToReduceWideStringToAnsiString();
                if (Value.IsNull()) Value.Clear(BaseTypeOf(DataType));
                break;
            case TFieldType::ftWideMemo:
                Value.Clear(bftWideVarchar);
                Value.SetAsWideString(Utf8ToWide(Param->AsString()));
                break;
            default:
                if (SKNKeptOpenShortcuts() && PassWholeNumber(Value, Param->Value(), Base)) break;
                Value.SetAsVariant(Param->Value());
                break;
        }
    }
}

TSKNCursor* TSKNQuery::RunProcessor(bool ForOpen) {
    if (FParams->Count() > 0) PassParams();
    if (!ForOpen) {
        FStmtHandle->ExecuteQuery();
        return nullptr;
    }
    TSKNCursor* Cursor = FStmtHandle->OpenQuery();
    if (Cursor != nullptr) {
        Cursor->SetSettingProjection(true);
        // The processor frees it: the dataset only borrows it.
        SetExternalHandle(Cursor);
        // The processor reads the cursor through a dataset of its own: this one reads no
        // field but those the result shows.
        SetStepsMayReadIndexKeys(true);
        Cursor->SetKeepsViewRecords(FKeepsViewRecords);
        Cursor->ViewNarrowedTo() = std::move(FNarrowNextOpen);
    }
    FNarrowNextOpen = TSKNViewRecords{};
    // The user's setting stays in FUserReadOnly; the result may only add to it.
    const bool ResultReadOnly =
        FStmtHandle->ReadOnly() || (Database() != nullptr && Database()->ReadOnly());
    TSKNDataSet::SetReadOnly(FUserReadOnly || ResultReadOnly);
    return Cursor;
}

TSKNViewRecords TSKNQuery::TakeKeptViewRecords() {
    TSKNCursor* Cursor = Active() ? Handle() : nullptr;
    if (Cursor == nullptr) return {};
    return std::exchange(Cursor->KeptViewRecords(), TSKNViewRecords{});
}

TSKNCursor* TSKNQuery::CreateHandle() {
    TSKNDatabase* DB = Database();
    const bool Silent = DB != nullptr && DB->SilentMode();
    if (DB != nullptr) DB->SetSilentMode(true);
    TSKNCursor* Cursor = nullptr;
    try {
        Cursor = OpenOrExec(true);
    } catch (...) {
        if (DB != nullptr) DB->SetSilentMode(Silent);
        throw;
    }
    if (DB != nullptr) DB->SetSilentMode(Silent);
    return Cursor;
}

void TSKNQuery::CloseEngineCursor() {
    TSKNDataSet::CloseEngineCursor();
    if (FStmtHandle) FStmtHandle->ResultClosed();
    TSKNDataSet::SetReadOnly(FUserReadOnly);
}

bool TSKNQuery::RecordsStayWhileOpen() {
    const TSKNCursor* Cursor = Handle();
    return SKNKeptOpenShortcuts() && Cursor != nullptr && Cursor->Temporary() &&
           Cursor->ReadOnly() && !Filtered() && CalcFieldsSize() == 0;
}

void TSKNQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(SKNDBFlagExecSQL, true);
    try {
        OpenOrExec(false);
    } catch (...) {
        try {
            SetDBFlag(SKNDBFlagExecSQL, false);
        } catch (...) {
        }
        throw;
    }
    SetDBFlag(SKNDBFlagExecSQL, false);
}

int32_t TSKNQuery::RowsAffected() const {
    if (FPrepared && FStmtHandle)
        return static_cast<int32_t>(static_cast<uint32_t>(FStmtHandle->RowsAffected()));
    return FRowsAffected;
}

void TSKNQuery::RefreshRecords() {
    if (Active() && ReadOnly()) {
        Close();
        Open();
        return;
    }
    TSKNDataSet::RefreshRecords();
}

// ---- Database link -------------------------------------------------------------------------

void TSKNQuery::CloseForDatabase() {
    Close();
    UnPrepare();
}

void TSKNQuery::ReleaseStatement() {
    CloseForDatabase();
    FLeftover.reset();
}

void TSKNQuery::SetDBFlag(int Flag, bool Value) {
    if (!Value && DBFlag(Flag)) {
        // The processor goes before the database it ran on is let go. What it left holds
        // tables of that database open: it stays only where that keeps no database open that
        // would close now (a memory database, or one that keeps its connection).
        if (!OtherDBFlags(Flag)) {
            ChangePrepared(false);
            const TSKNDatabase* DB = Database();
            if (!InMemory() && (DB == nullptr || !DB->KeepConnection())) FLeftover.reset();
        }
    }
    TSKNDataSet::SetDBFlag(Flag, Value);
}

// ---- The master link -----------------------------------------------------------------------

TDataSource* TSKNQuery::GetDataSource() { return FDataLink->DataSource(); }

void TSKNQuery::SetDataSource(TDataSource* Value) {
    if (IsLinkedTo(Value)) DatabaseError("Circular datalinks are not allowed", this);
    FDataLink->SetDataSource(Value);
}

void TSKNQuery::SetParamsFromMaster() {
    TDataSet* Master = GetDataSource()->DataSet();
    if (Master == nullptr) return;
    Master->FieldDefs().Update();
    for (int i = 0; i < FParams->Count(); ++i) {
        TParam* Param = FParams->Items(i);
        if (Param->Bound()) continue;
        Param->AssignField(Master->FieldByName(Param->Name()));
        Param->SetBound(false);
        if (Param->IsNull()) Param->SetDataType(TFieldType::ftInteger);
    }
}

void TSKNQuery::ReopenForMaster() {
    DisableControls();
    try {
        TDataSource* Source = GetDataSource();
        TDataSet* Master = Source != nullptr ? Source->DataSet() : nullptr;
        if (Master != nullptr && Master->Active() && Master->State() != TDataSetState::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TSKNQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                    std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    TDataSource* Source = GetDataSource();
    TDataSet* Master = Source != nullptr ? Source->DataSet() : nullptr;
    if (Master == nullptr) return;
    for (int i = 0; i < FParams->Count(); ++i) {
        const std::string& Name = FParams->Items(i)->Name();
        TField* MasterField = Master->FindField(Name);
        if (MasterField == nullptr) continue;
        MasterFields.push_back(MasterField);
        if (TField* DetailField = FindField(Name)) DetailFields.push_back(DetailField);
    }
}

// ---- Provider operations -------------------------------------------------------------------

std::unique_ptr<TIndexDef> TSKNQuery::ProviderDefaultOrder() {
    if (auto Inherited = TSKNDataSet::ProviderDefaultOrder()) return Inherited;
    std::string Fields, DescFields;
    if (!SQLOrderFields(FSQL->Text(), Fields, DescFields)) return nullptr;
    auto Order = std::make_unique<TIndexDef>(nullptr, "", Fields, TIndexOptions{});
    Order->SetDescFields(DescFields);
    return Order;
}

std::string TSKNQuery::ProviderTableName() { return SQLTableName(FSQL->Text()); }

void TSKNQuery::ProviderSetCommandText(const std::string& CommandText) {
    if (CommandText.empty()) return;
    TStringList Lines;
    Lines.SetText(CommandText);
    SetSQL(Lines);
}

void TSKNQuery::ProviderSetParams(TParams* Value) {
    if (Value != nullptr && Value->Count() > 0) FParams->Assign(Value);
    Close();
}
