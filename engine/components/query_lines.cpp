// The lines of a query's SQL text, held as one shared text.

#include "engine/components/query_lines.h"

#include <algorithm>

namespace {

constexpr std::string_view SBreak = sLineBreak;

}  // namespace

// Each line's end lies just past its line break, so its size is its end less its start less the
// break's size; a line "ab" starting at 0 has end 4 and size 4 - 0 - 2 = 2.
size_t TSKNQueryLines::LineSize(int Index) const {
    return FEnds[static_cast<size_t>(Index)] - LineStart(Index) - SBreak.size();
}

std::string TSKNQueryLines::Strings(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    return FText->substr(LineStart(Index), LineSize(Index));
}

void TSKNQueryLines::SetStrings(int Index, const std::string& Value) {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    Changing();
    // Only this line's end and the ends after it move, by the new size less the old one; the
    // line's own break is left where it stands.
    const size_t Old = LineSize(Index);
    Replace(LineStart(Index), Old, Value, false);
    ShiftEnds(Index, static_cast<std::ptrdiff_t>(Value.size()) - static_cast<std::ptrdiff_t>(Old));
    Changed();
}

void TSKNQueryLines::Insert(int Index, const std::string& Value) {
    if (Index < 0 || Index > Count()) RaiseIndexError(Index);
    Changing();
    const size_t Start = LineStart(Index);
    // The room for one more end is made before the text changes, so the insert after Replace needs
    // no allocation and text and ends stay in step.
    FEnds.reserve(FEnds.size() + 1);
    Replace(Start, 0, Value, true);
    FEnds.insert(FEnds.begin() + Index, Start);
    // For lines "ab" and "c" (ends 4 and 7), Insert(1, "xy") puts 4 at index 1 and shifts index 1
    // on by 4: ends 4, 8, 11.
    ShiftEnds(Index, static_cast<std::ptrdiff_t>(Value.size() + SBreak.size()));
    Changed();
}

void TSKNQueryLines::Delete(int Index) {
    if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
    Changing();
    const size_t Start = LineStart(Index);
    // Length takes in the line's break, so the next line starts at Start afterwards.
    const size_t Length = FEnds[static_cast<size_t>(Index)] - Start;
    Replace(Start, Length, {}, false);
    FEnds.erase(FEnds.begin() + Index);
    ShiftEnds(Index, -static_cast<std::ptrdiff_t>(Length));
    Changed();
}

void TSKNQueryLines::Clear() {
    // An empty list changes nothing and raises no change events.
    if (FEnds.empty()) return;
    Changing();
    // A new empty text: a holder keeps the old one, and a long script's room goes with it.
    FText = std::make_shared<std::string>();
    FEnds.clear();
    Changed();
}

void TSKNQueryLines::SetText(const std::string& Value) {
    // A first pass measures the text so the second builds it in one allocation.
    size_t Size = 0;
    size_t Lines = 0;
    ForEachLineOf(Value, [&](std::string_view Line) {
        Size += Line.size() + SBreak.size();
        ++Lines;
    });
    auto Made = std::make_shared<std::string>();
    Made->reserve(Size);
    std::vector<size_t> Ends;
    Ends.reserve(Lines);
    ForEachLineOf(Value, [&](std::string_view Line) {
        Made->append(Line).append(SBreak);
        Ends.push_back(Made->size());
    });
    // Text and ends are put in place together between BeginUpdate and EndUpdate, so no listener
    // sees one without the other.
    BeginUpdate();
    FText = std::move(Made);
    FEnds = std::move(Ends);
    EndUpdate();
}

void TSKNQueryLines::Replace(size_t Start, size_t Length, std::string_view Piece, bool Break) {
    const size_t Added = Piece.size() + (Break ? SBreak.size() : 0);
    const size_t Size = FText->size() - Length + Added;
    // Another holder shares the text, so a new one is built and the shared text stays as it was.
    if (FText.use_count() > 1) {
        auto Made = std::make_shared<std::string>();
        Made->reserve(Size);
        Made->append(*FText, 0, Start).append(Piece);
        if (Break) Made->append(SBreak);
        Made->append(*FText, Start + Length);
        FText = std::move(Made);
        return;
    }
    // For example, a 1000-byte text at capacity 1000 needing 1010 bytes reserves 1500.
    std::string& Text = *FText;
    // Room for one long line is made to measure; many short ones grow it by half each time.
    if (Text.capacity() < Size) Text.reserve(std::max(Size, Text.size() + Text.size() / 2));
    // With Break the break goes in first and Piece before it, both at Start, so no joined copy of
    // Piece and break is made.
    if (Break) {
        Text.replace(Start, Length, SBreak);
        Text.insert(Start, Piece);
    } else {
        Text.replace(Start, Length, Piece);
    }
}

void TSKNQueryLines::ShiftEnds(int Index, std::ptrdiff_t Delta) {
    for (size_t i = static_cast<size_t>(Index); i < FEnds.size(); ++i)
        FEnds[i] = static_cast<size_t>(static_cast<std::ptrdiff_t>(FEnds[i]) + Delta);
}

void TSKNQueryLines::SetUpdateState(bool Updating) {
    if (Updating)
        Changing();
    else
        Changed();
}

void TSKNQueryLines::Changed() {
    // Changed and Changing fire only while UpdateCount() is zero, so edits inside an update raise
    // no events of their own.
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TSKNQueryLines::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}
