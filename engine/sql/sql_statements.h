// Which statement class each kind of SQL command makes: the processor's default statement
// maker. Each kind's statement is made over the lexer's current command and parses it at once.
#pragma once

#include <memory>

#include "engine/sql/sql_processor.h"

// The statement of Kind, parsed; nil for a kind this engine builds no statement for.
std::unique_ptr<TSKNSQLCommand> SKNMakeSQLStatement(TSKNSQLStatementKind Kind, TSKNLexer* Lexer,
                                                    TSKNDataSet* Query);
