#include "engine/sql/query_engine_startup.h"

#include "engine/sql/expression.h"
#include "engine/sql/expression_aggregates.h"
#include "engine/sql/expression_subqueries.h"
#include "engine/sql/last_autoinc_table.h"
#include "engine/sql/query_processor_service.h"
#include "engine/sql/relational_operator.h"

// The lexer and the date format words keep no process-wide state, so only the services the
// lower layers call have a step.
std::vector<TSKNStartupStep> SKNQueryEngineStartupSteps() {
    return {
        {"expression services", InstallExpressionServices, RemoveExpressionServices},
        // LASTAUTOINC opens its table through the table component.
        {"LASTAUTOINC table", InstallLastAutoincServices, RemoveLastAutoincServices},
        // Field nodes of a SELECT read the columns of its operators.
        {"relational operators", InstallRelationalOperatorServices,
         RemoveRelationalOperatorServices},
        // The parser makes aggregate nodes for COUNT, SUM, AVG, MIN and MAX.
        {"aggregates", InstallAggregateServices, RemoveAggregateServices},
        // ... and subquery nodes, which run their queries through the SELECT statements.
        {"subqueries", InstallSubqueryServices, RemoveSubqueryServices},
        // The query component runs its SQL text through the local SQL processor.
        {"query processor", InstallQueryProcessorService, RemoveQueryProcessorService},
    };
}

TSKNEngineRuntime& SKNQueryEngineRuntime() {
    static TSKNEngineRuntime Runtime(SKNQueryEngineStartupSteps());
    return Runtime;
}

void SKNInitializeQueryEngine() {
    SKNInitializeComponents();
    try {
        SKNQueryEngineRuntime().Start();
    } catch (...) {
        SKNFinalizeComponents();
        throw;
    }
}

void SKNFinalizeQueryEngine() {
    SKNQueryEngineRuntime().Stop();
    SKNFinalizeComponents();
}
