/*
 * Maps each statement kind to the command class that handles it and builds that command over the
 * given lexer and query through TSKNSQLCommand::Make. A query expression becomes a TSKNSQLUnion,
 * which holds the SELECT blocks and their set operations. INSERT, UPDATE and DELETE get the
 * data-change classes, and the table and index statements get their definition classes.
 * Transaction kinds, and any value the switch does not list, yield nil, so a caller must check for
 * nil before using the result.
 */
#include "engine/sql/sql_statements.h"

#include "engine/sql/sql_data_change.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/sql_table_definition.h"

// One case for each kind; the transaction statements are the processor's own.
std::unique_ptr<TSKNSQLCommand> SKNMakeSQLStatement(TSKNSQLStatementKind Kind, TSKNLexer* Lexer,
                                                    TSKNDataSet* Query) {
    switch (Kind) {
        // SELECT and the set operations over SELECT blocks.
        case TSKNSQLStatementKind::QueryExpression:
            return TSKNSQLCommand::Make<TSKNSQLUnion>(Lexer, Query);

        // Data changes.
        case TSKNSQLStatementKind::Insert:
            return TSKNSQLCommand::Make<TSKNSQLInsert>(Lexer, Query);

        case TSKNSQLStatementKind::Update:
            return TSKNSQLCommand::Make<TSKNSQLUpdate>(Lexer, Query);

        case TSKNSQLStatementKind::Delete:
            return TSKNSQLCommand::Make<TSKNSQLDelete>(Lexer, Query);

        // Table and index definitions.
        case TSKNSQLStatementKind::CreateTable:
            return TSKNSQLCommand::Make<TSKNDDLCreateTable>(Lexer, Query);

        case TSKNSQLStatementKind::CreateIndex:
            return TSKNSQLCommand::Make<TSKNDDLCreateIndex>(Lexer, Query);

        case TSKNSQLStatementKind::DropTable:
            return TSKNSQLCommand::Make<TSKNDDLDropTable>(Lexer, Query);

        case TSKNSQLStatementKind::DropIndex:
            return TSKNSQLCommand::Make<TSKNDDLDropIndex>(Lexer, Query);

        case TSKNSQLStatementKind::AlterTable:
            return TSKNSQLCommand::Make<TSKNDDLAlterTable>(Lexer, Query);

        case TSKNSQLStatementKind::RenameTable:
            return TSKNSQLCommand::Make<TSKNDDLRenameTable>(Lexer, Query);

        case TSKNSQLStatementKind::TruncateTable:
            return TSKNSQLCommand::Make<TSKNDDLTruncateTable>(Lexer, Query);

        case TSKNSQLStatementKind::StartTransaction:
        case TSKNSQLStatementKind::Commit:
        case TSKNSQLStatementKind::Rollback:
            // Nil here tells the caller that no statement object exists for these kinds.
            return nullptr;
    }
    return nullptr;
}
