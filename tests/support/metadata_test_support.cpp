// The shared pieces of the metadata tests.

#include "metadata_test_support.h"

std::unique_ptr<TSKNMemoryStream> StreamOf(const TBytes& Bytes) {
    auto Stream = std::make_unique<TSKNMemoryStream>();
    // An empty image skips Write and gives an empty stream.
    if (!Bytes.empty()) Stream->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    // Rewinds so a load reads from the first byte.
    Stream->SetPosition(0);
    return Stream;
}

TBytes SavedImage(const std::function<void(TStream&)>& Save) {
    TSKNMemoryStream Stream;
    Save(Stream);
    return StreamImage(Stream);
}

std::set<int32_t> CodesOfEveryCut(const TBytes& Image, const std::function<void(TStream&)>& Load) {
    std::set<int32_t> Met;
    // Cut runs from 0 to size - 1, so the empty prefix is tried and the full image never is: a
    // 5-byte image gives five loads, of 0 to 4 bytes.
    for (size_t Cut = 0; Cut < Image.size(); ++Cut) {
        auto Stream = StreamOf(TBytes(Image.begin(), Image.begin() + static_cast<long>(Cut)));
        // A zero code means the prefix loaded without an engine error, which the expectation below
        // reports as a failure.
        int32_t Code = CodeOf([&] { Load(*Stream); });
        EXPECT_NE(Code, 0) << "a stream cut at " << Cut << " of " << Image.size() << " loaded";
        // The set drops repeated codes, so each distinct code appears once however many cuts met
        // it.
        Met.insert(Code);
    }
    return Met;
}

bool FakeIsDefaultValueExpression(const TSKNVariant& Value) {
    // Null is checked before AsAnsiString, and only non-null text values equal to NOW count as
    // expressions.
    return Value.IsStringDataType() && !Value.IsNull() && Value.AsAnsiString() == "NOW";
}

std::unique_ptr<TSKNBaseExpression> FakeParseForDefaultValueExpression(const TSKNVariant& Value) {
    // Any value is accepted here; the source text is kept as the expression's Text.
    return std::make_unique<TFakeExpression>(Value.AsAnsiString());
}

TFakeExpressionHookScope::TFakeExpressionHookScope() {
    TSKNDefaultValueExpressionHook Hook;
    Hook.IsDefaultValueExpression = FakeIsDefaultValueExpression;
    Hook.ParseForDefaultValueExpression = FakeParseForDefaultValueExpression;
    SetDefaultValueExpressionHook(Hook);
}

TFakeExpressionHookScope::~TFakeExpressionHookScope() { SetDefaultValueExpressionHook({}); }
