// Bound statements and the joined transaction.

#include "app/hotel/data_module_sql.h"

#include <utility>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/db_errors.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/db/string_list.h"

void TSQLValue::BindTo(TParam& Param) const {
    switch (FKind) {
        case TKind::Text:
            Param.SetAsWideString(FText);
            break;
        case TKind::Integer:
            Param.SetAsInteger(FInteger);
            break;
        case TKind::Float:
            Param.SetAsFloat(FDate);
            break;
        case TKind::Date:
            Param.SetAsDate(FDate);
            break;
        case TKind::Null:
            Param.SetDataType(TFieldType::ftWideString);
            Param.Clear();
            Param.SetBound(true);
            break;
    }
}

void BindSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values) {
    Query.Close();
    Query.SQL().SetText(Text);
    // The query keeps values by name across texts: start every parameter unbound.
    TParams& Params = Query.Params();
    for (int i = 0; i < Params.Count(); ++i) {
        Params[i]->Clear();
        Params[i]->SetBound(false);
    }
    for (const TSQLBinding& Binding : Values)
        Binding.Value.BindTo(*Query.ParamByName(Binding.Name));
    for (int i = 0; i < Params.Count(); ++i)
        if (!Params[i]->Bound())
            DatabaseErrorFmt("No value for parameter '%s'", {Params[i]->Name()}, &Query);
}

namespace {

// The bound value of a search for Text.
QString SearchValue(const QString& Text) { return "%" + Text + "%"; }

// Whether Found stands open on Statement searching for Searched.
bool HoldsSearch(TSKNQuery& Found, const std::string& Statement, const QString& Searched) {
    if (!Found.Active()) return false;
    TStringList Lines;
    Lines.SetText(Statement);
    if (Found.SQL().Text() != Lines.Text()) return false;
    TParam* Value = Found.Params().FindParam("Text");
    return Value != nullptr && Value->AsWideString() == SearchValue(Searched).toStdString();
}

// Whether every row Text finds is one Searched found: a text holding the one searched finds a
// part of its rows, as each column's text must then hold it too, in any letter case (the
// letters are changed one by one, so a text holding another holds it changed as well).
bool NarrowsSearch(const QString& Searched, const QString& Text) {
    if (Searched.isEmpty() || !Text.contains(Searched)) return false;
    // A text cut inside a character is not changed as that character: never taken as held.
    for (const QChar Unit : Searched)
        if (Unit.isSurrogate()) return false;
    return true;
}

}  // namespace

void OpenNarrowingSearch(TSKNQuery& Found, const std::string& Statement, const QString& Searched,
                         const QString& Text) {
    TSKNViewRecords Kept = Found.TakeKeptViewRecords();
    if (NarrowsSearch(Searched, Text) && HoldsSearch(Found, Statement, Searched))
        Found.NarrowNextOpen(std::move(Kept));
    Found.SetKeepsViewRecords(true);
    if (Statement.find(":Text") == std::string::npos)
        OpenSQL(Found, Statement);
    else
        OpenSQL(Found, Statement, {{"Text", SearchValue(Text)}});
}

namespace {

bool GReopenTellsControlsOnce = true;
int64_t GReopenTellsControlsOnceRuns = 0;

}  // namespace

void SetReopenTellsControlsOnce(bool On) { GReopenTellsControlsOnce = On; }
bool ReopenTellsControlsOnce() { return GReopenTellsControlsOnce; }
int64_t ReopenTellsControlsOnceRuns() { return GReopenTellsControlsOnceRuns; }

void OpenSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values) {
    // A query editing a record closes through its cancel: its controls are told of each step.
    if (!GReopenTellsControlsOnce || Query.State() != TDataSetState::dsBrowse) {
        BindSQL(Query, Text, Values);
        Query.Open();
        return;
    }
    ++GReopenTellsControlsOnceRuns;
    Query.DisableControls();
    try {
        BindSQL(Query, Text, Values);
        Query.Open();
    } catch (...) {
        // The controls learn the query closed; the open's error is the one reported.
        try {
            Query.EnableControls();
        } catch (...) {
        }
        throw;
    }
    Query.EnableControls();
}

int32_t ExecuteSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values) {
    BindSQL(Query, Text, Values);
    Query.ExecSQL();
    return Query.RowsAffected();
}

