#include "engine/sql/sql_statements.h"

#include "engine/sql/sql_select.h"

// One case for each kind; the transaction statements are the processor's own.
std::unique_ptr<TSKNSQLCommand> SKNMakeSQLStatement(TSKNSQLStatementKind Kind,
                                                    [[maybe_unused]] TSKNLexer* Lexer,
                                                    [[maybe_unused]] TSKNDataSet* Query) {
    switch (Kind) {
        // SELECT and the set operations over SELECT blocks.
        case TSKNSQLStatementKind::QueryExpression:
            return TSKNSQLCommand::Make<TSKNSQLUnion>(Lexer, Query);

        // Data changes.
        case TSKNSQLStatementKind::Insert:
            return nullptr;

        case TSKNSQLStatementKind::Update:
            return nullptr;

        case TSKNSQLStatementKind::Delete:
            return nullptr;

        // Table and index definitions.
        case TSKNSQLStatementKind::CreateTable:
            return nullptr;

        case TSKNSQLStatementKind::CreateIndex:
            return nullptr;

        case TSKNSQLStatementKind::DropTable:
            return nullptr;

        case TSKNSQLStatementKind::DropIndex:
            return nullptr;

        case TSKNSQLStatementKind::AlterTable:
            return nullptr;

        case TSKNSQLStatementKind::RenameTable:
            return nullptr;

        case TSKNSQLStatementKind::TruncateTable:
            return nullptr;

        case TSKNSQLStatementKind::StartTransaction:
        case TSKNSQLStatementKind::Commit:
        case TSKNSQLStatementKind::Rollback:
            return nullptr;
    }
    return nullptr;
}
