// Parsing conditions and values nested in many parentheses: with backtracking that remembers
// each production's outcome per token position, 30 levels parse in well under a millisecond and
// give the same tree as the text without the parentheses.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"
#include "engine/storage/tables/startup.h"

namespace {

// Wraps Text in Depth pairs of parentheses; for example, depth 2 on "a" gives "((a))".
std::string Nested(const std::string& Text, int Depth) {
    return std::string(static_cast<size_t>(Depth), '(') + Text +
           std::string(static_cast<size_t>(Depth), ')');
}

// Parses with no cursor and returns the tree's text so that two parses can be compared. When Steps
// is given, it receives the count LastParseSteps reports.
std::string FilterTree(const std::string& Text, int64_t* Steps = nullptr) {
    TSKNExpression Expression;
    Expression.ParseForFilter(nullptr, Text, false, false);
    if (Steps) *Steps = Expression.LastParseSteps();
    return Expression.TreeText();
}

std::string ValueTree(const std::string& Text) {
    TSKNLexer Lexer(Text, nullptr, true);
    // The lexer is advanced once before the expression parses its value from it.
    Lexer.GetNextCommand();
    TSKNExpression Expression;
    Expression.ParseForValueExpression(nullptr, &Lexer);
    return Expression.TreeText();
}

void BM_NestedCondition(benchmark::State& State) {
    TSKNEngineScope Engine;
    const std::string Plain = "a + b * 2 = c OR d LIKE 'x%'";
    const std::string Text = Nested(Plain, static_cast<int>(State.range(0)));
    // The reference tree is built once, from the text without parentheses. A nested parse that
    // gives another tree stops the run with an error instead of timing a wrong result.
    const std::string Expected = FilterTree(Plain);
    int64_t Steps = 0;
    for (auto _ : State) {
        std::string Tree = FilterTree(Text, &Steps);
        if (Tree != Expected) {
            State.SkipWithError("the nested text gave another tree");
            break;
        }
        benchmark::DoNotOptimize(Tree);
    }
    // Reports the step count of the last parse only.
    State.counters["productions"] = static_cast<double>(Steps);
}
BENCHMARK(BM_NestedCondition)->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_NestedValue(benchmark::State& State) {
    TSKNEngineScope Engine;
    const std::string Plain = "'x' || 1 + 2";
    const std::string Text = Nested(Plain, static_cast<int>(State.range(0)));
    const std::string Expected = ValueTree(Plain);
    for (auto _ : State) {
        std::string Tree = ValueTree(Text);
        if (Tree != Expected) {
            State.SkipWithError("the nested text gave another tree");
            break;
        }
        benchmark::DoNotOptimize(Tree);
    }
}
BENCHMARK(BM_NestedValue)->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace
