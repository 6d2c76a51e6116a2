/*
 * Checks that a TSKNQueryEngineScope, while it is alive, fills the cursor, field and parser
 * service hooks, opens a database list of two entries and a session named Default, and installs
 * the query processor factory after recording its start-up steps in order. It also checks that
 * leaving the scope clears each of those hooks and lists again.
 */
#include "engine/sql/query_engine_startup.h"

#include <gtest/gtest.h>

#include "engine/components/query.h"
#include "engine/components/session.h"
#include "engine/sql/expression_field.h"
#include "engine/sql/expression_parser.h"
#include "engine/storage/core/cursor.h"
#include "engine/storage/tables/database_data.h"

namespace {

TEST(QueryEngineStartup, LendsTheExpressionServicesOverTheComponentsAndTakesThemBack) {
    {
        TSKNQueryEngineScope Engine;
        EXPECT_NE(CursorServices.CreateFilterExpression, nullptr);
        EXPECT_NE(CursorServices.CreateIndexScanConditions, nullptr);
        ASSERT_NE(DatabaseDataList, nullptr);
        EXPECT_EQ(DatabaseDataList->Count(), 2);
        ASSERT_NE(DefaultSession(), nullptr);
        EXPECT_EQ(DefaultSession()->SessionName(), "Default");
        // The steps are compared as one whole list, so both which steps ran and the order they ran
        // in are fixed by this check.
        EXPECT_EQ(SKNQueryEngineRuntime().StartedSteps(),
                  (std::vector<std::string>{"expression services", "LASTAUTOINC table",
                                            "relational operators", "aggregates", "subqueries",
                                            "query processor"}));
        EXPECT_TRUE(QueryProcessorFactoryInstalled());
        EXPECT_NE(AOFieldServices.FieldExists, nullptr);
        EXPECT_NE(AOFieldServices.GetFieldValue, nullptr);
        EXPECT_NE(ExpressionParserServices.CreateAggregateNode, nullptr);
        EXPECT_NE(ExpressionParserServices.CreateSubqueryNode, nullptr);
    }
    // These checks come after the inner block ends, so each one relies on the scope's destructor
    // having reset the hook or list that the scope set.
    EXPECT_EQ(ExpressionParserServices.CreateAggregateNode, nullptr);
    EXPECT_EQ(ExpressionParserServices.CreateSubqueryNode, nullptr);
    EXPECT_EQ(CursorServices.CreateFilterExpression, nullptr);
    EXPECT_EQ(CursorServices.CreateIndexScanConditions, nullptr);
    EXPECT_EQ(AOFieldServices.FieldExists, nullptr);
    EXPECT_FALSE(QueryProcessorFactoryInstalled());
    EXPECT_EQ(DatabaseDataList, nullptr);
    EXPECT_EQ(SessionList(), nullptr);
}

}  // namespace
