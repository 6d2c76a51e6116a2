// The LIKE matcher over texts of one- or two-byte characters, with the test of a pattern
// character against a text character given by the caller: the collation's (data_types.cpp), or
// one that knows the answers already (the expression nodes', which also change the text's case
// on the way). The matcher reads a text character only through that test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

// N items of T in the object itself, or on the heap when more are asked for: a LIKE runs for
// every row, and its patterns are short.
template <typename T, size_t N>
class TLikeScratch {
public:
    explicit TLikeScratch(size_t Count, T Value) {
        if (Count > N) {
            FLong.assign(Count, Value);
            FData = FLong.data();
        } else {
            std::fill(FShort, FShort + Count, Value);
            FData = FShort;
        }
    }
    TLikeScratch(const TLikeScratch&) = delete;
    TLikeScratch& operator=(const TLikeScratch&) = delete;
    T& operator[](size_t Index) { return FData[Index]; }

private:
    T FShort[N];
    std::vector<T> FLong;
    T* FData = nullptr;
};

// The matcher walks the pattern without recursion: each "%" reached becomes a frame that
// tries the rest of the pattern at every later text position in turn, so the depth is
// bounded by the pattern, never by the text. For each "%" the matcher remembers the first
// position from which every attempt has failed; a frame stops there, so each "%" tries each
// text position at most once and patterns with many "%" stay polynomial.
template <typename TChar, typename TSame>
bool MatchLikeBy(std::basic_string_view<TChar> Str, std::basic_string_view<TChar> Pattern,
                 bool HasEscape, TChar EscapeChar, TSame Same) {
    const size_t TextLength = Str.size(), PatternLength = Pattern.size();
    TLikeScratch<size_t, 32> PercentNumber(PatternLength, 0);
    size_t PercentCount = 0;
    for (size_t k = 0; k < PatternLength; ++k)
        if (Pattern[k] == TChar('%')) PercentNumber[k] = PercentCount++;
    TLikeScratch<size_t, 16> FailedFrom(PercentCount, TextLength);

    struct TFrame {
        size_t PatternAfter;  // the pattern position after the "%"
        size_t First;         // the first text position to try
        size_t Current;       // the position being tried, or npos before the first try
        size_t Percent;       // the number of the "%" in the pattern
    };
    constexpr size_t NotTried = std::string_view::npos;
    // At most one frame per "%" of the pattern is open at a time.
    TLikeScratch<TFrame, 16> Frames(PercentCount, TFrame{});
    size_t FrameCount = 0;
    size_t i = 0, j = 0;
    for (;;) {
        enum { kMatch, kNoMatch, kPercent } Outcome;
        for (;;) {
            if (j + 1 == PatternLength && Pattern[j] == TChar('%')) {
                Outcome = kMatch;
                break;
            }
            if (i == TextLength) {
                Outcome = j == PatternLength ? kMatch : kNoMatch;
                break;
            }
            if (j == PatternLength) {
                Outcome = kNoMatch;
                break;
            }
            TChar c = Pattern[j];
            if (c == TChar('%')) {
                Outcome = kPercent;
                break;
            }
            if (c == TChar('_')) {
                ++i, ++j;
                continue;
            }
            if (HasEscape && c == EscapeChar) {
                if (++j == PatternLength) {
                    Outcome = kNoMatch;
                    break;
                }
                c = Pattern[j];
            }
            if (!Same(c, Str[i])) {
                Outcome = kNoMatch;
                break;
            }
            ++i, ++j;
        }
        if (Outcome == kMatch) return true;
        if (Outcome == kPercent) Frames[FrameCount++] = {j + 1, i, NotTried, PercentNumber[j]};
        // Next attempt: the innermost "%" that still has positions to try.
        for (;;) {
            if (FrameCount == 0) return false;
            TFrame& Frame = Frames[FrameCount - 1];
            size_t Next = Frame.Current == NotTried ? Frame.First : Frame.Current + 1;
            if (Next < FailedFrom[Frame.Percent]) {
                Frame.Current = Next;
                i = Next;
                j = Frame.PatternAfter;
                break;
            }
            FailedFrom[Frame.Percent] = std::min(FailedFrom[Frame.Percent], Frame.First);
            --FrameCount;
        }
    }
}
