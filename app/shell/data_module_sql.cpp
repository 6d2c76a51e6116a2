// Bound statements and the joined transaction.

#include "app/shell/data_module_sql.h"

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "platform/db/db_errors.h"
#include "platform/db/params.h"

// Writes this value into Param according to its kind. The Null kind still gives the parameter a
// type and marks it bound, so BindSQL's check for unbound parameters accepts an explicit null.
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
    // Any parameter the text names but Values left out raises a database error naming that
    // parameter, before the query is opened or run.
    for (int i = 0; i < Params.Count(); ++i)
        if (!Params[i]->Bound())
            DatabaseErrorFmt("No value for parameter '%s'", {Params[i]->Name()}, &Query);
}

void OpenSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values) {
    BindSQL(Query, Text, Values);
    Query.Open();
}

int32_t ExecuteSQL(TSKNQuery& Query, const std::string& Text, const TSQLBindings& Values) {
    BindSQL(Query, Text, Values);
    Query.ExecSQL();
    return Query.RowsAffected();
}

// Runs Work in one transaction, opening the connection first if it is closed. A call made inside a
// transaction already started only joins it, and the outer call commits or rolls back; only the
// outermost call commits.
void RunInTransaction(TSKNDatabase& Database, const std::function<void()>& Work) {
    if (!Database.Connected()) Database.Open();
    if (Database.InTransaction()) {
        Work();
        return;
    }
    Database.StartTransaction();
    try {
        Work();
        Database.Commit(true);
    } catch (...) {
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
}