namespace {

// The transactions RunInTransaction has open, and the work waiting for their commit.
struct TOpenTransaction {
    TSKNDatabase* Database = nullptr;
    std::vector<std::function<void()>> AfterCommit;
};
std::vector<TOpenTransaction>& OpenTransactions() {
    static std::vector<TOpenTransaction> Open;
    return Open;
}

TOpenTransaction* OpenTransactionOf(const TSKNDatabase& Database) {
    for (TOpenTransaction& Open : OpenTransactions())
        if (Open.Database == &Database) return &Open;
    return nullptr;
}

// Takes Database's entry off the list, with the work that waited for its commit.
std::vector<std::function<void()>> CloseTransactionOf(const TSKNDatabase& Database) {
    std::vector<TOpenTransaction>& Open = OpenTransactions();
    for (auto Entry = Open.begin(); Entry != Open.end(); ++Entry)
        if (Entry->Database == &Database) {
            std::vector<std::function<void()>> Waiting = std::move(Entry->AfterCommit);
            Open.erase(Entry);
            return Waiting;
        }
    return {};
}

}  // namespace

void RunInTransaction(TSKNDatabase& Database, const std::function<void()>& Work) {
    if (!Database.Connected()) Database.Open();
    if (Database.InTransaction()) {
        Work();
        return;
    }
    Database.StartTransaction();
    OpenTransactions().push_back({&Database, {}});
    try {
        Work();
        Database.Commit(true);
    } catch (...) {
        CloseTransactionOf(Database);
        // The work may have ended the transaction itself; a failed rollback must not hide
        // the error that caused it.
        if (Database.InTransaction()) {
            try {
                Database.Rollback();
            } catch (...) {
            }
        }
        throw;
    }
    for (const std::function<void()>& Action : CloseTransactionOf(Database)) Action();
}

void AfterCommit(TSKNDatabase& Database, std::function<void()> Action) {
    TOpenTransaction* Open = OpenTransactionOf(Database);
    if (Open && Database.InTransaction())
        Open->AfterCommit.push_back(std::move(Action));
    else
        Action();
}

void MarkUnflaggedStaysLive(TSKNQuery& Query) {
    ExecuteSQL(Query,
               "UPDATE GuestReservations SET Cancelled = 'False' WHERE Cancelled IS NULL OR "
               "Cancelled = ''");
}

namespace {

// The stays a start has made live, up to the highest stay ID it saw: one row of the corrections
// table, which a file made before the table was part of its schema gets here.
const char* const UnflaggedStaysCorrection = "UnflaggedStays";

void EnsureCorrectionsTable(TSKNDatabase& Database, TSKNQuery& Query) {
    if (Database.TableExists("Program_Corrections")) return;
    ExecuteSQL(Query,
               "CREATE TABLE Program_Corrections (Correction WIDESTRING(50), UpToID INTEGER)");
}

// The highest ID of GuestReservations; -1 when it has no stay.
int32_t HighestStayID(TSKNQuery& Query) {
    OpenSQL(Query, "SELECT MAX(ID) AS Highest FROM GuestReservations");
    TField* Highest = Query.FieldByName("Highest");
    const int32_t Result = Highest->IsNull() ? -1 : Highest->AsInteger();
    Query.Close();
    return Result;
}

}  // namespace

void MarkNewUnflaggedStaysLive(TSKNDatabase& Database, TSKNQuery& Query) {
    EnsureCorrectionsTable(Database, Query);
    OpenSQL(Query, "SELECT UpToID FROM Program_Corrections WHERE Correction = :name",
            {{"name", UnflaggedStaysCorrection}});
    const bool HasRow = !Query.IsEmpty();
    const bool Noted = HasRow && !Query.FieldByName("UpToID")->IsNull();
    const int32_t UpTo = Noted ? Query.FieldByName("UpToID")->AsInteger() : -1;
    Query.Close();
    // Read before the stays are: a stay written meanwhile is read again at the next start.
    const int32_t Highest = HighestStayID(Query);
    if (Noted)
        ExecuteSQL(Query,
                   "UPDATE GuestReservations SET Cancelled = 'False' WHERE ID > :upto AND "
                   "(Cancelled IS NULL OR Cancelled = '')",
                   {{"upto", UpTo}});
    else
        MarkUnflaggedStaysLive(Query);
    if (Highest < 0 || (Noted && Highest == UpTo)) return;
    ExecuteSQL(Query,
               HasRow
                   ? "UPDATE Program_Corrections SET UpToID = :upto WHERE Correction = :name"
                   : "INSERT INTO Program_Corrections (Correction, UpToID) VALUES (:name, :upto)",
               {{"name", UnflaggedStaysCorrection}, {"upto", Highest}});
}
