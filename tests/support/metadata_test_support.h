// Shared by the metadata tests: byte images of saved definitions, streams over such images,
// a check that every cut of an image fails with a read code, and a stand-in for the query
// engine's default-value services.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/metadata.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/core/typed_value.h"
#include "error_codes.h"

using TBytes = std::vector<uint8_t>;

inline TBytes StreamImage(TSKNMemoryStream& Stream) {
    return TBytes(Stream.Buffer(), Stream.Buffer() + Stream.Size());
}

// A memory stream holding Bytes, positioned at its start.
std::unique_ptr<TSKNMemoryStream> StreamOf(const TBytes& Bytes);

// Appending builders for expected images.
inline void AddByte(TBytes& Out, uint8_t Value) { Out.push_back(Value); }
inline void AddInt32(TBytes& Out, int32_t Value) {
    uint8_t b[4];
    EncodeFixed32(b, static_cast<uint32_t>(Value));
    Out.insert(Out.end(), b, b + 4);
}
inline void AddInt64(TBytes& Out, int64_t Value) {
    uint8_t b[8];
    EncodeFixed64(b, static_cast<uint64_t>(Value));
    Out.insert(Out.end(), b, b + 8);
}
inline void AddText(TBytes& Out, std::string_view Text) {
    Out.insert(Out.end(), Text.begin(), Text.end());
}
// One length byte and the characters.
inline void AddShortString(TBytes& Out, std::string_view Text) {
    AddByte(Out, static_cast<uint8_t>(Text.size()));
    AddText(Out, Text);
}

// Saves through Save into a fresh memory stream and answers the bytes.
TBytes SavedImage(const std::function<void(TStream&)>& Save);

// Loading every proper prefix of Image fails with an engine error whose code is one of
// ReadCodes; answers the codes met, so a test can see that each item's code was reached.
std::set<int32_t> CodesOfEveryCut(const TBytes& Image, const std::function<void(TStream&)>& Load);

// A stand-in for the query engine: the text "NOW" (in any text type) is an expression whose
// value is the text "evaluated"; every other value is a plain value.
class TFakeExpression : public TSKNBaseExpression {
public:
    explicit TFakeExpression(std::string Source) : Text(std::move(Source)) {
        FValue.SetAsAnsiString("evaluated");
    }
    TSKNVariant* GetValue(bool) override { return &FValue; }
    std::string Text;

private:
    TSKNVariant FValue{bftVarchar};
};

bool FakeIsDefaultValueExpression(const TSKNVariant& Value);
std::unique_ptr<TSKNBaseExpression> FakeParseForDefaultValueExpression(const TSKNVariant& Value);

// Installs the stand-in for the life of the scope.
class TFakeExpressionHookScope {
public:
    TFakeExpressionHookScope();
    ~TFakeExpressionHookScope();
    TFakeExpressionHookScope(const TFakeExpressionHookScope&) = delete;
    TFakeExpressionHookScope& operator=(const TFakeExpressionHookScope&) = delete;
};
