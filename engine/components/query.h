// The query component: a dataset over the result of an SQL text. It keeps the text and its
// parameters, hands them to an SQL processor and shows the processor's last result cursor as
// its records (the cursor stays the processor's: the query never frees it).
// The processor comes from the query engine, a layer above this one: the engine installs a
// factory with SetQueryProcessorFactory at start-up; without it a query cannot run.
// Life of a query: closed and unprepared (no processor) -> prepared (processor made for the
// text; database flag 1) -> open (the processor's cursor; flag 0) -> closed. The last database
// flag cleared unprepares it, so a query that is only opened and closed runs its text anew on
// every open. Changing the text closes and unprepares the query.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset.h"
#include "engine/components/query_lines.h"
#include "engine/components/session.h"
#include "engine/storage/core/cursor.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"

class TSKNCursor;
class TSKNVariant;

// The reasons, besides an open cursor, for which a query holds its database open.
inline constexpr int SKNDBFlagPrepared = 1;
inline constexpr int SKNDBFlagExecSQL = 2;

// What a processor leaves, when it is freed, for the next processor of the same query (tables
// kept open for a later text, statements kept for a later text of the same form); the query
// holds it between them and frees it with itself, or when its database goes.
class TSKNQueryProcessorLeftover {
public:
    virtual ~TSKNQueryProcessorLeftover() = default;
};

// What the query asks of an SQL processor: one text, its parameter values, a run.
class TSKNQueryProcessor {
public:
    virtual ~TSKNQueryProcessor() = default;

    // What the last processor of the query left (nil: nothing), given to a new processor
    // before its text.
    virtual void TakeUpLeftover(std::unique_ptr<TSKNQueryProcessorLeftover> /*Leftover*/) {}
    // What this processor leaves for the next one, taken just before it is freed; nil for
    // nothing.
    virtual std::unique_ptr<TSKNQueryProcessorLeftover> Leave() { return nullptr; }

    virtual void SetRequestLive(bool Value) = 0;
    virtual void SetInMemory(bool Value) = 0;
    // Keeps the text for the next run; parses nothing.
    virtual void PrepareStatement(const std::string& SQLText) = 0;
    // The same for a text the query holds too, which a processor may share rather than copy.
    virtual void PrepareSharedStatement(std::shared_ptr<const std::string> SQLText) {
        PrepareStatement(*SQLText);
    }
    // Runs every command of the text; the last command's result cursor on its first record,
    // or nil. The cursor belongs to the processor and lives until its next run or its end.
    virtual TSKNCursor* OpenQuery() = 0;
    virtual void ExecuteQuery() = 0;
    // The query closed and shows the cursor OpenQuery gave no more: what the run made only
    // for showing its rows may go now rather than at the next run. Never raises.
    virtual void ResultClosed() {}
    // Set by a run: the result cursor may not be edited.
    virtual bool ReadOnly() const = 0;
    // Set by a run: the rows every command of the text affected.
    virtual int64_t RowsAffected() const = 0;
    // The parameter values of the next run, in the order of the query's parameters.
    virtual void ClearParams() = 0;
    // Appends a null value of unknown type named Name and answers it.
    virtual TSKNVariant& AddParam(const std::string& Name) = 0;
};

class TSKNDataSet;
using TSKNQueryProcessorFactory =
    std::function<std::unique_ptr<TSKNQueryProcessor>(TSKNDataSet* Query)>;

// Installs the maker of the queries' processors; an empty one takes it out again.
void SetQueryProcessorFactory(TSKNQueryProcessorFactory Factory);
bool QueryProcessorFactoryInstalled();

class TSKNQuery : public TSKNDataSet, public TSKNQueryLinkTarget {
public:
    explicit TSKNQuery(TComponent* AOwner);
    ~TSKNQuery() override;
    TSKNQuery(const TSKNQuery&) = delete;
    TSKNQuery& operator=(const TSKNQuery&) = delete;

    // ---- The SQL text ----
    // The lines of the text. Any change of them closes and unprepares the query and, with
    // ParamCheck, rebuilds Params from the text (values kept by name).
    TSKNQueryLines& SQL() { return *FSQL; }
    // Replaces the lines; a text equal to the current one (case-sensitive) changes nothing,
    // so an open query stays open.
    void SetSQL(const TStrings& Value);
    // The text as the parameter parser returned it (parameters as "?"); not used to run.
    const std::string& Text() const { return *FText; }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool Value) { FParamCheck = Value; }
    // The stored binary form of the text; freed when the text changes.
    const std::vector<uint8_t>& SQLBinary() const { return FSQLBinary; }
    void SetSQLBinary(const std::vector<uint8_t>& Value) { FSQLBinary = Value; }

    // ---- Parameters ----
    TParams& Params() { return *FParams; }
    // Copies the values of another collection by name.
    void SetParams(const TParams& Value) { FParams->AssignValues(Value); }
    TParam* ParamByName(const std::string& Value) { return FParams->ParamByName(Value); }
    uint16_t ParamCount() const { return static_cast<uint16_t>(FParams->Count()); }

    // ---- Running ----
    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool Value) { FRequestLive = Value; }
    // Whether a live result's view, made from one walk of its table, keeps the records it keeps
    // (TakeKeptViewRecords gives them, before the next Open).
    void SetKeepsViewRecords(bool Value) { FKeepsViewRecords = Value; }
    TSKNViewRecords TakeKeptViewRecords();
    // The next Open's live result makes its view from Records alone while the table stands as
    // it did then: the caller answers that the statement's filter keeps no other record.
    void NarrowNextOpen(TSKNViewRecords Records) { FNarrowNextOpen = std::move(Records); }
    // What the next Open is narrowed to and whether it keeps what it finds, for a processor
    // whose run makes the result itself (a join's rows).
    const TSKNViewRecords& NextOpenNarrowedTo() const { return FNarrowNextOpen; }
    bool KeepsViewRecords() const { return FKeepsViewRecords; }
    // The user's setting; while open, ReadOnly() also tells whether the processor or the
    // database made the result read-only. After a close it reads the user's setting again.
    void SetReadOnly(bool Value) override;
    bool Prepared() const { return FPrepared; }
    void SetPrepared(bool Value);
    void Prepare();
    void UnPrepare();
    // Closes the query and lets go of all its statement kept for running again: the prepared
    // processor and what the last one left. The next open prepares the text anew.
    void ReleaseStatement();
    // Runs the text for its effect; the query must be closed.
    void ExecSQL();
    // While prepared the processor's count (low 32 bits); otherwise the count kept from the
    // last run that gave no result cursor, or -1.
    int32_t RowsAffected() const;
    TSKNQueryProcessor* StmtHandle() const { return FStmtHandle.get(); }

    // ---- The master link ----
    TDataSource* GetDataSource() override;
    // Database error "Circular datalinks are not allowed" when Value's chain leads back here.
    void SetDataSource(TDataSource* Value);
    void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                             std::vector<TField*>& DetailFields) override;
    TDataSet* QueryDataSet() override { return this; }
    void ReopenForMaster() override;

    // ---- Overrides of the dataset component ----
    bool IsQuery() const override { return true; }
    void CloseForDatabase() override;
    void SetDBFlag(int Flag, bool Value) override;
    TSKNCursor* CreateHandle() override;
    void CloseEngineCursor() override;
    // A read-only query runs its text anew; a live one refreshes through its cursor.
    void RefreshRecords() override;
    // With the kept-open shortcuts on: a read-only result table the processor made for this
    // run alone (temporary), without filters or calculated fields, changes only when the query
    // runs again.
    bool RecordsStayWhileOpen() override;

    // ---- Provider operations ----
    void ProviderExecute() override { ExecSQL(); }
    std::unique_ptr<TIndexDef> ProviderDefaultOrder() override;
    TParams* ProviderParams() override { return FParams.get(); }
    std::string ProviderTableName() override;
    void ProviderSetCommandText(const std::string& CommandText) override;
    void ProviderSetParams(TParams* Value) override;

protected:
    // A query neither seeks by key nor sets ranges: with the kept-open shortcuts on, its opens
    // make no key buffers (its KeyBuffers are then nullptr).
    bool UsesKeyBuffers() const override { return !SKNKeptOpenShortcuts(); }

private:
    void SQLTextChanged();
    void ChangePrepared(bool Value);
    void CreateProcessor(std::shared_ptr<const std::string> SQLText);
    // Frees the processor, keeping what it leaves for the next one.
    void FreeProcessor();
    TSKNCursor* OpenOrExec(bool ForOpen);
    TSKNCursor* RunProcessor(bool ForOpen);
    void SetParamsFromMaster();
    // Fills the processor's parameter list from Params.
    void PassParams();

    std::unique_ptr<TSKNQueryProcessor> FStmtHandle;
    // What the last processor left for the next (see TSKNQueryProcessorLeftover).
    std::unique_ptr<TSKNQueryProcessorLeftover> FLeftover;
    std::unique_ptr<TSKNQueryLines> FSQL;
    std::unique_ptr<TParams> FParams;
    std::unique_ptr<TSKNQueryDataLink> FDataLink;
    std::vector<uint8_t> FSQLBinary;
    // Text(); without ParamCheck it is the lines' own text, shared as of their last change.
    // Never null.
    std::shared_ptr<const std::string> FText = std::make_shared<const std::string>();
    int32_t FRowsAffected = -1;
    bool FPrepared = false;
    bool FRequestLive = false;
    bool FKeepsViewRecords = false;
    TSKNViewRecords FNarrowNextOpen;
    bool FParamCheck = true;
    bool FCheckRowsAffected = false;
    bool FUserReadOnly = false;
};

// The table named after the first FROM of an SQL text (outside quotes and comments); empty
// when there is none or a subquery follows it.
std::string SQLTableName(const std::string& SQLText);
// The columns of the last ORDER BY of an SQL text, ";"-separated, and those among them ordered
// DESC; false when the text has none.
bool SQLOrderFields(const std::string& SQLText, std::string& Fields, std::string& DescFields);
